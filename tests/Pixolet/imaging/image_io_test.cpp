/*
 * These tests load, convert, read and save images through the public image functions, with
 * scripted or recording codecs where the outcome must be known exactly and libjpeg-based ones
 * where real data matters. The fixture links a component manager to a block pool, and each test
 * registers the codecs it needs before it loads or saves. Pictures carry their position in their
 * pixel values, so one byte shows which row or pixel arrived. The recording encoder reports
 * through a global pointer to the fixture's log, which SetUp must set before an encoder is opened.
 */
#include "Pixolet/imaging/image_io.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Pixolet/codec/codec_component.h"
#include "Pixolet/codec/ijg_decoder.h"
#include "Pixolet/codec/ijg_encoder.h"
#include "Pixolet/framework/component_manager.h"
#include "Pixolet/framework/stream.h"
#include "Pixolet/imaging/deferred_image.h"
#include "fake_codecs.h"
#include "region_decoder_fake.h"
#include "tests/support/jpeg/jpeg_fixtures.h"

namespace {

// ---- A recording encoder: keeps the first byte of every row written. ------

struct EncoderLog {
  std::vector<uint8_t> firstBytes;
  int32_t quality = -1;
  int32_t width = 0, height = 0;
  PixelFormat format = 0;
};
// The encoder callbacks get no user pointer, so they reach the current test's log through this
// global.
EncoderLog* g_log = nullptr;

// As in the fake decoder, head must come first, because EncRelease casts the object pointer back
// to this struct.
struct RecordingEncoder {
  CodecComponent head;
  CodecInterface table;
};
ResultCode EncOpen(ComponentObject*, void* argument) {
  auto* p = static_cast<EncoderOpenParams*>(argument);
  g_log->width = p->width, g_log->height = p->height, g_log->format = p->format;
  return kResultOk;
}
ResultCode EncRelease(ComponentObject* o) {
  CodecComponent_Free(&reinterpret_cast<RecordingEncoder*>(o)->head);
  return kResultOk;
}
ResultCode EncId(ComponentObject*, uint32_t* id) { return *id = 0, kResultOk; }
ResultCode EncGet(ComponentObject*, uint32_t, void*, int32_t) { return kResultNotSupported; }
ResultCode EncSet(ComponentObject*, uint32_t id, void* data, int32_t) {
  if (id == kCodecPropQuality) std::memcpy(&g_log->quality, data, 4);
  // The input format is refused while other properties are accepted, so a save has to cope with an
  // encoder that does not let its input format be set.
  return id == kCodecPropInputFormat ? kResultNotSupported : kResultOk;
}
ResultCode EncWrite(ComponentObject*, const uint8_t* const* planes, const int32_t* strides, int32_t* count) {
  // The offset is computed in 64 bits and keeps the stride's sign, so a negative stride walks
  // upwards from planes[0]. The count is left as it was, which tells the caller that all rows were
  // taken.
  for (int32_t i = 0; i < *count; ++i) g_log->firstBytes.push_back(planes[0][static_cast<int64_t>(i) * strides[0]]);
  return kResultOk;
}
ResultCode CreateEncoder(ComponentManager* manager, ComponentObject** out) {
  CodecComponent* head = nullptr;
  ResultCode r = CodecComponent_Allocate(manager, sizeof(RecordingEncoder), &head);
  if (r != kResultOk) return r;
  auto* e = reinterpret_cast<RecordingEncoder*>(head);
  e->table.component = {EncOpen, EncRelease, EncId, JpegComp_GetVersion};
  e->table.GetProperty = EncGet;
  e->table.SetProperty = EncSet;
  e->table.WriteRows = EncWrite;
  head->object.table = &e->table.component;
  *out = &head->object;
  return kResultOk;
}

class ImageIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ComponentManager_Create(nullptr, &manager_), kResultOk);
    ASSERT_EQ(BlockPool_Create(&pool_), kResultOk);
    // Image_Load receives the pool but no manager, so this link is how it finds the registered
    // codecs.
    BlockPool_SetRegistry(pool_, manager_);
    g_log = &log_;
  }
  void TearDown() override {
    // The image goes first, since it uses the pool's blocks and, when deferred, a decoder and the
    // source stream. Tests that destroy it themselves set image_ to null, so it is not destroyed
    // twice.
    Image_Destroy(image_);
    if (stream_) Stream_Close(stream_);
    BlockPool_Destroy(pool_);
    ComponentManager_Destroy(manager_);
  }
  void RegisterRecordingEncoders() {
    ComponentManager_Register(manager_, 0x92001, kMainTypeEncoder, kSubTypeBmp, 5, CreateEncoder);
    ComponentManager_Register(manager_, 0x92002, kMainTypeEncoder, kSubTypeJpeg, 5, CreateEncoder);
  }
  // A 24-bit image whose row y holds the byte y + 1 everywhere.
  void MakeRowNumbered(int32_t width, int32_t height, int32_t tileSize) {
    ASSERT_EQ(Image_CreateFilled(pool_, width, height, 24, 100, 0, tileSize, &image_), kResultOk);
    TiledImage* t = TiledImage_FromImage(image_);
    const int32_t stride = BlockPool_Stride(pool_, width, 24);
    std::vector<uint8_t> rows(static_cast<size_t>(stride) * height);
    // The value is stored in a byte, so rows stay distinct up to a height of 255. The tallest
    // picture made here has 200 rows.
    for (int32_t y = 0; y < height; ++y) std::memset(&rows[static_cast<size_t>(y) * stride], y + 1, stride);
    const Rect all{0, 0, width, height};
    // The 0 copies from the buffer into the tiles. Calls that read the tiles back pass 1 in that
    // place.
    ASSERT_EQ(TiledImage_CopyRect(t, &all, rows.data(), stride, 0, 1), kResultOk);
  }
  ComponentManager* manager_ = nullptr;
  BlockPool* pool_ = nullptr;
  Image image_ = nullptr;
  Stream* stream_ = nullptr;
  EncoderLog log_;
};

TEST_F(ImageIoTest, CreatesFromRgb565BottomUp) {
  // Buffer row 0 is the picture's bottom row.
  const uint16_t pixels[2][3] = {{0x0000, 0xFFFF, 0x0000}, {0xF800, 0x07E0, 0x001F}};
  // The 0 after the stride marks the buffer as bottom-up; callers with top-down rows pass 1. The
  // stride of 6 is three pixels of two bytes.
  ASSERT_EQ(Image_CreateFromPixels(pool_, reinterpret_cast<const uint8_t*>(pixels), 3, 2, 38, 6, 0, &image_), kResultOk);
  uint8_t rows[2][12] = {};
  int32_t y = 0, read = 0;
  uint8_t* buffers[1] = {rows[0]};
  ASSERT_EQ(Image_ReadRows(image_, buffers, 35, 2, &y, &read), kResultOk);
  EXPECT_EQ(read, 2);
  // Channels are widened by shifting alone: full red is 31 << 3 = 248 and full green 63 << 2 =
  // 252, not 255. Nine bytes are compared because the last three of each 12-byte row are padding.
  const uint8_t top[9] = {0, 0, 248, 0, 252, 0, 248, 0, 0};
  const uint8_t bottom[9] = {0, 0, 0, 248, 252, 248, 0, 0, 0};
  EXPECT_EQ(std::memcmp(rows[0], top, 9), 0);
  EXPECT_EQ(std::memcmp(rows[1], bottom, 9), 0);
}

TEST_F(ImageIoTest, CreationRefusesFormatsAndShortStrides) {
  const std::vector<uint8_t> pixels(64, 0);
  const struct {
    PixelFormat format;
    int32_t stride;
    ResultCode result;
  } cases[] = {{39, 8, kResultNotSupported}, {37, 12, kResultNotSupported}, {38, 7, kResultBadArgument},
               {35, 11, kResultBadArgument}, {20, 4, kResultOk}};
  // The pictures are 4 pixels wide. Formats 39 and 37 get strides that are long enough, so the
  // format itself is what is refused. Format 38 needs 4 * 2 = 8 bytes and gets 7, and format 35
  // needs 12 and gets 11.
  for (const auto& c : cases) {
    Image made = nullptr;
    EXPECT_EQ(Image_CreateFromPixels(pool_, pixels.data(), 4, 2, c.format, c.stride, 1, &made), c.result) << c.format;
    Image_Destroy(made);
  }
}

TEST(ImageRowToBgr24, ConvertsEachFormat) {
  const struct {
    PixelFormat format;
    std::vector<uint8_t> source;
    int32_t advance;
    std::vector<uint8_t> bgr;
  } cases[] = {
      {34, {10, 20, 30}, 3, {30, 20, 10}},
      // v = 0x3F | 0x01 << 6 | 0x20 << 12 = 0x2007F
      {36, {0x7F, 0x00, 0x02}, 3, {0xFC, 0x04, 0x80}},
      {37, {0x7F, 0x00, 0x02}, 3, {0x80, 0x04, 0xFC}},
      {38, {0x00, 0xF8}, 2, {0, 0, 248}},
      {39, {0x00, 0xF8}, 2, {248, 0, 0}},
      {38, {0xE0, 0x07}, 2, {0, 252, 0}},
      {99, {1, 2, 3}, 0, {0, 0, 0}},
  };
  // For 0x2007F the three 6-bit fields, from the low end, are 0x3F, 0x01 and 0x20, which shifted
  // left by 2 give 0xFC, 0x04 and 0x80. Format 36 writes them in that order and 37 in reverse. The
  // unknown format 99 must consume nothing and leave the pixel zero.
  for (const auto& c : cases) {
    uint8_t out[3] = {};
    const uint8_t* end = Image_RowToBgr24(c.source.data(), out, c.format, 1);
    EXPECT_EQ(end - c.source.data(), c.advance) << c.format;
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), c.bgr) << c.format;
  }
}

TEST_F(ImageIoTest, ReadsRowsAcrossTileRows) {
  MakeRowNumbered(10, 200, 128);
  const struct {
    int32_t y, count, read;
  } cases[] = {{120, 16, 16}, {190, 16, 10}, {0, 1, 1}};
  const int32_t stride = BlockPool_Stride(pool_, 10, 24);
  // Rows 120 to 135 cross the tile border at 128. From row 190 just 10 of the 16 rows asked for
  // exist, so the count read is cut to 10 without an error.
  for (const auto& c : cases) {
    std::vector<uint8_t> rows(static_cast<size_t>(stride) * c.count, 0);
    uint8_t* buffers[1] = {rows.data()};
    int32_t y = c.y, read = -1;
    ASSERT_EQ(Image_ReadRows(image_, buffers, 35, c.count, &y, &read), kResultOk);
    EXPECT_EQ(read, c.read);
    EXPECT_EQ(y, c.y);
    // Ten pixels take 30 bytes, padded to a stride of 32, so byte 29 is the last one of the last
    // pixel. Checking it shows that the whole width was copied.
    for (int32_t k = 0; k < c.read; ++k) EXPECT_EQ(rows[static_cast<size_t>(k) * stride + 29], c.y + k + 1) << k;
  }
  int32_t y = 200, read = 0;
  uint8_t row[32];
  uint8_t* buffers[1] = {row};
  // Starting at the height itself is an error, unlike a request that starts inside and runs past
  // the end.
  EXPECT_EQ(Image_ReadRows(image_, buffers, 35, 1, &y, &read), kResultBadArgument);
}

TEST_F(ImageIoTest, PlaneStrides) {
  const struct {
    PixelFormat format;
    int32_t strides[3];
  } cases[] = {{20, {12, -1, -1}}, {35, {32, -1, -1}}, {38, {20, -1, -1}}, {85, {12, 12, 12}},
               {86, {12, 6, 6}},   {84, {12, 6, 6}},   {99, {-1, -1, -1}}};
  // Packed rows round up to 4 bytes: 10 pixels of 3 bytes make 30, hence 32. Formats 86 and 84
  // have second and third planes of half the first stride, 6 for 12. Entries that a format does
  // not use must keep the -1 set here, and the unknown format leaves all three alone.
  for (const auto& c : cases) {
    int32_t s[3] = {-1, -1, -1};
    EXPECT_EQ(PixelFormat_PlaneStrides(10, s, c.format), 10);
    EXPECT_EQ(std::vector<int32_t>(s, s + 3), std::vector<int32_t>(c.strides, c.strides + 3)) << c.format;
  }
}

TEST_F(ImageIoTest, LoadsARegionDecodersPictureWithoutDecoding) {
  RegionDecoderScript script;
  script.width = 640, script.height = 480;
  RegionDecoder_Install(manager_, 0x91001, 5, &script);
  std::vector<uint8_t> bytes = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0, 0};
  stream_ = Stream_OpenMemory(bytes.data(), static_cast<int32_t>(bytes.size()));
  // The box is an upper bound that keeps the proportions: 640 x 480 shrinks by 4 to fit 160 x 160,
  // giving 160 x 120. Width and height are passed in as the box and come back as the result.
  int32_t w = 160, h = 160;
  ASSERT_EQ(Image_Load(pool_, stream_, &w, &h, 0, nullptr, nullptr, &image_), kResultOk);
  EXPECT_TRUE(Image_IsDeferred(image_));
  EXPECT_EQ(w, 160);
  EXPECT_EQ(h, 120);
  EXPECT_EQ(script.reads, 0);
  // Untouched (no size asked): rows come straight from the decoder.
  Image_Destroy(image_);
  image_ = nullptr;
  w = h = 0;
  ASSERT_EQ(Image_Load(pool_, stream_, &w, &h, 0, nullptr, nullptr, &image_), kResultOk);
  EXPECT_EQ(w, 640);
  std::vector<uint8_t> rows(640 * 3 * 4);
  uint8_t* buffers[1] = {rows.data()};
  int32_t y = 100, read = 0;
  ASSERT_EQ(Image_ReadRows(image_, buffers, 35, 4, &y, &read), kResultOk);
  EXPECT_EQ(read, 4);
  uint8_t want[3];
  // Reading began at row 100, so buffer row 2 is source row 102. A row of 640 * 3 = 1920 bytes is
  // already a multiple of 4, so the offsets need no padding.
  RegionDecoder_SourcePixel(24, 7, 102, want);
  EXPECT_EQ(std::memcmp(&rows[2 * 640 * 3 + 7 * 3], want, 3), 0);
  // Turned: rendered, in its own format only.
  DeferredImage_Rotate(image_, 180);
  y = 0;
  EXPECT_EQ(Image_ReadRows(image_, buffers, 20, 4, &y, &read), kResultNotSupported);
  ASSERT_EQ(Image_ReadRows(image_, buffers, 35, 4, &y, &read), kResultOk);
  // After the half turn, pixel (7, 2) comes from (632, 477), counted back from the far corner.
  RegionDecoder_SourcePixel(24, 639 - 7, 479 - 2, want);
  EXPECT_EQ(std::memcmp(&rows[2 * 640 * 3 + 7 * 3], want, 3), 0);
  Image_Destroy(image_);  // while the decoder's script lives
  image_ = nullptr;
}

TEST_F(ImageIoTest, LoadsAJpegRowByRowIntoTiles) {
  ComponentManager_Register(manager_, kComponentIjgDecoder, kMainTypeDecoder, kSubTypeJpeg, 3, IjgDecoderComp_Create);
  const jpegfix::Image source = jpegfix::GradientImage(150, 70, 3);
  std::vector<uint8_t> jpeg = jpegfix::Encode(source);
  jpegfix::Image reference;
  ASSERT_TRUE(jpegfix::DecodeBgr(jpeg, &reference));
  stream_ = Stream_OpenMemory(jpeg.data(), static_cast<int32_t>(jpeg.size()));
  int32_t w = 0, h = 0;
  std::vector<int32_t> progress;
  auto log = [](int32_t percent, void* user) {
    static_cast<std::vector<int32_t>*>(user)->push_back(percent);
    return 1;
  };
  ASSERT_EQ(Image_Load(pool_, stream_, &w, &h, 64, log, &progress, &image_), kResultOk);
  ASSERT_NE(TiledImage_FromImage(image_), nullptr);
  EXPECT_EQ(w, 150);
  EXPECT_EQ(h, 70);
  // 150 pixels in tiles of 64 need three columns, the last 22 wide.
  EXPECT_EQ(TiledImage_FromImage(image_)->tilesAcross, 3);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  jpegfix::Image got(150, 70, 3);
  const Rect all{0, 0, 150, 70};
  ASSERT_EQ(TiledImage_CopyRect(TiledImage_FromImage(image_), &all, got.pixels.data(), 450, 1, 1), kResultOk);
  // Both sides are decodes of the same JPEG, so compression loss cancels out and a small tolerance
  // is enough.
  EXPECT_LE(jpegfix::MaxDifference(got, reference), 2);
}

TEST_F(ImageIoTest, RowOrderFollowsTheFileType) {
  RegisterRecordingEncoders();
  // Five rows in tiles of 2 make three tile rows, so the bottom-up order has to cross tile borders
  // as well as reverse the rows within a tile.
  MakeRowNumbered(8, 5, 2);
  stream_ = Stream_OpenMemory(nullptr, 0);
  ASSERT_EQ(Image_Save(image_, stream_, kFileTypeBmp, nullptr, nullptr), kResultOk);
  EXPECT_EQ(log_.firstBytes, (std::vector<uint8_t>{5, 4, 3, 2, 1}));
  log_.firstBytes.clear();
  ASSERT_EQ(Image_Save(image_, stream_, kFileTypeJpeg, nullptr, nullptr), kResultOk);
  EXPECT_EQ(log_.firstBytes, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  // Image_Save takes no quality, so this is the default that it hands to the encoder.
  EXPECT_EQ(log_.quality, 94);
  EXPECT_EQ(log_.format, 35u);
}

TEST_F(ImageIoTest, SavesATurnedDeferredJpegLosslesslyOrReencodes) {
  RegisterRecordingEncoders();
  RegionDecoderScript script;
  script.width = 48, script.height = 32;
  RegionDecoder_Install(manager_, 0x91001, 5, &script);
  std::vector<uint8_t> bytes = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4};
  Stream* source = Stream_OpenMemory(bytes.data(), static_cast<int32_t>(bytes.size()));
  int32_t w = 0, h = 0;
  ASSERT_EQ(Image_Load(pool_, source, &w, &h, 0, nullptr, nullptr, &image_), kResultOk);
  ASSERT_EQ(DeferredImage_Rotate(image_, 90), kResultOk);
  FakeTransformerScript t;
  FakeTransformer_Install(manager_, 0x93001, 5, &t);
  for (ResultCode transform : {kResultOk, kResultNotSupported}) {
    // The scripts are reset in place, because the registered transformer and g_log keep pointing
    // at these same objects.
    t = FakeTransformerScript{};
    t.transformResult = transform;
    t.reportProgress = false;
    log_ = {};
    Stream* out = Stream_OpenMemory(nullptr, 0);
    ASSERT_EQ(Image_SaveToStream(image_, out, kFileTypeJpeg, 70, 1, nullptr, nullptr), kResultOk);
    EXPECT_EQ(t.orientation, 3);
    EXPECT_EQ(t.sizeCheckOff, 0);  // exact keeps the size check
    if (transform == kResultOk) {
      // The fake copies from the source's current position, so the full size also shows that the
      // source was rewound after loading.
      EXPECT_EQ(Stream_GetSize(out), static_cast<int32_t>(bytes.size()));  // the source, carried over
      EXPECT_TRUE(log_.firstBytes.empty());
    } else {
      EXPECT_EQ(log_.quality, 70);  // re-encoded at the quality given, turned
      EXPECT_EQ(log_.width, 32);
      EXPECT_EQ(log_.height, 48);
      ASSERT_EQ(log_.firstBytes.size(), 48u);
      uint8_t want[3];
      RegionDecoder_SourcePixel(24, 5, 31, want);  // current (0, 5) is source (5, 31)
      EXPECT_EQ(log_.firstBytes[5], want[0]);
    }
    Stream_Close(out);
  }
  // The deferred image still reads from the source when it saves, so it must go before that stream
  // is closed. It must also go before the local decoder script leaves scope.
  Image_Destroy(image_);
  image_ = nullptr;
  Stream_Close(source);
}

TEST_F(ImageIoTest, JpegThroughTheLibjpegEncoderDecodesBack) {
  ComponentManager_Register(manager_, kComponentIjgEncoder, kMainTypeEncoder, kSubTypeJpeg, 3, IjgEncoderComp_Create);
  const jpegfix::Image source = jpegfix::GradientImage(40, 36, 3);
  ASSERT_EQ(Image_CreateFromPixels(pool_, source.pixels.data(), 40, 36, 35, 120, 1, &image_), kResultOk);
  stream_ = Stream_OpenMemory(nullptr, 0);
  ASSERT_EQ(Image_Save(image_, stream_, kFileTypeJpeg, nullptr, nullptr), kResultOk);
  std::vector<uint8_t> bytes(static_cast<size_t>(Stream_GetSize(stream_)));
  // Saving moved the stream's position, so it is rewound before the bytes are read back.
  Stream_Seek(stream_, kSeekBegin, 0);
  Stream_Read(stream_, bytes.data(), static_cast<int32_t>(bytes.size()));
  jpegfix::Image decoded;
  ASSERT_TRUE(jpegfix::DecodeBgr(bytes, &decoded));
  EXPECT_EQ(decoded.width, 40);
  EXPECT_EQ(decoded.height, 36);
  // This compares with the original pixels, so the tolerance has to cover the JPEG loss itself.
  EXPECT_LE(jpegfix::MaxDifference(decoded, source), 12);
}

}  // namespace
