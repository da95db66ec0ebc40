// CObexSink: receives the OBEX object's discovery events on the platform's
// thread and hands each to the Bluetooth dialog as a posted message.
#pragma once

#include "platform/platform.h"

// Posted to the dialog: wParam = the OBEX_EVENT, lParam = the device's
// IUnknown with one reference that the receiver releases.
inline constexpr UINT kMsgObexEvent = 2025;

class CObexSink : public IObexSink {
 public:
  explicit CObexSink(HWND dialog) : m_cRef(0), m_hDialog(dialog) {}
  virtual ~CObexSink() = default;

  STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP Notify(OBEX_EVENT event, IUnknown* device, IUnknown* unused) override;

 private:
  volatile LONG m_cRef;
  HWND m_hDialog;
};
