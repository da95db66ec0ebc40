// The encoder session and the size patch of the own JPEG encoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Pixolet/codec/jpeg_enc_session.h"
#include "own_jpeg_test_util.h"

namespace {

using ownjpeg::Bytes;
using ownjpeg::Parse;
using ownjpeg::Parsed;
using ownjpeg::Segment;

// Planes of a picture for a planar format: Y a gradient, chroma flat 128,
// so that every decoded channel is close to Y.
struct Planes {
  // Owns the samples that pointers refers to. A copied Planes would still point into the
  // original's buffers, so pass it by reference.
  std::vector<Bytes> data;
  const uint8_t* pointers[3] = {};
  int32_t strides[3] = {};
  Planes(int32_t width, int32_t height, int32_t count, int32_t chromaW, int32_t chromaH) {
    for (int32_t c = 0; c < count; ++c) {
      const int32_t w = c == 0 ? width : chromaW, h = c == 0 ? height : chromaH;
      // Every plane starts at 128, the neutral chroma value. The luma plane is then overwritten;
      // for 37 x 21 its largest sample is 30 + 108 + 40 = 178, so the gradient does not wrap.
      data.emplace_back(static_cast<size_t>(w) * h, 128);
      if (c == 0)
        for (int32_t y = 0; y < h; ++y)
          for (int32_t x = 0; x < w; ++x) data[0][y * w + x] = static_cast<uint8_t>(30 + 3 * x + 2 * y);
      strides[c] = w;
    }
    // The pointers are taken once data has stopped growing. Slots beyond count stay null, as for a
    // grey picture.
    for (int32_t c = 0; c < count; ++c) pointers[c] = data[c].data();
  }
  const uint8_t* Y(int32_t x, int32_t y) const { return &data[0][y * strides[0] + x]; }
};

// A source format with the number of planes it supplies and the luma sampling factors expected in
// the written file.
struct FormatCase {
  PixelFormat format;
  int components;
  int h, v;  // luma sampling written
};

// The odd size makes the right and bottom MCUs partial. The sampling factors are read back from
// the file, then the decoded pixels are compared with the source.
TEST(OwnJpegSession, FormatChoosesTheSampling) {
  const FormatCase cases[] = {
      {kPixelFormatYCbCr422, 3, 2, 1}, {kPixelFormatYCbCr420Alt, 3, 2, 2}, {kPixelFormatCbYCrY, 3, 2, 2},
      {kPixelFormatYCbCr420, 3, 2, 2}, {kPixelFormatYCbCr440, 3, 1, 2},    {kPixelFormatYCbCr444, 3, 1, 1},
      {kPixelFormatGrey8, 1, 1, 1},
  };
  const int32_t width = 37, height = 21;
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.format);
    // Chroma sizes round up, so that the last odd column and row have a sample: with 2 x 2
    // sampling, 37 x 21 needs 19 x 11.
    Planes planes(width, height, c.components, (width + c.h - 1) / c.h, (height + c.v - 1) / c.v);
    Stream* stream = Stream_OpenMemory(nullptr, 0);
    JpegEncSession* session = nullptr;
    ASSERT_EQ(JpegEnc_CreateSession(stream, width, height, c.format, 2835, 2835, &session), kResultOk);
    // Top quality keeps the quantisation loss small enough for the limit of 3 below.
    ASSERT_EQ(JpegEnc_SetQuality(session, 100), kResultOk);
    ASSERT_EQ(JpegEnc_SessionWriteRows(session, planes.pointers, width, height, planes.strides), kResultOk);
    // Destroying the session completes the file, so it has to come before the contents are read.
    // The stream stays open and is closed by the caller.
    JpegEnc_DestroySession(session);
    const Bytes file = ownjpeg::Contents(stream);
    Stream_Close(stream);
    jpegfix::Coefficients coefficients;
    ASSERT_TRUE(jpegfix::DecodeCoefficients(file, &coefficients));
    ASSERT_EQ(coefficients.components.size(), static_cast<size_t>(c.components));
    EXPECT_EQ(coefficients.components[0].hSampling, c.h);
    EXPECT_EQ(coefficients.components[0].vSampling, c.v);
    jpegfix::Image decoded;
    ASSERT_TRUE(c.components == 1 ? jpegfix::DecodeGrey(file, &decoded) : jpegfix::DecodeBgr(file, &decoded));
    ASSERT_EQ(decoded.width, width);
    ASSERT_EQ(decoded.height, height);
    int worst = 0;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        for (int ch = 0; ch < decoded.channels; ++ch) worst = std::max(worst, std::abs(decoded.At(x, y)[ch] - *planes.Y(x, y)));
    EXPECT_LE(worst, 3);
  }
}

TEST(OwnJpegSession, BgrRowsAndParametersFixedAtTheFirstRows) {
  const jpegfix::Image image = jpegfix::GradientImage(24, 20, 3);
  Stream* stream = Stream_OpenMemory(nullptr, 0);
  JpegEncSession* session = nullptr;
  ASSERT_EQ(JpegEnc_CreateSession(stream, 24, 20, kPixelFormatBgr24, 0, 0, &session), kResultOk);
  EXPECT_EQ(session->quality, kJpegSessionQuality);
  const uint8_t* rows[1] = {image.pixels.data()};
  const int32_t strides[1] = {72};
  // 16 rows are whole MCU rows for any luma sampling up to 2, so the remaining 4 rows can follow
  // in a second call.
  ASSERT_EQ(JpegEnc_SessionWriteRows(session, rows, 24, 16, strides), kResultOk);
  // The first rows put the header and its tables into the output. A later change could not reach
  // them, so all three setters refuse from here on.
  EXPECT_EQ(JpegEnc_SetQuality(session, 20), kResultBadArgument);
  EXPECT_EQ(JpegEnc_SetAppData(session, nullptr, 0), kResultBadArgument);
  EXPECT_EQ(JpegEnc_SetSourceTables(session, nullptr), kResultBadArgument);
  // The pointer must address the first row of the new call, not the picture's start: 16 * 72 =
  // 1,152 bytes further.
  rows[0] = image.pixels.data() + 16 * 72;
  ASSERT_EQ(JpegEnc_SessionWriteRows(session, rows, 24, 4, strides), kResultOk);
  JpegEnc_DestroySession(session);
  const Bytes file = ownjpeg::Contents(stream);
  Stream_Close(stream);
  // The tables are those of quality 85, as libjpeg scales them.
  jpegfix::EncodeOptions options;
  options.quality = 85;
  const Parsed reference = Parse(jpegfix::Encode(image, options));
  const Parsed ours = Parse(file);
  ASSERT_TRUE(ours.ok);
  // Equal DQT payloads show that both the scaling and the order of the table entries match the
  // reference encoder.
  EXPECT_EQ(ours.Find(0xDB)->payload, reference.Find(0xDB)->payload);
  jpegfix::Image decoded;
  ASSERT_TRUE(jpegfix::DecodeBgr(file, &decoded));
  EXPECT_LE(jpegfix::MaxDifference(decoded, image), 16);
}

TEST(OwnJpegSession, CreateChecksItsArguments) {
  Stream* stream = Stream_OpenMemory(nullptr, 0);
  // A non-null start value makes the clearing visible: without it, a failed create that left the
  // pointer alone would look the same. The false pointer is not dereferenced.
  JpegEncSession* session = reinterpret_cast<JpegEncSession*>(&stream);  // must be cleared
  EXPECT_EQ(JpegEnc_CreateSession(nullptr, 8, 8, kPixelFormatBgr24, 0, 0, &session), kResultBadArgument);
  EXPECT_EQ(session, nullptr);
  EXPECT_EQ(JpegEnc_CreateSession(stream, 0, 8, kPixelFormatBgr24, 0, 0, &session), kResultBadArgument);
  EXPECT_EQ(JpegEnc_CreateSession(stream, 8, 0, kPixelFormatBgr24, 0, 0, &session), kResultBadArgument);
  EXPECT_EQ(JpegEnc_CreateSession(stream, 8, 8, kPixelFormatBgr24, 0, 0, nullptr), kResultBadArgument);
  // A negative size is caught when the rows arrive.
  ASSERT_EQ(JpegEnc_CreateSession(stream, -8, 8, kPixelFormatBgr24, 0, 0, &session), kResultOk);
  // Create let -8 through, so Begin has to refuse it. The session exists all the same and must be
  // destroyed.
  EXPECT_EQ(JpegEnc_Begin(session), kResultBadArgument);
  JpegEnc_DestroySession(session);
  Stream_Close(stream);
}

// The format is replaced in place. The first six inputs keep their value, and the other four all
// become 86. No session is needed for this, so null is passed.
TEST(OwnJpegSession, NormalizeFormat) {
  const struct {
    PixelFormat in, out;
  } cases[] = {{83, 83}, {84, 84}, {85, 85}, {86, 86}, {35, 35}, {20, 20}, {81, 86}, {67, 86}, {38, 86}, {34, 86}};
  for (const auto& c : cases) {
    PixelFormat format = c.in;
    EXPECT_EQ(JpegEnc_NormalizeFormat(nullptr, &format), kResultOk);
    EXPECT_EQ(format, c.out) << c.in;
  }
  EXPECT_EQ(JpegEnc_NormalizeFormat(nullptr, nullptr), kResultBadArgument);
}

TEST(OwnJpegSession, WithoutRowsNothingIsWritten) {
  Bytes before = {1, 2, 3, 4, 5};
  Stream* stream = Stream_OpenMemory(before.data(), 5);
  // Starting at 2 instead of 0 lets the test notice a rewind as well as a write.
  Stream_Seek(stream, kSeekBegin, 2);
  JpegEncSession* session = nullptr;
  ASSERT_EQ(JpegEnc_CreateSession(stream, 8, 8, kPixelFormatBgr24, 0, 0, &session), kResultOk);
  JpegEnc_DestroySession(session);
  EXPECT_EQ(before, (Bytes{1, 2, 3, 4, 5}));
  EXPECT_EQ(Stream_Tell(stream), 2);
  Stream_Close(stream);
}

// Application data given by the caller takes the place of the JFIF segment, directly after the SOI
// marker. The output has to start at the beginning of the stream, although the position was at 40
// when the session was created.
TEST(OwnJpegSession, HeaderBytesReplaceJfifAndTheStreamIsRewound) {
  // A complete segment, marker included. Its length field of 8 counts itself and the 6 bytes that
  // follow, but not the marker, so the array has 10 bytes.
  const Bytes app1 = {0xFF, 0xE1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0, 0};
  Stream* stream = Stream_OpenMemory(nullptr, 0);
  const Bytes junk(40, 0xAA);
  Stream_Write(stream, junk.data(), 40);
  JpegEncSession* session = nullptr;
  ASSERT_EQ(JpegEnc_CreateSession(stream, 8, 8, kPixelFormatGrey8, 0, 0, &session), kResultOk);
  ASSERT_EQ(JpegEnc_SetAppData(session, app1.data(), static_cast<int32_t>(app1.size())), kResultOk);
  const Bytes grey(64, 77);
  const uint8_t* planes[1] = {grey.data()};
  const int32_t strides[1] = {8};
  ASSERT_EQ(JpegEnc_SessionWriteRows(session, planes, 8, 8, strides), kResultOk);
  JpegEnc_DestroySession(session);
  const Bytes file = ownjpeg::Contents(stream);
  Stream_Close(stream);
  ASSERT_GT(file.size(), 12u);
  // Two SOI bytes and the 10 segment bytes make 12. Any of the 0xAA filler left in front would
  // show here.
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 12),
            (Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0, 0}));
  const Parsed parsed = Parse(file);
  ASSERT_TRUE(parsed.ok);
  EXPECT_EQ(parsed.Count(0xE0), 0);
  jpegfix::Image decoded;
  ASSERT_TRUE(jpegfix::DecodeGrey(file, &decoded));
  // A flat block has a DC coefficient and no others, so the rounding of that single value is
  // nearly all the loss.
  EXPECT_LE(jpegfix::MaxDifference(decoded, jpegfix::SolidImage(8, 8, 1, grey.data())), 1);
}

// The SOF can be written before the size is known, with zeros in it, and receives the real values
// at the end. The encoder learns the width from the rows and the height by adding them up: 16 + 5
// = 21.
TEST(OwnJpegSession, UnknownSizeIsPatchedAtTheEnd) {
  struct Case {
    const char* name;
    int32_t width, height;  // at the start; 0 unknown
  };
  const Case cases[] = {{"height unknown", 20, 0}, {"both unknown", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Planes planes(20, 21, 3, 10, 11);
    ownjpeg::Encoder encoder;
    ASSERT_EQ(encoder.Start(c.width, c.height, kJpegColorYcc, kChroma420), kJpegOk);
    ASSERT_EQ(JpegEnc_WriteHeader(encoder.handle(), nullptr, 0), kJpegOk);
    // The SOF states 0 until the end.
    ASSERT_EQ(JpegOutBuffer_Finish(encoder.state()->out), 1);
    const Parsed early = Parse(ownjpeg::Contents(encoder.stream()));
    // Puts the position back at the end, so that the scan data are added after the header instead
    // of over it.
    Stream_Seek(encoder.stream(), kSeekEnd, 0);
    const Segment* sof = early.Find(0xC0);
    ASSERT_NE(sof, nullptr);
    // In the SOF payload byte 0 is the precision, bytes 1 and 2 are the height and bytes 3 and 4
    // the width, high byte first.
    EXPECT_EQ(sof->payload[1] << 8 | sof->payload[2], 0);
    EXPECT_EQ(sof->payload[3] << 8 | sof->payload[4], c.width);
    ASSERT_EQ(JpegEnc_WritePlanes(encoder.handle(), planes.pointers, 20, 16, planes.strides), kJpegOk);
    // 16 luma rows used 8 rows of each chroma plane, so chroma goes on at row 8 with a stride of
    // 10. The last 5 luma rows go with chroma rows 8 to 10.
    const uint8_t* rest[3] = {planes.Y(0, 16), planes.pointers[1] + 8 * 10, planes.pointers[2] + 8 * 10};
    ASSERT_EQ(JpegEnc_WritePlanes(encoder.handle(), rest, 20, 5, planes.strides), kJpegOk);
    const Bytes file = encoder.Finish();
    jpegfix::Image decoded;
    ASSERT_TRUE(jpegfix::DecodeBgr(file, &decoded));
    EXPECT_EQ(decoded.width, 20);
    EXPECT_EQ(decoded.height, 21);
    int worst = 0;
    for (int32_t y = 0; y < 21; ++y)
      for (int32_t x = 0; x < 20; ++x) worst = std::max(worst, std::abs(decoded.At(x, y)[1] - *planes.Y(x, y)));
    EXPECT_LE(worst, 3);
  }
}

// Tables and selectors of a decoded picture are carried into a new file. The source is checked in
// Begin, not when it is set, so SetSourceTables succeeds for the bad cases too.
TEST(OwnJpegSession, SourceTablesAreReused) {
  alignas(8) uint8_t stackBlock[kWorkStackBytes] = {};
  WorkStack_Init(stackBlock, kWorkStackBytes);
  QuantTableSet* quant = QuantTableSet_Create(3, reinterpret_cast<WorkStack*>(stackBlock));
  ASSERT_NE(quant, nullptr);
  for (int t = 0; t < 3; ++t)
    for (int i = 0; i < 64; ++i) quant->tables[t]->values[i] = static_cast<uint16_t>(3 + t * 4 + i % 5);
  quant->defined = 3;
  // Y uses table 2, Cb and Cr table 0; all Huffman selectors 0.
  const JpegDecComponent components[3] = {{1, 0, 2, 2, 2, 0, 0, 2, 2, 4, nullptr},
                                          {2, 1, 1, 1, 0, 0, 0, 1, 1, 1, nullptr},
                                          {3, 2, 1, 1, 0, 0, 0, 1, 1, 1, nullptr}};
  struct Case {
    const char* name;
    int32_t componentCount;
    const JpegDecComponent* components;
    uint16_t badEntry;  // 0: none
    ResultCode result;
    uint8_t lumaTable;  // DQT id the SOF gives Y
  };
  const Case cases[] = {
      {"selectors copied", 3, components, 0, kResultOk, 2},
      {"no decoder state", 0, nullptr, 0, kResultBadArgument, 0},
      {"component count differs", 1, components, 0, kResultBadArgument, 0},
      {"an entry that is no divisor", 3, components, 1, kResultBadArgument, 0},
  };
  const jpegfix::Image image = jpegfix::GradientImage(16, 16, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew in each pass, so that no case depends on the one before. A zero cannot be used
    // as a divisor, and it sits in table 2, which Y selects.
    quant->tables[2]->values[5] = c.badEntry ? 0 : 7;
    // The group and the tables it points to stay alive until the session is destroyed, as Begin
    // reads them after SetSourceTables has returned.
    const JpegTableGroup group = {quant, nullptr, nullptr, c.componentCount, c.components, nullptr};
    Stream* stream = Stream_OpenMemory(nullptr, 0);
    JpegEncSession* session = nullptr;
    ASSERT_EQ(JpegEnc_CreateSession(stream, 16, 16, kPixelFormatBgr24, 0, 0, &session), kResultOk);
    ASSERT_EQ(JpegEnc_SetSourceTables(session, &group), kResultOk);
    EXPECT_EQ(JpegEnc_Begin(session), c.result);
    EXPECT_EQ(session->begun, c.result == kResultOk ? 1 : 0);
    // The encoder counts as started even when Begin fails. The two flags therefore differ in the
    // bad cases, and the session still has to be destroyed.
    EXPECT_EQ(session->encoder.started, 1);
    if (c.result == kResultOk) {
      const uint8_t* rows[1] = {image.pixels.data()};
      const int32_t strides[1] = {48};
      ASSERT_EQ(JpegEnc_SessionWriteRows(session, rows, 16, 16, strides), kResultOk);
    }
    JpegEnc_DestroySession(session);
    const Bytes file = ownjpeg::Contents(stream);
    Stream_Close(stream);
    if (c.result != kResultOk) continue;
    const Parsed parsed = Parse(file);
    ASSERT_TRUE(parsed.ok);
    // Tables are written in the order in which the components first use them, each once: 2 for Y,
    // then 0 for Cb, which Cr shares. Table 1 is not selected and stays out.
    ASSERT_EQ(parsed.Count(0xDB), 2);  // tables 2 and 0
    EXPECT_EQ(parsed.Find(0xDB, 0)->payload[0], 2);
    EXPECT_EQ(parsed.Find(0xDB, 1)->payload[0], 0);
    // Byte 5 of the SOF payload is the component count, and each component then takes three bytes:
    // id, sampling and table. Byte 8 is thus Y's table.
    EXPECT_EQ(parsed.Find(0xC0)->payload[8], c.lumaTable);
    EXPECT_EQ(parsed.Count(0xC4), 2);  // one DC and one AC table serve all
    jpegfix::Coefficients coefficients;
    ASSERT_TRUE(jpegfix::DecodeCoefficients(file, &coefficients));
    // The reused values must arrive unscaled. The comparison includes entry 5, which this case set
    // to 7.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(coefficients.components[0].quant[i], quant->tables[2]->values[i]);
    jpegfix::Image decoded;
    ASSERT_TRUE(jpegfix::DecodeBgr(file, &decoded));
    EXPECT_LE(jpegfix::MaxDifference(decoded, image), 16);
  }
  QuantTableSet_Destroy(quant);
}

}  // namespace
