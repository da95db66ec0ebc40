// Small filter-graph helpers of the camera manager: adding a filter by
// class, finding a filter's first free pin of a direction, and connecting
// two filters through their first free pins.
#pragma once

#include "platform/dshow/capture.h"
#include "platform/platform.h"

// Creates the filter of `classId` in-process and adds it to `graph` under
// `name`; on success *filter holds the caller's reference. E_POINTER for a
// NULL graph or out pointer; otherwise the creation's or AddFilter's
// failure (the filter is released again when AddFilter fails).
HRESULT AddFilterByClsid(IGraphBuilder* graph, REFCLSID classId, LPCWSTR name, IBaseFilter** filter);

// The filter's first pin of `direction` that is not connected yet, with a
// reference for the caller: 0, or E_FAIL when there is none (E_POINTER for
// a NULL argument).
HRESULT FindPinByDirection(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin);

// Connects the first free output pin of `upstream` to the first free input
// pin of `downstream` through the graph's Connect (which may put filters
// between them). E_POINTER for a NULL argument, E_FAIL when either filter
// has no free pin, else Connect's result.
HRESULT ConnectFilters(IGraphBuilder* graph, IBaseFilter* upstream, IBaseFilter* downstream);

// Frees a media type record of task memory: its format block, its
// IUnknown and the record itself. NULL does nothing.
void DeleteMediaTypeRecord(AM_MEDIA_TYPE* type);

// Releases the interface, if any, and clears the pointer.
template <class T>
void SafeRelease(T*& p) {
  if (p) p->Release();
  p = nullptr;
}
