/*
 * Drives Dib_LoadFromStream with a scripted decoder in place of real image files. A test registers
 * the fake through Plug, fills script_ with the header, palette and rows it should deliver, and
 * calls Load, which returns the result code, the final size and a copy of the bitmap. The same
 * script_ also records what the loader did, such as the properties it set and the rows it read.
 * The tests cover the choice of decoder, row order, the conversion of each bit depth, alpha,
 * progress and failure.
 */
#include "Pixolet/imaging/dib_loader.h"

#include <gtest/gtest.h>

#include <vector>

#include "Pixolet/framework/component_manager.h"
#include "Pixolet/framework/plat_alloc.h"
#include "fake_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kBmp = 1, kJpeg = 2, kGif = 4, kPng = 8;
constexpr uint32_t kPluginDecoderId = 0x91000001u;

int32_t Stride(int32_t width, int32_t bits) { return (width * bits + 31) / 32 * 4; }

// Fields not set here stay zero. The size is stored unchecked, so a test can ask for zero or
// negative dimensions on purpose.
BITMAPINFOHEADER Header(int32_t width, int32_t height, int32_t bits, uint32_t compression = BI_RGB) {
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bits);
  h.biCompression = compression;
  return h;
}

// Builds a full table of 256 four-byte entries; entry i starts at byte 4 * i. Entries that are not
// listed stay black.
Bytes Palette(std::initializer_list<Bytes> bgrEntries) {
  Bytes p(1024, 0);
  int i = 0;
  for (const Bytes& e : bgrEntries) {
    std::copy(e.begin(), e.end(), p.begin() + 4 * i);
    ++i;
  }
  return p;
}

// What one load gave back. hasAlpha starts at -1, which is neither of the loader's answers 0 and
// 1, so a test can tell that it was written.
struct Loaded {
  ResultCode result = -1;
  int32_t width = 0, height = 0, hasAlpha = -1;
  Bytes pixels;  // the rows of the bitmap, `bits` per pixel
  bool pixelsNull = true;
};

struct ProgressLog {
  std::vector<std::pair<int32_t, int32_t>> calls;  // (percent, previous)
  int32_t cancelAt = -1;                           // answer 0 at this percent
};

int32_t LogProgress(int32_t percent, void* user, int32_t previous) {
  auto* log = static_cast<ProgressLog*>(user);
  log->calls.push_back({percent, previous});
  // Returning 0 asks the loader to stop. The default cancelAt of -1 matches no percentage, so a
  // plain log only records.
  return percent == log->cancelAt ? 0 : 1;
}

class DibLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ComponentManager_Create(nullptr, &manager_), kResultOk);
    stream_ = Stream_OpenMemory(bytes_, sizeof(bytes_));
    ASSERT_NE(stream_, nullptr);
  }
  void TearDown() override {
    Stream_Close(stream_);
    ComponentManager_Destroy(manager_);
  }

  // A plug-in decoder for the file type's SUB_TYPE.
  void Plug(uint32_t subType) {
    // The script is registered by address, so a test may fill it after Plug and change it between
    // two loads. A failed assertion here leaves only Plug, not the test that called it.
    ASSERT_EQ(FakeDecoder_Register(manager_, 0, kPluginDecoderId, subType, 3, &script_), kResultOk);
  }

  // Loads into the box; the result's pixels are the bitmap's bytes at
  // `bits` per pixel, rows padded to whole words.
  Loaded Load(uint32_t fileType, int32_t boxWidth, int32_t boxHeight, PixelFormat format, int32_t bits,
              ProgressLog* log = nullptr) {
    Loaded l;
    l.width = boxWidth;
    l.height = boxHeight;
    // Starts out non-null, so pixelsNull becomes true only if the loader itself clears the pointer
    // when it fails.
    uint8_t* pixels = reinterpret_cast<uint8_t*>(0x1);
    l.result = Dib_LoadFromStream(manager_, stream_, fileType, &l.width, &l.height, format, &l.hasAlpha, &pixels,
                                  log ? LogProgress : nullptr, log);
    l.pixelsNull = pixels == nullptr;
    if (pixels) {
      // Uses the width and height that came back, not the box. `bits` must fit what the loader
      // produces, as it decides how many bytes are copied: 3 x 2 at 24 bits gives 12 * 2 = 24,
      // padding included.
      l.pixels.assign(pixels, pixels + static_cast<size_t>(Stride(l.width, bits)) * l.height);
      Plat_Free(nullptr, pixels);
    }
    return l;
  }

  ComponentManager* manager_ = nullptr;
  Stream* stream_ = nullptr;
  uint8_t bytes_[16] = {};
  FakeScript script_;
};

TEST_F(DibLoader, WithoutADecoderTheLoadAnswersOne) {
  // The values 16 and 0 match none of the four file types and get the same answer as a type
  // without a decoder.
  for (uint32_t type : {kPng, kBmp, kGif, kJpeg, 16u, 0u}) {
    Loaded l = Load(type, 10, 10, 35, 24);
    EXPECT_EQ(l.result, kResultFailed) << type;
    EXPECT_TRUE(l.pixelsNull);
  }
  int32_t w = 1, h = 1, alpha = 0;
  uint8_t* pixels = nullptr;
  // No decoder is registered here either, so the different code shows that the null stream is
  // noticed before the lookup can fail.
  EXPECT_EQ(Dib_LoadFromStream(manager_, nullptr, kPng, &w, &h, 35, &alpha, &pixels, nullptr, nullptr),
            kResultOpenFailed);
}

TEST_F(DibLoader, TheOwnJpegDecoderIsPassedOver) {
  // As with the built-ins: the own decoder comes first in the lookup.
  FakeScript own;
  ASSERT_EQ(FakeDecoder_Register(manager_, 0, kComponentJpegDecoder, kSubTypeJpeg, 3, &own), kResultOk);
  ASSERT_EQ(FakeDecoder_Register(manager_, 1, kComponentIjgDecoder, kSubTypeJpeg, 3, &script_), kResultOk);
  script_.header = Header(2, 1, 24);
  script_.rows = {{1, 2, 3, 4, 5, 6}};
  script_.outputWidth = 2;
  script_.outputHeight = 1;
  Loaded l = Load(kJpeg, 300, 200, 35, 24);
  ASSERT_EQ(l.result, kResultOk);
  // The own decoder is not even created, though it is registered ahead of the other one.
  EXPECT_EQ(own.created, 0);
  EXPECT_EQ(script_.opened, 1);
  EXPECT_EQ(script_.released, 1);
  // Enlargement allowed first, then the box; the picture's size comes back.
  EXPECT_EQ(script_.setIds, (std::vector<uint32_t>{kCodecPropAllowEnlarge, kCodecPropOutputSize}));
  EXPECT_EQ(script_.allowEnlarge, 1);
  EXPECT_EQ(script_.boxWidth, 300);
  EXPECT_EQ(script_.boxHeight, 200);
  EXPECT_EQ(l.width, 2);
  EXPECT_EQ(l.height, 1);
  EXPECT_EQ(l.hasAlpha, 0);
  // Two pixels take 6 bytes, and the row is padded to 8.
  EXPECT_EQ(l.pixels, (Bytes{1, 2, 3, 4, 5, 6, 0, 0}));
}

TEST_F(DibLoader, OnlyTheOwnJpegDecoderIsNotEnough) {
  FakeScript own;
  ASSERT_EQ(FakeDecoder_Register(manager_, 0, kComponentJpegDecoder, kSubTypeJpeg, 3, &own), kResultOk);
  EXPECT_EQ(Load(kJpeg, 10, 10, 35, 24).result, kResultFailed);
  EXPECT_EQ(own.created, 0);
}

TEST_F(DibLoader, AFailedOpenReleasesTheDecoder) {
  Plug(kSubTypePng);
  script_.openResult = kResultNotSupported;
  // The decoder's own code, kResultNotSupported, does not reach the caller; a failed open is
  // reported as kResultFailed.
  EXPECT_EQ(Load(kPng, 10, 10, 35, 24).result, kResultFailed);
  EXPECT_EQ(script_.released, 1);
  EXPECT_TRUE(script_.setIds.empty());  // never fitted
}

TEST_F(DibLoader, GreyJpegExpandsThroughAGreyPalette) {
  Plug(kSubTypeJpeg);
  script_.header = Header(3, 2, 8);
  script_.rows = {{0, 200, 255}, {7, 8, 9}};
  Loaded l = Load(kJpeg, 3, 2, 35, 24);
  ASSERT_EQ(l.result, kResultOk);
  // Each sample v becomes (v, v, v), although the script supplies no palette. A row has 9 pixel
  // bytes and 3 of padding.
  const Bytes expected = {0, 0, 0, 200, 200, 200, 255, 255, 255, 0, 0, 0,
                          7, 7, 7, 8,   8,   8,   9,   9,   9,   0, 0, 0};
  EXPECT_EQ(l.pixels, expected);
  // Into grey the rows come as they are.
  Loaded grey = Load(kJpeg, 3, 2, 20, 8);
  ASSERT_EQ(grey.result, kResultOk);
  EXPECT_EQ(grey.pixels, (Bytes{0, 200, 255, 0, 7, 8, 9, 0}));
}

TEST_F(DibLoader, ColourIntoGreyIsRefused) {
  Plug(kSubTypeJpeg);
  script_.header = Header(3, 2, 24);
  script_.rows = {{1, 2, 3, 4, 5, 6, 7, 8, 9}};
  Loaded l = Load(kJpeg, 3, 2, 20, 8);
  EXPECT_EQ(l.result, kResultNotSupported);
  EXPECT_TRUE(l.pixelsNull);
  // Format 67 is refused for a colour picture just as 20 is.
  EXPECT_EQ(Load(kJpeg, 3, 2, 67, 16).result, kResultNotSupported);
}

TEST_F(DibLoader, EveryDestinationOfAColourPicture) {
  Plug(kSubTypeJpeg);
  script_.header = Header(1, 1, 24);
  script_.rows = {{0x10, 0x20, 0xFC}};  // B, G, R
  struct Case {
    PixelFormat format;
    int32_t bits;
    Bytes pixel;
  };
  const Case cases[] = {
      {35, 24, {0x10, 0x20, 0xFC}},
      {34, 24, {0xFC, 0x20, 0x10}},
      {36, 24, {0x04, 0xF2, 0x03}},
      {37, 24, {0x3F, 0x42, 0x00}},
      {38, 16, {0x02, 0xF9}},  // 31 << 11 | 8 << 5 | 2
      {39, 16, {0x1F, 0x11}},  // 2 << 11 | 8 << 5 | 31
  };
  // One script serves all six loads, since each load reads its rows from the first one again.
  for (const Case& c : cases) {
    Loaded l = Load(kJpeg, 1, 1, c.format, c.bits);
    ASSERT_EQ(l.result, kResultOk) << c.format;
    EXPECT_EQ(Bytes(l.pixels.begin(), l.pixels.begin() + static_cast<long>(c.pixel.size())), c.pixel) << c.format;
  }
}

TEST_F(DibLoader, BmpRowsArePlacedFromTheBottomUp) {
  Plug(kSubTypeBmp);
  script_.header = Header(2, 3, 8);
  script_.paletteCount = 3;
  script_.palette = Palette({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  // Three rows that all differ, so any exchange of rows shows. The last one delivered, indexes 2
  // and 0, gives (7, 8, 9), (1, 2, 3) at the top.
  script_.rows = {{0, 1}, {1, 2}, {2, 0}};  // the file's first row is the picture's last
  Loaded l = Load(kBmp, 2, 3, 35, 24);
  ASSERT_EQ(l.result, kResultOk);
  const Bytes expected = {7, 8, 9, 1, 2, 3, 0, 0,  // picture row 0 = third row delivered
                          4, 5, 6, 7, 8, 9, 0, 0,  //
                          1, 2, 3, 4, 5, 6, 0, 0};
  EXPECT_EQ(l.pixels, expected);
  // Unlike for JPEG, enlargement is not switched on; only the box is set.
  EXPECT_EQ(script_.setIds, (std::vector<uint32_t>{kCodecPropOutputSize}));
}

TEST_F(DibLoader, SixteenBitBmpUsesItsBitFieldsOrFiveFiveFive) {
  struct Case {
    uint32_t compression;
    uint16_t word;
    Bytes bgr;
  };
  // Green tells the layouts apart: a full six-bit field widens to 63 << 2 = 0xFC, a full five-bit
  // field to 31 << 3 = 0xF8.
  const Case cases[] = {
      {BI_BITFIELDS, 0xF800, {0x00, 0x00, 0xF8}},
      {BI_BITFIELDS, 0x07E0, {0x00, 0xFC, 0x00}},
      {BI_RGB, 0x7C00, {0x00, 0x00, 0xF8}},
      {BI_RGB, 0x03E0, {0x00, 0xF8, 0x00}},
  };
  for (const Case& c : cases) {
    script_ = FakeScript{};
    // Each case starts with a new manager, so that Plug registers into an empty one. TearDown
    // destroys the last of them.
    ComponentManager_Destroy(manager_);
    ASSERT_EQ(ComponentManager_Create(nullptr, &manager_), kResultOk);
    Plug(kSubTypeBmp);
    script_.header = Header(1, 1, 16, c.compression);
    // The masks are supplied in each case, but must count only with BI_BITFIELDS. Read through
    // them, 0x7C00 would give red 15 and green 32 instead of pure red.
    script_.masks = {0xF800, 0x07E0, 0x001F, 0};
    script_.rows = {{static_cast<uint8_t>(c.word), static_cast<uint8_t>(c.word >> 8)}};
    Loaded l = Load(kBmp, 1, 1, 35, 24);
    ASSERT_EQ(l.result, kResultOk);
    EXPECT_EQ(Bytes(l.pixels.begin(), l.pixels.begin() + 3), c.bgr) << std::hex << c.word;
  }
}

TEST_F(DibLoader, PngWithoutPaletteGetsAGreyRamp) {
  Plug(kSubTypePng);
  script_.header = Header(4, 1, 2);
  // The leftmost pixel sits in the highest bits: 0x1B is 00 01 10 11. Four grey levels lie 255 / 3
  // = 85 apart.
  script_.rows = {{0x1B}};  // 2-bit indexes 0, 1, 2, 3
  Loaded l = Load(kPng, 4, 1, 35, 24);
  ASSERT_EQ(l.result, kResultOk);
  EXPECT_EQ(l.pixels, (Bytes{0, 0, 0, 85, 85, 85, 170, 170, 170, 255, 255, 255}));

  // With a palette reported by the decoder, that palette.
  script_.paletteCount = 4;
  script_.palette = Palette({{9, 9, 9}, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  l = Load(kPng, 4, 1, 35, 24);
  ASSERT_EQ(l.result, kResultOk);
  EXPECT_EQ(l.pixels, (Bytes{9, 9, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(DibLoader, SixteenBitGreyPngKeepsTheFirstByteOfEachSample) {
  Plug(kSubTypePng);
  script_.header = Header(3, 1, 16);
  script_.paletteCount = 4;  // not used for 16 bits
  script_.palette = Palette({{1, 1, 1}});
  // PNG stores 16-bit samples high byte first, so keeping the first byte keeps the upper eight
  // bits: 0x8011 becomes 0x80, and 0x00FF becomes 0 without rounding.
  script_.rows = {{0x80, 0x11, 0x00, 0xFF, 0x40, 0x22}};
  Loaded l = Load(kPng, 3, 1, 35, 24);
  ASSERT_EQ(l.result, kResultOk);
  EXPECT_EQ(l.pixels, (Bytes{0x80, 0x80, 0x80, 0, 0, 0, 0x40, 0x40, 0x40, 0, 0, 0}));
  EXPECT_EQ(l.hasAlpha, 0);
}

TEST_F(DibLoader, ThirtyTwoBitPngKeepsAlpha) {
  Plug(kSubTypePng);
  script_.header = Header(2, 1, 32);
  // (B 0x10, G 0x20, R 0xFC, A 0x80) and an all-zero pixel.
  script_.rows = {{0x10, 0x20, 0xFC, 0x80, 0, 0, 0, 0}};
  struct Case {
    PixelFormat format;
    int32_t bits;
    Bytes pixels;
  };
  // Alpha follows the colour bytes unchanged: as the fourth byte for 34 to 37, as the third after
  // a 16-bit word. Two pixels fill a row of 8 bytes at 24 as well as at 32 bits, so either value
  // of `bits` copies the whole row.
  const Case cases[] = {
      {35, 32, {0x10, 0x20, 0xFC, 0x80, 0, 0, 0, 0}},
      {34, 32, {0xFC, 0x20, 0x10, 0x80, 0, 0, 0, 0}},
      {36, 24, {0x04, 0xF2, 0x03, 0x80, 0, 0, 0, 0}},
      {37, 24, {0x3F, 0x42, 0x00, 0x80, 0, 0, 0, 0}},
      {38, 24, {0x02, 0xF9, 0x80, 0, 0, 0, 0, 0}},
      {39, 24, {0x1F, 0x11, 0x80, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Loaded l = Load(kPng, 2, 1, c.format, c.bits);
    ASSERT_EQ(l.result, kResultOk) << c.format;
    EXPECT_EQ(l.hasAlpha, 1);
    EXPECT_EQ(l.pixels, c.pixels) << c.format;
  }
}

TEST_F(DibLoader, ThirtyTwoBitBmpDropsAlphaBottomUp) {
  Plug(kSubTypeBmp);
  script_.header = Header(1, 2, 32);
  // The first row's fourth byte is 4, yet the expected bitmap has 0 there: that place is row
  // padding, not alpha.
  script_.rows = {{8, 4, 16, 4}, {0x10, 0x20, 0xFC, 0}};
  Loaded l = Load(kBmp, 1, 2, 35, 24);
  ASSERT_EQ(l.result, kResultOk);
  EXPECT_EQ(l.hasAlpha, 0);
  EXPECT_EQ(l.pixels, (Bytes{0x10, 0x20, 0xFC, 0, 8, 4, 16, 0}));
  l = Load(kBmp, 1, 2, 38, 16);
  ASSERT_EQ(l.result, kResultOk);
  EXPECT_EQ(l.pixels, (Bytes{0x02, 0xF9, 0, 0, 0x21, 0x10, 0, 0}));  // 2 << 11 | 1 << 5 | 1
}

TEST_F(DibLoader, GifTransparencyGivesAlpha) {
  Plug(kSubTypeGif);
  // The picture size is given in this block, and the script's header is left empty. The size that
  // comes back is therefore 3 x 1, not the box of 100 x 100.
  script_.transparency.assign(32, 0);
  script_.transparency[4] = 3;  // width 3
  script_.transparency[6] = 1;  // height 1
  script_.transparency[24] = 1;  // flag
  script_.transparency[28] = 2;  // transparent index
  script_.palette = Palette({{0, 0, 0}, {0x10, 0x20, 0xFC}, {50, 60, 70}});
  script_.rows = {{1, 2, 0}};
  Loaded l = Load(kGif, 100, 100, 35, 32);
  ASSERT_EQ(l.result, kResultOk);
  EXPECT_EQ(l.width, 3);
  EXPECT_EQ(l.height, 1);
  EXPECT_EQ(l.hasAlpha, 1);
  // Index 1 gets its colour with alpha 255, index 2 becomes four zero bytes, and index 0 is black
  // but opaque, so only alpha separates the last two.
  EXPECT_EQ(l.pixels, (Bytes{0x10, 0x20, 0xFC, 255, 0, 0, 0, 0, 0, 0, 0, 255}));
  // 16-bit destinations: the word, then alpha; the transparent index keeps its colour.
  l = Load(kGif, 100, 100, 39, 24);
  ASSERT_EQ(l.result, kResultOk);
  // 6 << 11 | 15 << 5 | 8 = 0x31E8. Three pixels of three bytes make 9, padded to 12.
  const uint16_t transparentWord = (50 >> 3) << 11 | (60 >> 2) << 5 | (70 >> 3);
  EXPECT_EQ(l.pixels, (Bytes{0x1F, 0x11, 255, static_cast<uint8_t>(transparentWord),
                             static_cast<uint8_t>(transparentWord >> 8), 0, 0, 0, 255, 0, 0, 0}));
}

TEST_F(DibLoader, GifWithoutTransparencyIsAPalettePicture) {
  Plug(kSubTypeGif);
  // The flag at byte 24 stays 0, which is what turns alpha off; the size is still taken from this
  // block.
  script_.transparency.assign(32, 0);
  script_.transparency[4] = 2;
  script_.transparency[6] = 1;
  script_.palette = Palette({{0, 0, 0}, {0x10, 0x20, 0xFC}});
  script_.rows = {{1, 0}};
  Loaded l = Load(kGif, 100, 100, 35, 24);
  ASSERT_EQ(l.result, kResultOk);
  EXPECT_EQ(l.hasAlpha, 0);
  EXPECT_EQ(l.pixels, (Bytes{0x10, 0x20, 0xFC, 0, 0, 0, 0, 0}));
}

TEST_F(DibLoader, ProgressCountsRowsOverAllFramesAndCanCancel) {
  Plug(kSubTypePng);
  script_.header = Header(1, 4, 32);
  // Two frames of four rows make eight steps, with just one row in the script.
  script_.frames = 2;
  script_.rows = {{1, 1, 1, 1}};
  ProgressLog log;
  Loaded l = Load(kPng, 1, 4, 35, 32, &log);
  ASSERT_EQ(l.result, kResultOk);
  EXPECT_EQ(script_.rowsRead, 8);
  // The percentage is 100 * rows / 8 cut to a whole number, so 12.5 is reported as 12 and 37.5 as
  // 37. The second value repeats the percentage of the call before, starting from 0.
  const std::vector<std::pair<int32_t, int32_t>> expected = {{12, 0}, {25, 12}, {37, 25}, {50, 37},
                                                             {62, 50}, {75, 62}, {87, 75}, {100, 87}};
  EXPECT_EQ(log.calls, expected);

  ProgressLog cancel;
  cancel.cancelAt = 50;
  l = Load(kPng, 1, 4, 35, 32, &cancel);
  EXPECT_EQ(l.result, kResultCancelled);
  EXPECT_TRUE(l.pixelsNull);
  // The fourth row reaches 50 percent, and no further call follows the refusal.
  EXPECT_EQ(cancel.calls.size(), 4u);
}

TEST_F(DibLoader, AFrameCountOfZeroStillLoadsThePicture) {
  Plug(kSubTypePng);
  script_.header = Header(1, 2, 8);
  script_.frames = 0;
  script_.rows = {{10}, {20}};
  ProgressLog log;
  Loaded l = Load(kPng, 1, 2, 35, 24, &log);
  ASSERT_EQ(l.result, kResultOk);
  EXPECT_EQ(l.pixels, (Bytes{10, 10, 10, 0, 20, 20, 20, 0}));
  // Progress still ends at 100, so a frame count of zero does not upset the percentage.
  EXPECT_EQ(log.calls.back().first, 100);
}

TEST_F(DibLoader, BrokenDecodersFailTheLoad) {
  Plug(kSubTypePng);
  script_.header = Header(2, 3, 24);
  script_.rows = {{1, 2, 3, 4, 5, 6}};
  script_.rowLimit = 2;  // the third row never comes
  Loaded l = Load(kPng, 2, 3, 35, 24);
  EXPECT_EQ(l.result, kResultFailed);
  EXPECT_TRUE(l.pixelsNull);
  // Written even though the load failed, since Loaded starts it at -1.
  EXPECT_EQ(l.hasAlpha, 0);
  // Sizes the header gives are checked before anything is allocated.
  for (auto [w, h] : {std::pair{0, 3}, {2, -3}, {70000, 1}}) {
    // Zero width, negative height and a width that is too large. The answer is kResultBadArgument
    // rather than the kResultFailed of the missing row above, which keeps a bad header apart from
    // a decoder that stops early.
    script_.header = Header(w, h, 24);
    EXPECT_EQ(Load(kPng, 2, 3, 35, 24).result, kResultBadArgument) << w << "x" << h;
  }
}

}  // namespace
