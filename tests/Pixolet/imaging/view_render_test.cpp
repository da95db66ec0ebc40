// The view renderer: each display format against hand-computed pixels,
// placement in top-down and bottom-up buffers, scaled drawing against a
// whole-picture model of the 24.8 sampling (so tile seams must not show),
// rejected requests, progress and cancelling, and deferred pictures.
#include "Pixolet/imaging/view_render.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Pixolet/codec/jpeg_component.h"
#include "Pixolet/framework/component_manager.h"
#include "Pixolet/framework/stream.h"
#include "Pixolet/imaging/block_pool.h"
#include "Pixolet/imaging/block_pool_registry.h"
#include "Pixolet/imaging/deferred_image.h"
#include "Pixolet/imaging/image_io.h"
#include "Pixolet/imaging/tiled_image.h"
#include "tests/support/jpeg/jpeg_fixtures.h"

namespace {

// Marks bytes no draw has written. A written byte that happens to equal 0xA5 can't be told from an
// untouched one, so the checks use it only outside the target.
constexpr uint8_t kSentinel = 0xA5;

// Rounds a row up to whole 32-bit words: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 = 3
// words, so 12 bytes for 9 bytes of pixels. The draw calls get no stride, so the buffer has to use
// the same rule as the renderer.
int32_t DibStride(int32_t width, int32_t bits) { return (width * bits + 31) / 32 * 4; }
// Turns pixel coordinates into the 1/32768 units of a source region. The casts cut towards zero:
// 1.3 becomes 42598 and -0.5 becomes -16384. Coordinates have to stay below 65536 to fit in 32
// bits.
Rect Q15Rect(double l, double t, double r, double b) {
  return {static_cast<int32_t>(l * 32768), static_cast<int32_t>(t * 32768), static_cast<int32_t>(r * 32768),
          static_cast<int32_t>(b * 32768)};
}

// A destination buffer filled with the sentinel.
struct Buffer {
  // The stride is in bytes and has to be declared before the byte vector: members are initialised
  // in declaration order, and the vector's size is computed from it.
  int32_t width, height, bits, stride;
  std::vector<uint8_t> bytes;
  Buffer(int32_t w, int32_t h, int32_t b)
      : width(w), height(h), bits(b), stride(DibStride(w, b)), bytes(static_cast<size_t>(stride) * h, kSentinel) {}
  // Buffer pixel (x, y) in a buffer of the given row order.
  const uint8_t* At(int32_t x, int32_t y, bool topDown) const {
    // Coordinates count from the picture's top in either order. In a bottom-up buffer of 9 rows, y
    // = 0 is the last row in memory, 8.
    const int32_t row = topDown ? y : height - 1 - y;
    return bytes.data() + static_cast<size_t>(row) * stride + static_cast<size_t>(x) * (bits / 8);
  }
  // Looks at the whole allocation, row padding included, so a write past the end of a row's pixels
  // counts as well.
  bool Untouched() const {
    for (uint8_t b : bytes)
      if (b != kSentinel) return false;
    return true;
  }
};

class ViewRenderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(BlockPool_Create(&pool_), kResultOk); }
  void TearDown() override {
    // The tiled pictures were created from the pool, so they go before it.
    for (TiledImage* t : images_) TiledImage_Destroy(t);
    BlockPool_Destroy(pool_);
  }

  // A tiled picture of `picture` (top-down, 1 or 3 channels).
  Image Tiled(const jpegfix::Image& picture, int32_t tileSize) {
    TiledImage* t = nullptr;
    // The depth follows from the channels: 8 bits for grey, 24 for colour. The tile size is the
    // caller's, so a test decides where the seams fall.
    EXPECT_EQ(TiledImage_Create(pool_, picture.width, picture.height, picture.channels * 8, 100, 100, tileSize, 1, &t),
              kResultOk);
    const Rect all{0, 0, picture.width, picture.height};
    // The rows of a fixture picture are packed without padding, hence width x channels as stride.
    // Some tests pass a temporary picture and draw later, so the tiles need their own copy of the
    // pixels. The cast is there because the parameter is not const.
    EXPECT_EQ(TiledImage_CopyRect(t, &all, const_cast<uint8_t*>(picture.pixels.data()),
                                  picture.width * picture.channels, 0, 1),
              kResultOk);
    // The fixture keeps ownership: TearDown destroys the picture, and a test must not destroy the
    // handle it gets here.
    images_.push_back(t);
    return TiledImage_AsImage(t);
  }

  BlockPool* pool_ = nullptr;
  std::vector<TiledImage*> images_;
};

// ---- Formats --------------------------------------------------------------------

TEST_F(ViewRenderTest, EachFormatConvertsColourAndGreyPixels) {
  // Colour B 200, G 100, R 50; grey 155. Expected bytes worked out by hand
  // from the format definitions.
  struct Case {
    PixelFormat format;
    int32_t bits;
    // Expected bytes in memory order. A 16-bit value has its low byte first: 6 << 11 | 25 << 5 |
    // 25 is 0x3339, stored as 39 33. The swapped format stores the same value as 33 39.
    std::vector<uint8_t> colour;
    std::vector<uint8_t> grey;
  } cases[] = {
      {kPixelFormatGrey8, 8, {96}, {155}},  // (100 x 150 + 50 x 76 + 200 x 29) / 255 = 96
      {kPixelFormatRgb24, 24, {50, 100, 200}, {155, 155, 155}},
      {kPixelFormatBgr24, 24, {200, 100, 50}, {155, 155, 155}},
      {kPixelFormat666High, 24, {0x72, 0xC6, 0x00}, {0xA6, 0x69, 0x02}},  // 50 | 25 << 6 | 12 << 12
      {kPixelFormat666Low, 24, {0x4C, 0x26, 0x03}, {0xA6, 0x69, 0x02}},   // 12 | 25 << 6 | 50 << 12
      {kPixelFormatRgb565, 16, {0x39, 0x33}, {0xD3, 0x9C}},               // 6 << 11 | 25 << 5 | 25
      {kPixelFormatBgr565, 16, {0x26, 0xCB}, {0xD3, 0x9C}},               // 25 << 11 | 25 << 5 | 6
      {kPixelFormatRgb565Swapped, 16, {0x33, 0x39}, {0x9C, 0xD3}},
  };
  jpegfix::Image colour(1, 1, 3), grey(1, 1, 1);
  colour.pixels = {200, 100, 50};
  grey.pixels = {155};
  const Image images[2] = {Tiled(colour, 8), Tiled(grey, 8)};
  // Source regions are in 1/32768 pixels and targets in whole pixels. One pixel drawn to one pixel
  // is zoom 1, so the bytes show the format conversion with no sampling mixed in.
  const Rect source = Q15Rect(0, 0, 1, 1);
  // The middle of three pixels, leaving one on each side to reveal a write that is too wide.
  const Rect target{1, 0, 2, 1};
  for (const Case& c : cases) {
    for (int k = 0; k < 2; ++k) {
      const std::vector<uint8_t>& want = k == 0 ? c.colour : c.grey;
      for (int smooth = 0; smooth < 2; ++smooth) {
        // A new buffer for each draw, so bytes left by the previous format or function can't make
        // a check pass.
        Buffer out(3, 1, c.bits);
        const auto draw = smooth ? View_DrawSmooth : View_Draw;
        ASSERT_EQ(draw(images[k], &source, &target, out.bytes.data(), 3, 1, c.format, 1, nullptr, nullptr), kResultOk)
            << c.format;
        const size_t size = static_cast<size_t>(c.bits / 8);
        EXPECT_EQ(std::vector<uint8_t>(out.At(1, 0, true), out.At(1, 0, true) + size), want)
            << "format " << c.format << (k ? " grey" : " colour");
        // The outermost bytes of the two neighbours: 0 and 8 in a 24-bit row, 0 and 5 in a 16-bit
        // one, 0 and 2 in an 8-bit one.
        EXPECT_EQ(*out.At(0, 0, true), kSentinel);
        EXPECT_EQ(out.At(2, 0, true)[size - 1], kSentinel);
      }
    }
  }
}

// ---- Unscaled placement -----------------------------------------------------------

TEST_F(ViewRenderTest, OneToOneRegionsArePlacedInBothRowOrders) {
  // With tiles of 4 the 10 x 7 picture has seams at columns 4 and 8 and at row 4. The region drawn
  // below crosses the ones at column 4 and row 4, so it is put together from four tiles.
  const jpegfix::Image picture = jpegfix::GradientImage(10, 7, 3);
  const Image image = Tiled(picture, 4);
  // Picture pixels 2..7 x 1..5 into target {3, 2} .. {9, 7} of 12 x 9.
  const Rect source = Q15Rect(2, 1, 8, 6);
  // As large as the source region, 6 x 5, which makes the zoom exactly 1 in both directions.
  const Rect target{3, 2, 9, 7};
  for (int topDown = 0; topDown < 2; ++topDown) {
    Buffer nearest(12, 9, 24), smooth(12, 9, 24);
    ASSERT_EQ(
        View_Draw(image, &source, &target, nearest.bytes.data(), 12, 9, kPixelFormatBgr24, topDown, nullptr, nullptr),
        kResultOk);
    ASSERT_EQ(View_DrawSmooth(image, &source, &target, smooth.bytes.data(), 12, 9, kPixelFormatBgr24, topDown, nullptr,
                              nullptr),
              kResultOk);
    EXPECT_EQ(nearest.bytes, smooth.bytes) << "zoom 1 takes the same copy for both";
    for (int32_t y = 0; y < 9; ++y) {
      for (int32_t x = 0; x < 12; ++x) {
        const uint8_t* got = nearest.At(x, y, topDown);
        const bool inside = x >= 3 && x < 9 && y >= 2 && y < 7;
        // Taking off the target's origin and adding the source's gives the picture pixel: (3, 2)
        // shows picture (2, 1), and (8, 6) shows (7, 5). Right and bottom edges are exclusive, so
        // column 9 and row 7 must still hold the sentinel.
        if (inside)
          ASSERT_EQ(std::memcmp(got, picture.At(x - 3 + 2, y - 2 + 1), 3), 0) << x << "," << y;
        else
          ASSERT_EQ(got[0], kSentinel) << x << "," << y;
      }
    }
    // Picture row sy = 1 is the target's top row: in a bottom-up buffer the
    // row at memory row height - 1 - 2.
    const uint8_t* memoryRow = nearest.bytes.data() + static_cast<size_t>(topDown ? 2 : 9 - 1 - 2) * nearest.stride;
    // The address is computed here without Buffer::At, so a mistake in At's own row flip can't
    // hide one in the renderer.
    EXPECT_EQ(std::memcmp(memoryRow + 3 * 3, picture.At(2, 1), 3), 0);
  }
}

// ---- Scaled drawing ------------------------------------------------------------------

// The 24.8 sampling over the whole picture, written from its definition:
// X[j] = int((j / zoomX + sx) x 256), bilinear weights from the low 8 bits,
// the neighbour beyond the last column is the pixel itself and the weight
// of the row beyond the last row is 0.
jpegfix::Image Model(const jpegfix::Image& p, const Rect& source, int32_t tw, int32_t th, bool smooth) {
  const double sx = source.left / 32768.0, sy = source.top / 32768.0;
  // Zoom is output pixels per source pixel: 13 columns drawn 33 wide give about 2.54.
  const double zx = tw / ((source.right - source.left) / 32768.0), zy = th / ((source.bottom - source.top) / 32768.0);
  const int ch = p.channels;
  jpegfix::Image out(tw, th, ch);
  for (int32_t i = 0; i < th; ++i) {
    // With 9 rows drawn 23 high, output row 1 lies at 0.3913 source rows, which is 100 in 1/256
    // steps: row 0 with weight 100 for row 1. The tests allow no difference, so the order of the
    // floating-point steps matters; another order could round to the neighbouring step.
    const int32_t yy = static_cast<int32_t>((i / zy + sy) * 256);
    const int32_t v = yy >> 8;
    int32_t fy = yy & 255, w = v + 1;
    // Moves the lower row back into the picture before it is read. Its weight is then 0, so the
    // upper row alone decides.
    if (w >= p.height) w = v, fy = 0;
    for (int32_t j = 0; j < tw; ++j) {
      const int32_t xx = static_cast<int32_t>((j / zx + sx) * 256);
      const int32_t c = xx >> 8, fx = xx & 255;
      // The weight can stay as it is here: blending a pixel with itself gives the pixel again,
      // whatever the weight.
      const int32_t c1 = c + 1 < p.width ? c + 1 : c;
      for (int k = 0; k < ch; ++k) {
        // Nearest-neighbour takes the pixel the position falls in and doesn't round to the closer
        // one: 2.9 still reads column 2.
        if (!smooth) {
          out.At(j, i)[k] = p.At(c, v)[k];
          continue;
        }
        // Blends along the row first and then between rows, cutting the fraction after each step.
        // One combined division would differ by 1 in places. The weights add up to 256, so the
        // result never exceeds 255.
        const int32_t upper = ((256 - fx) * p.At(c, v)[k] + fx * p.At(c1, v)[k]) >> 8;
        const int32_t lower = ((256 - fx) * p.At(c, w)[k] + fx * p.At(c1, w)[k]) >> 8;
        out.At(j, i)[k] = static_cast<uint8_t>((fy * lower + (256 - fy) * upper) >> 8);
      }
    }
  }
  return out;
}

TEST_F(ViewRenderTest, ScaledDrawingMatchesTheSamplingAcrossTileBorders) {
  struct Case {
    const char* what;
    int channels;
    Rect source;
    int32_t tw, th;
  } cases[] = {
      {"enlarge x 2.5", 3, Q15Rect(0, 0, 13, 9), 33, 23},
      {"reduce to a third", 3, Q15Rect(0, 0, 13, 9), 5, 3},
      {"fractional start", 3, Q15Rect(1.3, 2.7, 9.8, 8.1), 17, 12},
      {"last column and row", 1, Q15Rect(10, 6, 13, 9), 12, 12},
      {"stretch one way", 1, Q15Rect(0.5, 0, 12.5, 9), 6, 40},
  };
  const jpegfix::Image colour = jpegfix::GradientImage(13, 9, 3);
  const jpegfix::Image grey = jpegfix::GradientImage(13, 9, 1);
  for (const Case& c : cases) {
    const jpegfix::Image& picture = c.channels == 3 ? colour : grey;
    const PixelFormat format = c.channels == 3 ? kPixelFormatBgr24 : kPixelFormatGrey8;
    for (int smooth = 0; smooth < 2; ++smooth) {
      const jpegfix::Image want = Model(picture, c.source, c.tw, c.th, smooth);
      // The model knows nothing of tiles, so the same result is wanted for each size. Sizes 3 and
      // 4 leave a last tile column one pixel wide (13 = 4 x 3 + 1 = 3 x 4 + 1), while 128 holds
      // the picture in a single tile.
      for (int32_t tileSize : {3, 4, 128}) {
        const Image image = Tiled(picture, tileSize);
        // Two spare columns on the left and one spare row on top. On the right and at the bottom
        // the target ends flush with the buffer.
        Buffer out(c.tw + 2, c.th + 1, c.channels * 8);
        const Rect target{2, 1, 2 + c.tw, 1 + c.th};
        const auto draw = smooth ? View_DrawSmooth : View_Draw;
        ASSERT_EQ(draw(image, &c.source, &target, out.bytes.data(), out.width, out.height, format, 1, nullptr, nullptr),
                  kResultOk)
            << c.what;
        jpegfix::Image got(c.tw, c.th, c.channels);
        // Copied row by row to drop the padding: 7 pixels of 24 bits take 21 bytes in a row of 24.
        for (int32_t y = 0; y < c.th; ++y)
          std::memcpy(got.At(0, y), out.At(2, y + 1, true), static_cast<size_t>(c.tw) * c.channels);
        EXPECT_EQ(jpegfix::MaxDifference(got, want), 0)
            << c.what << (smooth ? " bilinear" : " nearest") << ", tiles of " << tileSize;
        // The pixel just left of the target's first one, and on the next line the pixel just above
        // it.
        EXPECT_EQ(*out.At(1, 1, true), kSentinel) << c.what;
        EXPECT_EQ(*out.At(2, 0, true), kSentinel) << c.what;
      }
    }
  }
}

TEST_F(ViewRenderTest, BilinearEdgesUseNoPixelOutsideThePicture) {
  // [0, 200] doubled: X = 0, 128, 256, 384. Column 1 halfway gives 100;
  // the last picture column has no right neighbour, so both its samples
  // are 200. Rows likewise with a 1 x 2 picture.
  jpegfix::Image row(2, 1, 1), column(1, 2, 1);
  row.pixels = {0, 200};
  column.pixels = {0, 200};
  const std::vector<uint8_t> want = {0, 100, 200, 200};
  Buffer across(4, 1, 8), down(1, 4, 8);
  const Rect rowSource = Q15Rect(0, 0, 2, 1), columnSource = Q15Rect(0, 0, 1, 2);
  const Rect rowTarget{0, 0, 4, 1}, columnTarget{0, 0, 1, 4};
  // Tiles of one pixel put every neighbour in another tile, so the blend at column 1 has to fetch
  // its right-hand pixel across a seam.
  ASSERT_EQ(View_DrawSmooth(Tiled(row, 1), &rowSource, &rowTarget, across.bytes.data(), 4, 1, kPixelFormatGrey8, 1,
                            nullptr, nullptr),
            kResultOk);
  ASSERT_EQ(View_DrawSmooth(Tiled(column, 1), &columnSource, &columnTarget, down.bytes.data(), 1, 4, kPixelFormatGrey8,
                            1, nullptr, nullptr),
            kResultOk);
  EXPECT_EQ(std::vector<uint8_t>(across.bytes.begin(), across.bytes.begin() + 4), want);
  // A row of one 8-bit pixel still takes 4 bytes, so the column is read through At. The 4 x 1
  // buffer has no padding and can be compared directly.
  const std::vector<uint8_t> got = {*down.At(0, 0, true), *down.At(0, 1, true), *down.At(0, 2, true),
                                    *down.At(0, 3, true)};
  EXPECT_EQ(got, want);
}

// ---- Rejected requests ---------------------------------------------------------------

TEST_F(ViewRenderTest, BadRequestsDrawNothing) {
  const Image image = Tiled(jpegfix::GradientImage(8, 6, 3), 4);
  const Rect whole = Q15Rect(0, 0, 8, 6);
  const Rect inside{0, 0, 4, 4};
  Buffer out(4, 4, 24);
  struct Case {
    const char* what;
    // Each case spoils one part of a request that is otherwise valid. For "past the right",
    // columns 4 to 10 on 4 output pixels, the last sample is 4 + 3 x 1.5 = 8.5, and the picture
    // ends with column 7.
    Image image;
    Rect source;
    Rect target;
    int32_t width, height;
    PixelFormat format;
    ResultCode result;
  } cases[] = {
      {"no image", nullptr, whole, inside, 4, 4, kPixelFormatBgr24, kResultBadArgument},
      {"negative left", image, Q15Rect(-0.5, 0, 4, 4), inside, 4, 4, kPixelFormatBgr24, kResultBadArgument},
      {"negative top", image, Q15Rect(0, -1, 4, 4), inside, 4, 4, kPixelFormatBgr24, kResultBadArgument},
      {"past the right", image, Q15Rect(4, 0, 10, 4), inside, 4, 4, kPixelFormatBgr24, kResultBadArgument},
      {"past the bottom", image, Q15Rect(0, 3, 4, 7), inside, 4, 4, kPixelFormatBgr24, kResultBadArgument},
      {"empty region", image, Q15Rect(2, 2, 2, 4), inside, 4, 4, kPixelFormatBgr24, kResultBadArgument},
      {"inverted region", image, Q15Rect(4, 0, 1, 4), inside, 4, 4, kPixelFormatBgr24, kResultBadArgument},
      {"empty target", image, whole, {1, 1, 1, 3}, 4, 4, kPixelFormatBgr24, kResultBadArgument},
      {"target leaves the buffer", image, whole, {1, 1, 5, 3}, 4, 4, kPixelFormatBgr24, kResultBadArgument},
      {"no buffer size", image, whole, inside, 0, 4, kPixelFormatBgr24, kResultBadArgument},
      {"unknown format", image, whole, inside, 4, 4, kPixelFormat444, kResultNotSupported},
  };
  for (const Case& c : cases) {
    // The buffer is shared by all cases, since none may write to it. A case that did would make
    // the later ones fail too, so the first failure is the one to look at.
    EXPECT_EQ(View_DrawSmooth(c.image, &c.source, &c.target, out.bytes.data(), c.width, c.height, c.format, 1, nullptr,
                              nullptr),
              c.result)
        << c.what;
    EXPECT_TRUE(out.Untouched()) << c.what;
  }
  // These two stand outside the table because the table always passes a buffer and a complete
  // request.
  EXPECT_EQ(View_Draw(image, &whole, &inside, nullptr, 4, 4, kPixelFormatBgr24, 1, nullptr, nullptr),
            kResultBadArgument);
  EXPECT_EQ(View_Render(image, nullptr, nullptr, nullptr), kResultBadArgument);
}

// ---- Progress -----------------------------------------------------------------------

struct ProgressLog {
  std::vector<int32_t> reports;
  size_t stopAt = 0;  // answer 0 on this report (1-based); 0 never
};
// The user pointer has to be a ProgressLog. The return value steers the draw: 1 goes on, 0
// cancels.
int32_t Record(int32_t percent, void* user) {
  auto* log = static_cast<ProgressLog*>(user);
  log->reports.push_back(percent);
  // Compared after the report is stored, so the size is at least 1 and a stopAt of 0 never
  // matches.
  return log->reports.size() == log->stopAt ? 0 : 1;
}

TEST_F(ViewRenderTest, ProgressCountsTilesAndCancelKeepsWhatWasDrawn) {
  const jpegfix::Image picture = jpegfix::GradientImage(12, 8, 3);
  const Image image = Tiled(picture, 4);  // 3 x 2 tiles
  struct Case {
    const char* what;
    Rect source;
    Rect target;
  } cases[] = {
      {"one to one", Q15Rect(0, 0, 12, 8), {0, 0, 12, 8}},
      {"scaled", Q15Rect(0, 0, 12, 8), {0, 0, 24, 16}},
  };
  for (const Case& c : cases) {
    ProgressLog all;
    Buffer out(24, 16, 24);
    ASSERT_EQ(
        View_DrawSmooth(image, &c.source, &c.target, out.bytes.data(), 24, 16, kPixelFormatBgr24, 1, Record, &all),
        kResultOk);
    // One report per tile, in whole percent cut down: 1 of 6 is 16, 2 of 6 is 33, 4 of 6 is 66.
    EXPECT_EQ(all.reports, (std::vector<int32_t>{16, 33, 50, 66, 83, 100})) << c.what;

    ProgressLog stop;
    stop.stopAt = 2;
    Buffer part(24, 16, 24);
    EXPECT_EQ(
        View_DrawSmooth(image, &c.source, &c.target, part.bytes.data(), 24, 16, kPixelFormatBgr24, 1, Record, &stop),
        kResultCancelled)
        << c.what;
    // No further report comes after the one that answered 0.
    EXPECT_EQ(stop.reports.size(), 2u) << c.what;
    // The first two tiles (top row, left to right) are drawn, the third is not.
    const int32_t scale = (c.target.right - c.target.left) / 12;
    EXPECT_EQ(std::memcmp(part.At(0, 0, true), out.At(0, 0, true), 3), 0) << c.what;
    // When doubled, this is column 15, sampled at 7.5: half of it comes from picture column 8,
    // which lies in the third tile. It has to be final already, although that tile is never drawn.
    EXPECT_EQ(std::memcmp(part.At(8 * scale - 1, 0, true), out.At(8 * scale - 1, 0, true), 3), 0) << c.what;
    EXPECT_EQ(*part.At(8 * scale, 0, true), kSentinel) << c.what;
    EXPECT_EQ(*part.At(0, 4 * scale, true), kSentinel) << c.what;
  }
}

// ---- Deferred pictures ----------------------------------------------------------------

TEST_F(ViewRenderTest, DeferredPicturesAreDrawnByTheirRegionRenderer) {
  ComponentManager* manager = nullptr;
  ASSERT_EQ(ComponentManager_Create(nullptr, &manager), kResultOk);
  ComponentManager_Register(manager, kComponentJpegDecoder, kMainTypeDecoder, kSubTypeJpeg, 3, JpegDecoderComp_Create);
  // Image_Load is handed the pool but no manager, so the decoder has to be registered and the
  // registry attached before the load.
  BlockPool_SetRegistry(pool_, manager);
  const jpegfix::Image picture = jpegfix::GradientImage(40, 24, 3);
  std::vector<uint8_t> jpeg = jpegfix::Encode(picture);
  jpegfix::Image reference;
  // The comparison is with a decoded copy rather than the gradient, so the loss from encoding
  // doesn't count. The tolerance of 8 below is left for differences between two decoders.
  ASSERT_TRUE(jpegfix::DecodeBgr(jpeg, &reference));
  Stream* stream = Stream_OpenMemory(jpeg.data(), static_cast<int32_t>(jpeg.size()));
  Image image = nullptr;
  int32_t w = 0, h = 0;
  ASSERT_EQ(Image_Load(pool_, stream, &w, &h, 128, nullptr, nullptr, &image), kResultOk);
  // Without this check, a picture loaded into tiles would pass the drawing checks without using
  // the path meant here.
  ASSERT_EQ(Image_IsDeferred(image), 1);

  Buffer out(40, 24, 24);
  const Rect source = Q15Rect(0, 0, 40, 24);
  const Rect target{0, 0, 40, 24};
  EXPECT_EQ(View_Draw(image, &source, &target, out.bytes.data(), 40, 24, kPixelFormatBgr24, 0, nullptr, nullptr),
            kResultOk);
  jpegfix::Image got(40, 24, 3);
  // Reading with topDown false undoes the bottom-up order, so row y here is picture row y.
  for (int32_t y = 0; y < 24; ++y) std::memcpy(got.At(0, y), out.At(0, y, false), 40 * 3);
  EXPECT_LE(jpegfix::MaxDifference(got, reference), 8) << "bottom-up buffer, picture row 0 last in memory";
  const Rect outside = Q15Rect(0, 0, 48, 24);  // samples up to column 46
  EXPECT_EQ(View_Draw(image, &outside, &target, out.bytes.data(), 40, 24, kPixelFormatBgr24, 0, nullptr, nullptr),
            kResultBadArgument);

  // The picture goes first, then the stream it was loaded from, and last the manager that provided
  // its decoder.
  Image_Destroy(image);
  Stream_Close(stream);
  ComponentManager_Destroy(manager);
}

}  // namespace
