// IEnumFilters over a snapshot of a graph's filters, each held with a
// reference for the enumerator's life.
#pragma once

#include <vector>

#include "platform/dshow/capture.h"

namespace dsg {

class CFilterEnum : public IEnumFilters {
 public:
  // With one reference, or NULL when out of memory.
  static CFilterEnum* Create(const std::vector<IBaseFilter*>& filters, size_t position = 0);
  virtual ~CFilterEnum();

  STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP Next(ULONG count, IBaseFilter** filters, ULONG* fetched) override;
  STDMETHODIMP Skip(ULONG count) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumFilters** copy) override;

 private:
  CFilterEnum(const std::vector<IBaseFilter*>& filters, size_t position);
  std::vector<IBaseFilter*> m_Filters;
  size_t m_Position;
  volatile LONG m_cRef = 1;
};

}  // namespace dsg
