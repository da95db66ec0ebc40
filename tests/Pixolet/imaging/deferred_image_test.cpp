/*
 * Checks images that hold an open region decoder and a record of pending turns, mirrors and crops,
 * and that decode pixels when they are drawn or materialised. Make opens a scripted decoder and
 * builds the image, which takes over the session; tests then change the record, render, and
 * compare the buffer with RegionDecoder_SourcePixel. Inverse maps a drawn pixel back to its source
 * place, which keeps expected values independent of the renderer. The script records reads,
 * reductions and releases, and is a fixture member because it has to outlive the image's session.
 */
#include "Pixolet/imaging/deferred_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <vector>

#include "Pixolet/framework/component_manager.h"
#include "Pixolet/framework/stream.h"
#include "Pixolet/imaging/image_transform.h"
#include "region_decoder_fake.h"

namespace {

constexpr uint32_t kDecoderId = 0x90001;

class DeferredTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ComponentManager_Create(nullptr, &manager_), kResultOk);
    ASSERT_EQ(BlockPool_Create(&pool_), kResultOk);
    BlockPool_SetRegistry(pool_, manager_);
    RegionDecoder_Install(manager_, kDecoderId, 10, &script_);
    stream_ = Stream_OpenMemory(bytes_.data(), static_cast<int32_t>(bytes_.size()));
    ASSERT_NE(stream_, nullptr);
  }
  void TearDown() override {
    Image_Destroy(image_);
    Stream_Close(stream_);
    BlockPool_Destroy(pool_);
    ComponentManager_Destroy(manager_);
  }
  // A deferred image of a w x h source, fitted into the asked size.
  void Make(int32_t w, int32_t h, int32_t bits = 24, int32_t askW = 0, int32_t askH = 0) {
    // The fake takes its size and depth from the script, so these are set before the session is
    // opened. An asked size of 0 keeps the source size; otherwise it goes in as a box and comes
    // back as the fitted size.
    script_.width = w;
    script_.height = h;
    script_.bits = bits;
    CodecSession* session = nullptr;
    ASSERT_EQ(CodecSession_OpenDecoder(manager_, stream_, kDecoderId, &session), kResultOk);
    ASSERT_EQ(DeferredImage_Create(pool_, stream_, session, &askW, &askH, &image_), kResultOk);
    asked_[0] = askW;
    asked_[1] = askH;
  }
  // Looked up again on each call: materialising in place turns the same Image into a tiled one,
  // for which a DeferredImage pointer kept from before would be wrong.
  DeferredImage* D() { return DeferredImage_FromImage(image_); }
  // Renders the whole current frame at scale 1 into a buffer of the
  // image's size; rows come back top-down.
  std::vector<uint8_t> RenderWhole(int32_t topDown, ResultCode* result) {
    // Size and stride come from the current frame, so turns and crops must be recorded before the
    // call. Format 20 goes with 8-bit images and 35 with the others.
    const int32_t bits = D()->bitsPerPixel, stride = BlockPool_Stride(pool_, D()->width, bits);
    std::vector<uint8_t> buffer(static_cast<size_t>(stride) * D()->height, 0xEE);
    RenderRequest q{0, 0, 1, 1, {0, 0, D()->width, D()->height}, buffer.data(), D()->width, D()->height,
                    bits == 8 ? 20u : 35u, topDown, 1};
    *result = DeferredImage_Render(image_, &q, nullptr, nullptr);
    if (topDown) return buffer;
    std::vector<uint8_t> flipped(buffer.size());
    // Turns a bottom-up result around in whole strides: with 24 rows, row 0 comes from buffer row
    // 23. Callers can then use the same expected coordinates for both row orders.
    for (int32_t y = 0; y < D()->height; ++y)
      std::copy_n(&buffer[static_cast<size_t>(D()->height - 1 - y) * stride], stride, &flipped[static_cast<size_t>(y) * stride]);
    return flipped;
  }
  ComponentManager* manager_ = nullptr;
  BlockPool* pool_ = nullptr;
  std::vector<uint8_t> bytes_ = std::vector<uint8_t>(32, 0xAB);
  Stream* stream_ = nullptr;
  RegionDecoderScript script_;
  Image image_ = nullptr;
  int32_t asked_[2] = {};
};

TEST_F(DeferredTest, FitsIntoTheAskedSizeAndDecodesAtTheMatchingReduction) {
  // 160 / 640 = 0.25 is tighter than 160 / 480 = 0.33, so both sides shrink by 4 and the height
  // becomes 120.
  Make(640, 480, 24, 160, 160);
  EXPECT_EQ(asked_[0], 160);
  EXPECT_EQ(asked_[1], 120);
  EXPECT_EQ(D()->width, 160);
  EXPECT_EQ(D()->height, 120);
  EXPECT_EQ(script_.reads, 0);  // nothing decoded at creation
  int32_t unscaled = -1, untouched = -1;
  DeferredImage_GetState(image_, &unscaled, nullptr, nullptr, &untouched);
  EXPECT_EQ(unscaled, 0);
  EXPECT_EQ(untouched, 0);
  ResultCode r;
  std::vector<uint8_t> out = RenderWhole(1, &r);
  ASSERT_EQ(r, kResultOk);
  // One read at reduction 4 does the whole shrinking, so no resampling is left and pixel (x, y)
  // must be source pixel (4x, 4y), for instance (159, 119) from (636, 476).
  ASSERT_EQ(script_.reductions, std::vector<int32_t>{4});
  const int32_t stride = 160 * 3;
  for (int32_t y : {0, 1, 57, 119})
    for (int32_t x : {0, 3, 100, 159}) {
      uint8_t want[3];
      RegionDecoder_SourcePixel(24, 4 * x, 4 * y, want);
      const uint8_t* got = &out[static_cast<size_t>(y) * stride + x * 3];
      EXPECT_EQ(std::vector<uint8_t>(got, got + 3), std::vector<uint8_t>(want, want + 3)) << x << "," << y;
    }
}

TEST_F(DeferredTest, CreationRefusesWhatItCannotDraw) {
  script_.bits = 16;
  CodecSession* session = nullptr;
  ASSERT_EQ(CodecSession_OpenDecoder(manager_, stream_, kDecoderId, &session), kResultOk);
  int32_t w = 0, h = 0;
  // The session changes hands on success alone, so after both refusals it is the explicit destroy
  // that brings the release count to 1.
  EXPECT_EQ(DeferredImage_Create(pool_, stream_, session, &w, &h, &image_), kResultNotSupported);
  EXPECT_EQ(image_, nullptr);
  EXPECT_EQ(DeferredImage_Create(nullptr, stream_, session, &w, &h, &image_), kResultBadArgument);
  CodecSession_Destroy(session);  // still the caller's
  EXPECT_EQ(script_.released, 1);
}

struct TurnCase {
  const char* name;
  std::vector<int32_t> ops;  // degrees; 1 mirror left-right, 2 mirror top-bottom
  ResultCode lastResult;
  int32_t orientation;
};

class DeferredTurnTest : public DeferredTest, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(DeferredTurnTest, ComposesOrientations) {
  Make(160, 120);
  ResultCode r = kResultOk;
  for (int32_t op : GetParam().ops) {
    // 1 and 2 can serve as mirror codes because no case turns by one or two degrees. In
    // FortyFiveRefused the refused step must leave the orientation 3 set by the first turn.
    r = op == 1   ? DeferredImage_MirrorLeftRight(image_)
        : op == 2 ? DeferredImage_MirrorTopBottom(image_)
                  : DeferredImage_Rotate(image_, op);
  }
  EXPECT_EQ(r, GetParam().lastResult);
  EXPECT_EQ(D()->orientation, GetParam().orientation);
  const bool swapped = GetParam().orientation == 3 || GetParam().orientation >= 5;
  EXPECT_EQ(D()->width, swapped ? 120 : 160);
}

// Angles count modulo 360, so -450 becomes 270 and gives 5. Order matters: after 90 degrees a
// left-right mirror gives 6, a top-bottom mirror 7.
INSTANTIATE_TEST_SUITE_P(Table, DeferredTurnTest,
                         ::testing::Values(TurnCase{"NinetyThenTwoSeventy", {90, 270}, kResultOk, 0},
                                           TurnCase{"MinusNinety", {-90}, kResultOk, 5},
                                           TurnCase{"FortyFiveRefused", {90, 45}, kResultBadArgument, 3},
                                           TurnCase{"SevenTwenty", {720}, kResultOk, 0},
                                           TurnCase{"MinusFourFifty", {-450}, kResultOk, 5},
                                           TurnCase{"MirrorTwice", {1, 1}, kResultOk, 0},
                                           TurnCase{"NinetyThenMirror", {90, 1}, kResultOk, 6},
                                           TurnCase{"BothMirrors", {1, 2}, kResultOk, 4},
                                           TurnCase{"NinetyThenTopBottom", {90, 2}, kResultOk, 7}),
                         [](const auto& info) { return info.param.name; });

struct CropCase {
  const char* name;
  int32_t degrees;
  Rect rect;
  ResultCode result;
  Rect crop;  // in the target frame
  int32_t width, height;
};

class DeferredCropTest : public DeferredTest, public ::testing::WithParamInterface<CropCase> {};

TEST_P(DeferredCropTest, MapsTheRectangleIntoTheTargetFrame) {
  const CropCase& c = GetParam();
  Make(160, 120);
  DeferredImage_Rotate(image_, c.degrees);
  EXPECT_EQ(DeferredImage_Crop(image_, c.rect.left, c.rect.top, c.rect.right, c.rect.bottom), c.result);
  EXPECT_EQ(D()->crop.left, c.crop.left);
  EXPECT_EQ(D()->crop.top, c.crop.top);
  EXPECT_EQ(D()->crop.right, c.crop.right);
  EXPECT_EQ(D()->crop.bottom, c.crop.bottom);
  EXPECT_EQ(D()->width, c.width);
  EXPECT_EQ(D()->height, c.height);
}

// Right and bottom are exclusive. After 90 degrees current pixel (x, y) comes from source pixel
// (y, 119 - x), so x from 0 to 59 covers rows 119 down to 60 and the crop is {0, 60, 160, 120}.
// The rectangle is clipped to the image first; if nothing is left, it is refused and the old crop
// stays.
INSTANTIATE_TEST_SUITE_P(
    Table, DeferredCropTest,
    ::testing::Values(CropCase{"AfterNinety", 90, {0, 0, 60, 160}, kResultOk, {0, 60, 160, 120}, 60, 160},
                      CropCase{"Plain", 0, {10, 20, 50, 30}, kResultOk, {10, 20, 50, 30}, 40, 10},
                      CropCase{"ClippedToTheImage", 0, {-5, 100, 500, 500}, kResultOk, {0, 100, 160, 120}, 160, 20},
                      CropCase{"AfterOneEighty", 180, {0, 0, 10, 20}, kResultOk, {150, 100, 160, 120}, 10, 20},
                      CropCase{"EmptyAfterClipping", 0, {200, 0, 300, 50}, kResultBadArgument, {0, 0, 160, 120}, 160, 120}),
    [](const auto& info) { return info.param.name; });

TEST(DeferredRegion, AlignmentAndReduction) {
  Rect out{};
  const Rect in{5, 5, 100, 100};
  // Edges move outwards to multiples of 16 and are then held inside the 90 x 200 picture: left 5
  // becomes 0, bottom 100 becomes 112, and right 100 becomes 112 but is cut to 90.
  DeferredImage_AlignRegion(90, 200, &in, &out);
  EXPECT_EQ(out.left, 0);
  EXPECT_EQ(out.top, 0);
  EXPECT_EQ(out.right, 90);
  EXPECT_EQ(out.bottom, 112);
  const Rect exact{16, 32, 48, 64};
  DeferredImage_AlignRegion(90, 200, &exact, &out);
  EXPECT_EQ(out.left, 16);
  EXPECT_EQ(out.bottom, 64);
  // The reduction is the largest of 1, 2, 4 and 8 that does not exceed 1 / scale, so decoding does
  // not drop below the size drawn: 0.126 allows 7.9 and gets 4, 0.01 is capped at 8.
  const struct {
    double scale;
    int32_t reduction;
  } cases[] = {{1.0, 1}, {0.51, 1}, {0.5, 2}, {0.26, 2}, {0.25, 4}, {0.126, 4}, {0.125, 8}, {0.01, 8}};
  for (const auto& c : cases) EXPECT_EQ(DeferredImage_Reduction(c.scale), c.reduction) << c.scale;
}

// The decoded pixel that lands on current-frame pixel (x, y) for each
// Orientation of a w x h source.
void Inverse(int32_t code, int32_t w, int32_t h, int32_t x, int32_t y, int32_t* u, int32_t* v) {
  // w and h are the source's, before a turn exchanges the axes. Code 3 on a 64 x 48 source sends
  // (5, 7) to u = 7 and v = 48 - 1 - 5 = 42. The default branch serves code 7.
  switch (code) {
    case 0: *u = x, *v = y; break;
    case 1: *u = w - 1 - x, *v = y; break;
    case 2: *u = x, *v = h - 1 - y; break;
    case 3: *u = y, *v = h - 1 - x; break;
    case 4: *u = w - 1 - x, *v = h - 1 - y; break;
    case 5: *u = w - 1 - y, *v = x; break;
    case 6: *u = y, *v = x; break;
    default: *u = w - 1 - y, *v = h - 1 - x; break;
  }
}

class DeferredWalkTest : public DeferredTest, public ::testing::WithParamInterface<std::tuple<int32_t, int32_t>> {};

// At scale 1 of an unscaled picture the renderer copies decoded pixels
// (even with smooth 1), in the orientation's order, into either row order.
TEST_P(DeferredWalkTest, CopiesEveryPixelToItsTurnedPlace) {
  const auto [code, topDown] = GetParam();
  Make(40, 24);
  // Setting the field directly bypasses the composing functions, so DeferredImage_UpdateSize must
  // follow: codes 3, 5, 6 and 7 make the frame 24 x 40, and RenderWhole sizes its buffer from
  // that.
  D()->orientation = code;
  DeferredImage_UpdateSize(D());
  ResultCode r;
  std::vector<uint8_t> out = RenderWhole(topDown, &r);
  ASSERT_EQ(r, kResultOk);
  const int32_t stride = BlockPool_Stride(pool_, D()->width, 24);
  int32_t wrong = 0;
  for (int32_t y = 0; y < D()->height; ++y)
    for (int32_t x = 0; x < D()->width; ++x) {
      int32_t u, v;
      Inverse(code, 40, 24, x, y, &u, &v);
      uint8_t want[3];
      RegionDecoder_SourcePixel(24, u, v, want);
      wrong += std::memcmp(&out[static_cast<size_t>(y) * stride + x * 3], want, 3) != 0;
    }
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(AllCodes, DeferredWalkTest, ::testing::Combine(::testing::Range(0, 8), ::testing::Values(0, 1)));

TEST_F(DeferredTest, CroppedAndTurnedRegionIsTheSameAsTheWholeOnesPart) {
  Make(64, 48);
  DeferredImage_Rotate(image_, 90);                // 48 x 64
  // The crop is given in the turned frame, so its offset (5, 7) is added to the drawn position
  // before Inverse undoes the turn. The first pixel drawn is source pixel (7, 42).
  ASSERT_EQ(DeferredImage_Crop(image_, 5, 7, 30, 40), kResultOk);  // 25 x 33
  ResultCode r;
  std::vector<uint8_t> out = RenderWhole(1, &r);
  ASSERT_EQ(r, kResultOk);
  const int32_t stride = BlockPool_Stride(pool_, 25, 24);
  int32_t wrong = 0;
  for (int32_t y = 0; y < 33; ++y)
    for (int32_t x = 0; x < 25; ++x) {
      int32_t u, v;
      Inverse(3, 64, 48, x + 5, y + 7, &u, &v);
      uint8_t want[3];
      RegionDecoder_SourcePixel(24, u, v, want);
      wrong += std::memcmp(&out[static_cast<size_t>(y) * stride + x * 3], want, 3) != 0;
    }
  EXPECT_EQ(wrong, 0);
}

// An 8-bit source whose value is x + 2y enlarged twice: picking repeats
// pixels, bilinear blends neighbours (the kernels truncate). Rows are
// walked from the destination's bottom, so a picked half-way row is the
// lower one.
TEST_F(DeferredTest, EnlargesByPickingOrBlending) {
  Make(64, 32, 8);
  for (int32_t smooth : {0, 1}) {
    const int32_t stride = BlockPool_Stride(pool_, 32, 8);
    std::vector<uint8_t> buffer(static_cast<size_t>(stride) * 16);
    RenderRequest q{0, 0, 2, 2, {0, 0, 32, 16}, buffer.data(), 32, 16, 20, 1, smooth};
    ASSERT_EQ(DeferredImage_Render(image_, &q, nullptr, nullptr), kResultOk);
    int32_t wrong = 0;
    for (int32_t i = 0; i < 16; ++i)
      for (int32_t j = 0; j < 32; ++j) {
        // Drawn row i lies at source row i / 2. For i = 3, j = 5 blending gives 2.5 + 3 = 5.5, cut
        // to 5, while picking takes column 2 and row 2, 2 + 4 = 6. The last row, at 7.5, needs
        // source row 8, which lies outside the 16 x 8 part drawn but inside the source.
        const int32_t want = smooth ? j / 2 + i : j / 2 + 2 * ((i + 1) / 2);
        wrong += buffer[static_cast<size_t>(i) * stride + j] != want;
      }
    EXPECT_EQ(wrong, 0) << "smooth " << smooth;
  }
}

TEST_F(DeferredTest, ReducesForSmallScales) {
  Make(256, 128);
  const struct {
    double scale;
    int32_t reduction;
  } cases[] = {{0.5, 2}, {0.125, 8}, {0.126, 4}};
  for (const auto& c : cases) {
    std::vector<uint8_t> buffer(64 * 64 * 3);
    RenderRequest q{0, 0, c.scale, c.scale, {0, 0, 16, 8}, buffer.data(), 64, 64, 35, 1, 0};
    ASSERT_EQ(DeferredImage_Render(image_, &q, nullptr, nullptr), kResultOk);
    EXPECT_EQ(script_.reductions.back(), c.reduction) << c.scale;
    // The first destination pixel is the source's first pixel.
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], 0);
  }
}

TEST_F(DeferredTest, RefusesUnsoundRequests) {
  Make(32, 32);
  std::vector<uint8_t> buffer(16 * 16 * 3);
  const struct {
    Rect destination;
    double scale;
    PixelFormat format;
    ResultCode result;
  } cases[] = {{{0, 0, 17, 16}, 1, 35, kResultBadArgument},  // beyond the buffer
               {{0, 0, 16, 16}, 0, 35, kResultBadArgument},
               {{0, 0, 16, 16}, 1, 99, kResultNotSupported}};
  for (const auto& c : cases) {
    RenderRequest q{0, 0, c.scale, c.scale, c.destination, buffer.data(), 16, 16, c.format, 1, 0};
    EXPECT_EQ(DeferredImage_Render(image_, &q, nullptr, nullptr), c.result);
  }
  // The offset 40, 40 lies beyond the 32 x 32 image, so there is no source pixel to draw. Like the
  // cases above, this must be refused before the decoder is asked to read.
  RenderRequest outside{40, 40, 1, 1, {0, 0, 4, 4}, buffer.data(), 16, 16, 35, 1, 0};
  EXPECT_EQ(DeferredImage_Render(image_, &outside, nullptr, nullptr), kResultBadArgument);
  EXPECT_EQ(script_.reads, 0);
}

struct ProgressLog {
  std::vector<int32_t> values;
  int32_t stopAt = -1;
};
int32_t Log(int32_t percent, void* user) {
  auto* log = static_cast<ProgressLog*>(user);
  log->values.push_back(percent);
  // The value is recorded before the answer, so a stopped run's log ends with the percentage that
  // stopped it. The default stopAt of -1 matches no percentage.
  return percent == log->stopAt ? 0 : 1;
}

TEST_F(DeferredTest, ProgressRunsThroughTheDecoderAndIsAlwaysRemoved) {
  Make(32, 20);
  for (int32_t stopAt : {-1, 25, 100}) {
    ProgressLog log;
    log.stopAt = stopAt;
    std::vector<uint8_t> buffer(static_cast<size_t>(BlockPool_Stride(pool_, 32, 24)) * 20);
    RenderRequest q{0, 0, 1, 1, {0, 0, 32, 20}, buffer.data(), 32, 20, 35, 1, 0};
    const int32_t clearsBefore = script_.progressClears;
    const ResultCode r = DeferredImage_Render(image_, &q, Log, &log);
    EXPECT_EQ(r, stopAt == -1 ? kResultOk : kResultCancelled);
    EXPECT_EQ(script_.progressClears, clearsBefore + 1);
    // The log lives for one pass of the loop, so a pointer to it left in the decoder would dangle
    // afterwards.
    EXPECT_EQ(script_.progress.user, nullptr);
    // The decoder's 50 comes out as 25; then rows 50 ... 100 every 2 rows.
    std::vector<int32_t> want = {25};
    // Decoding fills the first half and drawing the second: j = 1 gives 50 + 2 * 50 / 20 = 55, j =
    // 19 gives 100. Stopping at 25 ends before a row is reported; stopping at 100 logs the full
    // list and still counts as cancelled.
    if (stopAt != 25)
      for (int32_t j = 1; j < 20; j += 2) want.push_back(50 + (j + 1) * 50 / 20);
    EXPECT_EQ(log.values, want);
  }
}

TEST_F(DeferredTest, LargeViewsAreDrawnInBands) {
  BlockPool_SetMemoryLimit(pool_, 65536);
  Make(256, 256);
  const struct {
    int32_t side;
    int32_t reads;
  } cases[] = {{120, 1}, {256, 6}};  // 121 rows align to 128 x 384 bytes, under 58982; 256 go in bands of 48
  // A row of 256 pixels takes 768 bytes. 48 rows and one extra align to 64 rows, 49152 bytes; 64
  // and one extra would align to 80 rows, 61440 bytes, over 58982. 256 rows thus need five bands
  // of 48 and a last one of 16.
  for (const auto& c : cases) {
    script_.reads = 0;
    const int32_t stride = BlockPool_Stride(pool_, c.side, 24);
    std::vector<uint8_t> buffer(static_cast<size_t>(stride) * c.side);
    DeferredViewRequest view{0, 0, {0, 0, c.side, c.side}, 1, 1, buffer.data(), c.side, c.side, 35, 1, 0};
    ProgressLog log;
    ASSERT_EQ(DeferredImage_RenderView(image_, &view, Log, &log), kResultOk);
    EXPECT_EQ(script_.reads, c.reads);
    EXPECT_EQ(log.values.back(), 100);
    int32_t wrong = 0;
    for (int32_t y = 0; y < c.side; ++y)
      for (int32_t x = 0; x < c.side; ++x) {
        uint8_t want[3];
        RegionDecoder_SourcePixel(24, x, y, want);
        wrong += std::memcmp(&buffer[static_cast<size_t>(y) * stride + x * 3], want, 3) != 0;
      }
    EXPECT_EQ(wrong, 0) << c.side;
  }
}

TEST_F(DeferredTest, MaterialisesIntoTilesOrInPlace) {
  Make(40, 24);
  DeferredImage_MirrorLeftRight(image_);
  TiledImage* tiled = nullptr;
  // Given a place for the result, the call makes a separate tiled image and the deferred one stays
  // as it was. Tiles of 16 cover 40 x 24 in 3 columns and 2 rows.
  ASSERT_EQ(Image_Materialize(image_, 16, &tiled, nullptr, nullptr), kResultOk);
  ASSERT_NE(tiled, nullptr);
  EXPECT_TRUE(Image_IsDeferred(image_));
  EXPECT_EQ(tiled->tilesAcross * tiled->tilesDown, 6);
  const int32_t stride = 40 * 3;
  std::vector<uint8_t> pixels(static_cast<size_t>(stride) * 24);
  const Rect all{0, 0, 40, 24};
  ASSERT_EQ(TiledImage_CopyRect(tiled, &all, pixels.data(), stride, 1, 1), kResultOk);
  int32_t wrong = 0;
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      uint8_t want[3];
      RegionDecoder_SourcePixel(24, 39 - x, y, want);
      wrong += std::memcmp(&pixels[static_cast<size_t>(y) * stride + x * 3], want, 3) != 0;
    }
  EXPECT_EQ(wrong, 0);
  TiledImage_Destroy(tiled);

  // Without a place for the result the image itself becomes tiled. Its decoder session is
  // released, while image_ stays a valid handle for TearDown.
  ASSERT_EQ(Image_Materialize(image_, 0, nullptr, nullptr, nullptr), kResultOk);
  EXPECT_EQ(Image_Kind(image_), kImageKindTiled);
  EXPECT_EQ(script_.released, 1);
  EXPECT_EQ(TiledImage_FromImage(image_)->width, 40);
}

TEST_F(DeferredTest, TransformsDispatchToTheRecordedOperations) {
  Make(40, 24);
  // Orientation 5 followed by a left-right mirror is 7, and the crop then applies to the turned 24
  // x 40 frame. These three steps change the record alone, so the read count stays 0.
  EXPECT_EQ(Image_Rotate(image_, -90, 0, nullptr, nullptr), kResultOk);
  EXPECT_EQ(D()->orientation, 5);
  EXPECT_EQ(Image_MirrorHorizontal(image_, nullptr, nullptr), kResultOk);
  EXPECT_EQ(D()->orientation, 7);
  const Rect rect{0, 0, 10, 10};
  EXPECT_EQ(Image_Crop(image_, &rect, nullptr, nullptr), kResultOk);
  EXPECT_EQ(D()->width, 10);
  EXPECT_EQ(script_.reads, 0);
  // Any other angle needs the pixels.
  EXPECT_EQ(Image_Rotate(image_, 45, 0, nullptr, nullptr), kResultOk);
  EXPECT_EQ(Image_Kind(image_), kImageKindTiled);
}

}  // namespace
