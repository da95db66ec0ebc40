// ImageView: the overlay block a JPEG may carry before its final FF D9,
// read by the path and stream decode steps; malformed blocks leave the
// picture decodable and the view without an overlay.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Pixolet/codec/ijg_decoder.h"
#include "Pixolet/framework/component_manager.h"
#include "Pixolet/imaging/block_pool_registry.h"
#include "Pixolet/imaging/image_view.h"
#include "Pixolet/imaging/tiled_image.h"
#include "tests/support/jpeg/jpeg_fixtures.h"

namespace {

// WriteFile writes this path and the path decode opens it again, so the cases of a loop all go
// through one file.
constexpr WCHAR kPhoto[] = u"\\stamped.jpg";

// Keeps the low 16 bits, low byte first. A 32-bit palette entry takes two calls, low half first:
// 0x00302010 becomes 10 20 30 00.
void PutLe16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}

// The parts of a block as a producer would write them; the fields after
// `rows` let a case break one rule.
struct Block {
  int width = 5;  // 5 pixels: 10 bits, one padded 4-byte row
  int height = 2;
  std::vector<uint32_t> palette = {0x00302010, 0x00605040, 0x00908070};
  // Two rows of 4 bytes: 10 bits of pixels take two bytes, and two zero bytes pad the row. The
  // vector does not follow width or height, so changing one of those alone makes the block
  // contradict itself.
  std::vector<uint8_t> rows = {0xE4, 0x01, 0x00, 0x00, 0x1B, 0x02, 0x00, 0x00};
  int lengthDelta = 0;        // added to the true L
  int paletteCountDelta = 0;  // added to the true N
  bool breakTag = false;      // tag B no longer the complement of tag A
};

// JPEG data, the block, then FF D9.
std::vector<uint8_t> WithBlock(std::vector<uint8_t> jpeg, const Block& b) {
  // The next step cuts off the last two bytes unseen, so the input has to end in FF D9 or picture
  // data would be lost.
  EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
  EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);
  jpeg.resize(jpeg.size() - 2);
  const uint8_t tag[kOverlayTagBytes] = {'S', 't', 'a', 'm', 'p', 'B', 'l', 'o', 'c', 'k'};
  jpeg.insert(jpeg.end(), tag, tag + kOverlayTagBytes);
  // L counts from here, after tag A, up to the end of the rows; neither tag is in it, nor is L
  // itself. The default block gives 6 header bytes + 12 palette bytes + 8 row bytes = 26.
  const size_t bodyStart = jpeg.size();
  PutLe16(&jpeg, b.width);
  PutLe16(&jpeg, b.height);
  // Only the stored count takes the delta. The entries written below stay as they are, so the
  // count and the data can disagree.
  PutLe16(&jpeg, static_cast<uint32_t>(static_cast<int>(b.palette.size()) + b.paletteCountDelta));
  for (uint32_t entry : b.palette) {
    PutLe16(&jpeg, entry & 0xFFFF);
    PutLe16(&jpeg, entry >> 16);
  }
  jpeg.insert(jpeg.end(), b.rows.begin(), b.rows.end());
  PutLe16(&jpeg, static_cast<uint32_t>(static_cast<int>(jpeg.size() - bodyStart) + b.lengthDelta));
  // Tag B is tag A with each byte subtracted from 255. A broken tag differs in byte 4 alone: 'p'
  // is 112, so 144 is written in place of 143.
  for (int i = 0; i < kOverlayTagBytes; ++i)
    jpeg.push_back(static_cast<uint8_t>(255 - tag[i] + (b.breakTag && i == 4)));
  jpeg.push_back(0xFF);
  jpeg.push_back(0xD9);
  return jpeg;
}

class ImageViewOverlayTest : public ::testing::Test {
 protected:
  // The order follows the dependencies: the pool is built on the manager, and the view on the
  // budget and the pool. The decoder is registered before anything is decoded, as the manager
  // starts out without it here.
  void SetUp() override {
    ASSERT_EQ(MemBudget_Create(nullptr, 1 << 26, 0, &budget_), kResultOk);
    ASSERT_EQ(ComponentManager_Create(nullptr, &manager_), kResultOk);
    ComponentManager_Register(manager_, kComponentIjgDecoder, kMainTypeDecoder, kSubTypeJpeg, 3, IjgDecoderComp_Create);
    ASSERT_EQ(BlockPool_CreateWithRegistry(manager_, &pool_), kResultOk);
    ASSERT_EQ(ImageView_Create(budget_, pool_, &view_), kResultOk);
    jpeg_ = jpegfix::Encode(jpegfix::GradientImage(24, 16, 3));
    // The plain JPEG is decoded once by the fixture helper, apart from the view;
    // ExpectPictureIntact measures every view picture against this result.
    ASSERT_TRUE(jpegfix::DecodeBgr(jpeg_, &reference_));
  }
  // Takes things down in the reverse order of SetUp. The budget goes last because its use count is
  // read once the view has given back its memory; a test that receives overlay buffers of its own
  // must free them before this point.
  void TearDown() override {
    ImageView_Destroy(view_);
    BlockPool_Destroy(pool_);
    ComponentManager_Destroy(manager_);
    EXPECT_EQ(budget_->used, 0) << "every budget block was given back";
    MemBudget_Destroy(budget_);
  }

  void WriteFile(const std::vector<uint8_t>& bytes) {
    Stream* s = Stream_OpenFile(kPhoto, kOpenWrite);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(Stream_Write(s, bytes.data(), static_cast<int32_t>(bytes.size())), static_cast<int32_t>(bytes.size()));
    Stream_Close(s);
  }

  // The decoded picture is the plain JPEG's, whatever the block says.
  void ExpectPictureIntact(const char* what) {
    ASSERT_NE(view_->image, nullptr) << what;
    jpegfix::Image got(24, 16, 3);
    const Rect all{0, 0, 24, 16};
    // The stride of 72 is 24 pixels of 3 bytes, with no padding.
    ASSERT_EQ(TiledImage_CopyRect(TiledImage_FromImage(view_->image), &all, got.pixels.data(), 72, 1, 1), kResultOk);
    EXPECT_LE(jpegfix::MaxDifference(got, reference_), 2) << what;
  }

  MemBudget* budget_ = nullptr;
  ComponentManager* manager_ = nullptr;
  BlockPool* pool_ = nullptr;
  ImageView* view_ = nullptr;
  std::vector<uint8_t> jpeg_;
  jpegfix::Image reference_;
};

// One view decodes the same file twice, once for each value of keep, so the second pass also has
// to cope with the overlay left by the first.
TEST_F(ImageViewOverlayTest, PathDecodeReadsTheBlock) {
  const Block block;
  WriteFile(WithBlock(jpeg_, block));
  for (int32_t keep : {0, 1}) {
    ASSERT_EQ(ImageView_DecodeFromPath(view_, kPhoto, 0, 0, keep), kResultOk) << keep;
    ExpectPictureIntact("with block");
    const ViewOverlay* o = view_->overlay;
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->width, 5);
    EXPECT_EQ(o->height, 2);
    EXPECT_EQ(o->paletteCount, 3);
    ASSERT_NE(o->palette, nullptr);
    EXPECT_EQ(o->palette[0], 0x00302010u);
    EXPECT_EQ(o->palette[2], 0x00908070u);
    ASSERT_NE(o->pixels, nullptr);
    // Two rows of 4 bytes: the row padding is kept and counted, so the bytes can be compared with
    // the block's rows as they stand.
    ASSERT_EQ(o->pixelBytes, 8);
    EXPECT_EQ(std::memcmp(o->pixels, block.rows.data(), 8), 0);
  }
}

TEST_F(ImageViewOverlayTest, AShortPaletteStillHoldsThreeEntries) {
  // Pixel values 0-2 index the palette: entries a file leaves out read as 0.
  Block block;
  block.palette = {0x00010203};
  std::vector<uint8_t> bytes = WithBlock(jpeg_, block);
  Stream* s = Stream_OpenMemory(bytes.data(), static_cast<int32_t>(bytes.size()));
  // This overlay belongs to the test and not to the view, so its two buffers are freed by hand
  // below; otherwise the budget check in TearDown would fail.
  ViewOverlay overlay{};
  ASSERT_EQ(ImageView_ReadOverlay(view_, s, &overlay), kResultOk);
  // The count stays the one in the file, although three entries can be read.
  EXPECT_EQ(overlay.paletteCount, 1);
  EXPECT_EQ(overlay.palette[0], 0x00010203u);
  EXPECT_EQ(overlay.palette[1], 0u);
  EXPECT_EQ(overlay.palette[2], 0u);
  MemBudget_Free(budget_, overlay.palette);
  MemBudget_Free(budget_, overlay.pixels);
  Stream_Close(s);
}

TEST_F(ImageViewOverlayTest, ReadOverlayLeavesTheStreamAtItsEnd) {
  std::vector<uint8_t> stamped = WithBlock(jpeg_, Block{});
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    ResultCode result;
  } cases[] = {
      {"valid block", stamped, kResultOk},
      {"plain JPEG", jpeg_, kResultOpenFailed},
  };
  for (Case& c : cases) {
    Stream* s = Stream_OpenMemory(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    // Starts at an odd place in the middle of the data: the block must be found wherever the
    // stream stands at the call.
    Stream_Seek(s, kSeekBegin, 3);
    ViewOverlay overlay{};
    EXPECT_EQ(ImageView_ReadOverlay(view_, s, &overlay), c.result) << c.what;
    // The end position is required on failure as well as on success, so a caller that wants to go
    // on with the picture has to seek first.
    EXPECT_EQ(Stream_Tell(s), static_cast<int32_t>(c.bytes.size())) << c.what;
    EXPECT_EQ(overlay.pixels != nullptr, c.result == kResultOk) << c.what;
    MemBudget_Free(budget_, overlay.palette);
    MemBudget_Free(budget_, overlay.pixels);
    Stream_Close(s);
  }
}

// Each case breaks one rule of an otherwise good block. The decode must still succeed with the
// right picture, since a bad overlay is not a decoding error.
TEST_F(ImageViewOverlayTest, MalformedBlocksGiveNoOverlayAndAnIntactPicture) {
  struct Case {
    const char* what;
    Block block;
    bool trailingByte;  // something after FF D9
  } cases[] = {
      {"tags not complements",
       [] {
         Block b;
         b.breakTag = true;
         return b;
       }(),
       false},
      {"not ending in FF D9", Block{}, true},
      {"length beyond the file",
       [] {
         Block b;
         // L becomes 26 + 60000 = 60026, which still fits its 16 bits, so the stored value is too
         // large and not wrapped.
         b.lengthDelta = 60000;
         return b;
       }(),
       false},
      {"length below the header",
       [] {
         Block b;
         // L becomes 26 - 21 = 5, one byte less than width, height and palette count need.
         b.lengthDelta = -21;
         return b;
       }(),
       false},
      {"palette longer than the block",
       [] {
         Block b;
         // The count says 43 entries, or 172 bytes, while L covers only 26.
         b.paletteCountDelta = 40;
         return b;
       }(),
       false},
      {"rows shorter than the size needs",
       [] {
         Block b;
         // Three rows need 12 bytes, and the block still holds 8.
         b.height = 3;
         return b;
       }(),
       false},
      {"no pixels at all",
       [] {
         Block b;
         b.width = 0;
         // The rows go too, so L is 18 and agrees with the contents; the zero width is the only
         // thing wrong.
         b.rows.clear();
         return b;
       }(),
       false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = WithBlock(jpeg_, c.block);
    if (c.trailingByte) bytes.push_back(0x00);
    WriteFile(bytes);
    ASSERT_EQ(ImageView_DecodeFromPath(view_, kPhoto, 0, 0, 1), kResultOk) << c.what;
    ExpectPictureIntact(c.what);
    // Both outcomes pass: no overlay structure, or one whose buffers are null. One view runs
    // through all the cases, so a structure may be there from an earlier decode.
    if (view_->overlay) {
      EXPECT_EQ(view_->overlay->pixels, nullptr) << c.what;
      EXPECT_EQ(view_->overlay->palette, nullptr) << c.what;
    }
  }
}

TEST_F(ImageViewOverlayTest, AStreamDecodeReplacesThePreviousOverlay) {
  std::vector<uint8_t> stamped = WithBlock(jpeg_, Block{});
  Stream* s = Stream_OpenMemory(stamped.data(), static_cast<int32_t>(stamped.size()));
  ASSERT_EQ(ImageView_AttachStream(view_, s), kResultOk);  // the streams stay the test's
  ASSERT_EQ(ImageView_DecodeFromStream(view_, s, 0, 0), kResultOk);
  ASSERT_NE(view_->overlay, nullptr);
  ASSERT_NE(view_->overlay->pixels, nullptr);

  // The second stream is never attached, only passed to the decode. Its picture has no block, so
  // the buffers from the first stream must not live on beside the new picture.
  Stream* plain = Stream_OpenMemory(jpeg_.data(), static_cast<int32_t>(jpeg_.size()));
  ASSERT_EQ(ImageView_DecodeFromStream(view_, plain, 0, 0), kResultOk);
  ExpectPictureIntact("plain");
  // The structure itself stays; only its buffers are gone.
  ASSERT_NE(view_->overlay, nullptr);
  EXPECT_EQ(view_->overlay->pixels, nullptr);
  EXPECT_EQ(view_->overlay->palette, nullptr);
  // The loaders do not read the overlay; Close keeps it, Clear frees it.
  ImageView_Close(view_);
  EXPECT_NE(view_->overlay, nullptr);
  ImageView_Clear(view_);
  EXPECT_EQ(view_->overlay, nullptr);
  Stream_Close(s);
  Stream_Close(plain);
}

}  // namespace
