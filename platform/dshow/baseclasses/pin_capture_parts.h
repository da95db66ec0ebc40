// Parts shared by the output pins of capture filters: the category a pin
// tells through IKsPropertySet (AMPROPSETID_Pin / AMPROPERTY_PIN_CATEGORY,
// read only), and the start and stop times of its stream
// (IAMStreamControl). A pin derives from them next to its pin class; its
// DECLARE_IUNKNOWN answers their IUnknown and its
// NonDelegatingQueryInterface hands them out.
#pragma once

#include <mutex>

#include "platform/dshow/capture.h"

class CPinCategory : public IKsPropertySet {
 public:
  explicit CPinCategory(const GUID& category) : m_Category(category) {}

  STDMETHODIMP Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceBytes, LPVOID data,
                   DWORD dataBytes) override;
  STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceBytes, LPVOID data, DWORD dataBytes,
                   DWORD* returned) override;
  STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

  const GUID& Category() const { return m_Category; }

 private:
  const GUID m_Category;
};

// NULL start streams at once, NULL stop never stops.
class CPinStreamControl : public IAMStreamControl {
 public:
  CPinStreamControl();

  STDMETHODIMP StartAt(const REFERENCE_TIME* start, DWORD cookie) override;
  STDMETHODIMP StopAt(const REFERENCE_TIME* stop, BOOL sendExtra, DWORD cookie) override;
  STDMETHODIMP GetInfo(AM_STREAM_INFO* info) override;

  // Whether a sample at stream time `t` is to be sent; marks the stream
  // as discarding while it is not.
  bool Streams(REFERENCE_TIME t);

 private:
  std::mutex m_ControlLock;
  AM_STREAM_INFO m_Control{};
};
