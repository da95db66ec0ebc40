// Region thumbnails: the halving rule and the JPEG made of a region.
#include "Pixolet/imaging/exif_thumbnail.h"

#include <gtest/gtest.h>

#include <vector>

#include "Pixolet/codec/ijg_decoder.h"
#include "Pixolet/codec/ijg_encoder.h"
#include "Pixolet/framework/component_manager.h"
#include "Pixolet/imaging/block_pool_registry.h"
#include "tests/support/jpeg/jpeg_fixtures.h"

namespace {

// 1280 x 960 is halved three times: 640 x 480, 320 x 240, 160 x 120. Exactly 200 is small enough,
// so 200 x 200 stays. Odd sides round down (201 to 100), but no side drops below 1: 1000 x 1 ends
// as 125 x 1.
TEST(ExifThumbnailSizeTest, SidesAreHalvedTogetherWhileEitherExceeds200) {
  struct Case {
    int32_t width, height, thumbnailWidth, thumbnailHeight;
  } cases[] = {
      {1280, 960, 160, 120}, {400, 300, 200, 150}, {201, 100, 100, 50}, {200, 200, 200, 200},
      {120, 80, 120, 80},    {1000, 1, 125, 1},    {1, 401, 1, 200},    {401, 401, 200, 200},
  };
  for (const Case& c : cases) {
    int32_t w = 0, h = 0;
    Exif_ThumbnailSize(c.width, c.height, &w, &h);
    EXPECT_EQ(w, c.thumbnailWidth) << c.width << " x " << c.height;
    EXPECT_EQ(h, c.thumbnailHeight) << c.width << " x " << c.height;
  }
}

// Fixture for thumbnails made from a rectangle of raw pixels. Region builds the source,
// Exif_MakeThumbnail leaves a JPEG in state_, and Thumbnail decodes that JPEG for checking.
class ExifThumbnailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(MemBudget_Create(nullptr, 1 << 26, 0, &budget_), kResultOk);
    ASSERT_EQ(ComponentManager_Create(nullptr, &manager_), kResultOk);
    ComponentManager_Register(manager_, kComponentIjgDecoder, kMainTypeDecoder, kSubTypeJpeg, 3, IjgDecoderComp_Create);
    ComponentManager_Register(manager_, kComponentIjgEncoder, kMainTypeEncoder, kSubTypeJpeg, 3, IjgEncoderComp_Create);
    ASSERT_EQ(BlockPool_CreateWithRegistry(manager_, &pool_), kResultOk);
    // The budget is set only now because it does not exist before SetUp has created it.
    state_.budget = budget_;
  }
  void TearDown() override {
    // The thumbnail belongs to the state and is taken from the budget, so it is released before
    // the budget is checked. This also has to work when a test stored nothing.
    ExifOutput_Release(budget_, &state_);
    BlockPool_Destroy(pool_);
    ComponentManager_Destroy(manager_);
    EXPECT_EQ(budget_->used, 0) << "every budget block was given back";
    MemBudget_Destroy(budget_);
  }

  // A region of `width` x `height` B, G, R pixels: left half one colour,
  // right half another; rows padded to 4 bytes.
  PixelBuffer Region(int32_t width, int32_t height) {
    // Rounds the row up to a multiple of 4 bytes: 10 pixels take 30 bytes and get a stride of 32,
    // while 400 pixels take 1200 and need no padding.
    const int32_t stride = (width * 3 + 3) / 4 * 4;
    pixels_.assign(static_cast<size_t>(stride) * height, 0);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c)
          pixels_[static_cast<size_t>(y) * stride + 3 * x + c] = (x < width / 2 ? kLeft : kRight)[c];
    // The buffer points into pixels_, so it is valid only until the next call of Region.
    return PixelBuffer{0, 0, pixels_.data(), width, height, kPixelFormatBgr24, stride};
  }
  jpegfix::Image Thumbnail() {
    // Copies the bytes out by pointer and length, so call it only after a thumbnail was made.
    std::vector<uint8_t> bytes(state_.thumbnailBytes, state_.thumbnailBytes + state_.thumbnailLength);
    jpegfix::Image decoded;
    EXPECT_TRUE(jpegfix::DecodeBgr(bytes, &decoded));
    return decoded;
  }

  static constexpr uint8_t kLeft[3] = {200, 40, 30};
  static constexpr uint8_t kRight[3] = {20, 180, 60};
  MemBudget* budget_ = nullptr;
  ComponentManager* manager_ = nullptr;
  BlockPool* pool_ = nullptr;
  ExifOutputState state_{};
  std::vector<uint8_t> pixels_;
};

// 400 x 300 is halved once to 200 x 150, and the border between the colours moves from x = 200 to
// x = 100.
TEST_F(ExifThumbnailTest, WholeRegionIsReducedIntoTheThumbnail) {
  const PixelBuffer region = Region(400, 300);
  const Rect all{0, 0, 400, 300};
  ASSERT_EQ(Exif_MakeThumbnail(budget_, pool_, &state_, &region, &all), kResultOk);
  const jpegfix::Image thumbnail = Thumbnail();
  ASSERT_EQ(thumbnail.width, 200);
  ASSERT_EQ(thumbnail.height, 150);
  for (int c = 0; c < 3; ++c) {
    // The two samples lie 60 columns to either side of the border, where neither JPEG ringing nor
    // the blend of the reduction reaches.
    EXPECT_NEAR(thumbnail.At(40, 75)[c], kLeft[c], 12);
    EXPECT_NEAR(thumbnail.At(160, 75)[c], kRight[c], 12);
  }
}

// The rectangle is 200 x 200 because right and bottom are exclusive, so it is not reduced. It
// starts on the first column of the right colour; a wrong offset would bring in the left one.
TEST_F(ExifThumbnailTest, RectangleSelectsThePartOfTheRegion) {
  const PixelBuffer region = Region(400, 300);
  // The right half only: one colour throughout.
  const Rect right{200, 50, 400, 250};
  ASSERT_EQ(Exif_MakeThumbnail(budget_, pool_, &state_, &region, &right), kResultOk);
  const jpegfix::Image thumbnail = Thumbnail();
  ASSERT_EQ(thumbnail.width, 200);
  ASSERT_EQ(thumbnail.height, 200);
  // Each seventh pixel in both directions is enough to find a stray patch of the other colour.
  for (int y = 0; y < 200; y += 7)
    for (int x = 0; x < 200; x += 7)
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(thumbnail.At(x, y)[c], kRight[c], 12) << x << "," << y;
}

// In order: left of the region, one column past its 40, one row past its 30, a width of zero, and
// right before left. The last two lie within the region and are refused for being empty or
// reversed. No refusal may leave thumbnail bytes behind.
TEST_F(ExifThumbnailTest, RectanglesOutsideTheRegionAreRefused) {
  const PixelBuffer region = Region(40, 30);
  const Rect cases[] = {{-1, 0, 10, 10}, {0, 0, 41, 10}, {0, 25, 10, 31}, {10, 10, 10, 20}, {5, 5, 4, 8}};
  for (const Rect& r : cases) {
    EXPECT_EQ(Exif_MakeThumbnail(budget_, pool_, &state_, &region, &r), kResultBadArgument)
        << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  }
  EXPECT_EQ(state_.thumbnailBytes, nullptr);
}

}  // namespace
