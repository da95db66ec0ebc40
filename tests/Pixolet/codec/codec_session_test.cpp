/*
 * Tests codec sessions, which put a decoder or encoder component behind one interface and convert
 * rows between the component's pixel format and the session's. Real JPEG data made by the fixtures
 * runs through the built-in codec, while two stand-alone fake decoders cover candidate choice,
 * palettes, transparency, overlaid frames and whole-region planes. The scripted decoder takes its
 * answers from the Script that gScript points to, so a test fills in the script first, then opens
 * the session, then reads rows. Several tests also look at session fields directly to see when
 * converters and line buffers exist.
 */
#include "Pixolet/codec/codec_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "Pixolet/framework/plat_string.h"
#include "tests/Pixolet/codec/ijg_test_util.h"
#include "tests/support/jpeg/jpeg_fixtures.h"

namespace {

using ijgtest::Bytes;
using ijgtest::Manager;
using ijgtest::MemStream;

constexpr uint32_t kBaselineOnlyId = 0x81001F02u;
constexpr uint32_t kScriptedId = 0x81001F03u;

// ---- A decoder that refuses progressive frames (as a baseline-only
// decoder does) and decodes nothing: it shows which candidate was taken.

struct BaselineOnly {
  CodecComponent head;
  CodecInterface table;
};

ResultCode BaselineOnlyOpen(ComponentObject*, void* argument) {
  Stream* stream = static_cast<Stream*>(argument);
  const int32_t position = Stream_Tell(stream);
  int32_t baseline = 0;
  ResultCode result = FileType_ReadJpegInfo(stream, nullptr, nullptr, nullptr, &baseline);
  // Rewinds before looking at the result, so a refusal also leaves the stream where it was and the
  // next candidate can read from the same position.
  Stream_Seek(stream, kSeekBegin, position);
  if (result != kResultOk) return result;
  return baseline ? kResultOk : kResultNotSupported;
}
ResultCode BaselineOnlyRelease(ComponentObject* self) {
  CodecComponent_Free(reinterpret_cast<CodecComponent*>(self));
  return kResultOk;
}
ResultCode BaselineOnlyId(ComponentObject*, uint32_t* id) {
  *id = kBaselineOnlyId;
  return kResultOk;
}
ResultCode BaselineOnlyGet(ComponentObject*, uint32_t id, void* buffer, int32_t size) {
  // The output format is the one property answered, so a session has to open even when a component
  // refuses the rest.
  if (id != kCodecPropOutputFormat || size != 4) return kResultBadArgument;
  const int32_t format = kPixelFormatBgr24;
  std::memcpy(buffer, &format, 4);
  return kResultOk;
}
ResultCode BaselineOnlySet(ComponentObject*, uint32_t, void*, int32_t) { return kResultBadArgument; }
ResultCode BaselineOnlyRead(ComponentObject*, uint8_t* const*, const int32_t*, int32_t*, int32_t*) {
  return kResultNotSupported;
}
ResultCode BaselineOnlyCreate(ComponentManager* manager, ComponentObject** out) {
  CodecComponent* codec = nullptr;
  ResultCode result = CodecComponent_Allocate(manager, sizeof(BaselineOnly), &codec);
  if (result != kResultOk) return result;
  BaselineOnly* self = reinterpret_cast<BaselineOnly*>(codec);
  self->table.component = {BaselineOnlyOpen, BaselineOnlyRelease, BaselineOnlyId, JpegComp_GetVersion};
  self->table.GetProperty = BaselineOnlyGet;
  self->table.SetProperty = BaselineOnlySet;
  self->table.ReadRows = BaselineOnlyRead;
  // The table sits inside the allocated block, so this pointer stays valid until
  // BaselineOnlyRelease frees the block.
  codec->object.table = &self->table.component;
  *out = &codec->object;
  return kResultOk;
}

// ---- A scripted decoder of palette or planar rows, for the paths that no
// built-in codec takes: palettes, transparency, frames, whole regions.

struct Script {
  PixelFormat format = kPixelFormatIndex8;
  int32_t width = 4;
  int32_t height = 2;
  int32_t frames = 1;          // > 1: answers 0x1401
  int32_t paletteCount = 0;    // > 0: answers 0x1000 and 0x1001
  int32_t paletteInfoCount = 0;  // third word of 0x1302
  uint8_t transparency[32] = {};
  bool hasTransparency = false;
  bool whole = false;  // row mode 4, planar rows
  std::vector<Bytes> rows;  // one per picture row of each frame (index rows)
  int32_t delivered = 0;    // rows handed out so far
};
// The callbacks find their script here because the component object holds no link to it. It must
// be set before a scripted session is opened and stay set until that session is destroyed.
Script* gScript = nullptr;

// Gives each entry its own colour, so a wrong index shows up in the pixels: entry 9 is blue 9,
// green 246, red 4. The fourth byte is 0.
uint8_t PaletteByte(int32_t entry, int32_t channel) {
  const uint8_t bgr[3] = {static_cast<uint8_t>(entry), static_cast<uint8_t>(255 - entry),
                          static_cast<uint8_t>(entry / 2)};
  return channel < 3 ? bgr[channel] : 0;
}

ResultCode ScriptedOpen(ComponentObject*, void*) { return kResultOk; }
ResultCode ScriptedId(ComponentObject*, uint32_t* id) {
  *id = kScriptedId;
  return kResultOk;
}
ResultCode PutWords(void* buffer, int32_t size, std::initializer_list<int32_t> words) {
  // The size must match exactly, not merely suffice: two words are answered for 8 bytes and
  // refused for 4 or 12.
  if (size != static_cast<int32_t>(words.size() * 4)) return kResultBadArgument;
  std::memcpy(buffer, words.begin(), words.size() * 4);
  return kResultOk;
}
ResultCode ScriptedGet(ComponentObject*, uint32_t id, void* buffer, int32_t size) {
  const Script& s = *gScript;
  switch (id) {
    case kCodecPropRowMode:
      return PutWords(buffer, size, {s.whole ? kCodecRowModeWhole : kCodecRowModeAny});
    case kCodecPropImageSize:
    case kCodecPropOutputSize:
      return PutWords(buffer, size, {s.width, s.height});
    case kCodecPropSourceRect:
      return PutWords(buffer, size, {0, 0, s.width, s.height});
    case kCodecPropOutputFormat:
      return PutWords(buffer, size, {static_cast<int32_t>(s.format)});
    case kCodecPropFrameCount:
      return s.frames > 1 ? PutWords(buffer, size, {s.frames}) : kResultBadArgument;
    case kCodecPropPaletteCount:
      return s.paletteCount > 0 ? PutWords(buffer, size, {s.paletteCount}) : kResultBadArgument;
    case kCodecPropPalette: {
      if (size != 1024) return kResultBadArgument;
      uint8_t* p = static_cast<uint8_t*>(buffer);
      // Fills all 256 entries of four bytes whatever paletteCount says, so entries beyond the
      // count have known values that tests can look up.
      for (int32_t i = 0; i < 1024; ++i) p[i] = PaletteByte(i / 4, i % 4);
      return kResultOk;
    }
    case kCodecPropPaletteInfo:
      return PutWords(buffer, size, {0, 0, s.paletteInfoCount, 0, 0, 0, 0, 0});
    case kCodecPropTransparency:
      // Without the flag the refusal itself tells the session that no transparency record exists.
      if (!s.hasTransparency || size != 32) return kResultBadArgument;
      std::memcpy(buffer, s.transparency, 32);
      return kResultOk;
    default:
      return kResultBadArgument;
  }
}
ResultCode ScriptedSet(ComponentObject*, uint32_t, void*, int32_t) { return kResultBadArgument; }

// Planar: every plane sample 128 (neutral grey). Palette rows: the script's.
ResultCode ScriptedRead(ComponentObject*, uint8_t* const* planes, const int32_t* strides, int32_t* first,
                        int32_t* count) {
  Script& s = *gScript;
  if (s.whole) {
    // Clears stride x height bytes in each of the three planes, so every plane must have full
    // height, as in 4:4:4.
    for (int32_t p = 0; p < 3; ++p) std::memset(planes[p], 128, static_cast<size_t>(strides[p]) * s.height);
    *first = 0;
    *count = s.height;
    return kResultOk;
  }
  // Running out of rows is not an error: the answer is success with a count of 0, and first is
  // left alone.
  if (s.delivered >= static_cast<int32_t>(s.rows.size()) || *count < 1) {
    *count = 0;
    return kResultOk;
  }
  // Index rows have one byte per pixel, so each row in the script must hold at least width bytes.
  std::memcpy(planes[0], s.rows[static_cast<size_t>(s.delivered)].data(), static_cast<size_t>(s.width));
  *first = s.delivered % s.height;
  *count = 1;
  // Counts rows across frames, while the reported row wraps at the height: with height 1, rows 0
  // and 1 are both reported as row 0, the second belonging to the second frame.
  ++s.delivered;
  return kResultOk;
}
ResultCode ScriptedCreate(ComponentManager* manager, ComponentObject** out) {
  CodecComponent* codec = nullptr;
  ResultCode result = CodecComponent_Allocate(manager, sizeof(BaselineOnly), &codec);
  if (result != kResultOk) return result;
  BaselineOnly* self = reinterpret_cast<BaselineOnly*>(codec);
  // BaselineOnlyRelease serves here as well, since both fakes consist of a single block.
  self->table.component = {ScriptedOpen, BaselineOnlyRelease, ScriptedId, JpegComp_GetVersion};
  self->table.GetProperty = ScriptedGet;
  self->table.SetProperty = ScriptedSet;
  self->table.ReadRows = ScriptedRead;
  codec->object.table = &self->table.component;
  *out = &codec->object;
  return kResultOk;
}

// Asks the component itself, which is how the tests tell which candidate the session settled on.
uint32_t ComponentIdOf(CodecSession* session) {
  uint32_t id = 0;
  EXPECT_EQ(session->component->table->GetComponentId(session->component, &id), kResultOk);
  return id;
}

Bytes Fixture(int width, int height, bool progressive = false, jpegfix::Sampling sampling = jpegfix::Sampling::k420) {
  jpegfix::EncodeOptions options;
  options.progressive = progressive;
  options.sampling = sampling;
  return jpegfix::Encode(jpegfix::GradientImage(width, height, 3), options);
}

// Blocks of pure red over pure blue, 16 rows each, which JPEG keeps.
jpegfix::Image RedOverBlue(int width) {
  jpegfix::Image image(width, 32, 3);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = image.At(x, y);
      // Samples are stored in B, G, R order, so the upper 16 rows get their 255 in the third byte
      // and the lower rows in the first.
      p[0] = y < 16 ? 0 : 255;
      p[1] = 0;
      p[2] = y < 16 ? 255 : 0;
    }
  }
  return image;
}

// The low byte comes first: bytes 0x00, 0xF8 give 0xF800. The shift binds tighter than the or.
uint16_t Word16(const Bytes& row, int x) { return static_cast<uint16_t>(row[2 * x] | row[2 * x + 1] << 8); }

// Reads `count` rows in the session format into rows at `stride`.
ResultCode ReadRows(CodecSession* session, Bytes* rows, int32_t stride, int32_t* first, int32_t* count) {
  // Packed formats use the first plane only; the other two stay null with stride 0.
  uint8_t* planes[3] = {rows->data(), nullptr, nullptr};
  const int32_t strides[3] = {stride, 0, 0};
  return CodecSession_ReadRows(session, planes, strides, first, count);
}

TEST(CodecSessionOpenDecoder, TriesCandidatesBestFirstAndFallsBack) {
  Manager manager;
  // The baseline case below expects this decoder to win over the built-in one, so its priority of
  // 4 has to rank ahead.
  manager.Register(kBaselineOnlyId, kMainTypeDecoder, BaselineOnlyCreate, 4);
  struct Case {
    const char* name;
    Bytes file;
    uint32_t componentId;
    ResultCode result;
    uint32_t chosen;
  };
  // With id 0 the session may move on to another candidate, as the progressive file shows. A given
  // id is binding: the same kind of file fails with the baseline-only decoder although the
  // built-in one could read it. An id nobody registered gives a different result from a file type
  // nobody supports.
  const Case cases[] = {
      {"baseline", Fixture(16, 16), 0, kResultOk, kBaselineOnlyId},
      {"progressive", Fixture(16, 16, true), 0, kResultOk, kComponentIjgDecoder},
      {"given id only", Fixture(16, 16), kComponentIjgDecoder, kResultOk, kComponentIjgDecoder},
      {"given id fails", Fixture(16, 16, true), kBaselineOnlyId, kResultNotSupported, 0},
      {"TIFF", Bytes{0x49, 0x49, 0x2A, 0x00, 8, 0, 0, 0}, 0, kResultNotSupported, 0},
      {"3 bytes", Bytes{0xFF, 0xD8, 0xFF}, 0, kResultNotSupported, 0},
      {"unknown id", Fixture(16, 16), 0x81001F7Fu, kResultFailed, 0},
  };
  for (const Case& c : cases) {
    MemStream stream(c.file);
    // Starts as a non-null marker, so the check after a failure proves that the session pointer
    // was cleared.
    CodecSession* session = reinterpret_cast<CodecSession*>(1);
    EXPECT_EQ(CodecSession_OpenDecoder(manager.get(), stream.get(), c.componentId, &session), c.result) << c.name;
    if (c.result != kResultOk) {
      EXPECT_EQ(session, nullptr) << c.name;
      continue;
    }
    EXPECT_EQ(ComponentIdOf(session), c.chosen) << c.name;
    EXPECT_EQ(session->decoder, 1);
    EXPECT_EQ(session->componentFormat, kPixelFormatBgr24);
    EXPECT_EQ(CodecSession_Destroy(session), kResultOk);
  }
}

TEST(CodecSessionOpenDecoder, NoCandidateAnswersTwo) {
  ComponentManager* manager = nullptr;
  // Created directly, without the test helper and without registering a codec, so even a valid
  // JPEG finds no candidate. That gives another result than the unsupported TIFF above.
  ASSERT_EQ(ComponentManager_Create(nullptr, &manager), kResultOk);
  MemStream stream(Fixture(8, 8));
  CodecSession* session = nullptr;
  EXPECT_EQ(CodecSession_OpenDecoder(manager, stream.get(), 0, &session), kResultBadArgument);
  EXPECT_EQ(session, nullptr);
  ComponentManager_Destroy(manager);
  EXPECT_EQ(CodecSession_Destroy(nullptr), kResultBadArgument);
}

TEST(CodecSessionReadRows, ProgressiveFileReadsThroughTheLibjpegDecoder) {
  Manager manager;
  // Offered first but refuses progressive data, so the rows can match the reference only if the
  // stream was rewound for the second candidate.
  manager.Register(kBaselineOnlyId, kMainTypeDecoder, BaselineOnlyCreate, 4);
  const Bytes file = Fixture(45, 30, true);
  jpegfix::Image expected;
  ASSERT_TRUE(jpegfix::DecodeBgr(file, &expected));
  MemStream stream(file);
  CodecSession* session = nullptr;
  ASSERT_EQ(CodecSession_OpenDecoder(manager.get(), stream.get(), 0, &session), kResultOk);
  EXPECT_EQ(session->converter, nullptr);  // the session format is the component's
  const int32_t stride = ijgtest::RowStride(24, 45);
  Bytes rows(static_cast<size_t>(stride) * 30);
  int32_t first = -1, count = 30;
  ASSERT_EQ(ReadRows(session, &rows, stride, &first, &count), kResultOk);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(count, 30);
  int mismatches = 0;
  // Compares only the 45 x 3 = 135 pixel bytes of a row, because the stride may add padding whose
  // content is not defined here. Counting the mismatches keeps a failure to one message.
  for (int y = 0; y < 30; ++y) mismatches += std::memcmp(rows.data() + y * stride, expected.At(0, y), 45 * 3) != 0;
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(CodecSession_Destroy(session), kResultOk);
}

TEST(CodecSessionReadRows, SessionFormat565ConvertsEachRow) {
  Manager manager;
  jpegfix::EncodeOptions options;
  // Quality 100 without chroma subsampling keeps the colours close enough to pure red and blue for
  // the exact 565 words checked below.
  options.quality = 100;
  options.sampling = jpegfix::Sampling::k444;
  MemStream stream(jpegfix::Encode(RedOverBlue(20), options));
  CodecSession* session = nullptr;
  ASSERT_EQ(CodecSession_OpenDecoder(manager.get(), stream.get(), 0, &session), kResultOk);
  PixelFormat format = kPixelFormatRgb565;
  ASSERT_EQ(CodecSession_SetProperty(session, kSessionPropFormat, &format, 4), kResultOk);
  ASSERT_NE(session->converter, nullptr);
  // Zeroed first so that the format read back must come from the session.
  PixelFormat asked = 0;
  EXPECT_EQ(CodecSession_GetProperty(session, kSessionPropFormat, &asked, 4), kResultOk);
  EXPECT_EQ(asked, kPixelFormatRgb565);
  // A format no converter reaches from B,G,R leaves the session as it was.
  PixelFormat planar = kPixelFormatYCbCr420;
  EXPECT_EQ(CodecSession_SetProperty(session, kSessionPropFormat, &planar, 4), kResultNotSupported);
  EXPECT_EQ(session->sessionFormat, kPixelFormatRgb565);
  ASSERT_NE(session->converter, nullptr);

  const int32_t stride = ijgtest::RowStride(16, 20);
  Bytes rows(static_cast<size_t>(stride) * 32);
  for (int32_t top = 0; top < 32; top += 8) {
    // Each call gets a fresh band and its rows land at the start of it; first tells where they
    // belong in the picture, so 32 rows arrive as tops 0, 8, 16 and 24.
    Bytes band(static_cast<size_t>(stride) * 8);
    int32_t first = -1, count = 8;
    ASSERT_EQ(ReadRows(session, &band, stride, &first, &count), kResultOk);
    EXPECT_EQ(first, top);
    EXPECT_EQ(count, 8);
    std::memcpy(rows.data() + top * stride, band.data(), band.size());
  }
  // Rows 15 and 16 lie on either side of the colour change, so a row shifted by one would show.
  // Full red is 31 << 11 = 0xF800 and full blue is 31 = 0x001F.
  for (int y : {0, 15, 16, 31}) {
    const Bytes row(rows.begin() + y * stride, rows.begin() + (y + 1) * stride);
    for (int x : {0, 19}) EXPECT_EQ(Word16(row, x), y < 16 ? 0xF800 : 0x001F) << x << "," << y;
  }
  PixelFormat back = kPixelFormatBgr24;
  EXPECT_EQ(CodecSession_SetProperty(session, kSessionPropFormat, &back, 4), kResultOk);
  // Returning to the component's own format drops the converter, so rows are no longer converted.
  EXPECT_EQ(session->converter, nullptr);
  CodecSession_Destroy(session);
}

// One row of 11000 B,G,R pixels needs 33000 bytes: beyond 32768 the line
// buffer goes after each call, and the next call lays it out again.
TEST(CodecSessionReadRows, LargeLineBufferIsFreedAndTheNextReadAllocatesAgain) {
  Manager manager;
  const int width = 11000;
  const Bytes file = Fixture(width, 16, false, jpegfix::Sampling::k444);
  jpegfix::Image expected;
  ASSERT_TRUE(jpegfix::DecodeBgr(file, &expected));
  MemStream stream(file);
  CodecSession* session = nullptr;
  ASSERT_EQ(CodecSession_OpenDecoder(manager.get(), stream.get(), 0, &session), kResultOk);
  PixelFormat format = kPixelFormatRgb565;
  ASSERT_EQ(CodecSession_SetProperty(session, kSessionPropFormat, &format, 4), kResultOk);
  const int32_t stride = ijgtest::RowStride(16, width);
  // The second pass is the real test: it must rebuild the layout from nothing and still continue
  // at row 8.
  for (int32_t top : {0, 8}) {
    Bytes rows(static_cast<size_t>(stride) * 8);
    int32_t first = -1, count = 8;
    ASSERT_EQ(ReadRows(session, &rows, stride, &first, &count), kResultOk) << top;
    EXPECT_EQ(first, top);
    ASSERT_EQ(count, 8);
    EXPECT_EQ(session->lineBuffer, nullptr);
    EXPECT_EQ(session->lineCapacity, 0);
    EXPECT_EQ(session->planes[0], nullptr);
    EXPECT_EQ(session->layoutValid, 0);
    // Each 565 channel is the reference's value in 31 or 63 steps, give or
    // take one step; a row from elsewhere in the gradient is further off.
    int worst = 0;
    for (int y = 0; y < 8; ++y) {
      const uint8_t* row = rows.data() + static_cast<size_t>(y) * stride;
      // Steps of 997 visit 12 columns from 0 to 10967, which samples the full width without
      // comparing 88000 pixels per pass.
      for (int x = 0; x < width; x += 997) {
        const uint16_t w = static_cast<uint16_t>(row[2 * x] | row[2 * x + 1] << 8);
        const uint8_t* bgr = expected.At(x, top + y);
        // Adding 127 rounds to the nearest step: a value of 128 gives (128 x 31 + 127) / 255 = 16,
        // where plain division would give 15.
        const int steps[3][2] = {{w >> 11, (bgr[2] * 31 + 127) / 255},
                                 {(w >> 5) & 63, (bgr[1] * 63 + 127) / 255},
                                 {w & 31, (bgr[0] * 31 + 127) / 255}};
        for (const auto& s : steps) worst = std::max(worst, std::abs(s[0] - s[1]));
      }
    }
    EXPECT_LE(worst, 1) << top;
  }
  CodecSession_Destroy(session);
}

TEST(CodecSessionOpenEncoder, Format565IsTakenAs35AndConvertedBeforeEncoding) {
  Manager manager;
  MemStream output;
  EncoderOpenParams params{output.get(), 20, 32, kPixelFormatRgb565, 0, 0};
  CodecSession* session = nullptr;
  ASSERT_EQ(CodecSession_OpenEncoder(manager.get(), &params, 2, kComponentIjgEncoder, &session), kResultOk);
  // The open call rewrites the caller's parameters: format now names what the encoder receives,
  // while the session keeps 565 as the format of the rows passed in.
  EXPECT_EQ(params.format, kPixelFormatBgr24);
  EXPECT_EQ(session->componentFormat, kPixelFormatBgr24);
  EXPECT_EQ(session->sessionFormat, kPixelFormatRgb565);
  ASSERT_NE(session->converter, nullptr);
  int32_t quality = 100;
  ASSERT_EQ(CodecSession_SetProperty(session, kCodecPropQuality, &quality, 4), kResultOk);
  const int32_t stride = ijgtest::RowStride(16, 20);
  Bytes rows(static_cast<size_t>(stride) * 32, 0);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 20; ++x) {
      const uint16_t w = y < 16 ? 0xF800 : 0x001F;
      // Stores the low byte first, the same order that Word16 reads.
      rows[static_cast<size_t>(y * stride + 2 * x)] = static_cast<uint8_t>(w);
      rows[static_cast<size_t>(y * stride + 2 * x + 1)] = static_cast<uint8_t>(w >> 8);
    }
  }
  // Writes 10 rows and then 22. The split is not a multiple of 8, so the encoder has to carry an
  // unfinished block row from one call to the next.
  for (int32_t top : {0, 10}) {
    // The two planes left out of the initializer become null, which suits a packed format.
    const uint8_t* planes[3] = {rows.data() + top * stride};
    const int32_t strides[3] = {stride};
    int32_t count = top == 0 ? 10 : 22;
    EXPECT_EQ(CodecSession_WriteRows(session, planes, strides, &count), kResultOk);
    EXPECT_EQ(count, top == 0 ? 10 : 22);
  }
  // The session must be destroyed before the output is decoded, because the encoder finishes its
  // file there.
  EXPECT_EQ(CodecSession_Destroy(session), kResultOk);
  jpegfix::Image decoded;
  ASSERT_TRUE(jpegfix::DecodeBgr(ijgtest::Contents(output.get()), &decoded));
  // Row 2 comes from the first write and the others from the second. All keep at least two rows
  // away from the colour change at 16, and the margin of 8 allows for coding loss.
  for (int y : {2, 13, 18, 29}) {
    const uint8_t* p = decoded.At(10, y);
    EXPECT_NEAR(p[0], y < 16 ? 0 : 255, 8) << y;
    EXPECT_NEAR(p[1], 0, 8) << y;
    EXPECT_NEAR(p[2], y < 16 ? 255 : 0, 8) << y;
  }
}

TEST(CodecSessionOpenEncoder, ChoosesByFileType) {
  struct Case {
    FileType type;
    uint32_t componentId;
    ResultCode result;
  };
  // File types choose the encoder only while the id is 0: type 16 is refused on its own but
  // accepted when the built-in encoder is named.
  const Case cases[] = {{2, 0, kResultOk},     {64, 0, kResultOk},          {65538, 0, kResultOk},
                        {16, 0, kResultNotSupported}, {4, 0, kResultNotSupported}, {16, kComponentIjgEncoder, kResultOk}};
  for (const Case& c : cases) {
    Manager manager;
    MemStream output;
    EncoderOpenParams params{output.get(), 8, 8, kPixelFormatBgr24, 0, 0};
    CodecSession* session = nullptr;
    EXPECT_EQ(CodecSession_OpenEncoder(manager.get(), &params, c.type, c.componentId, &session), c.result) << c.type;
    if (session == nullptr) continue;
    EXPECT_EQ(ComponentIdOf(session), kComponentIjgEncoder);
    EXPECT_EQ(session->converter, nullptr);
    // Grey rows cannot be converted to the B, G, R input chosen at opening, so the change of
    // format is refused.
    PixelFormat format = kPixelFormatGrey8;
    EXPECT_EQ(CodecSession_SetProperty(session, kSessionPropFormat, &format, 4), kResultNotSupported);
    CodecSession_Destroy(session);
  }
}

// A failed last write shows in the encoder session's destroy.
TEST(CodecSessionDestroy, EncoderSessionAnswersTheFinishingResult) {
  Manager manager;
  // Too small for even the tables and headers of a JPEG file, so the output is bound to run out of
  // room.
  Bytes small(100);
  Stream* output = Stream_OpenMemory(small.data(), static_cast<int32_t>(small.size()));
  EncoderOpenParams params{output, 16, 16, kPixelFormatBgr24, 0, 0};
  CodecSession* session = nullptr;
  ASSERT_EQ(CodecSession_OpenEncoder(manager.get(), &params, 2, 0, &session), kResultOk);
  Bytes rows(static_cast<size_t>(ijgtest::RowStride(24, 16)) * 16, 200);
  const uint8_t* planes[3] = {rows.data()};
  const int32_t strides[3] = {ijgtest::RowStride(24, 16)};
  int32_t count = 16;
  // Accepting the rows still succeeds; the caller learns of the lost output only from the result
  // of the destroy call.
  ASSERT_EQ(CodecSession_WriteRows(session, planes, strides, &count), kResultOk);
  EXPECT_EQ(CodecSession_Destroy(session), kResultFailed);
  // The session does not close the stream it was given, so the caller does so after the destroy
  // call has finished writing.
  Stream_Close(output);
}

// Sets up the scripted decoder as the codec for GIF data. Tests fill in script_ before calling
// Open, since opening already queries the component. A test that opens several sessions destroys
// each one itself and sets session_ back to null.
class ScriptedSession : public testing::Test {
 protected:
  void SetUp() override {
    // Points at the member itself, so assigning a fresh Script to script_ keeps the pointer valid
    // and also resets the count of delivered rows.
    gScript = &script_;
    manager_.Register(kScriptedId, kMainTypeDecoder, ScriptedCreate, 5, kSubTypeGif);
  }
  void TearDown() override {
    // The session goes first, while its component can still reach the script.
    if (session_ != nullptr) CodecSession_Destroy(session_);
    gScript = nullptr;
  }
  // GIF magic picks the scripted decoder by type.
  void Open(PixelFormat sessionFormat) {
    // The stream ends with this function. The scripted decoder can still deliver rows later
    // because it takes them from the script and ignores the stream.
    MemStream stream(Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(CodecSession_OpenDecoder(manager_.get(), stream.get(), 0, &session_), kResultOk);
    ASSERT_EQ(ComponentIdOf(session_), kScriptedId);
    PixelFormat format = sessionFormat;
    ASSERT_EQ(CodecSession_SetProperty(session_, kSessionPropFormat, &format, 4), kResultOk);
  }
  Bytes ReadBgrRow() {
    // The 0x55 fill keeps pixels that were never written from passing as black or white.
    Bytes row(static_cast<size_t>(ijgtest::RowStride(24, script_.width)), 0x55);
    int32_t first = -1, count = 1;
    EXPECT_EQ(ReadRows(session_, &row, static_cast<int32_t>(row.size()), &first, &count), kResultOk);
    EXPECT_EQ(count, 1);
    return row;
  }
  static Bytes Entry(int32_t index) { return {PaletteByte(index, 0), PaletteByte(index, 1), PaletteByte(index, 2)}; }
  static Bytes Pixel(const Bytes& row, int x) { return Bytes(row.begin() + 3 * x, row.begin() + 3 * x + 3); }

  Script script_;
  Manager manager_;
  CodecSession* session_ = nullptr;
};

TEST_F(ScriptedSession, PaletteAlwaysHoldsAllEntriesAndItsCountIsClamped) {
  struct Case {
    int32_t count, clamped;
  };
  // A count of 300 is cut to the 256 entries a palette can hold, while smaller counts are kept.
  for (const Case& c : {Case{300, 256}, Case{1, 1}, Case{16, 16}}) {
    script_ = Script();
    script_.paletteCount = c.count;
    script_.rows = {{1, 2, 3, 4}};
    Open(kPixelFormatBgr24);
    EXPECT_EQ(session_->paletteCount, c.clamped);
    ASSERT_NE(session_->palette, nullptr);
    EXPECT_EQ(session_->palette[255 * 4 + 1], PaletteByte(255, 1));
    CodecSession_Destroy(session_);
    // Null tells TearDown that there is nothing left to destroy.
    session_ = nullptr;
  }
}

TEST_F(ScriptedSession, PaletteInfoReplacesThePaletteWithAClampedCount) {
  script_.paletteCount = 8;
  // Only the info record carries this count; the palette itself is first announced with 8 entries.
  script_.paletteInfoCount = 1000;
  script_.rows = {{1, 2, 3, 4}};
  Open(kPixelFormatBgr24);
  int32_t info[8] = {};
  EXPECT_EQ(CodecSession_GetProperty(session_, kCodecPropPaletteInfo, info, 32), kResultOk);
  // Reading the record through the session changes the session too: the count goes from 8 to 1000
  // cut down to 256.
  EXPECT_EQ(session_->paletteCount, 256);
  const Bytes row = ReadBgrRow();
  // The third pixel has index 3, so it must show entry 3: blue 3, green 252, red 1.
  EXPECT_EQ(Pixel(row, 2), Entry(3));
}

TEST_F(ScriptedSession, TransparentIndexInsideThePaletteTurnsWhiteOutsideIsIgnored) {
  struct Case {
    uint8_t index;
    bool white;
  };
  // With 16 entries, index 3 lies inside the palette and index 200 outside it.
  for (const Case& c : {Case{3, true}, Case{200, false}}) {
    script_ = Script();
    script_.paletteCount = 16;
    script_.hasTransparency = true;
    // Bytes 4 and 6 of the record come back as the first two transparency values of the session.
    script_.transparency[4] = 0x34;
    script_.transparency[6] = 0x12;
    script_.transparency[24] = 1;  // flag word
    script_.transparency[28] = c.index;
    // The second pixel uses the transparent index; the third, with index 5, shows that other
    // entries keep their colour.
    script_.rows = {{3, c.index, 5, 0}};
    Open(kPixelFormatBgr24);
    uint8_t record[32] = {};
    ASSERT_EQ(CodecSession_GetProperty(session_, kCodecPropTransparency, record, 32), kResultOk);
    EXPECT_EQ(session_->transparencyValues[0], 0x34);
    EXPECT_EQ(session_->transparencyValues[1], 0x12);
    const Bytes row = ReadBgrRow();
    // Beyond the palette's count the row converter has no colour (black).
    EXPECT_EQ(Pixel(row, 1), c.white ? Bytes({255, 255, 255}) : Bytes({0, 0, 0})) << int(c.index);
    EXPECT_EQ(Pixel(row, 2), Entry(5));
    // The palette block itself keeps the entry beyond the count untouched.
    if (!c.white) {
      EXPECT_EQ(session_->palette[200 * 4], PaletteByte(200, 0));
    }
    CodecSession_Destroy(session_);
    session_ = nullptr;
  }
}

TEST_F(ScriptedSession, SecondFrameIsDrawnAsAnOverlay) {
  script_.paletteCount = 16;
  script_.frames = 2;
  script_.height = 1;
  // One row per frame. In the second frame only the second pixel has an index other than 0.
  script_.rows = {{1, 2, 3, 4}, {0, 9, 0, 0}};
  Open(kPixelFormatBgr24);
  EXPECT_EQ(session_->multiFrame, 1);
  // Both reads must use this same buffer, because the overlay skips pixels and relies on the first
  // frame's colours still being there.
  Bytes row(static_cast<size_t>(ijgtest::RowStride(24, 4)), 0);
  int32_t first = -1, count = 1;
  ASSERT_EQ(ReadRows(session_, &row, static_cast<int32_t>(row.size()), &first, &count), kResultOk);
  EXPECT_EQ(Pixel(row, 0), Entry(1));
  first = -1;
  count = 1;
  ASSERT_EQ(ReadRows(session_, &row, static_cast<int32_t>(row.size()), &first, &count), kResultOk);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(Pixel(row, 0), Entry(1));  // index 0 of the second frame leaves the first frame's pixel
  EXPECT_EQ(Pixel(row, 1), Entry(9));
  EXPECT_EQ(Pixel(row, 3), Entry(4));
}

TEST_F(ScriptedSession, WholeRegionPlanesAreConvertedInOneCall) {
  script_.format = kPixelFormatYCbCr444;
  script_.whole = true;
  script_.width = 6;
  script_.height = 5;
  Open(kPixelFormatBgr24);
  ASSERT_NE(session_->converter, nullptr);
  const int32_t stride = ijgtest::RowStride(24, 6);
  for (int pass = 0; pass < 2; ++pass) {
    Bytes rows(static_cast<size_t>(stride) * 5, 0);
    // Asks for one row but gets all five, since a whole-region component delivers the picture in
    // one go; the buffer must therefore hold the full height.
    int32_t first = -1, count = 1;
    ASSERT_EQ(ReadRows(session_, &rows, stride, &first, &count), kResultOk);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(session_->wholeRegion, 1);
    // The plane layout is given up after the call, so the second pass checks that it is built
    // again.
    EXPECT_EQ(session_->layoutValid, 0);
    for (int y = 0; y < 5; ++y) {
      // Samples of 128 in all three planes are mid grey, so each of the 6 x 3 = 18 bytes in a row
      // becomes 128.
      for (int i = 0; i < 18; ++i) EXPECT_EQ(rows[static_cast<size_t>(y * stride + i)], 128) << y << "," << i;
    }
  }
}

TEST_F(ScriptedSession, PropertyGuards) {
  script_.rows = {{1, 2, 3, 4}};
  // The component's own format, so no converter is needed and index rows pass through as they are.
  Open(kPixelFormatIndex8);
  EXPECT_EQ(session_->converter, nullptr);
  int32_t word = 0;
  // The format property takes exactly four bytes, so a size of 3 is refused.
  EXPECT_EQ(CodecSession_GetProperty(session_, kSessionPropFormat, &word, 3), kResultBadArgument);
  EXPECT_EQ(CodecSession_GetProperty(nullptr, kSessionPropFormat, &word, 4), kResultBadArgument);
  EXPECT_EQ(CodecSession_SetProperty(session_, kSessionPropFormat, &word, 0), kResultBadArgument);
  uint8_t mode = 7;
  // The overlay mode is a single byte, and a size of 2 must be refused before anything is stored.
  EXPECT_EQ(CodecSession_SetProperty(session_, kSessionPropOverlayMode, &mode, 2), kResultBadArgument);
  EXPECT_EQ(CodecSession_SetProperty(session_, kSessionPropOverlayMode, &mode, 1), kResultOk);
  EXPECT_EQ(session_->overlayMode, 7);
  // Anything else is the component's answer.
  EXPECT_EQ(CodecSession_SetProperty(session_, kCodecPropOutputSize, &word, 4), kResultBadArgument);
  int32_t size[2] = {};
  // Passed on to the component, which answers with the script's default size of 4 x 2.
  EXPECT_EQ(CodecSession_GetProperty(session_, kCodecPropImageSize, size, 8), kResultOk);
  EXPECT_EQ(size[0], 4);
}

}  // namespace
