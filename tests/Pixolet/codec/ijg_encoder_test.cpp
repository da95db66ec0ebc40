/*
 * Encodes small pictures through the encoder component's slots and checks the resulting bytes,
 * decoded pixels, quantisation tables and result codes. The usual order is create, open on an
 * output stream, set quality or header bytes, write rows, release. The release completes the file,
 * so the stream's bytes are looked at after it. One helper runs this whole sequence for tests that
 * care about the finished file, while tests of refusals, partial writes and failing streams make
 * the calls themselves.
 */
#include "Pixolet/codec/ijg_encoder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>

#include "Pixolet/codec/libjpeg_enc.h"
#include "tests/Pixolet/codec/ijg_test_util.h"
#include "tests/support/jpeg/jpeg_fixtures.h"

namespace {

using ijgtest::Bytes;
using ijgtest::Manager;
using ijgtest::MemStream;
using ijgtest::Slots;

// Copies a packed fixture image into rows at the four-byte-aligned stride.
Bytes PadRows(const jpegfix::Image& image) {
  const int32_t stride = ijgtest::RowStride(8 * image.channels, image.width);
  // Any padding holds 0xEE, a value that would show up as wrong pixels if it were encoded. Widths
  // whose rows are already a multiple of four bytes get none.
  Bytes rows(static_cast<size_t>(stride) * image.height, 0xEE);
  for (int y = 0; y < image.height; ++y) {
    std::memcpy(rows.data() + static_cast<size_t>(y) * stride, image.At(0, y),
                static_cast<size_t>(image.width) * image.channels);
  }
  return rows;
}

// What a test may vary about an encoding. The defaults are BGR rows and 11811 pixels per metre,
// which is 300 dots per inch.
struct Encoding {
  PixelFormat format = kPixelFormatBgr24;
  // Can't be -1, which is itself a value that tests pass to the encoder to see it refused.
  int32_t quality = -2;  // -2: not set
  // Borrowed, so it must outlive the encoding call; null means no header bytes.
  const Bytes* header = nullptr;
  int32_t xPelsPerMeter = 11811;
  int32_t yPelsPerMeter = 11811;
};

// Encodes the whole image through the component's slots; the file's bytes.
Bytes EncodeWithComponent(const jpegfix::Image& image, const Encoding& encoding) {
  Manager manager;
  MemStream output;
  ComponentObject* encoder = manager.Create(kComponentIjgEncoder);
  EncoderOpenParams params{output.get(), image.width, image.height, encoding.format, encoding.xPelsPerMeter,
                           encoding.yPelsPerMeter};
  // EXPECT is used throughout because googletest's ASSERT macros return without a value and so
  // don't compile in a function that returns bytes.
  EXPECT_EQ(encoder->table->Open(encoder, &params), kResultOk);
  if (encoding.quality != -2) {
    // The slot takes a pointer to writable data, so the constant setting is copied first; the
    // header bytes below are copied for the same reason. Both come after Open, since an unopened
    // encoder refuses the quality.
    int32_t quality = encoding.quality;
    EXPECT_EQ(Slots(encoder)->SetProperty(encoder, kCodecPropQuality, &quality, 4), kResultOk);
  }
  Bytes header = encoding.header != nullptr ? *encoding.header : Bytes();
  if (!header.empty()) {
    EXPECT_EQ(Slots(encoder)->SetProperty(encoder, kCodecPropHeaderBytes, header.data(),
                                          static_cast<int32_t>(header.size())),
              kResultOk);
  }
  Bytes rows = PadRows(image);
  const uint8_t* planes[3] = {rows.data(), nullptr, nullptr};
  // Goes in as the rows offered and comes back as the rows taken, which must be the whole picture
  // here.
  int32_t count = image.height;
  EXPECT_EQ(Slots(encoder)->WriteRows(encoder, planes, nullptr, &count), kResultOk);
  EXPECT_EQ(count, image.height);
  // Must precede reading the contents, because the end of the file is written during the release.
  // The stream belongs to this function and is still open afterwards.
  EXPECT_EQ(encoder->table->Release(encoder), kResultOk);
  return ijgtest::Contents(output.get());
}

// Left half red, right half blue, in B, G, R order. Exchanging the two channels would swap the
// halves, which a grey or symmetric picture wouldn't reveal.
jpegfix::Image RedBlue(int width, int height) {
  jpegfix::Image image(width, height, 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = image.At(x, y);
      const bool red = x < width / 2;
      p[0] = red ? 0 : 255;  // B
      p[1] = 0;              // G
      p[2] = red ? 255 : 0;  // R
    }
  }
  return image;
}

// An APP1 segment as the camera session reserves it: marker, length, text.
Bytes ExifSegment() {
  // The length 0x000C is 12: its own two bytes and ten of payload. With the marker the segment is
  // 14 bytes long.
  Bytes segment = {0xFF, 0xE1, 0x00, 0x0C, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0x00};
  return segment;
}

TEST(IjgEncoderComp, HeaderBytesFollowSoiVerbatimInPlaceOfJfif) {
  const Bytes header = ExifSegment();
  Encoding encoding;
  encoding.header = &header;
  const Bytes file = EncodeWithComponent(jpegfix::GradientImage(24, 16, 3), encoding);
  // Guards the fixed offsets used below: the segment fills bytes 2 to 15, and the next marker is
  // read at 16 and 17.
  ASSERT_GT(file.size(), header.size() + 4);
  EXPECT_EQ(file[0], 0xFF);
  EXPECT_EQ(file[1], 0xD8);
  EXPECT_EQ(Bytes(file.begin() + 2, file.begin() + 2 + static_cast<long>(header.size())), header);
  // The next segment is libjpeg's first table, not a JFIF APP0.
  EXPECT_EQ(file[2 + header.size()], 0xFF);
  EXPECT_EQ(file[3 + header.size()], 0xDB);
  jpegfix::Image decoded;
  // The foreign segment must not disturb decoding, so the picture still has to open with its
  // width.
  EXPECT_TRUE(jpegfix::DecodeBgr(file, &decoded));
  EXPECT_EQ(decoded.width, 24);
}

TEST(IjgEncoderComp, WithoutHeaderBytesJfifCarriesTheResolutionInDotsPerInch) {
  struct Case {
    int32_t xPpm, yPpm;
    uint8_t unit;
    uint16_t xDensity, yDensity;
  };
  // Dots per inch are pixels per metre times 0.0254, rounded: 3780 gives 96.01, 11811 gives
  // 299.9994 and so 300, not 299, and 76200 gives 1935.48. The two axes are converted separately.
  const Case cases[] = {
      {3780, 3780, 1, 96, 96},
      {11811, 76200, 1, 300, 1935},
      {0, 0, 0, 1, 1},  // no resolution: no unit, aspect 1:1
  };
  for (const Case& c : cases) {
    Encoding encoding;
    encoding.xPelsPerMeter = c.xPpm;
    encoding.yPelsPerMeter = c.yPpm;
    const Bytes file = EncodeWithComponent(jpegfix::GradientImage(8, 8, 3), encoding);
    ASSERT_GT(file.size(), 20u);
    // These 13 bytes are SOI, the APP0 marker, its length of 16, the zero-terminated name and
    // version 1.01. The unit follows at 13 and the densities at 14 and 16, high byte first.
    const Bytes start(file.begin(), file.begin() + 13);
    EXPECT_EQ(start, (Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1})) << c.xPpm;
    EXPECT_EQ(file[13], c.unit) << c.xPpm;
    EXPECT_EQ(file[14] << 8 | file[15], c.xDensity) << c.xPpm;
    EXPECT_EQ(file[16] << 8 | file[17], c.yDensity) << c.xPpm;
  }
}

TEST(IjgEncoderComp, BgrRoundTripKeepsPureRedAndPureBlue) {
  Encoding encoding;
  // Keeps quantisation loss small, so that what remains is mainly the rounding of the colour
  // conversion.
  encoding.quality = 100;
  const Bytes file = EncodeWithComponent(RedBlue(32, 16), encoding);
  jpegfix::Image decoded;
  ASSERT_TRUE(jpegfix::DecodeBgr(file, &decoded));
  ASSERT_EQ(decoded.width, 32);
  ASSERT_EQ(decoded.height, 16);
  struct Probe {
    int x, y;
    uint8_t b, g, r;
  };
  // Both points lie well away from the colour border at column 16, where chroma shared between
  // neighbouring pixels could mix red and blue.
  const Probe probes[] = {{4, 4, 0, 0, 255}, {27, 11, 255, 0, 0}};
  for (const Probe& p : probes) {
    const uint8_t* pixel = decoded.At(p.x, p.y);
    // A tolerance of 6 allows for coding loss, while exchanged channels would be off by about 255.
    EXPECT_NEAR(pixel[0], p.b, 6) << p.x;
    EXPECT_NEAR(pixel[1], p.g, 6) << p.x;
    EXPECT_NEAR(pixel[2], p.r, 6) << p.x;
  }
}

TEST(IjgEncoderComp, GreyRowsMakeAOneComponentFile) {
  Encoding encoding;
  encoding.format = kPixelFormatGrey8;
  encoding.quality = 100;
  const jpegfix::Image image = jpegfix::GradientImage(20, 10, 1);
  const Bytes file = EncodeWithComponent(image, encoding);
  jpegfix::Coefficients coefficients;
  ASSERT_TRUE(jpegfix::DecodeCoefficients(file, &coefficients));
  // Counted in the file itself, because a grey picture stored with three components could still
  // decode to the right grey values.
  EXPECT_EQ(coefficients.components.size(), 1u);
  jpegfix::Image decoded;
  ASSERT_TRUE(jpegfix::DecodeGrey(file, &decoded));
  EXPECT_LE(jpegfix::MaxDifference(decoded, image), 3);
}

// Quality scales libjpeg's standard tables (luminance entry 0 is 16,
// chrominance 17; entries are clamped to 1 ... 255 for baseline).
TEST(IjgEncoderComp, QualityZeroToHundredScalesTheStandardTables) {
  struct Case {
    int32_t quality;
    ResultCode result;
    uint16_t lumaDc = 0, chromaDc = 0, lumaLast = 0;
  };
  // libjpeg scales by 5000 / quality percent below 50 and by 200 - 2 x quality from there on.
  // Quality 1 gives 16 x 50 = 800, clamped to 255; 50 leaves 16, 17 and 99 as they are; 100 gives
  // 0, raised to 1.
  const Case cases[] = {
      {-1, kResultBadArgument, 0, 0, 0},
      {101, kResultBadArgument, 0, 0, 0},
      {0, kResultOk, 255, 255, 255},  // encodes as quality 1
      {50, kResultOk, 16, 17, 99},
      {100, kResultOk, 1, 1, 1},
  };
  for (const Case& c : cases) {
    Manager manager;
    MemStream output;
    ComponentObject* encoder = manager.Create(kComponentIjgEncoder);
    EncoderOpenParams params{output.get(), 16, 16, kPixelFormatBgr24, 0, 0};
    ASSERT_EQ(encoder->table->Open(encoder, &params), kResultOk);
    int32_t quality = c.quality;
    // A refused quality leaves the encoder usable: the rows and the release below must succeed in
    // those cases too.
    EXPECT_EQ(Slots(encoder)->SetProperty(encoder, kCodecPropQuality, &quality, 4), c.result) << c.quality;
    Bytes rows = PadRows(jpegfix::GradientImage(16, 16, 3));
    const uint8_t* planes[3] = {rows.data()};
    int32_t count = 16;
    EXPECT_EQ(Slots(encoder)->WriteRows(encoder, planes, nullptr, &count), kResultOk);
    EXPECT_EQ(encoder->table->Release(encoder), kResultOk);
    // For refused values just the successful encoding matters, and their expected table entries
    // are placeholders.
    if (c.result != kResultOk) continue;
    jpegfix::Coefficients coefficients;
    ASSERT_TRUE(jpegfix::DecodeCoefficients(ijgtest::Contents(output.get()), &coefficients));
    ASSERT_EQ(coefficients.components.size(), 3u);
    EXPECT_EQ(coefficients.components[0].quant[0], c.lumaDc) << c.quality;
    // Component 1 is the first chroma component, which uses the second standard table.
    EXPECT_EQ(coefficients.components[1].quant[0], c.chromaDc) << c.quality;
    EXPECT_EQ(coefficients.components[0].quant[63], c.lumaLast) << c.quality;
  }
}

TEST(IjgEncoderComp, InputFormatIsCoercedAlsoBeforeOpen) {
  struct Case {
    PixelFormat given, kept;
  };
  // Grey and 24-bit BGR are kept; the other formats tried, including 0, become BGR. The call
  // succeeds either way, so a caller has to look at the value written back.
  const Case cases[] = {{kPixelFormatRgb565, kPixelFormatBgr24},  {kPixelFormatGrey8, kPixelFormatGrey8},
                        {kPixelFormatBgr24, kPixelFormatBgr24},   {kPixelFormatYCbCr420, kPixelFormatBgr24},
                        {kPixelFormatIndex8, kPixelFormatBgr24},  {0, kPixelFormatBgr24}};
  for (const Case& c : cases) {
    // The same answers are expected with and without Open, unlike the quality, which an unopened
    // encoder refuses.
    for (bool opened : {false, true}) {
      Manager manager;
      MemStream output;
      ComponentObject* encoder = manager.Create(kComponentIjgEncoder);
      EncoderOpenParams params{output.get(), 8, 8, kPixelFormatBgr24, 0, 0};
      if (opened) {
        ASSERT_EQ(encoder->table->Open(encoder, &params), kResultOk);
      }
      PixelFormat format = c.given;
      EXPECT_EQ(Slots(encoder)->SetProperty(encoder, kCodecPropInputFormat, &format, 4), kResultOk);
      EXPECT_EQ(format, c.kept) << c.given << " opened " << opened;
      EXPECT_EQ(Slots(encoder)->SetProperty(encoder, kCodecPropInputFormat, &format, 8), kResultBadArgument);
      // The result is ignored, as no rows were written in either case.
      encoder->table->Release(encoder);
    }
  }
}

TEST(IjgEncoderComp, PropertyAnswersAndUnopenedSlots) {
  Manager manager;
  MemStream output;
  ComponentObject* encoder = manager.Create(kComponentIjgEncoder);
  uint32_t id = 0;
  EXPECT_EQ(encoder->table->GetComponentId(encoder, &id), kResultOk);
  EXPECT_EQ(id, kComponentIjgEncoder);
  int32_t quality = 80;
  // The value 80 is valid, so the refusal comes from the missing Open alone.
  EXPECT_EQ(Slots(encoder)->SetProperty(encoder, kCodecPropQuality, &quality, 4), 5);
  int32_t count = 1;
  uint8_t row[64] = {};
  const uint8_t* planes[3] = {row};
  EXPECT_EQ(Slots(encoder)->WriteRows(encoder, planes, nullptr, &count), 5);

  EncoderOpenParams params{output.get(), 40, 30, kPixelFormatBgr24, 0, 0};
  // The same object is opened after its refused calls, which therefore must not have left it in a
  // failed state.
  ASSERT_EQ(encoder->table->Open(encoder, &params), kResultOk);
  struct Case {
    uint32_t id;
    int32_t size;
    ResultCode result;
    int32_t first = 0, second = 0;
  };
  // The expected second word of -1 for the row mode shows that a four-byte answer doesn't write
  // past its four bytes. Settings such as the quality can be set but not read back.
  const Case cases[] = {
      {kCodecPropRowMode, 4, kResultOk, 2, -1},     {kCodecPropImageSize, 8, kResultOk, 40, 30},
      {kCodecPropRowMode, 8, kResultBadArgument},   {kCodecPropImageSize, 4, kResultBadArgument},
      {kCodecPropQuality, 4, kResultNotSupported},  {kCodecPropHeaderBytes, 4, kResultNotSupported},
      {kCodecPropInputFormat, 4, kResultNotSupported}, {kCodecPropEncoderPalette, 1024, kResultNotSupported},
      {kCodecPropOutputSize, 8, kResultBadArgument},  {0x7777, 4, kResultBadArgument},
  };
  for (const Case& c : cases) {
    // 256 words are the 1024 bytes of the largest size asked for, so each size passed fits the
    // buffer.
    int32_t buffer[256] = {-1, -1};
    EXPECT_EQ(Slots(encoder)->GetProperty(encoder, c.id, buffer, c.size), c.result) << std::hex << c.id;
    if (c.result != kResultOk) continue;
    EXPECT_EQ(buffer[0], c.first) << std::hex << c.id;
    EXPECT_EQ(buffer[1], c.second) << std::hex << c.id;
  }
  uint8_t data[1024] = {};
  const struct {
    uint32_t id;
    int32_t size;
    ResultCode result;
  } sets[] = {{kCodecPropEncoderPalette, 1024, kResultNotSupported},
              {kCodecPropUnused2003, 4, kResultNotSupported},
              {kCodecPropQuality, 2, kResultBadArgument},
              {kCodecPropOutputSize, 8, kResultBadArgument}};
  for (const auto& s : sets) {
    EXPECT_EQ(Slots(encoder)->SetProperty(encoder, s.id, data, s.size), s.result) << std::hex << s.id;
  }
  // The size is right here, so it's the null pointer that gets refused.
  EXPECT_EQ(Slots(encoder)->SetProperty(encoder, kCodecPropQuality, nullptr, 4), kResultBadArgument);
  EXPECT_EQ(encoder->table->Release(encoder), kResultFailed);  // no rows: nothing was written
}

TEST(IjgEncoderComp, OpenRefusesRowsOtherThanGreyOrBgr) {
  struct Case {
    PixelFormat format;
    int32_t width, height;
    ResultCode result;
  };
  // An unsuitable format and a width or height below 1 give different codes. Open doesn't replace
  // the format by BGR as setting the input format does.
  const Case cases[] = {{kPixelFormatRgb565, 8, 8, kResultNotSupported},
                        {kPixelFormat32, 8, 8, kResultNotSupported},
                        {kPixelFormatBgr24, 0, 8, kResultBadArgument},
                        {kPixelFormatGrey8, 8, -1, kResultBadArgument},
                        {kPixelFormatGrey8, 8, 8, kResultOk}};
  for (const Case& c : cases) {
    Manager manager;
    MemStream output;
    ComponentObject* encoder = manager.Create(kComponentIjgEncoder);
    EncoderOpenParams params{output.get(), c.width, c.height, c.format, 0, 0};
    EXPECT_EQ(encoder->table->Open(encoder, &params), c.result) << c.format;
    encoder->table->Release(encoder);
  }
}

// Width 10 at 24 bits: rows lie 32 bytes apart, whatever strides says.
TEST(IjgEncoderComp, RowsLieAtTheAlignedStrideOfTheWidth) {
  Manager manager;
  MemStream output;
  ComponentObject* encoder = manager.Create(kComponentIjgEncoder);
  EncoderOpenParams params{output.get(), 10, 16, kPixelFormatBgr24, 0, 0};
  ASSERT_EQ(encoder->table->Open(encoder, &params), kResultOk);
  int32_t quality = 100;
  ASSERT_EQ(Slots(encoder)->SetProperty(encoder, kCodecPropQuality, &quality, 4), kResultOk);
  // Rows 0-7 black, rows 8-15 white, each 30 bytes of pixels and 2 of padding.
  Bytes rows(32 * 16, 0);
  // The change falls between rows 7 and 8, a block boundary, so each 8 x 8 luminance block has one
  // colour and compression doesn't blur the edge.
  for (int y = 8; y < 16; ++y) std::memset(rows.data() + 32 * y, 255, 30);
  const uint8_t* planes[3] = {rows.data()};
  // If 30 were used, the last pixel of row 15 would start at byte 477 and take its green from byte
  // 478. That is black padding of row 14 (448 + 30), so the check for white would fail.
  const int32_t wrongStrides[3] = {30, 0, 0};
  int32_t count = 16;
  EXPECT_EQ(Slots(encoder)->WriteRows(encoder, planes, wrongStrides, &count), kResultOk);
  EXPECT_EQ(encoder->table->Release(encoder), kResultOk);
  jpegfix::Image decoded;
  ASSERT_TRUE(jpegfix::DecodeBgr(ijgtest::Contents(output.get()), &decoded));
  // Column 9 is the last one, where an error in the stride builds up to padding bytes being read
  // as pixels.
  for (int y : {0, 7}) EXPECT_LE(decoded.At(9, y)[1], 3) << y;
  for (int y : {8, 15}) EXPECT_GE(decoded.At(9, y)[1], 252) << y;
}

TEST(IjgEncoderComp, WrittenCountIsWhatLibjpegTookAndAFullImageTakesNoMore) {
  Manager manager;
  MemStream output;
  ComponentObject* encoder = manager.Create(kComponentIjgEncoder);
  EncoderOpenParams params{output.get(), 8, 3, kPixelFormatGrey8, 0, 0};
  ASSERT_EQ(encoder->table->Open(encoder, &params), kResultOk);
  // Five rows for a picture of three, so the second call can offer more than fits and still point
  // at valid memory.
  Bytes rows(8 * 5, 128);
  const uint8_t* planes[3] = {rows.data()};
  int32_t count = 2;
  EXPECT_EQ(Slots(encoder)->WriteRows(encoder, planes, nullptr, &count), kResultOk);
  EXPECT_EQ(count, 2);
  // One row is left, so offering five succeeds with a count of 1. A caller has to go by the count,
  // not by the result alone.
  count = 5;
  EXPECT_EQ(Slots(encoder)->WriteRows(encoder, planes, nullptr, &count), kResultOk);
  EXPECT_EQ(count, 1);
  count = 1;
  // With the picture full, nothing can be taken, and that is a failure with a count of 0.
  EXPECT_EQ(Slots(encoder)->WriteRows(encoder, planes, nullptr, &count), kResultFailed);
  EXPECT_EQ(count, 0);
  // The refused extra row doesn't spoil the file: all three rows were written, so the release
  // succeeds.
  EXPECT_EQ(encoder->table->Release(encoder), kResultOk);
  jpegfix::Image decoded;
  EXPECT_TRUE(jpegfix::DecodeGrey(ijgtest::Contents(output.get()), &decoded));
  EXPECT_EQ(decoded.height, 3);
}

TEST(IjgEncoderComp, ReleaseBeforeTheLastRowStillFinishesTheFile) {
  Manager manager;
  MemStream output;
  ComponentObject* encoder = manager.Create(kComponentIjgEncoder);
  EncoderOpenParams params{output.get(), 32, 64, kPixelFormatBgr24, 0, 0};
  ASSERT_EQ(encoder->table->Open(encoder, &params), kResultOk);
  // 20 of the 64 rows announced to Open.
  Bytes rows = PadRows(jpegfix::GradientImage(32, 20, 3));
  const uint8_t* planes[3] = {rows.data()};
  int32_t count = 20;
  ASSERT_EQ(Slots(encoder)->WriteRows(encoder, planes, nullptr, &count), kResultOk);
  // Unlike an encoder that got no rows at all, one that got some completes the file and answers
  // success, so this result doesn't tell that rows were left out.
  EXPECT_EQ(encoder->table->Release(encoder), kResultOk);
  const Bytes file = ijgtest::Contents(output.get());
  ASSERT_GE(file.size(), 4u);
  // FF D9 is the end-of-image marker. The decoded height below is the 64 given to Open, not the 20
  // rows written.
  EXPECT_EQ(file[file.size() - 2], 0xFF);
  EXPECT_EQ(file[file.size() - 1], 0xD9);
  jpegfix::Image decoded;
  ASSERT_TRUE(jpegfix::DecodeBgr(file, &decoded));
  EXPECT_EQ(decoded.height, 64);
}

// Writing into a memory stream over a buffer too small for the file.
TEST(IjgEncoderComp, AShortWriteFailsTheEncoding) {
  Manager manager;
  // The stream works on this buffer, so it has to stay alive until the stream is closed.
  Bytes small(200);
  Stream* output = Stream_OpenMemory(small.data(), static_cast<int32_t>(small.size()));
  ComponentObject* encoder = manager.Create(kComponentIjgEncoder);
  EncoderOpenParams params{output, 64, 64, kPixelFormatBgr24, 0, 0};
  ASSERT_EQ(encoder->table->Open(encoder, &params), kResultOk);
  Bytes rows = PadRows(jpegfix::GradientImage(64, 64, 3));
  const uint8_t* planes[3] = {rows.data()};
  int32_t count = 64;
  // Taking the rows still succeeds; the failed output is reported by the release, so a caller that
  // ignores that result would miss it.
  EXPECT_EQ(Slots(encoder)->WriteRows(encoder, planes, nullptr, &count), kResultOk);
  EXPECT_EQ(encoder->table->Release(encoder), kResultFailed);
  Stream_Close(output);
}

// A writer-thread stream takes every byte into its slot and reaches the
// file only when flushed: a file-size limit makes that flush fail.
TEST(IjgEncoderComp, AFailedFlushAtTheEndFailsTheEncoding) {
  Manager manager;
  Stream* output = Stream_OpenFile(u"\\limited.jpg", kOpenWriteAsync);
  ASSERT_NE(output, nullptr);
  ComponentObject* encoder = manager.Create(kComponentIjgEncoder);
  EncoderOpenParams params{output, 64, 64, kPixelFormatBgr24, 0, 0};
  ASSERT_EQ(encoder->table->Open(encoder, &params), kResultOk);
  Bytes rows = PadRows(jpegfix::GradientImage(64, 64, 3));
  const uint8_t* planes[3] = {rows.data()};
  int32_t count = 64;
  // The rows are written before the limit is set, so that the flush during the release is what
  // meets it.
  ASSERT_EQ(Slots(encoder)->WriteRows(encoder, planes, nullptr, &count), kResultOk);

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Exceeding the limit raises SIGXFSZ, which ends the process by default. Once it's ignored, the
  // write fails with an error instead.
  sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  // Just the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again without special rights.
  limited.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  // The result is kept and checked later, so that nothing can leave the test while the limit,
  // which holds for the whole process, is in force.
  const ResultCode released = encoder->table->Release(encoder);
  // The limit is lifted before the signal handler returns; in the other order a write in between
  // could end the process.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(released, kResultFailed);
  Stream_Close(output);
}

TEST(LibjpegEnc, GlueRefusesBadArguments) {
  PixelFormat format = kPixelFormatRgb565;
  // The format check needs no encoder: a null handle is accepted and the format is still replaced
  // in place. The null format below is refused.
  EXPECT_EQ(LibjpegEnc_CheckPixelFormat(nullptr, &format), kResultOk);
  EXPECT_EQ(format, kPixelFormatBgr24);
  EXPECT_EQ(LibjpegEnc_CheckPixelFormat(nullptr, nullptr), kResultBadArgument);
  EXPECT_EQ(LibjpegEnc_SetQuality(nullptr, 50), kResultBadArgument);
  EXPECT_EQ(LibjpegEnc_Destroy(nullptr), kResultBadArgument);
  // An address that is never followed, used as a mark: a refused create must leave the caller's
  // handle as it was, not set it to null.
  LibjpegEncoder* handle = reinterpret_cast<LibjpegEncoder*>(1);
  EXPECT_EQ(LibjpegEnc_Create(nullptr, nullptr, &handle), kResultBadArgument);
  EXPECT_EQ(handle, reinterpret_cast<LibjpegEncoder*>(1));
}

}  // namespace
