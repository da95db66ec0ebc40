#include "lumvio/obex_sink.h"

STDMETHODIMP CObexSink::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IObexSink) || IsEqualIID(iid, IID_IUnknown)) {
    *object = static_cast<IObexSink*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CObexSink::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

STDMETHODIMP_(ULONG) CObexSink::Release() {
  const LONG count = InterlockedDecrement(&m_cRef);
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

// The reference travels with the message; when the dialog is gone the
// message cannot be posted and the reference is given back here.
STDMETHODIMP CObexSink::Notify(OBEX_EVENT event, IUnknown* device, IUnknown*) {
  if (!m_hDialog || !IsWindow(m_hDialog) || !device) return 0;
  device->AddRef();
  if (!PostMessageW(m_hDialog, kMsgObexEvent, static_cast<WPARAM>(event), reinterpret_cast<LPARAM>(device)))
    device->Release();
  return 0;
}
