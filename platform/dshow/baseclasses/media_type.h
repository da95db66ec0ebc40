// Media types: CMediaType, an AM_MEDIA_TYPE that owns its format block, and
// the helpers for plain AM_MEDIA_TYPE records in task memory.
//
// Copies that cannot get memory for the format block come out without one
// (cbFormat 0, pbFormat NULL); IsValid and comparisons show it.
#pragma once

#include "platform/dshow/dshow.h"

class CMediaType : public AM_MEDIA_TYPE {
 public:
  // Fixed-size samples of 1 byte, no types, no format.
  CMediaType();
  explicit CMediaType(const GUID* majorType);
  // A deep copy; *phr is E_OUTOFMEMORY when the format block could not be
  // copied.
  CMediaType(const AM_MEDIA_TYPE& type, HRESULT* phr = nullptr);
  CMediaType(const CMediaType& type);
  ~CMediaType();

  CMediaType& operator=(const CMediaType& type);
  CMediaType& operator=(const AM_MEDIA_TYPE& type);
  // Same types and the same format bytes.
  bool operator==(const CMediaType& other) const;
  bool operator!=(const CMediaType& other) const { return !(*this == other); }

  // Deep copies; E_OUTOFMEMORY leaves this type without a format.
  HRESULT Set(const CMediaType& type);
  HRESULT Set(const AM_MEDIA_TYPE& type);

  // A major type is set.
  BOOL IsValid() const;

  const GUID* Type() const { return &majortype; }
  void SetType(const GUID* type) { majortype = *type; }
  const GUID* Subtype() const { return &subtype; }
  void SetSubtype(const GUID* type) { subtype = *type; }
  const GUID* FormatType() const { return &formattype; }
  void SetFormatType(const GUID* type) { formattype = *type; }

  BOOL IsFixedSize() const { return bFixedSizeSamples; }
  BOOL IsTemporalCompressed() const { return bTemporalCompression; }
  ULONG GetSampleSize() const;
  void SetSampleSize(ULONG size);
  void SetVariableSize();
  void SetTemporalCompression(BOOL compressed) { bTemporalCompression = compressed; }

  ULONG FormatLength() const { return cbFormat; }
  BYTE* Format() const { return pbFormat; }
  // Copies `length` bytes as the format block; FALSE when out of memory.
  BOOL SetFormat(const BYTE* format, ULONG length);
  // A zeroed block of `length` bytes replacing the old one, or NULL.
  BYTE* AllocFormatBuffer(ULONG length);
  // Resizes keeping the bytes both sizes share, or NULL (block kept).
  BYTE* ReallocFormatBuffer(ULONG length);
  void ResetFormatBuffer();

  // Back to the state of a new CMediaType.
  void InitMediaType();
  // GUID_NULL in the major type, subtype or format type leaves it open.
  BOOL IsPartiallySpecified() const;
  // True when every part that `partial` specifies equals this type's.
  BOOL MatchesPartial(const CMediaType* partial) const;
};

// Frees the format block and the pUnk reference; the record itself stays.
void FreeMediaType(AM_MEDIA_TYPE& type);
// Frees a record of task memory with what it holds; NULL does nothing.
void DeleteMediaType(AM_MEDIA_TYPE* type);
// A copy in task memory, or NULL.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source);
// A deep copy into `target` (whose old contents are not freed);
// E_OUTOFMEMORY leaves it without a format.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
