// BSTR and VARIANT. A BSTR lives in task memory: a 32-bit byte count, the
// characters, a terminator; the BSTR points at the first character.
#include <cstring>

#include "platform/base/wstr.h"
#include "platform/com/com.h"

namespace pl {

namespace {

constexpr size_t kBstrPrefixBytes = sizeof(uint32_t);
constexpr size_t kBstrTerminatorBytes = sizeof(OLECHAR);
// The byte count is 32 bits and the whole block must fit task memory.
constexpr size_t kMaxBstrChars = (UINT32_MAX - kBstrPrefixBytes - kBstrTerminatorBytes) / sizeof(OLECHAR);

// Steps back over the 4-byte count to the start of the allocation. Callers test for null first,
// since the subtraction is done on null as well.
BYTE* BstrBlock(BSTR text) { return reinterpret_cast<BYTE*>(text) - kBstrPrefixBytes; }

// What a VARIANT of type `vt` owns, and whether this device knows the type.
enum class Holds { Nothing, String, Interface, Unsupported };

// VT_BYREF is tested first because such a variant only points at storage owned elsewhere: VT_BYREF
// | VT_BSTR gives Nothing, so clearing it frees no string.
Holds WhatItHolds(VARTYPE vt) {
  if (vt & VT_BYREF) return (vt & VT_ARRAY) ? Holds::Unsupported : Holds::Nothing;
  if (vt & VT_ARRAY) return Holds::Unsupported;
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BOOL:
    case VT_ERROR:
      return Holds::Nothing;
    case VT_BSTR:
      return Holds::String;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      return Holds::Interface;
    default:
      return Holds::Unsupported;  // VT_VARIANT without VT_BYREF, VT_DECIMAL, records, ...
  }
}

}  // namespace

}  // namespace pl

// Three characters take 4 + 6 + 2 = 12 bytes, with 6 stored as the count. Null `text` gives zeroed
// characters; otherwise exactly `length` characters are copied, so embedded zeros are kept.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  if (length > pl::kMaxBstrChars) return nullptr;
  const size_t bytes = static_cast<size_t>(length) * sizeof(OLECHAR);
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(pl::kBstrPrefixBytes + bytes + pl::kBstrTerminatorBytes));
  if (!block) return nullptr;
  const uint32_t count = static_cast<uint32_t>(bytes);
  std::memcpy(block, &count, sizeof(count));
  BSTR s = reinterpret_cast<BSTR>(block + pl::kBstrPrefixBytes);
  if (text) {
    std::memcpy(s, text, bytes);
  } else {
    std::memset(s, 0, bytes);
  }
  s[length] = 0;
  return s;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  const size_t length = wcslen(text);
  // Checked before the cast to UINT, which could cut a longer length down to a small one that
  // passes the later check.
  if (length > pl::kMaxBstrChars) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(length));
}

void SysFreeString(BSTR text) {
  if (text) CoTaskMemFree(pl::BstrBlock(text));
}

UINT SysStringByteLen(BSTR text) {
  if (!text) return 0;
  uint32_t count = 0;
  std::memcpy(&count, pl::BstrBlock(text), sizeof(count));
  return count;
}

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

void VariantInit(VARIANTARG* value) {
  if (!value) return;
  std::memset(value, 0, sizeof(*value));
  value->vt = VT_EMPTY;
}

// An unsupported type is refused with the variant left untouched. A null string or interface
// pointer is accepted and simply dropped.
HRESULT VariantClear(VARIANTARG* value) {
  if (!value) return E_INVALIDARG;
  switch (pl::WhatItHolds(value->vt)) {
    case pl::Holds::Unsupported:
      return DISP_E_BADVARTYPE;
    case pl::Holds::String:
      SysFreeString(value->bstrVal);
      break;
    case pl::Holds::Interface:
      if (value->punkVal) value->punkVal->Release();
      break;
    case pl::Holds::Nothing:
      break;
  }
  // Drops the released pointer, so a second clear finds VT_EMPTY and releases nothing.
  VariantInit(value);
  return S_OK;
}

// The source type is checked before the destination is cleared, so an unsupported source leaves
// the old value in place.
HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src) {
  if (!dest || !src) return E_INVALIDARG;
  // Without this, clearing dest would release the very value about to be copied.
  if (dest == src) return S_OK;
  const pl::Holds holds = pl::WhatItHolds(src->vt);
  if (holds == pl::Holds::Unsupported) return DISP_E_BADVARTYPE;
  const HRESULT cleared = VariantClear(dest);
  if (FAILED(cleared)) return cleared;
  // The bitwise copy is enough for numbers and by-reference pointers. A string is then replaced by
  // a duplicate and an interface gains a reference, since each variant releases its own.
  VARIANTARG copy = *src;
  if (holds == pl::Holds::String && src->bstrVal) {
    copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
    if (!copy.bstrVal) return E_OUTOFMEMORY;  // dest stays VT_EMPTY
  } else if (holds == pl::Holds::Interface && src->punkVal) {
    src->punkVal->AddRef();
  }
  *dest = copy;
  return S_OK;
}
