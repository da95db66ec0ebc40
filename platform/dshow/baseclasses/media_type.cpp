/*
 * Manages the two things a media type record owns, its format block and its pUnk reference.
 * CopyMediaType is the one place that duplicates them and FreeMediaType the one that gives both
 * up; CreateMediaType, DeleteMediaType and CMediaType build on these two. A copy overwrites its
 * target without freeing it, so a target that owns something has to be freed first, as Set does.
 * All blocks are task memory, and pbFormat and cbFormat have to change together.
 */
#include "platform/dshow/baseclasses/media_type.h"

#include <cstring>

namespace {

void ZeroRecord(AM_MEDIA_TYPE& type) { std::memset(&type, 0, sizeof(type)); }

}  // namespace

// The fields are cleared as they are freed, so a second call on the same record does nothing.
void FreeMediaType(AM_MEDIA_TYPE& type) {
  CoTaskMemFree(type.pbFormat);
  type.pbFormat = nullptr;
  type.cbFormat = 0;
  if (type.pUnk) {
    type.pUnk->Release();
    type.pUnk = nullptr;
  }
}

void DeleteMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return;
  FreeMediaType(*type);
  CoTaskMemFree(type);
}

// The whole record is copied first, which leaves the target with the source's pointers; the steps
// below replace or take a reference on each of them before success is returned.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
  if (!target || !source) return E_POINTER;
  *target = *source;
  if (source->cbFormat && source->pbFormat) {
    target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
    if (!target->pbFormat) {
      // No reference was taken on pUnk yet, so the pointer is dropped; otherwise freeing the
      // target later would release a reference that belongs to the source.
      target->cbFormat = 0;
      target->pUnk = nullptr;
      return E_OUTOFMEMORY;
    }
    std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
  } else {
    // A length without a block, or a block without a length, is copied as no format at all.
    target->pbFormat = nullptr;
    target->cbFormat = 0;
  }
  if (target->pUnk) target->pUnk->AddRef();
  return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source) {
  if (!source) return nullptr;
  auto* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!copy) return nullptr;
  if (FAILED(CopyMediaType(copy, source))) {
    // After a failed copy the record owns nothing, so freeing the record alone is enough.
    CoTaskMemFree(copy);
    return nullptr;
  }
  return copy;
}

CMediaType::CMediaType() {
  // InitMediaType frees what the record holds, so the fields must be zero before it runs, or it
  // would free uninitialised pointers.
  ZeroRecord(*this);
  InitMediaType();
}

CMediaType::CMediaType(const GUID* majorType) : CMediaType() { majortype = *majorType; }

CMediaType::CMediaType(const AM_MEDIA_TYPE& type, HRESULT* phr) {
  ZeroRecord(*this);
  const HRESULT hr = CopyMediaType(this, &type);
  // *phr is written only on failure; the caller has to set it to a success value beforehand.
  if (phr && FAILED(hr)) *phr = hr;
}

CMediaType::CMediaType(const CMediaType& type) : CMediaType(static_cast<const AM_MEDIA_TYPE&>(type)) {}

CMediaType::~CMediaType() { FreeMediaType(*this); }

CMediaType& CMediaType::operator=(const CMediaType& type) {
  Set(type);
  return *this;
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& type) {
  Set(type);
  return *this;
}

HRESULT CMediaType::Set(const CMediaType& type) { return Set(static_cast<const AM_MEDIA_TYPE&>(type)); }

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& type) {
  // Assigning a type to itself must stop here, because the next step would free the very format
  // that is to be copied.
  if (&type == this) return S_OK;
  FreeMediaType(*this);
  return CopyMediaType(this, &type);
}

// Sample size, fixed-size and compression settings do not take part in the comparison. The test
// for length 0 keeps null format pointers away from memcmp.
bool CMediaType::operator==(const CMediaType& other) const {
  if (!IsEqualGUID(majortype, other.majortype) || !IsEqualGUID(subtype, other.subtype) ||
      !IsEqualGUID(formattype, other.formattype) || cbFormat != other.cbFormat)
    return false;
  return cbFormat == 0 || std::memcmp(pbFormat, other.pbFormat, cbFormat) == 0;
}

BOOL CMediaType::IsValid() const { return !IsEqualGUID(majortype, GUID_NULL); }

ULONG CMediaType::GetSampleSize() const { return bFixedSizeSamples ? lSampleSize : 0; }

void CMediaType::SetSampleSize(ULONG size) {
  if (size == 0) {
    SetVariableSize();
  } else {
    bFixedSizeSamples = TRUE;
    lSampleSize = size;
  }
}

// lSampleSize keeps its old value, but GetSampleSize reports 0 from now on.
void CMediaType::SetVariableSize() { bFixedSizeSamples = FALSE; }

BOOL CMediaType::SetFormat(const BYTE* format, ULONG length) {
  // AllocFormatBuffer returns null for length 0 too, which is no failure here. It also frees the
  // old block before the bytes are copied, so `format` must not point into this type's own block.
  if (!AllocFormatBuffer(length) && length > 0) return FALSE;
  if (length > 0) std::memcpy(pbFormat, format, length);
  return TRUE;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
  ResetFormatBuffer();
  if (length == 0) return nullptr;
  pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (!pbFormat) return nullptr;
  std::memset(pbFormat, 0, length);
  // The length is set only once the block exists, so a failed allocation leaves a consistent empty
  // format.
  cbFormat = length;
  return pbFormat;
}

BYTE* CMediaType::ReallocFormatBuffer(ULONG length) {
  if (length == 0) {
    ResetFormatBuffer();
    return nullptr;
  }
  auto* block = static_cast<BYTE*>(CoTaskMemRealloc(pbFormat, length));
  if (!block) return nullptr;
  // cbFormat still holds the old length here. Growing from 40 to 88 bytes zeroes bytes 40 to 87;
  // shrinking zeroes nothing.
  if (length > cbFormat) std::memset(block + cbFormat, 0, length - cbFormat);
  pbFormat = block;
  cbFormat = length;
  return pbFormat;
}

void CMediaType::ResetFormatBuffer() {
  CoTaskMemFree(pbFormat);
  pbFormat = nullptr;
  cbFormat = 0;
}

void CMediaType::InitMediaType() {
  FreeMediaType(*this);
  ZeroRecord(*this);
  bFixedSizeSamples = TRUE;
  lSampleSize = 1;
}

BOOL CMediaType::IsPartiallySpecified() const {
  return IsEqualGUID(majortype, GUID_NULL) || IsEqualGUID(subtype, GUID_NULL) || IsEqualGUID(formattype, GUID_NULL);
}

// A GUID_NULL in `partial` matches anything. Once it names a format type, the format bytes must be
// equal as well, so a partial type with a format type but no block matches only types without a
// block.
BOOL CMediaType::MatchesPartial(const CMediaType* partial) const {
  if (!IsEqualGUID(partial->majortype, GUID_NULL) && !IsEqualGUID(majortype, partial->majortype)) return FALSE;
  if (!IsEqualGUID(partial->subtype, GUID_NULL) && !IsEqualGUID(subtype, partial->subtype)) return FALSE;
  if (IsEqualGUID(partial->formattype, GUID_NULL)) return TRUE;
  if (!IsEqualGUID(formattype, partial->formattype) || cbFormat != partial->cbFormat) return FALSE;
  return cbFormat == 0 || std::memcmp(pbFormat, partial->pbFormat, cbFormat) == 0;
}
