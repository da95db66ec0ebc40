/*
 * Checks how the type of an image file is found, from its name or first bytes, and how size, bit
 * depth and JPEG frame facts are read from its header. Small builders lay out just enough of a
 * BMP, GIF or PNG header, JPEG data comes from the fixture encoder or by hand, and tables of rows
 * run through a MemStream into the functions tested. File types are single bits, such as 2 for
 * JPEG and 16 for TIFF, with 0 for unknown. Many outputs start at 99 or -1, so that one left
 * unwritten shows.
 */
#include "Pixolet/codec/file_type.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/Pixolet/codec/ijg_test_util.h"
#include "tests/support/jpeg/jpeg_fixtures.h"

namespace {

using ijgtest::Bytes;
using ijgtest::MemStream;

// The Put helpers overwrite bytes in place and do not grow the vector, so a builder must size it
// first.
void PutLe32(Bytes* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
void PutLe16(Bytes* bytes, size_t at, uint32_t value) {
  (*bytes)[at] = static_cast<uint8_t>(value);
  (*bytes)[at + 1] = static_cast<uint8_t>(value >> 8);
}
void PutBe32(Bytes* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// "BM" file header, then an info header of headerSize bytes.
Bytes Bmp(uint32_t headerSize, int32_t width, int32_t height, uint32_t bits) {
  // The size is 70 bytes whatever headerSize says, which holds a header of up to 56 bytes behind
  // the 14-byte file header.
  Bytes bytes(14 + 40 + 16, 0);
  bytes[0] = 'B';
  bytes[1] = 'M';
  PutLe32(&bytes, 14, headerSize);
  // The 12-byte header has 16-bit width and height, which moves the bit count from offset 28 to
  // 24.
  if (headerSize == 12) {
    PutLe16(&bytes, 18, static_cast<uint32_t>(width));
    PutLe16(&bytes, 20, static_cast<uint32_t>(height));
    PutLe16(&bytes, 22, 1);
    PutLe16(&bytes, 24, bits);
  } else {
    PutLe32(&bytes, 18, static_cast<uint32_t>(width));
    // A negative height marks rows stored top-down; -480 goes in as 0xFFFFFE20 and the reader must
    // answer 480.
    PutLe32(&bytes, 22, static_cast<uint32_t>(height));
    PutLe16(&bytes, 26, 1);
    PutLe16(&bytes, 28, bits);
  }
  return bytes;
}

Bytes Gif(uint32_t width, uint32_t height, uint8_t flags) {
  // The flags sit at byte 10; their low three bits plus one give the expected depth, so 0xF7 means
  // 8 and 0x80 means 1.
  Bytes bytes = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, flags, 0, 0, 0x3B};
  PutLe16(&bytes, 6, width);
  PutLe16(&bytes, 8, height);
  return bytes;
}

Bytes Png(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType) {
  Bytes bytes = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // 8 signature bytes and an IHDR chunk of 4 + 4 + 13 + 4. The checksum stays zero, so these bytes
  // suit only a reader that does not verify it.
  bytes.resize(33, 0);
  PutBe32(&bytes, 16, width);
  PutBe32(&bytes, 20, height);
  bytes[24] = depth;
  bytes[25] = colourType;
  return bytes;
}

TEST(FileTypeFromExtension, ExtensionAfterTheLastPointWithoutCase) {
  struct Case {
    const char16_t* name;
    FileType type;
  };
  // The text after the last point decides, without regard to case. A name without a point and one
  // that starts with its only point both give 0, so ".jpg" is no JPEG.
  const Case cases[] = {
      {u"PHOTO.JPEG", 2},        {u"a.Jpg", 2},          {u"\\My Documents\\x.jpeg", 2},
      {u"pictures.tar.svgz", 256}, {u"logo.SVG", 256},   {u"a.bmp", 1},
      {u"a.gif", 4},             {u"a.png", 8},          {u"movie.swf", 128},
      {u"icon.wbmp", 32},        {u"jpg", 0},            {u".jpg", 0},
      {u"x.", 0},                {u"x.jpe", 0},          {u"x.jpg.bak", 0},
      {u"x", 0},                 {u"", 0},               {u"x.tif", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileType_FromExtension(c.name), c.type) << std::u16string(c.name).size();
  }
  EXPECT_EQ(FileType_FromExtension(nullptr), 0u);
}

TEST(FileTypeDetect, FirstBytesInTableOrder) {
  struct Case {
    Bytes bytes;
    ResultCode result;
    FileType type;
  };
  // Getting four bytes decides the result code, matching them decides the type: 89 50 4E 00
  // matches nothing and answers OK with type 0, while three bytes answer not supported.
  const Case cases[] = {
      {{0xFF, 0xD8, 0xFF, 0xE0}, kResultOk, 2},   {{'G', 'I', 'F', '8'}, kResultOk, 4},
      {{'B', 'M', 0, 0}, kResultOk, 1},           {{0x89, 'P', 'N', 'G'}, kResultOk, 8},
      {{0x89, 'P', 'N', 0x00}, kResultOk, 0},     {{0x49, 0x49, 0x2A, 0x00}, kResultOk, 16},
      {{'M', 'M', 0x00, 0x2A}, kResultOk, 16},    {{0x00, 0x00, 0x10, 0x10}, kResultOk, 32},
      {{0x00, 0x01, 0x10, 0x10}, kResultOk, 0},   {{0xFF, 0xD8, 0xFF}, kResultNotSupported, 0},
      {{}, kResultNotSupported, 0},
  };
  for (const Case& c : cases) {
    MemStream stream(c.bytes);
    FileType type = 99;
    EXPECT_EQ(FileType_Detect(stream.get(), &type), c.result) << c.bytes.size();
    EXPECT_EQ(type, c.type);
  }
}

TEST(FileTypeGetInfo, SizesAndBitsFromEachHeader) {
  jpegfix::EncodeOptions progressive;
  progressive.progressive = true;
  struct Case {
    const char* name;
    Bytes bytes;
    ResultCode result;
    FileType type;
    int32_t width = 0, height = 0, bits = 0;
  };
  // WBMP sizes carry seven bits per byte, with the high bit set when another follows: 81 80 01 is
  // 1 * 16384 + 0 * 128 + 1 = 16385, and a fourth byte is refused. JPEG and PNG depth is the bits
  // per sample times the channels, so 16-bit grey with alpha gives 32.
  const Case cases[] = {
      {"BMP", Bmp(40, 640, 480, 24), kResultOk, 1, 640, 480, 24},
      {"BMP top-down", Bmp(40, 640, -480, 8), kResultOk, 1, 640, 480, 8},
      {"BMP v3", Bmp(56, 33, 22, 32), kResultOk, 1, 33, 22, 32},
      {"BMP core", Bmp(12, 300, 200, 4), kResultOk, 1, 300, 200, 4},
      {"GIF", Gif(320, 200, 0xF7), kResultOk, 4, 320, 200, 8},
      {"GIF 2 colours", Gif(1, 2, 0x80), kResultOk, 4, 1, 2, 1},
      {"PNG RGBA", Png(1000, 70000, 8, 6), kResultOk, 8, 1000, 70000, 32},
      {"PNG RGB", Png(16, 9, 8, 2), kResultOk, 8, 16, 9, 24},
      {"PNG grey alpha", Png(16, 9, 16, 4), kResultOk, 8, 16, 9, 32},
      {"PNG palette", Png(16, 9, 4, 3), kResultOk, 8, 16, 9, 4},
      {"WBMP", {0, 0, 0x81, 0x00, 0x40}, kResultOk, 32, 128, 64, 1},
      {"WBMP 3 bytes", {0, 0, 0x81, 0x80, 0x01, 0x02}, kResultOk, 32, 16385, 2, 1},
      {"WBMP 4 bytes", {0, 0, 0x81, 0x80, 0x80, 0x01, 0x02}, kResultNotSupported, 32},
      {"WBMP width 0", {0, 0, 0x00, 0x05}, kResultNotSupported, 32},
      {"WBMP short", {0, 0, 0x85, 0x85}, kResultReadFailed, 32},
      {"JPEG", jpegfix::Encode(jpegfix::GradientImage(37, 21, 3)), kResultOk, 2, 37, 21, 24},
      {"JPEG grey", jpegfix::Encode(jpegfix::GradientImage(5, 3, 1)), kResultOk, 2, 5, 3, 8},
      {"JPEG progressive", jpegfix::Encode(jpegfix::GradientImage(9, 8, 3), progressive), kResultOk, 2, 9, 8, 24},
      {"TIFF", {0x49, 0x49, 0x2A, 0x00, 8, 0, 0, 0}, kResultNotSupported, 16},
      {"unknown", {1, 2, 3, 4, 5}, kResultNotSupported, 0},
      {"3 bytes", {'B', 'M', 0}, kResultNotSupported, 0},
  };
  for (const Case& c : cases) {
    MemStream stream(c.bytes);
    FileType type = 99;
    int32_t size[2] = {-1, -1};
    int32_t bits = -1;
    EXPECT_EQ(FileType_GetInfo(stream.get(), &type, size, &bits), c.result) << c.name;
    // Rows shorter than four bytes check the result code alone.
    if (c.bytes.size() >= 4) {
      EXPECT_EQ(type, c.type) << c.name;
    }
    if (c.result != kResultOk) continue;
    EXPECT_EQ(size[0], c.width) << c.name;
    EXPECT_EQ(size[1], c.height) << c.name;
    EXPECT_EQ(bits, c.bits) << c.name;
  }
}

// With both size and bits null only the type is wanted. Detection works from the current position,
// 3, where FF D8 FF E0 stands, and the position must be 3 again afterwards.
TEST(FileTypeGetInfo, TypeOnlyPutsTheStreamBack) {
  Bytes bytes = {0x00, 0x00, 0x00, 0xFF, 0xD8, 0xFF, 0xE0, 0x00};
  MemStream stream(bytes);
  ASSERT_EQ(Stream_Seek(stream.get(), kSeekBegin, 3), 0);
  FileType type = 0;
  EXPECT_EQ(FileType_GetInfo(stream.get(), &type, nullptr, nullptr), kResultOk);
  EXPECT_EQ(type, 2u);
  EXPECT_EQ(Stream_Tell(stream.get()), 3);
  EXPECT_EQ(FileType_GetInfo(nullptr, &type, nullptr, nullptr), kResultBadArgument);
}

// Frames of hand-made JPEG streams: SOI, segments, then the SOF.
TEST(FileTypeReadJpegInfo, ScansSegmentsToTheFirstFrame) {
  // The length claims 17 bytes, but the header ends after the component count: 0x01E0 = 480 is the
  // height, 0x0280 = 640 the width, and 3 components give 24 bits.
  const Bytes sof0 = {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0xE0, 0x02, 0x80, 0x03};
  auto with = [](Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  struct Case {
    const char* name;
    Bytes bytes;
    ResultCode result;
    int32_t width = 0, height = 0, bits = 0, baseline = 0;
  };
  // The APP1 row hides FF C0 and FF D9 in its payload, so passing needs a skip by length, not a
  // search for FF. C4 lies among the frame markers yet is no frame, D0 has no length field, and a
  // length below 2 cannot cover itself. Baseline is 1 for C0 and 0 for C2 and CA.
  const Case cases[] = {
      {"SOF0 first", with({0xFF, 0xD8}, sof0), kResultOk, 640, 480, 24, 1},
      {"fill bytes", with({0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xE0, 0x00, 0x04, 0xAA, 0xBB}, sof0), kResultOk, 640, 480,
       24, 1},
      {"after an APP1", with({0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x06, 0xFF, 0xC0, 0xFF, 0xD9}, sof0), kResultOk, 640, 480,
       24, 1},
      {"progressive", {0xFF, 0xD8, 0xFF, 0xC2, 0x00, 0x0B, 0x08, 0x00, 0x08, 0x00, 0x10, 0x01}, kResultOk, 16, 8, 8, 0},
      {"arithmetic progressive", {0xFF, 0xD8, 0xFF, 0xCA, 0x00, 0x0B, 0x08, 0x00, 0x08, 0x00, 0x10, 0x04}, kResultOk,
       16, 8, 24, 0},
      {"DHT is no frame", with({0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x02}, sof0), kResultOk, 640, 480, 24, 1},
      {"restart marker has no length", with({0xFF, 0xD8, 0xFF, 0xD0}, sof0), kResultOk, 640, 480, 24, 1},
      {"SOS first", {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08}, kResultNotSupported},
      {"EOI first", {0xFF, 0xD8, 0xFF, 0xD9}, kResultNotSupported},
      {"length 1", with({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01}, sof0), kResultNotSupported},
      {"length 0", with({0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x00}, sof0), kResultNotSupported},
      {"SOF cut after the height", {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0xE0, 0x02}, kResultReadFailed},
      {"SOF without components", {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0xE0, 0x02, 0x80},
       kResultReadFailed},
      {"data ends", {0xFF, 0xD8, 0x00, 0x00}, kResultReadFailed},
      {"no SOI", {0xFF, 0xD9, 0xFF, 0xC0}, kResultNotSupported},
  };
  for (const Case& c : cases) {
    MemStream stream(c.bytes);
    int32_t width = -1, height = -1, bits = -1, baseline = -1;
    EXPECT_EQ(FileType_ReadJpegInfo(stream.get(), &width, &height, &bits, &baseline), c.result) << c.name;
    if (c.result != kResultOk) continue;
    EXPECT_EQ(width, c.width) << c.name;
    EXPECT_EQ(height, c.height) << c.name;
    EXPECT_EQ(bits, c.bits) << c.name;
    EXPECT_EQ(baseline, c.baseline) << c.name;
  }
  MemStream plain(with({0xFF, 0xD8}, sof0));
  // All four outputs are optional; the stream is not.
  EXPECT_EQ(FileType_ReadJpegInfo(plain.get(), nullptr, nullptr, nullptr, nullptr), kResultOk);
  EXPECT_EQ(FileType_ReadJpegInfo(nullptr, nullptr, nullptr, nullptr, nullptr), kResultBadArgument);
}

TEST(FileTypeReadBe16, FailureIsApartFromTheValue) {
  MemStream stream(Bytes{0x10, 0x06, 0xAB});
  int32_t value = -1;
  EXPECT_EQ(FileType_ReadBe16(stream.get(), &value), kResultOk);
  EXPECT_EQ(value, 0x1006);
  value = -1;
  // One byte is left, so the read fails and value must keep its -1.
  EXPECT_EQ(FileType_ReadBe16(stream.get(), &value), kResultReadFailed);
  EXPECT_EQ(value, -1);
}

TEST(FileTypeReaders, ShortHeadersAnswer) {
  struct Case {
    const char* name;
    Bytes bytes;
    ResultCode (*reader)(Stream*, int32_t*, int32_t*, int32_t*);
    ResultCode result;
  };
  Bytes shortBmp = Bmp(40, 1, 1, 1);
  shortBmp.resize(30);
  Bytes shortPng = Png(1, 1, 8, 2);
  shortPng.resize(25);
  Bytes shortGif = Gif(1, 1, 0);
  shortGif.resize(12);
  // A BMP cut within the header size field at offset 14 is a bad argument, one cut later a failed
  // read. The 26 bytes of 0x89 are long enough, so the signature alone refuses them.
  const Case cases[] = {
      {"BMP info cut", shortBmp, FileType_ReadBmpInfo, kResultReadFailed},
      {"BMP without header size", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40}, FileType_ReadBmpInfo,
       kResultBadArgument},
      {"GIF of 12 bytes", shortGif, FileType_ReadGifInfo, kResultNotSupported},
      {"PNG of 25 bytes", shortPng, FileType_ReadPngInfo, kResultNotSupported},
      {"PNG signature", Bytes(26, 0x89), FileType_ReadPngInfo, kResultNotSupported},
      {"WBMP type 1", Bytes{1, 0, 4, 4}, FileType_ReadWbmpInfo, kResultNotSupported},
  };
  for (const Case& c : cases) {
    MemStream stream(c.bytes);
    EXPECT_EQ(c.reader(stream.get(), nullptr, nullptr, nullptr), c.result) << c.name;
  }
}

// Sub-types run without gaps while file types are bits: 32 becomes 5. TIFF (16) and SVG (256) have
// none and give 0.
TEST(FileTypeToSubType, CodecSubTypes) {
  EXPECT_EQ(FileType_ToSubType(1), 1u);
  EXPECT_EQ(FileType_ToSubType(2), 2u);
  EXPECT_EQ(FileType_ToSubType(4), 3u);
  EXPECT_EQ(FileType_ToSubType(8), 4u);
  EXPECT_EQ(FileType_ToSubType(32), 5u);
  EXPECT_EQ(FileType_ToSubType(16), 0u);
  EXPECT_EQ(FileType_ToSubType(256), 0u);
}

}  // namespace
