/*
 * Keeps named VARIANT values in a singly linked list behind a COM reference count. Write pushes a
 * deep copy at the head and Read walks from there, so the latest value of a name wins.
 */
#include "lumvio/property_bag.h"

#include <new>

CPropertyBag::~CPropertyBag() { Clear(); }

STDMETHODIMP CPropertyBag::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IPropertyBag) || IsEqualIID(iid, IID_IUnknown)) {
    *object = static_cast<IPropertyBag*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CPropertyBag::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

STDMETHODIMP_(ULONG) CPropertyBag::Release() {
  // The result is kept in a local because m_cRef is gone once the object has deleted itself.
  const LONG left = InterlockedDecrement(&m_cRef);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

void CPropertyBag::Clear() {
  while (m_pHead) {
    Entry* entry = m_pHead;
    m_pHead = entry->next;
    VariantClear(&entry->value);
    SysFreeString(entry->name);
    delete entry;
  }
}

STDMETHODIMP CPropertyBag::Read(LPCOLESTR name, VARIANT* value, IErrorLog*) {
  if (!name || !value) return E_POINTER;
  for (Entry* e = m_pHead; e; e = e->next)
    if (e->name && wcscmp(e->name, name) == 0) return VariantCopy(value, &e->value);
  return S_OK;
}

STDMETHODIMP CPropertyBag::Write(LPCOLESTR name, VARIANT* value) {
  if (!name || !value) return E_POINTER;
  auto* entry = new (std::nothrow) Entry;
  if (!entry) return E_OUTOFMEMORY;
  // VariantCopy clears its destination first, so the new VARIANT must be a valid empty one by
  // then; Read's caller must likewise pass an initialised `value`.
  VariantInit(&entry->value);
  entry->name = SysAllocString(name);
  if (!entry->name) {
    delete entry;
    return E_OUTOFMEMORY;
  }
  const HRESULT hr = VariantCopy(&entry->value, value);
  entry->next = m_pHead;
  m_pHead = entry;
  return hr;
}
