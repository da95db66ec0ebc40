// Shared pieces of the own JPEG decoder tests: a decoder over bytes held
// in memory, a small baseline JPEG writer for hand-made coefficient blocks
// (the standard Huffman tables, any quantisation tables and sampling), and
// helpers that compare with libjpeg-turbo's decodes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Pixolet/codec/jpeg_dec_state.h"
#include "Pixolet/codec/jpeg_decoder.h"
#include "Pixolet/codec/jpeg_tables.h"
#include "Pixolet/framework/stream.h"
#include "tests/support/jpeg/jpeg_fixtures.h"

namespace owndec {

using Bytes = std::vector<uint8_t>;

// A decoder handle opened over a copy of `bytes` in a memory stream.
class Decoder {
 public:
  // The bytes are copied first because the memory stream points into bytes_, which must live as
  // long as the stream. The outcome of the open is stored, not asserted, so that tests can also
  // examine refused files.
  explicit Decoder(const Bytes& bytes, int32_t budget = kJpegDecIndexBudget) : bytes_(bytes) {
    stream_ = Stream_OpenMemory(bytes_.empty() ? nullptr : bytes_.data(), static_cast<int32_t>(bytes_.size()));
    const JpegInputOptions none = {};
    result_ = JpegDec_Open(&handle_, stream_, &none, budget);
  }
  // The decoder goes before the stream it reads from, and bytes_ is freed after both, when the
  // members are destroyed.
  ~Decoder() {
    JpegDec_Close(&handle_);
    Stream_Close(stream_);
  }
  // A copy would close the same handle and stream a second time, and its stream would still point
  // into the bytes of the first object.
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  int32_t result() const { return result_; }
  JpegDecoder* handle() { return &handle_; }
  JpegDecState* state() { return handle_.state; }

  // The whole picture as rows at `scale`; empty when the decode fails.
  jpegfix::Image Rows(int32_t scale, int32_t* result = nullptr) {
    JpegSize s = {scale, scale};
    int32_t r = JpegDec_SetScale(&handle_, &s);
    // Larger than the 65535 pixels a JPEG side can have, so the rectangle covers the picture at
    // any scale. The real size is taken from the layout.
    Rect rect = {0, 0, 1 << 20, 1 << 20};
    DecodeLayout layout = {};
    if (r == kJpegOk) r = JpegDec_GetBufferLayout(&handle_, &rect, kJpegDecodeRows, 0, &layout);
    const int channels = JpegDec_GetColorType(&handle_) == kJpegColorGrey ? 1 : 3;
    // The extra byte keeps the vector non-empty when planeSize is 0, as it is after a refused
    // scale. Each step runs only while r is still kJpegOk.
    std::vector<uint8_t> buffer(static_cast<size_t>(layout.planeSize[0]) + 1);
    if (r == kJpegOk)
      r = JpegDec_DecodeRgb(&handle_, &rect, buffer.data(), layout.width, layout.height, layout.planeStride[0]);
    if (result) *result = r;
    if (r != kJpegOk) return {};
    jpegfix::Image image(layout.width, layout.height, channels);
    // Rows are copied one at a time because the decode's stride can be padded: a row of 37 colour
    // pixels uses 111 of its 112 bytes.
    for (int y = 0; y < layout.height; ++y)
      std::copy_n(buffer.data() + static_cast<size_t>(y) * layout.planeStride[0], layout.width * channels,
                  image.At(0, y));
    return image;
  }

 private:
  Bytes bytes_;
  Stream* stream_ = nullptr;
  JpegDecoder handle_ = {};
  int32_t result_ = -1;
};

// Codes of a Huffman table by Annex C.
struct HuffCodes {
  // Both arrays are indexed by symbol. A length of 0 marks a symbol the table has no code for.
  uint32_t code[256] = {};
  int length[256] = {};
};
// Codes of one length are consecutive numbers, and moving on to the next length doubles the
// counter. For luminance DC, the only 2-bit code is 00; the counter is then 1, and doubling gives
// 010 as the first 3-bit code.
inline HuffCodes CodesOf(const StdHuffTable& table) {
  HuffCodes codes;
  uint32_t code = 0;
  int p = 0;
  for (int l = 1; l <= 16; ++l) {
    // The index p runs on across the lengths, since values lists the symbols in order of code
    // length.
    for (int i = 0; i < table.bits[l]; ++i, ++p) {
      codes.code[table.values[p]] = code++;
      codes.length[table.values[p]] = l;
    }
    code <<= 1;
  }
  return codes;
}

// Collects entropy-coded bits, highest first, and moves each full byte to out. Flush has to run
// before out is used, or the last bits stay behind in acc_.
class BitWriter {
 public:
  // Takes the low `count` bits and ignores those above, which EncodeBlock relies on for negative
  // values. A count of 0 writes nothing.
  void Put(uint32_t bits, int count) {
    for (int i = count - 1; i >= 0; --i) {
      acc_ = acc_ << 1 | ((bits >> i) & 1);
      if (++n_ == 8) Byte();
    }
  }
  // Pads the open byte with ones, as JPEG requires. On a byte boundary it adds nothing.
  void Flush() {
    while (n_ != 0) Put(1, 1);
  }
  // The marker bytes go straight to out and past Byte, which would put a zero after the 0xFF.
  void Marker(uint8_t code) {
    Flush();
    out.push_back(0xFF);
    out.push_back(code);
  }
  Bytes out;

 private:
  // A data byte of 0xFF gets a zero after it so that a decoder does not take it for a marker.
  void Byte() {
    out.push_back(static_cast<uint8_t>(acc_));
    if (acc_ == 0xFF) out.push_back(0);
    acc_ = 0;
    n_ = 0;
  }
  uint32_t acc_ = 0;
  int n_ = 0;
};

// The number of bits in the magnitude of v: 0 gives 0, 5 and -5 give 3, 1023 gives 10.
inline int Category(int v) {
  int a = v < 0 ? -v : v, n = 0;
  while (a) a >>= 1, ++n;
  return n;
}

// One block of natural-order coefficients, predictor updated.
inline void EncodeBlock(BitWriter& w, const int16_t* block, int* predictor, const HuffCodes& dc, const HuffCodes& ac) {
  // The DC value is coded as the difference from the component's previous block. Values must stay
  // in categories the tables have codes for, because a missing code has length 0 and would put no
  // bits out.
  const int diff = block[0] - *predictor;
  *predictor = block[0];
  int s = Category(diff);
  w.Put(dc.code[s], dc.length[s]);
  // Negative values are sent as v - 1 cut to s bits: -5 becomes -6, whose low three bits are 010,
  // the complement of 5 = 101.
  if (s) w.Put(static_cast<uint32_t>(diff < 0 ? diff - 1 : diff), s);
  int run = 0;
  for (int k = 1; k < 64; ++k) {
    const int v = block[kJpegNaturalOrder[k]];
    if (v == 0) {
      ++run;
      continue;
    }
    // A symbol holds a run of at most 15, so 0xF0 stands for 16 zeros. A run of 20 gives one 0xF0
    // and a run of 4. Waiting for a non-zero value leaves trailing zeros to the end-of-block code.
    while (run > 15) {
      w.Put(ac.code[0xF0], ac.length[0xF0]);
      run -= 16;
    }
    s = Category(v);
    const int symbol = run << 4 | s;
    w.Put(ac.code[symbol], ac.length[symbol]);
    w.Put(static_cast<uint32_t>(v < 0 ? v - 1 : v), s);
    run = 0;
  }
  // End of block is written only when zeros remain; a non-zero coefficient 63 ends the block by
  // itself.
  if (run) w.Put(ac.code[0], ac.length[0]);
}

struct FrameComponent {
  int id, h, v, tq;
};

// A baseline file of the given frame whose MCUs (in MCU block order,
// 64 natural-order coefficients a block) come from `mcus`.
struct Frame {
  int width = 8, height = 8;
  std::vector<FrameComponent> components = {{1, 1, 1, 0}};
  // All-ones tables leave the coefficients unscaled. Build writes 8-bit entries, so values must
  // lie in 1 to 255.
  std::vector<std::vector<uint16_t>> quant = {std::vector<uint16_t>(64, 1)};  // table i, natural order
  int restartInterval = 0;
  bool eoiAfterTables = false;
};

// The length field counts its own two bytes but not the marker, so a payload can have at most
// 65533 bytes.
inline void Segment(Bytes& out, uint8_t marker, const Bytes& payload) {
  out.push_back(0xFF);
  out.push_back(marker);
  const size_t length = payload.size() + 2;
  out.push_back(static_cast<uint8_t>(length >> 8));
  out.push_back(static_cast<uint8_t>(length));
  out.insert(out.end(), payload.begin(), payload.end());
}

// The number of MCUs follows from mcus and not from width and height, so a scan can be shorter or
// longer than the frame asks for. The size must be a multiple of the MCU size, since a started MCU
// is read in full.
inline Bytes Build(const Frame& f, const std::vector<int16_t>& mcus) {
  Bytes out = {0xFF, 0xD8};
  for (size_t t = 0; t < f.quant.size(); ++t) {
    Bytes p = {static_cast<uint8_t>(t)};
    // The file stores tables in zigzag order, hence the lookup from natural order.
    for (int k = 0; k < 64; ++k) p.push_back(static_cast<uint8_t>(f.quant[t][kJpegNaturalOrder[k]]));
    Segment(out, 0xDB, p);
  }
  for (int i = 0; i < 2; ++i) {
    for (int ac = 0; ac < 2; ++ac) {
      const StdHuffTable& t = ac ? kJpegStdAc[i] : kJpegStdDc[i];
      Bytes p = {static_cast<uint8_t>(ac << 4 | i)};
      int count = 0;
      for (int l = 1; l <= 16; ++l) p.push_back(t.bits[l]), count += t.bits[l];
      p.insert(p.end(), t.values, t.values + count);
      Segment(out, 0xC4, p);
    }
  }
  if (f.eoiAfterTables) {
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
  }
  Bytes sof = {8, static_cast<uint8_t>(f.height >> 8), static_cast<uint8_t>(f.height),
               static_cast<uint8_t>(f.width >> 8), static_cast<uint8_t>(f.width),
               static_cast<uint8_t>(f.components.size())};
  for (const FrameComponent& c : f.components)
    sof.insert(sof.end(), {static_cast<uint8_t>(c.id), static_cast<uint8_t>(c.h << 4 | c.v), static_cast<uint8_t>(c.tq)});
  Segment(out, 0xC0, sof);
  if (f.restartInterval)
    Segment(out, 0xDD, {static_cast<uint8_t>(f.restartInterval >> 8), static_cast<uint8_t>(f.restartInterval)});
  Bytes sos = {static_cast<uint8_t>(f.components.size())};
  // The first component uses Huffman tables 0 and later ones tables 1. The calls of EncodeBlock
  // below must make the same choice.
  for (size_t c = 0; c < f.components.size(); ++c)
    sos.insert(sos.end(), {static_cast<uint8_t>(f.components[c].id), static_cast<uint8_t>(c ? 0x11 : 0x00)});
  sos.insert(sos.end(), {0, 63, 0});
  Segment(out, 0xDA, sos);
  const HuffCodes dc[2] = {CodesOf(kJpegStdDc[0]), CodesOf(kJpegStdDc[1])};
  const HuffCodes ac[2] = {CodesOf(kJpegStdAc[0]), CodesOf(kJpegStdAc[1])};
  // The component of each block in an MCU: 4:2:0 gives 0, 0, 0, 0, 1, 2, so perMcu is 6 x 64 =
  // 384.
  std::vector<int> blockComponent;
  for (size_t c = 0; c < f.components.size(); ++c)
    for (int b = 0; b < f.components[c].h * f.components[c].v; ++b) blockComponent.push_back(static_cast<int>(c));
  const size_t perMcu = blockComponent.size() * 64;
  BitWriter w;
  int predictors[3] = {};
  for (size_t m = 0; m * perMcu < mcus.size(); ++m) {
    // Restart markers cycle through 0xD0 to 0xD7: with an interval of 2, MCU 2 follows D0 and MCU
    // 18 follows D0 again. Decoders reset their DC predictions there, so the writer has to as
    // well.
    if (f.restartInterval && m > 0 && m % f.restartInterval == 0) {
      w.Marker(static_cast<uint8_t>(0xD0 + (m / f.restartInterval - 1) % 8));
      predictors[0] = predictors[1] = predictors[2] = 0;
    }
    for (size_t b = 0; b < blockComponent.size(); ++b) {
      const int c = blockComponent[b];
      EncodeBlock(w, mcus.data() + m * perMcu + b * 64, &predictors[c], dc[c ? 1 : 0], ac[c ? 1 : 0]);
    }
  }
  w.Flush();
  out.insert(out.end(), w.out.begin(), w.out.end());
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

// Offset of the first marker `code` (its 0xFF), or npos.
inline size_t FindMarker(const Bytes& bytes, uint8_t code) {
  // A plain search for the byte pair that does not follow segment lengths. Writing the bound as i
  // + 1 keeps it from wrapping on empty input.
  for (size_t i = 0; i + 1 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == code) return i;
  return std::string::npos;
}

inline jpegfix::Sampling SamplingOf(int32_t layout) {
  switch (layout) {
    case kChroma420: return jpegfix::Sampling::k420;
    case kChroma422: return jpegfix::Sampling::k422;
    case kChroma440: return jpegfix::Sampling::k440;
    case kChroma444: return jpegfix::Sampling::k444;
    default: return jpegfix::Sampling::kGrey;
  }
}

// A gradient picture coded by the fixtures' libjpeg. Grey gets a one-channel image, all other
// layouts three channels.
inline Bytes Fixture(int w, int h, int32_t layout, int restart = 0, int quality = 90) {
  jpegfix::EncodeOptions options;
  options.sampling = SamplingOf(layout);
  options.restartInterval = restart;
  options.quality = quality;
  return jpegfix::Encode(jpegfix::GradientImage(w, h, layout == kChromaGrey ? 1 : 3), options);
}

// The coefficients of block b of MCU (mx, my) from libjpeg's decode; NULL
// when the block lies outside the component's blocks.
inline const int16_t* ReferenceBlock(const jpegfix::Coefficients& ref, const JpegDecState* state, int mx, int my,
                                     int b) {
  // The block's place within its component's share of the MCU, counted in rows of h, gives its
  // position in the component. For 4:2:0, block 3 of MCU (1, 0) has first 0 and h 2, so it is at
  // column 2 + 1 = 3 and row 0 + 1 = 1.
  const int c = state->blockComponent[b];
  int first = 0;
  while (state->blockComponent[first] != c) ++first;
  const int h = state->scanComponents[c]->h, local = b - first;
  const int bx = mx * h + local % h, by = my * state->scanComponents[c]->v + local / h;
  const jpegfix::Coefficients::Component& comp = ref.components[c];
  if (bx >= comp.widthInBlocks || by >= comp.heightInBlocks) return nullptr;
  return comp.Block(bx, by);
}

}  // namespace owndec
