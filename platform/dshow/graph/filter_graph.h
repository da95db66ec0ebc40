// The filter graph manager: the filters of one graph, their connections,
// the state changes of all of them at once, the graph's event queue and
// the video window of its renderer.
//
// State changes go to every filter in stream order: Pause and Run from the
// renderers upstream, so each filter is ready before samples reach it, and
// Stop from the sources downstream, so no source sends into a stopped
// filter. The graph holds a reference on each filter; filters hold none on
// the graph.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dshow/baseclasses/unknown.h"
#include "platform/dshow/capture.h"

namespace dsg {

class CFilterGraph : public CUnknown,
                     public IGraphBuilder,
                     public IMediaControl,
                     public IMediaEventEx,
                     public IMediaEventSink,
                     public IVideoWindow {
 public:
  static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);
  CFilterGraph(LPUNKNOWN outer, HRESULT* phr);
  ~CFilterGraph() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // IFilterGraph
  STDMETHODIMP AddFilter(IBaseFilter* filter, LPCWSTR name) override;
  STDMETHODIMP RemoveFilter(IBaseFilter* filter) override;
  STDMETHODIMP EnumFilters(IEnumFilters** filters) override;
  STDMETHODIMP FindFilterByName(LPCWSTR name, IBaseFilter** filter) override;
  STDMETHODIMP ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) override;
  STDMETHODIMP Reconnect(IPin* pin) override;
  STDMETHODIMP Disconnect(IPin* pin) override;
  STDMETHODIMP SetDefaultSyncSource() override { return S_OK; }

  // IGraphBuilder. Connect joins the two pins directly (the device has no
  // converting filters to put between them); Render ends a video pin in a
  // new video renderer.
  STDMETHODIMP Connect(IPin* out, IPin* in) override;
  STDMETHODIMP Render(IPin* out) override;
  STDMETHODIMP RenderFile(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter** filter) override;
  STDMETHODIMP SetLogFile(DWORD_PTR) override { return S_OK; }
  STDMETHODIMP Abort() override { return S_OK; }
  STDMETHODIMP ShouldOperationContinue() override { return S_OK; }

  // IDispatch (of the three automation interfaces): no type information.
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  // IMediaControl. A failing filter stops the whole graph again.
  STDMETHODIMP Run() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP GetState(LONG msTimeout, OAFilterState* state) override;
  STDMETHODIMP RenderFile(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP AddSourceFilter(BSTR, IDispatch**) override { return E_NOTIMPL; }
  STDMETHODIMP get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
  STDMETHODIMP get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
  STDMETHODIMP StopWhenReady() override { return Stop(); }

  // IMediaEvent / IMediaEventEx (graph_events.cpp).
  STDMETHODIMP GetEventHandle(OAEVENT* event) override;
  STDMETHODIMP GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) override;
  STDMETHODIMP WaitForCompletion(LONG msTimeout, LONG* code) override;
  STDMETHODIMP CancelDefaultHandling(LONG) override { return S_OK; }
  STDMETHODIMP RestoreDefaultHandling(LONG) override { return S_OK; }
  STDMETHODIMP FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }
  STDMETHODIMP SetNotifyWindow(OAHWND hwnd, LONG message, LONG_PTR instance) override;
  STDMETHODIMP SetNotifyFlags(LONG flags) override;
  STDMETHODIMP GetNotifyFlags(LONG* flags) override;

  // IMediaEventSink: events of the filters, queued.
  STDMETHODIMP Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override;

  // IVideoWindow: sent to the video window of the graph's renderer
  // (graph_video_window.cpp); E_NOINTERFACE while the graph has none.
#define DSG_VW_METHOD(name, params, args) STDMETHODIMP name params override;
#include "platform/dshow/graph/video_window_methods.inc"
#undef DSG_VW_METHOD

 private:
  struct Entry {
    IBaseFilter* filter;  // holds a reference
    std::u16string name;
  };
  struct Event {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
  };

  // Filters in stream order: renderers first, sources last.
  std::vector<IBaseFilter*> DownstreamFirst();
  // Changes every filter to `state`; the first failure, after which the
  // graph is stopped again.
  HRESULT ChangeState(FILTER_STATE state);
  bool Contains(IBaseFilter* filter);
  std::u16string UniqueName(LPCWSTR wanted);
  // The first video window among the filters, with a reference.
  IVideoWindow* RendererWindow();
  void DisconnectPins(IBaseFilter* filter);

  std::recursive_mutex m_Lock;  // filters and state; filters may call back in while held
  std::vector<Entry> m_Filters;
  FILTER_STATE m_State = State_Stopped;

  std::mutex m_EventLock;
  std::deque<Event> m_Events;
  HANDLE m_hEventQueued;  // manual reset: set while m_Events holds events
  HWND m_hNotifyWindow = nullptr;
  UINT m_NotifyMessage = 0;
  LONG_PTR m_NotifyInstance = 0;
  LONG m_NotifyFlags = 0;
};

}  // namespace dsg
