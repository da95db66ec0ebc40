/*
 * Makes the byte vectors that the EXIF and JPEG tests use, and carries them into and out of memory
 * streams. BuildTiff lets a Writer place numbers at absolute offsets in the chosen byte order;
 * App1 can frame the resulting body through Segment, and JpegFile sets such segments between SOI
 * and its own fixed ones. Directory answers where its data ends, and BuildTiff starts the EXIF
 * directory there, so the first directory must be written before the second.
 */
#include "tests/Pixolet/codec/exif_test_support.h"

#include <cctype>
#include <cstring>
#include <stdexcept>

namespace exiftest {

// Characters that are not hex digits are dropped before pairing, so "FF E1" and "FFE1" give the
// same two bytes; an odd digit total throws.
Bytes Hex(const std::string& text) {
  Bytes out;
  std::string digits;
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  }
  if (digits.size() % 2 != 0) throw std::invalid_argument("odd hex digit count");
  for (size_t i = 0; i < digits.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

namespace {

// Writes go to absolute offsets rather than to a cursor, so they may come in any order and may
// overwrite; gaps opened by growth read as zero.
class Writer {
 public:
  explicit Writer(bool little) : little_(little) {}
  Bytes& bytes() { return bytes_; }
  void Put16(size_t at, uint32_t v) {
    Grow(at + 2);
    bytes_[at + (little_ ? 0 : 1)] = static_cast<uint8_t>(v);
    bytes_[at + (little_ ? 1 : 0)] = static_cast<uint8_t>(v >> 8);
  }
  void Put32(size_t at, uint32_t v) {
    Grow(at + 4);
    for (int i = 0; i < 4; ++i) bytes_[at + (little_ ? i : 3 - i)] = static_cast<uint8_t>(v >> (8 * i));
  }
  void PutBytes(size_t at, const Bytes& b) {
    Grow(at + b.size());
    std::copy(b.begin(), b.end(), bytes_.begin() + static_cast<long>(at));
  }
  // The value bytes of an entry in this byte order.
  Bytes ValueBytes(const Entry& e) {
    Writer v(little_);
    switch (e.type) {
      case 3:
      case 8:
        for (size_t i = 0; i < e.numbers.size(); ++i) v.Put16(2 * i, e.numbers[i]);
        break;
      case 4:
      case 9:
      case 5:
      case 10:
        for (size_t i = 0; i < e.numbers.size(); ++i) v.Put32(4 * i, e.numbers[i]);
        break;
      default: return e.bytes;
    }
    return v.bytes();
  }
  static uint32_t CountOf(const Entry& e) {
    if (e.count >= 0) return static_cast<uint32_t>(e.count);
    switch (e.type) {
      case 3: case 4: case 8: case 9: return static_cast<uint32_t>(e.numbers.size());
      case 5: case 10: return static_cast<uint32_t>(e.numbers.size() / 2);
      default: return static_cast<uint32_t>(e.bytes.size());
    }
  }
  // Writes a directory at `at` with its data behind it; answers the end.
  size_t Directory(size_t at, const std::vector<Entry>& entries) {
    Put16(at, static_cast<uint32_t>(entries.size()));
    // Count, 12 bytes per entry and the next-directory offset come first: two entries at offset 8
    // put the data at 8 + 2 + 24 + 4 = 38.
    size_t data = at + 2 + 12 * entries.size() + 4;
    Put32(at + 2 + 12 * entries.size(), 0);
    for (size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      const size_t p = at + 2 + 12 * i;
      Put16(p, e.tag);
      Put16(p + 2, e.type);
      Put32(p + 4, CountOf(e));
      const Bytes value = ValueBytes(e);
      // A raw offset drops the value altogether, so nothing is added to the data area.
      if (e.rawOffset >= 0) {
        Put32(p + 8, static_cast<uint32_t>(e.rawOffset));
      } else if (value.size() <= 4) {
        // The zeros pad a value shorter than the field; it stands at the front in both byte
        // orders, so a big-endian SHORT 1 reads 00 01 00 00.
        Put32(p + 8, 0);
        PutBytes(p + 8, value);
      } else {
        Put32(p + 8, static_cast<uint32_t>(data));
        PutBytes(data, value);
        data += value.size();
      }
    }
    Grow(data);
    return data;
  }

 private:
  void Grow(size_t n) {
    if (bytes_.size() < n) bytes_.resize(n, 0);
  }
  bool little_;
  Bytes bytes_;
};

}  // namespace

Bytes BuildTiff(bool little, const std::vector<Entry>& ifd0, const std::vector<Entry>& exif) {
  Writer w(little);
  w.PutBytes(0, little ? Text("II") : Text("MM"));
  w.Put16(2, 42);
  w.Put32(4, 8);
  std::vector<Entry> first = ifd0;
  // The offset is unknown until the first directory and its data are laid out, so 0 holds the
  // place; the patch below relies on this entry being last.
  if (!exif.empty()) first.push_back(Entry{34665, 4, {0}});
  const size_t exifAt = w.Directory(8, first);
  if (exif.empty()) return w.bytes();
  // Patch the pointer, the last IFD0 entry.
  w.Put32(8 + 2 + 12 * (first.size() - 1) + 8, static_cast<uint32_t>(exifAt));
  w.Directory(exifAt, exif);
  return w.bytes();
}

Bytes Segment(uint8_t marker, const Bytes& body) {
  // The length counts its own two bytes and is cut to 16 bits, so a body may hold at most 65,533
  // bytes.
  const size_t length = body.size() + 2;
  Bytes out = {0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes App1(const Bytes& tiffBody) { return Segment(0xE1, Concat({Bytes{'E', 'x', 'i', 'f', 0, 0}, tiffBody})); }

Bytes JpegFile(const std::vector<Bytes>& segments, int width, int height) {
  Bytes out = {0xFF, 0xD8};
  for (const Bytes& s : segments) out.insert(out.end(), s.begin(), s.end());
  const Bytes dqt = Segment(0xDB, Concat({Bytes{0}, Bytes(64, 1)}));
  const Bytes sof = Segment(0xC0, Bytes{8, static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                                        static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width), 3,
                                        1, 0x22, 0, 2, 0x11, 0, 3, 0x11, 0});
  // All 16 code-length counts are zero, so the table defines no symbols: the file is for walking
  // markers, not for decoding.
  const Bytes dht = Segment(0xC4, Concat({Bytes{0}, Bytes(16, 0)}));
  const Bytes sos = Segment(0xDA, Bytes{3, 1, 0, 2, 0, 3, 0, 0, 63, 0});
  // FF 00 is a stuffed data byte, not a marker.
  return Concat({out, dqt, sof, dht, sos, Bytes{0x12, 0x34, 0xFF, 0x00, 0x56}, Bytes{0xFF, 0xD9}});
}

Stream* StreamOf(const Bytes& bytes) {
  Stream* s = Stream_OpenMemory(nullptr, 0);
  if (s == nullptr) return nullptr;
  if (!bytes.empty()) Stream_Write(s, bytes.data(), static_cast<int32_t>(bytes.size()));
  Stream_Seek(s, kSeekBegin, 0);
  return s;
}

Bytes ContentOf(Stream* stream) {
  const int32_t size = Stream_GetSize(stream);
  Bytes out(static_cast<size_t>(size > 0 ? size : 0));
  Stream_Seek(stream, kSeekBegin, 0);
  if (!out.empty()) out.resize(static_cast<size_t>(Stream_Read(stream, out.data(), size)));
  return out;
}

ExifInfo CameraRecord() {
  // The record keeps bare pointers, so static storage lets the texts outlive this call; all
  // records made here share them.
  static char make[] = " ";
  static char model[] = "MorVane Application";
  ExifInfo r{};
  r.valid = 1;
  r.make = make;
  r.model = model;
  // Twenty bytes take in the terminating zero; the version's four have none.
  std::memcpy(r.dateTimeOriginal, "2024:05:17 09:30:00", 20);
  std::memcpy(r.dateTimeDigitized, "2024:05:17 09:30:01", 20);
  std::memcpy(r.exifVersion, "0220", 4);
  r.pixelXDimension = 1280;
  r.pixelYDimension = 1024;
  return r;
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The cast keeps a top byte of 0x80 or more from being shifted into an int's sign bit.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

}  // namespace exiftest
