// The capture graph builder: builds capture graphs in a filter graph from
// the pins of a capture filter, found by category (PIN_CATEGORY_CAPTURE,
// _PREVIEW, _STILL) and media type. A stream without a given sink ends in
// a new video renderer.
#pragma once

#include <vector>

#include "platform/dshow/baseclasses/unknown.h"
#include "platform/dshow/capture.h"

namespace dsg {

class CCaptureBuilder : public CUnknown, public ICaptureGraphBuilder2 {
 public:
  static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);
  explicit CCaptureBuilder(LPUNKNOWN outer);
  ~CCaptureBuilder() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // A graph can be given once; without one, the first call that needs one
  // makes a new filter graph.
  STDMETHODIMP SetFiltergraph(IGraphBuilder* graph) override;
  STDMETHODIMP GetFiltergraph(IGraphBuilder** graph) override;
  STDMETHODIMP SetOutputFileName(const GUID* type, LPCOLESTR file, IBaseFilter** writer,
                                 IFileSinkFilter** sink) override;
  // Looks at the filter, then at its pins of the category and type, then
  // along the stream downstream of them (upstream for LOOK_UPSTREAM_ONLY).
  STDMETHODIMP FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID iid,
                             void** object) override;
  STDMETHODIMP RenderStream(const GUID* category, const GUID* type, IUnknown* source, IBaseFilter* intermediate,
                            IBaseFilter* sink) override;
  // Start and stop times for the pins of the category and type (of every
  // filter of the graph for a NULL filter).
  STDMETHODIMP ControlStream(const GUID* category, const GUID* type, IBaseFilter* filter, REFERENCE_TIME* start,
                             REFERENCE_TIME* stop, WORD startCookie, WORD stopCookie) override;
  STDMETHODIMP AllocCapFile(LPCOLESTR, DWORDLONG) override { return E_NOTIMPL; }
  STDMETHODIMP CopyCaptureFile(LPOLESTR, LPOLESTR, int, IAMCopyCaptureFileProgress*) override { return E_NOTIMPL; }
  STDMETHODIMP FindPin(IUnknown* source, PIN_DIRECTION direction, const GUID* category, const GUID* type,
                       BOOL unconnected, int index, IPin** pin) override;

 private:
  HRESULT EnsureGraph();
  // Connects `out` to the first free input pin of `filter`.
  HRESULT ConnectTo(IPin* out, IBaseFilter* filter);
  HRESULT FindAlongStream(IBaseFilter* filter, bool upstream, REFIID iid, void** object, int depth);

  IGraphBuilder* m_pGraph = nullptr;  // holds a reference
};

}  // namespace dsg
