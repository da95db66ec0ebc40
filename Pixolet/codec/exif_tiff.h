// Byte-level access to a TIFF structure in memory, shared by the EXIF
// reader and the in-memory segment editors. Every multi-byte value is put
// together byte by byte in the block's byte order; nothing is read by
// copying structs. Extents are computed in 64 bits, so that no count or
// offset taken from a file can wrap.
#pragma once

#include <cstdint>

namespace pixolet_tiff {

// TIFF header: byte order mark (2), 42 (2), IFD0 offset (4).
inline constexpr uint64_t kHeaderBytes = 8;
// An IFD: a 16-bit count, 12-byte entries, a 32-bit next-IFD offset.
inline constexpr uint64_t kCountBytes = 2;
inline constexpr uint64_t kEntryBytes = 12;
inline constexpr uint64_t kNextOffsetBytes = 4;
// Values of at most this many bytes stand in the entry's value field.
inline constexpr uint64_t kInlineBytes = 4;
// The entry's value field lies 8 bytes into the entry.
inline constexpr uint64_t kValueFieldAt = 8;

// Field types by their TIFF number.
enum : uint16_t {
  kTypeByte = 1,
  kTypeAscii = 2,
  kTypeShort = 3,
  kTypeLong = 4,
  kTypeRational = 5,
  kTypeUndefined = 7,
  kTypeSLong = 9,
  kTypeSRational = 10,
};

inline uint16_t Load16(const uint8_t* p, bool little) {
  return little ? static_cast<uint16_t>(p[0] | p[1] << 8) : static_cast<uint16_t>(p[0] << 8 | p[1]);
}

inline uint32_t Load32(const uint8_t* p, bool little) {
  const uint32_t b0 = p[0], b1 = p[1], b2 = p[2], b3 = p[3];
  return little ? b0 | b1 << 8 | b2 << 16 | b3 << 24 : b0 << 24 | b1 << 16 | b2 << 8 | b3;
}

inline void Store16(uint8_t* p, uint16_t v, bool little) {
  const uint8_t lo = static_cast<uint8_t>(v), hi = static_cast<uint8_t>(v >> 8);
  p[0] = little ? lo : hi;
  p[1] = little ? hi : lo;
}

inline void Store32(uint8_t* p, uint32_t v, bool little) {
  for (int i = 0; i < 4; ++i) {
    const int shift = little ? 8 * i : 8 * (3 - i);
    p[i] = static_cast<uint8_t>(v >> shift);
  }
}

// "II" is little-endian; anything else is taken as big-endian.
inline bool IsLittleEndian(const uint8_t* header) { return header[0] == 'I' && header[1] == 'I'; }

// Bytes of one value of a field type. Types 6 (SBYTE), 8 (SSHORT), 11
// (FLOAT) and 12 (DOUBLE) get their TIFF sizes although no tag the library
// reads has them; an unknown type has size 0 and so no value bytes.
inline uint64_t TypeSize(uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
  }
}

// A TIFF body: `size` bytes from the "II" or "MM" on.
struct TiffView {
  const uint8_t* bytes;
  uint64_t size;
  bool little;

  // [at, at + n) lies inside the body.
  bool Holds(uint64_t at, uint64_t n) const { return at <= size && n <= size - at; }
  uint16_t Get16(uint64_t at) const { return Load16(bytes + at, little); }
  uint32_t Get32(uint64_t at) const { return Load32(bytes + at, little); }
};

// One directory entry; `at` is the entry's offset in the body.
struct TiffEntry {
  uint64_t at;
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  uint64_t size;  // count x type size
};

// False when the 12 entry bytes at `at` are not all inside the body.
inline bool ReadEntry(const TiffView& view, uint64_t at, TiffEntry* entry) {
  if (!view.Holds(at, kEntryBytes)) return false;
  entry->at = at;
  entry->tag = view.Get16(at);
  entry->type = view.Get16(at + 2);
  entry->count = view.Get32(at + 4);
  entry->size = static_cast<uint64_t>(entry->count) * TypeSize(entry->type);
  return true;
}

// The value field as a number: 16 bits when the value takes exactly two
// bytes, else 32 bits, both in the block's byte order.
inline uint32_t ValueWord(const TiffView& view, const TiffEntry& entry) {
  const uint64_t field = entry.at + kValueFieldAt;
  return entry.size == 2 ? view.Get16(field) : view.Get32(field);
}

// Where the value's bytes lie in the body: in the entry for values of at
// most 4 bytes, else at the offset the entry holds. False when they do not
// all lie inside the body.
inline bool ValueAt(const TiffView& view, const TiffEntry& entry, uint64_t* at) {
  *at = entry.size <= kInlineBytes ? entry.at + kValueFieldAt : view.Get32(entry.at + kValueFieldAt);
  return view.Holds(*at, entry.size);
}

}  // namespace pixolet_tiff
