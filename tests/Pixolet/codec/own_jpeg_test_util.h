// Shared pieces of the own JPEG encoder tests: running the encoder handle
// into a growable memory stream, the marker segments of a file, and a
// floating-point DCT as an independent reference.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Pixolet/codec/jpeg_enc_handle.h"
#include "Pixolet/framework/stream.h"
#include "tests/support/jpeg/jpeg_fixtures.h"

namespace ownjpeg {

using Bytes = std::vector<uint8_t>;

inline Bytes Contents(Stream* stream) {
  const int32_t size = Stream_GetSize(stream);
  Bytes bytes(size > 0 ? static_cast<size_t>(size) : 0);
  Stream_Seek(stream, kSeekBegin, 0);
  if (!bytes.empty()) bytes.resize(static_cast<size_t>(Stream_Read(stream, bytes.data(), size)));
  return bytes;
}

struct Segment {
  uint8_t marker;
  Bytes payload;  // after the length field
};

// The segments from SOI up to and including SOS, the entropy-coded bytes
// after it, and whether the file ends with EOI.
struct Parsed {
  std::vector<Segment> segments;
  Bytes scan;
  bool endsWithEoi = false;
  bool ok = false;
  const Segment* Find(uint8_t marker, int nth = 0) const {
    for (const Segment& s : segments)
      if (s.marker == marker && nth-- == 0) return &s;
    return nullptr;
  }
  int Count(uint8_t marker) const {
    int n = 0;
    for (const Segment& s : segments) n += s.marker == marker;
    return n;
  }
};

inline Parsed Parse(const Bytes& file) {
  Parsed parsed;
  if (file.size() < 4 || file[0] != 0xFF || file[1] != 0xD8) return parsed;
  size_t at = 2;
  while (at + 4 <= file.size() && file[at] == 0xFF) {
    const uint8_t marker = file[at + 1];
    const size_t length = static_cast<size_t>(file[at + 2]) << 8 | file[at + 3];
    if (length < 2 || at + 2 + length > file.size()) return parsed;
    parsed.segments.push_back({marker, Bytes(file.begin() + at + 4, file.begin() + at + 2 + length)});
    at += 2 + length;
    if (marker == 0xDA) break;
  }
  if (parsed.segments.empty() || parsed.segments.back().marker != 0xDA || file.size() < at + 2) return parsed;
  parsed.scan.assign(file.begin() + at, file.end() - 2);
  parsed.endsWithEoi = file[file.size() - 2] == 0xFF && file[file.size() - 1] == 0xD9;
  parsed.ok = true;
  return parsed;
}

// An encoder handle over a growable memory stream.
class Encoder {
 public:
  Encoder() : stream_(Stream_OpenMemory(nullptr, 0)) {}
  explicit Encoder(Stream* stream) : stream_(stream) {}
  ~Encoder() {
    JpegEnc_Finish(&handle_);
    Stream_Close(stream_);
  }
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  int32_t Start(int32_t width, int32_t height, int32_t colorType, int32_t layout, int32_t quality = 100,
                int32_t exact = 0) {
    const JpegOutputOptions none = {};
    return JpegEnc_Start(&handle_, stream_, &none, 100, width, height, colorType, layout, quality, exact);
  }
  JpegEncoder* handle() { return &handle_; }
  JpegEncState* state() { return handle_.state; }
  Stream* stream() { return stream_; }
  Bytes Finish() {
    EXPECT_EQ(JpegEnc_Finish(&handle_), kJpegOk);
    return Contents(stream_);
  }

 private:
  Stream* stream_;
  JpegEncoder handle_ = {};
};

// A whole picture of B,G,R (3 channels) or grey (1 channel) rows through
// the handle; empty on any failure.
inline Bytes EncodeImage(const jpegfix::Image& image, int32_t layout, int32_t quality = 100, int32_t exact = 0) {
  Encoder encoder;
  const int32_t colorType = image.channels == 1 ? kJpegColorGrey : kJpegColorYcc;
  if (encoder.Start(image.width, image.height, colorType, layout, quality, exact) != kJpegOk) return {};
  if (JpegEnc_WriteHeader(encoder.handle(), nullptr, 0) != kJpegOk) return {};
  if (JpegEnc_WriteRows(encoder.handle(), image.pixels.data(), image.width, image.height,
                        image.width * image.channels) != kJpegOk)
    return {};
  return encoder.Finish();
}

// The 2-D DCT-II of T.81 A.3.3 on (s - 128), natural order.
inline std::vector<double> ReferenceDct(const uint8_t samples[64]) {
  std::vector<double> out(64);
  const double pi = std::acos(-1.0);
  for (int v = 0; v < 8; ++v) {
    for (int u = 0; u < 8; ++u) {
      double sum = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          sum += (samples[y * 8 + x] - 128.0) * std::cos((2 * x + 1) * u * pi / 16) * std::cos((2 * y + 1) * v * pi / 16);
      const double cu = u == 0 ? std::sqrt(0.5) : 1.0, cv = v == 0 ? std::sqrt(0.5) : 1.0;
      out[v * 8 + u] = 0.25 * cu * cv * sum;
    }
  }
  return out;
}

}  // namespace ownjpeg
