// Filters and a graph for tests of the filter library and of filters: a
// source whose output pin offers one media type and delivers samples
// through the allocator of the pin it is connected to, and a graph that
// records the events its filters send.
#pragma once

#include <mutex>
#include <vector>

#include "platform/dshow/baseclasses/baseclasses.h"

namespace dstest {

// A video type with a VIDEOINFOHEADER of the given frame.
CMediaType VideoType(const GUID& subtype, LONG width, LONG height, WORD bitCount = 16);

struct Event {
  LONG code;
  LONG_PTR param1;
  LONG_PTR param2;
};

// IFilterGraph with IMediaEventSink. Lives on the stack of a test:
// references are counted but never delete it.
class EventGraph : public IFilterGraph, public IMediaEventSink {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override { return --m_refs; }

  STDMETHODIMP Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override;

  // A graph manager's work; not needed by these tests.
  STDMETHODIMP AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
  STDMETHODIMP EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
  STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP Reconnect(IPin*) override { return E_NOTIMPL; }
  STDMETHODIMP Disconnect(IPin*) override { return E_NOTIMPL; }
  STDMETHODIMP SetDefaultSyncSource() override { return E_NOTIMPL; }

  std::vector<Event> Events();
  ULONG References() const { return m_refs; }

 private:
  ULONG m_refs = 0;
  std::mutex m_lock;
  std::vector<Event> m_events;
};

class SourceFilter;

class SourcePin : public CBasePin {
 public:
  SourcePin(SourceFilter* filter, CCritSec* lock, const CMediaType& offered, LONG bufferBytes);
  ~SourcePin() override { BreakConnect(); }

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  // Settles on the downstream pin's allocator: one buffer of bufferBytes.
  HRESULT CompleteConnect(IPin* receivePin) override;
  HRESULT BreakConnect() override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
  STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }

  // One sample holding `length` bytes of `bytes`, passed to Receive; the
  // answer of GetBuffer or of Receive.
  HRESULT Deliver(const void* bytes, LONG length);
  HRESULT DeliverEndOfStream();
  IMemAllocator* Allocator() const { return m_pAllocator; }

 private:
  CMediaType m_Offered;
  LONG m_BufferBytes;
  IMemInputPin* m_pInput = nullptr;
  IMemAllocator* m_pAllocator = nullptr;
};

// Made with new and one reference; the last Release deletes it.
class SourceFilter : public CBaseFilter {
 public:
  SourceFilter(const CMediaType& offered, LONG bufferBytes);
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_Pin : nullptr; }
  SourcePin* Pin() { return &m_Pin; }

 private:
  CCritSec m_Lock;
  SourcePin m_Pin;
};

// A renderer pin that takes one subtype of video and counts what arrives.
class CountingPin : public CRenderedInputPin {
 public:
  CountingPin(CBaseFilter* filter, CCritSec* lock, const GUID& subtype);
  HRESULT CheckMediaType(const CMediaType* type) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  int Received() const { return m_Received; }

 private:
  GUID m_Subtype;
  std::atomic<int> m_Received{0};
};

// Made with new and one reference; the last Release deletes it.
class RendererFilter : public CBaseFilter {
 public:
  explicit RendererFilter(const GUID& subtype);
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_Pin : nullptr; }
  CountingPin* Pin() { return &m_Pin; }

 private:
  CCritSec m_Lock;
  CountingPin m_Pin;
};

// Holds one reference on a COM object for a test's scope.
template <class T>
class Held {
 public:
  explicit Held(T* object = nullptr) : m_p(object) {}
  ~Held() { Reset(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  T* operator->() const { return m_p; }
  T* get() const { return m_p; }
  T** Out() {
    Reset();
    return &m_p;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }
  // Takes over the reference `object` carries.
  void Adopt(T* object) {
    Reset();
    m_p = object;
  }
  void Reset() {
    if (m_p) m_p->Release();
    m_p = nullptr;
  }

 private:
  T* m_p;
};

}  // namespace dstest
