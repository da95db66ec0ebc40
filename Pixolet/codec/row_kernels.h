// Pixel readers and writers that the row functions are built from. A
// colour travels between them as 0x00RRGGBB.
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec.h"

namespace rowk {

constexpr uint32_t Colour(uint32_t red, uint32_t green, uint32_t blue) { return (red << 16) | (green << 8) | blue; }
constexpr uint32_t Red(uint32_t colour) { return (colour >> 16) & 0xFF; }
constexpr uint32_t Green(uint32_t colour) { return (colour >> 8) & 0xFF; }
constexpr uint32_t Blue(uint32_t colour) { return colour & 0xFF; }

// A palette entry (blue, green, red, x) as a colour.
inline uint32_t EntryColour(const uint8_t* palette, uint32_t index) {
  const uint8_t* e = palette + index * kPaletteEntryBytes;
  return Colour(e[2], e[1], e[0]);
}

// Sample i of a row of Bits-bit samples, most significant bits first; the
// last byte of a row may be partly used.
template <int Bits>
inline uint32_t Sample(const uint8_t* row, int32_t i) {
  if constexpr (Bits == 8) {
    return row[i];
  } else {
    constexpr int32_t perByte = 8 / Bits;
    constexpr uint32_t mask = (1u << Bits) - 1;
    int32_t shift = 8 - Bits * (i % perByte + 1);
    return (row[i / perByte] >> shift) & mask;
  }
}

inline uint32_t Word(const uint8_t* row, int32_t i) { return row[2 * i] | (row[2 * i + 1] << 8); }
inline uint32_t Bgr(const uint8_t* row, int32_t i) {
  const uint8_t* p = row + 3 * i;
  return Colour(p[2], p[1], p[0]);
}
inline uint32_t Dword(const uint8_t* row, int32_t i) {
  const uint8_t* p = row + 4 * i;
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Writers: Put stores the next pixel, Finish stores what is still
// collected. Sub-byte targets are packed most significant bits first.
class Out1 {
 public:
  explicit Out1(uint8_t* row) : row_(row) {}
  void Put(uint32_t bit) {
    if (bit != 0) byte_ |= static_cast<uint8_t>(0x80u >> count_);
    if (++count_ == 8) {
      *row_++ = byte_;
      byte_ = 0;
      count_ = 0;
    }
  }
  void Finish() {
    if (count_ != 0) *row_ = byte_;
  }

 private:
  uint8_t* row_;
  uint8_t byte_ = 0;
  int32_t count_ = 0;
};

// Pixel 2k goes to the high nibble of byte k (the low nibble cleared),
// pixel 2k + 1 is or-ed into the low nibble.
class Out4 {
 public:
  explicit Out4(uint8_t* row) : row_(row) {}
  void Put(uint32_t index) {
    if (!odd_) {
      *row_ = static_cast<uint8_t>(index << 4);
    } else {
      *row_++ |= static_cast<uint8_t>(index & 0xF);
    }
    odd_ = !odd_;
  }
  void Finish() {}

 private:
  uint8_t* row_;
  bool odd_ = false;
};

class Out8 {
 public:
  explicit Out8(uint8_t* row) : row_(row) {}
  void Put(uint32_t index) { *row_++ = static_cast<uint8_t>(index); }
  void Finish() {}

 private:
  uint8_t* row_;
};

// 12- and 16-bit words, little-endian.
class OutWord {
 public:
  explicit OutWord(uint8_t* row) : row_(row) {}
  void Put(uint32_t word) {
    row_[0] = static_cast<uint8_t>(word);
    row_[1] = static_cast<uint8_t>(word >> 8);
    row_ += 2;
  }
  void Finish() {}

 private:
  uint8_t* row_;
};

// Bytes B, G, R of a colour. Skip leaves a pixel as it is (overlays).
class OutBgr {
 public:
  explicit OutBgr(uint8_t* row) : row_(row) {}
  void Put(uint32_t colour) {
    row_[0] = static_cast<uint8_t>(Blue(colour));
    row_[1] = static_cast<uint8_t>(Green(colour));
    row_[2] = static_cast<uint8_t>(Red(colour));
    row_ += 3;
  }
  void Skip() { row_ += 3; }
  void Finish() {}

 private:
  uint8_t* row_;
};

// out.Put(map(read(i))) for every pixel.
template <typename Out, typename Read, typename Map>
inline void Convert(uint8_t* destination, int32_t count, Read read, Map map) {
  Out out(destination);
  for (int32_t i = 0; i < count; ++i) out.Put(map(read(i)));
  out.Finish();
}

// Draws map(pixel) where drawn(pixel) holds and leaves the other pixels.
template <typename Read, typename Drawn, typename Map>
inline void Overlay(uint8_t* destination, int32_t count, Read read, Drawn drawn, Map map) {
  OutBgr out(destination);
  for (int32_t i = 0; i < count; ++i) {
    uint32_t pixel = read(i);
    if (drawn(pixel)) {
      out.Put(map(pixel));
    } else {
      out.Skip();
    }
  }
}

}  // namespace rowk
