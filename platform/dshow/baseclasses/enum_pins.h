// Enumerators of a filter's pins and of a pin's preferred media types.
// Both answer VFW_E_ENUM_OUT_OF_SYNC once the set they walk has changed
// (the filter's pin version, the pin's media-type version) until Reset.
#pragma once

#include "platform/dshow/dshow.h"

class CBaseFilter;
class CBasePin;

class CEnumPins : public IEnumPins {
 public:
  // Starts at the beginning, or where `position` stands.
  CEnumPins(CBaseFilter* filter, const CEnumPins* position);
  virtual ~CEnumPins();
  CEnumPins(const CEnumPins&) = delete;
  CEnumPins& operator=(const CEnumPins&) = delete;

  STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // Pins with a reference each; S_FALSE when fewer than `count` were left.
  STDMETHODIMP Next(ULONG count, IPin** pins, ULONG* fetched) override;
  STDMETHODIMP Skip(ULONG count) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumPins** copy) override;

 private:
  bool OutOfSync() const;

  CBaseFilter* const m_pFilter;  // holds a reference
  int m_Position = 0;
  LONG m_Version;
  volatile LONG m_cRef = 0;
};

class CEnumMediaTypes : public IEnumMediaTypes {
 public:
  CEnumMediaTypes(CBasePin* pin, const CEnumMediaTypes* position);
  virtual ~CEnumMediaTypes();
  CEnumMediaTypes(const CEnumMediaTypes&) = delete;
  CEnumMediaTypes& operator=(const CEnumMediaTypes&) = delete;

  STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // Task-memory copies of the pin's types (GetMediaType 0, 1, ...).
  STDMETHODIMP Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
  STDMETHODIMP Skip(ULONG count) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumMediaTypes** copy) override;

 private:
  bool OutOfSync() const;

  CBasePin* const m_pPin;  // holds a reference
  int m_Position = 0;
  LONG m_Version;
  volatile LONG m_cRef = 0;
};
