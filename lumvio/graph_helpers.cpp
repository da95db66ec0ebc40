/*
 * Builds up a capture graph from COM objects: a filter is created and added, then free pins are
 * looked up by direction and joined. Connecting runs the pin search once per side and gives both
 * pin references back whether or not the graph accepts them. A filter or pin returned through an
 * out pointer carries a reference that the caller must release.
 */
#include "lumvio/graph_helpers.h"

HRESULT AddFilterByClsid(IGraphBuilder* graph, REFCLSID classId, LPCWSTR name, IBaseFilter** filter) {
  if (!graph || !filter) return E_POINTER;
  *filter = nullptr;
  IBaseFilter* created = nullptr;
  HRESULT hr = CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&created));
  if (FAILED(hr)) return hr;
  hr = graph->AddFilter(created, name);
  if (FAILED(hr)) {
    created->Release();
    return hr;
  }
  *filter = created;
  return hr;
}

HRESULT FindPinByDirection(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin) {
  if (!filter || !pin) return E_POINTER;
  *pin = nullptr;
  IEnumPins* pins = nullptr;
  if (FAILED(filter->EnumPins(&pins)) || !pins) return E_FAIL;
  IPin* candidate = nullptr;
  while (!*pin && pins->Next(1, &candidate, nullptr) == S_OK) {
    PIN_DIRECTION its = PINDIR_INPUT;
    IPin* peer = nullptr;
    const bool sameDirection = SUCCEEDED(candidate->QueryDirection(&its)) && its == direction;
    // A failing ConnectedTo marks the pin as free. A connected pin hands out its peer with a
    // reference, which has to be given back.
    const bool free = sameDirection && FAILED(candidate->ConnectedTo(&peer));
    if (peer) peer->Release();
    if (free)
      *pin = candidate;
    else
      candidate->Release();
  }
  pins->Release();
  return *pin ? S_OK : E_FAIL;
}

HRESULT ConnectFilters(IGraphBuilder* graph, IBaseFilter* upstream, IBaseFilter* downstream) {
  if (!graph || !upstream || !downstream) return E_POINTER;
  IPin* out = nullptr;
  HRESULT hr = FindPinByDirection(upstream, PINDIR_OUTPUT, &out);
  if (FAILED(hr)) return hr;
  IPin* in = nullptr;
  hr = FindPinByDirection(downstream, PINDIR_INPUT, &in);
  if (SUCCEEDED(hr)) {
    hr = graph->Connect(out, in);
    in->Release();
  }
  out->Release();
  return hr;
}

void DeleteMediaTypeRecord(AM_MEDIA_TYPE* type) {
  if (!type) return;
  CoTaskMemFree(type->pbFormat);
  // The interface pointer lives inside the record, so it is released before the record's memory
  // goes.
  if (type->pUnk) type->pUnk->Release();
  CoTaskMemFree(type);
}
