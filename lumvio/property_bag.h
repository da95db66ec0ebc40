// CPropertyBag: the IPropertyBag that binds the camera's capture filter.
// Entries are kept newest first; a name written twice keeps both, and Read
// finds the newer (names compare exactly, with case).
#pragma once

#include "platform/platform.h"

class CPropertyBag final : public IPropertyBag {
 public:
  // One reference, held by the creator. A bag on the stack keeps that one
  // reference for its life and is cleared by its destructor.
  CPropertyBag() = default;
  ~CPropertyBag();
  CPropertyBag(const CPropertyBag&) = delete;
  CPropertyBag& operator=(const CPropertyBag&) = delete;

  STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  // At zero every entry is cleared and the bag deleted.
  STDMETHODIMP_(ULONG) Release() override;

  // The first entry of that name copied into `value` (VariantCopy's
  // result); 0 with `value` untouched when there is none.
  STDMETHODIMP Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) override;
  // A new entry at the head; E_OUTOFMEMORY, else VariantCopy's result.
  STDMETHODIMP Write(LPCOLESTR name, VARIANT* value) override;

  // Frees every entry.
  void Clear();

 private:
  struct Entry {
    VARIANT value;
    BSTR name;
    Entry* next;
  };

  volatile LONG m_cRef = 1;
  Entry* m_pHead = nullptr;
};
