/*
 * Walks a copied list of filters by index, so filters joining or leaving the graph meanwhile
 * neither shift the position nor free a filter still to be returned. Next and Skip move the
 * position forward, Reset returns it to the start, and the last Release deletes the object, which
 * drops its references.
 */
#include "platform/dshow/graph/filter_enum.h"

#include <new>

#include "platform/kernel/kernel.h"

namespace dsg {

CFilterEnum* CFilterEnum::Create(const std::vector<IBaseFilter*>& filters, size_t position) {
  return new (std::nothrow) CFilterEnum(filters, position);
}

CFilterEnum::CFilterEnum(const std::vector<IBaseFilter*>& filters, size_t position)
    : m_Filters(filters), m_Position(position) {
  for (IBaseFilter* f : m_Filters) f->AddRef();
}

CFilterEnum::~CFilterEnum() {
  for (IBaseFilter* f : m_Filters) f->Release();
}

STDMETHODIMP CFilterEnum::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IEnumFilters) || IsEqualIID(iid, IID_IUnknown)) {
    *object = static_cast<IEnumFilters*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CFilterEnum::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

STDMETHODIMP_(ULONG) CFilterEnum::Release() {
  const LONG left = InterlockedDecrement(&m_cRef);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

STDMETHODIMP CFilterEnum::Next(ULONG count, IBaseFilter** filters, ULONG* fetched) {
  // Without `fetched` a caller could not learn of a partial result, so NULL is accepted only for a
  // count of 1.
  if (!filters || (!fetched && count != 1)) return E_POINTER;
  ULONG got = 0;
  while (got < count && m_Position < m_Filters.size()) {
    filters[got] = m_Filters[m_Position++];
    filters[got++]->AddRef();
  }
  if (fetched) *fetched = got;
  return got == count ? S_OK : S_FALSE;
}

STDMETHODIMP CFilterEnum::Skip(ULONG count) {
  const size_t left = m_Filters.size() - m_Position;
  // The step is clamped so that the position never passes the end and the subtraction above cannot
  // wrap. With 3 filters and position 1, Skip(5) moves by 2 and returns S_FALSE.
  m_Position += count < left ? count : left;
  return count <= left ? S_OK : S_FALSE;
}

STDMETHODIMP CFilterEnum::Reset() {
  m_Position = 0;
  return S_OK;
}

STDMETHODIMP CFilterEnum::Clone(IEnumFilters** copy) {
  if (!copy) return E_POINTER;
  *copy = Create(m_Filters, m_Position);
  return *copy ? S_OK : E_OUTOFMEMORY;
}

}  // namespace dsg
