/*
 * Implements two independent parts of a capture pin: a read-only property that returns the pin's
 * category, and a time window that decides which samples are sent. StartAt and StopAt move the
 * window's edges, Streams tests a time against them and records the outcome as the discarding
 * flag, and GetInfo reports it all. One mutex guards the window, so these calls may come from
 * different threads.
 */
#include "platform/dshow/baseclasses/pin_capture_parts.h"

#include <cstring>
#include <limits>

namespace {

// As a stop time this lies after every other time value, so Streams needs no special case for a
// missing stop.
constexpr REFERENCE_TIME kNever = std::numeric_limits<REFERENCE_TIME>::max();

bool IsCategoryProperty(REFGUID set, DWORD id) {
  return IsEqualGUID(set, AMPROPSETID_Pin) && id == AMPROPERTY_PIN_CATEGORY;
}

}  // namespace

STDMETHODIMP CPinCategory::Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) { return E_PROP_ID_UNSUPPORTED; }

STDMETHODIMP CPinCategory::Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD dataBytes,
                               DWORD* returned) {
  if (!IsCategoryProperty(set, id)) return E_PROP_ID_UNSUPPORTED;
  if (!data) return E_POINTER;
  // A larger buffer is fine: only the 16 bytes of the GUID are written, and that size is reported.
  if (dataBytes < sizeof(GUID)) return E_UNEXPECTED;
  std::memcpy(data, &m_Category, sizeof(GUID));
  if (returned) *returned = sizeof(GUID);
  return S_OK;
}

STDMETHODIMP CPinCategory::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
  if (!IsCategoryProperty(set, id)) return E_PROP_ID_UNSUPPORTED;
  if (support) *support = KSPROPERTY_SUPPORT_GET;
  return S_OK;
}

// The rest of the record starts as zero; a stop of 0 would leave the window empty and discard
// everything.
CPinStreamControl::CPinStreamControl() { m_Control.tStop = kNever; }

STDMETHODIMP CPinStreamControl::StartAt(const REFERENCE_TIME* start, DWORD cookie) {
  std::lock_guard<std::mutex> g(m_ControlLock);
  m_Control.tStart = start ? *start : 0;
  m_Control.dwStartCookie = cookie;
  if (start)
    m_Control.dwFlags |= AM_STREAM_INFO_START_DEFINED;
  else
    m_Control.dwFlags &= ~AM_STREAM_INFO_START_DEFINED;
  return S_OK;
}

STDMETHODIMP CPinStreamControl::StopAt(const REFERENCE_TIME* stop, BOOL sendExtra, DWORD cookie) {
  std::lock_guard<std::mutex> g(m_ControlLock);
  m_Control.tStop = stop ? *stop : kNever;
  m_Control.dwStopCookie = cookie;
  // Both bits are cleared first so that nothing remains of an earlier stop. Without a stop time,
  // `sendExtra` has no effect.
  m_Control.dwFlags &= ~(AM_STREAM_INFO_STOP_DEFINED | AM_STREAM_INFO_STOP_SEND_EXTRA);
  if (stop) m_Control.dwFlags |= AM_STREAM_INFO_STOP_DEFINED;
  if (stop && sendExtra) m_Control.dwFlags |= AM_STREAM_INFO_STOP_SEND_EXTRA;
  return S_OK;
}

STDMETHODIMP CPinStreamControl::GetInfo(AM_STREAM_INFO* info) {
  if (!info) return E_POINTER;
  std::lock_guard<std::mutex> g(m_ControlLock);
  *info = m_Control;
  return S_OK;
}

bool CPinStreamControl::Streams(REFERENCE_TIME t) {
  std::lock_guard<std::mutex> g(m_ControlLock);
  // The start belongs to the window and the stop does not: with 100 and 200, samples at 100 and
  // 199 are sent and one at 200 is discarded.
  const bool inside = t >= m_Control.tStart && t < m_Control.tStop;
  if (inside)
    m_Control.dwFlags &= ~AM_STREAM_INFO_DISCARDING;
  else
    m_Control.dwFlags |= AM_STREAM_INFO_DISCARDING;
  return inside;
}
