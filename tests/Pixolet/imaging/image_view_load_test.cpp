// ImageView: creation, attaching sources, loading and decoding them (from
// files, streams, held bytes and pixels), dropping and re-decoding the
// picture, the queries, and the region rendering entry points.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Pixolet/codec/ijg_decoder.h"
#include "Pixolet/codec/jpeg_component.h"
#include "Pixolet/framework/component_manager.h"
#include "Pixolet/imaging/block_pool_registry.h"
#include "Pixolet/imaging/deferred_image.h"
#include "Pixolet/imaging/image_io.h"
#include "Pixolet/imaging/image_view.h"
#include "Pixolet/imaging/image_view_nav.h"
#include "Pixolet/imaging/tiled_image.h"
#include "tests/support/jpeg/jpeg_fixtures.h"

namespace {

// Drives an ImageView through its sources and checks its fields, its picture and its result codes
// after each call. The fixture builds a fresh budget, component manager, block pool and view for
// each test; a test that decodes first registers one of two JPEG decoders, then encodes a gradient
// picture and offers it as a device file, a memory stream or a budget block. Decoded pixels are
// read back and compared with libjpeg's decode of the same bytes, within a small tolerance.
// Streams the test keeps are closed only after the view is gone, and the teardown then checks that
// the budget is back at zero.
constexpr WCHAR kPhoto[] = u"\\photo.jpg";
constexpr WCHAR kOther[] = u"\\other.jpg";
constexpr WCHAR kMissing[] = u"\\missing.jpg";

// Writes the whole file and closes it before the path is opened for reading. The ASSERT macros
// need a function that returns void; a failure in here ends this helper, not the test that called
// it.
void WriteDeviceFile(const WCHAR* path, const std::vector<uint8_t>& bytes) {
  Stream* s = Stream_OpenFile(path, kOpenWrite);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(Stream_Write(s, bytes.data(), static_cast<int32_t>(bytes.size())), static_cast<int32_t>(bytes.size()));
  ASSERT_NE(Stream_Close(s), 0);
}

// The picture's pixels read back top-down as B, G, R.
jpegfix::Image PixelsOf(Image image) {
  int32_t w = 0, h = 0, bits = 0;
  Image_GetSize(image, &w, &h, &bits);
  // Three bytes per pixel with no row padding, so rows are w * 3 bytes apart: 27 for a picture 9
  // wide.
  jpegfix::Image got(w, h, 3);
  TiledImage* tiled = TiledImage_FromImage(image);
  const Rect all{0, 0, w, h};
  // A picture without tiles or a failed copy gives an empty result rather than a partly filled
  // one.
  if (!tiled || TiledImage_CopyRect(tiled, &all, got.pixels.data(), w * 3, 1, 1) != kResultOk) return {};
  return got;
}

class ImageViewLoadTest : public ::testing::Test {
 protected:
  // Built in order of dependence: the pool needs the manager, the view needs the budget and the
  // pool. When an ASSERT fails here, the test body is skipped but TearDown still runs.
  void SetUp() override {
    ASSERT_EQ(MemBudget_Create(nullptr, 1 << 26, 0, &budget_), kResultOk);
    ASSERT_EQ(ComponentManager_Create(nullptr, &manager_), kResultOk);
    ASSERT_EQ(BlockPool_CreateWithRegistry(manager_, &pool_), kResultOk);
    ASSERT_EQ(ImageView_Create(budget_, pool_, &view_), kResultOk);
  }
  // The view goes first, because it may still refer to the caller's streams, the pool and the
  // budget. A test that destroyed the view itself leaves view_ null, which ImageView_Destroy
  // accepts.
  void TearDown() override {
    ImageView_Destroy(view_);
    for (Stream* s : callerStreams_) Stream_Close(s);
    BlockPool_Destroy(pool_);
    ComponentManager_Destroy(manager_);
    // Read after the view and the pool are gone, so a block either of them failed to return shows
    // up here, and before the budget itself is destroyed.
    EXPECT_EQ(budget_->used, 0) << "every budget block was given back";
    MemBudget_Destroy(budget_);
  }

  // Decoding a row at a time into tiles.
  void UseRowDecoder() {
    // Registered for the same main type and subtype as the region decoder below. A test picks one
    // of the two, and that choice decides whether the view ends up with tiles or with a deferred
    // image.
    ComponentManager_Register(manager_, kComponentIjgDecoder, kMainTypeDecoder, kSubTypeJpeg, 3, IjgDecoderComp_Create);
  }
  // Decoding regions on demand (DeferredImage).
  void UseRegionDecoder() {
    ComponentManager_Register(manager_, kComponentJpegDecoder, kMainTypeDecoder, kSubTypeJpeg, 3,
                              JpegDecoderComp_Create);
  }

  // A JPEG of a gradient picture and libjpeg's decode of it.
  std::vector<uint8_t> MakeJpeg(int width, int height, jpegfix::Image* reference = nullptr) {
    // JPEG loses detail, so tests compare with a reference decode of these same bytes and not with
    // the gradient that went in.
    std::vector<uint8_t> jpeg = jpegfix::Encode(jpegfix::GradientImage(width, height, 3));
    if (reference) {
      // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
      // return the bytes.
      EXPECT_TRUE(jpegfix::DecodeBgr(jpeg, reference));
    }
    return jpeg;
  }

  // A memory stream the test owns (closed at the end).
  Stream* CallerStream(std::vector<uint8_t>& bytes) {
    Stream* s = Stream_OpenMemory(bytes.data(), static_cast<int32_t>(bytes.size()));
    // Listed so that TearDown closes it once the view is gone. A stream handed over to the view
    // must not be listed, or it would be closed twice.
    callerStreams_.push_back(s);
    return s;
  }

  MemBudget* budget_ = nullptr;
  ComponentManager* manager_ = nullptr;
  BlockPool* pool_ = nullptr;
  ImageView* view_ = nullptr;
  std::vector<Stream*> callerStreams_;
};

TEST_F(ImageViewLoadTest, CreatesAnEmptyViewWithTheZoomSteps) {
  EXPECT_EQ(view_->budget, budget_);
  EXPECT_EQ(view_->pool, pool_);
  // Thousandths of full size: 125 is one eighth, 1000 is 100 % and 2000 is double.
  const int32_t steps[5] = {125, 250, 500, 1000, 2000};
  EXPECT_EQ(std::memcmp(view_->zoomSteps, steps, sizeof steps), 0);
  EXPECT_EQ(view_->layoutMode, 1);
  EXPECT_EQ(view_->sourceKind, 0);
  EXPECT_EQ(view_->image, nullptr);
  EXPECT_EQ(view_->stream, nullptr);
  // There is no scale until ImageView_ResetGeometry has given the view a window.
  EXPECT_EQ(view_->scaleX, 0);

  // Starts as a non-null dummy that is never dereferenced, so the null check below proves that a
  // failed create writes the output.
  ImageView* other = reinterpret_cast<ImageView*>(1);
  EXPECT_EQ(ImageView_Create(budget_, nullptr, &other), kResultBadArgument);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(ImageView_Create(budget_, pool_, nullptr), kResultBadArgument);
  ImageView_Destroy(nullptr);
}

// No decoder is registered here, so the size has to come from the probe alone.
TEST_F(ImageViewLoadTest, SetPathProbesTheStoredSizeWithoutDecoding) {
  WriteDeviceFile(kPhoto, MakeJpeg(40, 24));
  // Marker values that match no picture in this test: if they survive a call, the probe wrote
  // nothing.
  view_->width = 7, view_->height = 9;
  EXPECT_EQ(ImageView_SetPath(view_, nullptr), kResultOk);
  EXPECT_EQ(view_->width, 7);

  // A file that cannot be opened keeps the size.
  EXPECT_EQ(ImageView_SetPath(view_, kMissing), kResultOk);
  // The source kind is recorded even though the file could not be opened, and the call still
  // succeeds. A missing file is first reported by ImageView_LoadFile.
  EXPECT_EQ(view_->sourceKind, 1);
  EXPECT_EQ(view_->width, 7);
  EXPECT_EQ(view_->height, 9);

  EXPECT_EQ(ImageView_SetPath(view_, kPhoto), kResultOk);
  EXPECT_EQ(view_->width, 40);
  EXPECT_EQ(view_->height, 24);
  EXPECT_EQ(view_->image, nullptr);
  EXPECT_EQ(view_->stream, nullptr);
  ASSERT_NE(view_->path, nullptr);
  EXPECT_EQ(std::u16string(view_->path), std::u16string(kPhoto));
  // The view's own copy given back to it.
  EXPECT_EQ(ImageView_SetPath(view_, view_->path), kResultOk);
  // The argument was the very string being replaced. Freeing the old path before copying the new
  // one would read released memory, so the text is compared again.
  EXPECT_EQ(std::u16string(view_->path), std::u16string(kPhoto));

  // This file opens but holds no picture, which is a failure, unlike a file that cannot be opened.
  WriteDeviceFile(kOther, {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'});
  EXPECT_NE(ImageView_SetPath(view_, kOther), kResultOk) << "the probe's failure is answered";
}

TEST_F(ImageViewLoadTest, AttachStreamWithAFailingProbeChangesNothing) {
  std::vector<uint8_t> junk(64, 0x55);
  WriteDeviceFile(kPhoto, MakeJpeg(16, 8));
  ASSERT_EQ(ImageView_SetPath(view_, kPhoto), kResultOk);
  // A bytewise snapshot covers every field without naming it. Pointers are compared as addresses,
  // so even reallocating the path with the same text would be noticed.
  std::vector<uint8_t> before(sizeof(ImageView));
  std::memcpy(before.data(), view_, sizeof(ImageView));
  // A null stream answers kResultFailed here, not the kResultBadArgument that other calls give for
  // null.
  EXPECT_EQ(ImageView_AttachStream(view_, nullptr), kResultFailed);
  EXPECT_NE(ImageView_AttachStream(view_, CallerStream(junk)), kResultOk);
  EXPECT_EQ(std::memcmp(before.data(), view_, sizeof(ImageView)), 0);
}

TEST_F(ImageViewLoadTest, AttachedStreamIsTheCallersAndSurvivesTheView) {
  UseRowDecoder();
  std::vector<uint8_t> jpeg = MakeJpeg(30, 20);
  Stream* stream = CallerStream(jpeg);
  Stream_Seek(stream, kSeekBegin, 17);  // the probe and the decode start at 0 anyway
  ASSERT_EQ(ImageView_AttachStream(view_, stream), kResultOk);
  EXPECT_EQ(view_->sourceKind, 2);
  EXPECT_EQ(view_->streamIsCallers, 1);
  EXPECT_EQ(view_->width, 30);
  EXPECT_EQ(view_->height, 20);
  EXPECT_EQ(view_->image, nullptr);
  // Moved again between attaching and decoding, so that the decode cannot rely on where the probe
  // left the stream.
  Stream_Seek(stream, kSeekBegin, 5);
  ASSERT_EQ(ImageView_EnsureDecoded(view_), kResultOk);
  EXPECT_NE(view_->image, nullptr);

  ImageView_Destroy(view_);
  // Keeps TearDown from destroying the view a second time.
  view_ = nullptr;
  // Still open: the view never closes a caller's stream.
  EXPECT_EQ(Stream_Seek(stream, kSeekBegin, 0), 0);
  // FF D8 is the marker that starts every JPEG, so reading it back shows that the stream still
  // delivers its data.
  uint8_t soi[2] = {};
  EXPECT_EQ(Stream_Read(stream, soi, 2), 2);
  EXPECT_EQ(soi[0], 0xFF);
  EXPECT_EQ(soi[1], 0xD8);
}

TEST_F(ImageViewLoadTest, LoadFileDecodesFromTheFileOrFromHeldBytes) {
  UseRowDecoder();
  jpegfix::Image reference;
  // Neither side is a multiple of 8, so the blocks at the right and bottom edges are only partly
  // filled by the picture.
  const std::vector<uint8_t> jpeg = MakeJpeg(150, 70, &reference);
  WriteDeviceFile(kPhoto, jpeg);
  struct Case {
    const char* what;
    int32_t keepInMemory;
    int32_t inMemory;
    int32_t heldBytes;
  } cases[] = {
      {"file stream", 0, 0, 0},
      {"held in memory", 1, 1, static_cast<int32_t>(jpeg.size())},
  };
  for (const Case& c : cases) {
    // Set to a non-zero value before each load so that the reset to 0 can be seen. The second pass
    // loads the same path again with only keepInMemory changed.
    view_->rotation = 90;
    ASSERT_EQ(ImageView_LoadFile(view_, kPhoto, c.keepInMemory), kResultOk) << c.what;
    EXPECT_EQ(view_->sourceKind, 1) << c.what;
    EXPECT_EQ(view_->inMemory, c.inMemory) << c.what;
    EXPECT_EQ(view_->fileBytesLength, c.heldBytes) << c.what;
    EXPECT_EQ(view_->fileBytes != nullptr, c.heldBytes != 0) << c.what;
    EXPECT_EQ(view_->streamIsCallers, 0) << c.what;
    EXPECT_EQ(view_->rotation, 0) << c.what;
    EXPECT_EQ(view_->width, 150) << c.what;
    EXPECT_EQ(view_->height, 70) << c.what;
    EXPECT_LE(jpegfix::MaxDifference(PixelsOf(view_->image), reference), 2) << c.what;
  }
}

TEST_F(ImageViewLoadTest, LoadFileWithoutANewPathKeepsAViewThatShowsTheFile) {
  UseRowDecoder();
  WriteDeviceFile(kPhoto, MakeJpeg(32, 16));
  EXPECT_EQ(ImageView_LoadFile(view_, nullptr, 0), kResultOk) << "no path at all: nothing happens";
  EXPECT_EQ(view_->image, nullptr);
  // Unlike ImageView_SetPath, loading has to open the file, so a missing one is an error.
  EXPECT_EQ(ImageView_LoadFile(view_, kMissing, 0), kResultFileMissing);

  ASSERT_EQ(ImageView_LoadFile(view_, kPhoto, 1), kResultOk);
  const Image first = view_->image;
  Stream* const firstStream = view_->stream;
  // Serves as a marker: a real load sets the rotation to 0, so 180 surviving the next call means
  // nothing was reloaded.
  view_->rotation = 180;
  // A null path stands for the one the view already holds.
  EXPECT_EQ(ImageView_LoadFile(view_, nullptr, 1), kResultOk);
  EXPECT_EQ(view_->image, first) << "same file, same keepInMemory: untouched";
  EXPECT_EQ(view_->stream, firstStream);
  EXPECT_EQ(view_->rotation, 180);

  // The low-memory reload: the held bytes give way to the file stream.
  EXPECT_EQ(ImageView_LoadFile(view_, nullptr, 0), kResultOk);
  EXPECT_EQ(view_->inMemory, 0);
  EXPECT_EQ(view_->fileBytes, nullptr);
  EXPECT_NE(view_->image, nullptr);
  EXPECT_EQ(view_->rotation, 0);
}

TEST_F(ImageViewLoadTest, LoadFileReappliesTheFitWhenThePictureSizeChanges) {
  UseRowDecoder();
  WriteDeviceFile(kPhoto, MakeJpeg(200, 100));
  WriteDeviceFile(kOther, MakeJpeg(40, 20));
  // The window must be known before the load, since the fit is worked out from it.
  ASSERT_EQ(ImageView_ResetGeometry(view_, 100, 100), kResultOk);
  ASSERT_EQ(ImageView_LoadFile(view_, kPhoto, 0), kResultOk);
  // 200 x 100 fitted into 100 x 100: half size, bars above and below.
  EXPECT_EQ(view_->fitMode, 1);
  // The smaller of 100 / 200 and 100 / 100 is one half, which is 0x4000 in Q15, where 0x8000 is
  // 1.0.
  EXPECT_EQ(view_->scaleX, 0x4000);
  EXPECT_EQ(view_->imageRect.right - view_->imageRect.left, 100);
  EXPECT_EQ(view_->imageRect.bottom - view_->imageRect.top, 50);

  ASSERT_EQ(ImageView_LoadFile(view_, kOther, 0), kResultOk);
  // A picture that fits stays at 100 %, centred.
  EXPECT_EQ(view_->scaleX, 0x8000);
  // (100 - 40) / 2 = 30 columns and (100 - 20) / 2 = 40 rows of background before the picture.
  EXPECT_EQ(view_->visibleRect.left, 30);
  EXPECT_EQ(view_->visibleRect.top, 40);
}

TEST_F(ImageViewLoadTest, FailedLoadsLeaveNoPicture) {
  UseRowDecoder();
  WriteDeviceFile(kPhoto, MakeJpeg(16, 16));
  WriteDeviceFile(kOther, std::vector<uint8_t>(32, 0x11));
  // A good picture comes first, so that the failing load has an image, a stream, a path and held
  // bytes to drop.
  ASSERT_EQ(ImageView_LoadFile(view_, kPhoto, 1), kResultOk);
  EXPECT_NE(ImageView_LoadFile(view_, kOther, 1), kResultOk);
  EXPECT_EQ(view_->image, nullptr);
  EXPECT_EQ(view_->stream, nullptr);
  EXPECT_EQ(view_->path, nullptr);
  EXPECT_EQ(view_->fileBytes, nullptr);

  // A stream that fails to decode is not kept (and stays the caller's).
  std::vector<uint8_t> junk(40, 0x22);
  Stream* stream = CallerStream(junk);
  EXPECT_NE(ImageView_LoadStream(view_, stream, 1), kResultOk);
  EXPECT_EQ(view_->stream, nullptr);
  EXPECT_EQ(view_->image, nullptr);
}

TEST_F(ImageViewLoadTest, LoadStreamDecodesFromOffsetZero) {
  UseRowDecoder();
  jpegfix::Image reference;
  std::vector<uint8_t> jpeg = MakeJpeg(50, 30, &reference);
  WriteDeviceFile(kPhoto, jpeg);
  // Gives the view a path and held bytes, so the checks below can show that loading a stream lets
  // go of both.
  ASSERT_EQ(ImageView_LoadFile(view_, kPhoto, 1), kResultOk);
  Stream* stream = CallerStream(jpeg);
  Stream_Seek(stream, kSeekBegin, 100);
  view_->rotation = 270;
  ASSERT_EQ(ImageView_LoadStream(view_, stream, 1), kResultOk);
  EXPECT_EQ(view_->stream, stream);
  EXPECT_EQ(view_->streamIsCallers, 1);
  EXPECT_EQ(view_->sourceKind, 2);
  EXPECT_EQ(view_->inMemory, 0);
  EXPECT_EQ(view_->path, nullptr);
  EXPECT_EQ(view_->fileBytes, nullptr);
  EXPECT_EQ(view_->rotation, 0);
  EXPECT_LE(jpegfix::MaxDifference(PixelsOf(view_->image), reference), 2);
}

TEST_F(ImageViewLoadTest, LoadStreamAltRecentresOnTheNewSizeAndKeepsTheSourceKind) {
  UseRowDecoder();
  std::vector<uint8_t> small = MakeJpeg(40, 30);
  std::vector<uint8_t> wide = MakeJpeg(60, 30);
  ASSERT_EQ(ImageView_ResetGeometry(view_, 100, 80), kResultOk);
  ASSERT_EQ(ImageView_LoadStream(view_, CallerStream(small), 1), kResultOk);
  // Deliberately off centre, with the size of the 40 x 30 picture. Centring the rows in the 80
  // high window would put the top at 25, so a top of 7 proves that this axis was left alone.
  view_->imageRect = {5, 7, 45, 37};
  // Not opened through CallerStream, because the view is going to close it.
  Stream* result = Stream_OpenMemory(wide.data(), static_cast<int32_t>(wide.size()));
  ASSERT_EQ(ImageView_LoadStreamAlt(view_, result, 0), kResultOk);  // the view owns it now
  EXPECT_EQ(view_->sourceKind, 2);
  EXPECT_EQ(view_->inMemory, 1);
  EXPECT_EQ(view_->stream, result);
  EXPECT_EQ(view_->width, 60);
  // Width changed: centred on the window (50 -+ 30); height did not.
  EXPECT_EQ(view_->imageRect.left, 20);
  EXPECT_EQ(view_->imageRect.right, 80);
  EXPECT_EQ(view_->imageRect.top, 7);
  EXPECT_EQ(view_->imageRect.bottom, 37);
  EXPECT_EQ(view_->visibleRect.left, 20);
  // The source rectangle is in Q15 picture coordinates: the whole new width of 60 columns.
  EXPECT_EQ(view_->sourceRect.right, 60 << 15);
  EXPECT_NE(view_->image, nullptr);
}

TEST_F(ImageViewLoadTest, LoadEncodedTakesOverTheBlock) {
  UseRowDecoder();
  jpegfix::Image reference;
  const std::vector<uint8_t> jpeg = MakeJpeg(64, 48, &reference);
  // Taken from the view's own budget because the view gives the block back there; the teardown's
  // zero check would catch a leak.
  auto* block = static_cast<uint8_t*>(MemBudget_Alloc(budget_, static_cast<int32_t>(jpeg.size()), 0));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, jpeg.data(), jpeg.size());
  ASSERT_EQ(ImageView_LoadEncoded(view_, block, static_cast<int32_t>(jpeg.size()), 0, 0), kResultOk);
  EXPECT_EQ(view_->sourceKind, 4);
  EXPECT_EQ(view_->inMemory, 1);
  // The same address, so the block was taken over and not copied. The test must not free it.
  EXPECT_EQ(view_->fileBytes, block);
  EXPECT_EQ(view_->width, 64);
  EXPECT_EQ(view_->height, 48);
  EXPECT_LE(jpegfix::MaxDifference(PixelsOf(view_->image), reference), 2);
  // Reopen decodes again from the held bytes once the stream is gone.
  ASSERT_EQ(ImageView_CloseStream(view_), kResultOk);
  ASSERT_EQ(ImageView_Reopen(view_), kResultOk);
  EXPECT_EQ(view_->inMemory, 1);
  EXPECT_LE(jpegfix::MaxDifference(PixelsOf(view_->image), reference), 2);
}

TEST_F(ImageViewLoadTest, SetPixelsCopiesTheCallersPixels) {
  const jpegfix::Image source = jpegfix::GradientImage(9, 5, 3);
  EXPECT_EQ(ImageView_SetPixels(view_, nullptr, 27, kPixelFormatBgr24, 9, 5), kResultBadArgument);
  // 27 is the row length in bytes: 9 pixels of 3 bytes.
  ASSERT_EQ(ImageView_SetPixels(view_, source.pixels.data(), 27, kPixelFormatBgr24, 9, 5), kResultOk);
  EXPECT_EQ(view_->sourceKind, 8);
  EXPECT_EQ(view_->width, 9);
  EXPECT_EQ(view_->height, 5);
  // Nothing lossy lies between the two, so the pixels must match exactly.
  EXPECT_EQ(jpegfix::MaxDifference(PixelsOf(view_->image), source), 0);
  EXPECT_NE(ImageView_SetPixels(view_, source.pixels.data(), 27, kPixelFormat444, 9, 5), kResultOk);
  // A refused format still costs the view the picture it had.
  EXPECT_EQ(view_->image, nullptr);
}

TEST_F(ImageViewLoadTest, DroppedPicturesAreDecodedAgainOnDemand) {
  UseRegionDecoder();
  jpegfix::Image reference;
  WriteDeviceFile(kPhoto, MakeJpeg(48, 32, &reference));
  ASSERT_EQ(ImageView_SetPath(view_, kPhoto), kResultOk);
  ASSERT_EQ(ImageView_EnsureDecoded(view_), kResultOk);
  // With the region decoder a decode leaves a deferred image, which still needs its stream; only
  // such an image can be shed by the next step.
  ASSERT_EQ(ImageView_IsDeferred(view_), 1);
  EXPECT_EQ(ImageView_HasImage(view_), 1);

  // Shedding the decoder closes the file; the path brings it back.
  ASSERT_EQ(ImageView_ReleaseDeferred(view_), kResultOk);
  EXPECT_EQ(ImageView_HasImage(view_), 0);
  EXPECT_EQ(view_->stream, nullptr);
  ASSERT_EQ(ImageView_PrepareDecoder(view_, 1), kResultOk);
  EXPECT_EQ(ImageView_IsDeferred(view_), 0) << "materialised into tiles";
  EXPECT_EQ(view_->stream, nullptr) << "the tiles need no stream";
  // The own decoder's integer transform stays within a few levels of libjpeg.
  EXPECT_LE(jpegfix::MaxDifference(PixelsOf(view_->image), reference), 8);

  // Without stream, bytes or path nothing can be read.
  ImageView_Clear(view_);
  // Clearing also dropped the path, the last source this view could have reopened.
  EXPECT_EQ(ImageView_Reopen(view_), kResultOpenFailed);
}

TEST_F(ImageViewLoadTest, ReleaseDeferredKeepsAStreamThatIsTheOnlySource) {
  UseRegionDecoder();
  std::vector<uint8_t> jpeg = MakeJpeg(24, 24);
  Stream* own = Stream_OpenMemory(jpeg.data(), static_cast<int32_t>(jpeg.size()));
  // The 0 hands the stream to the view, which has neither a path nor held bytes to fall back on.
  ASSERT_EQ(ImageView_LoadStream(view_, own, 0), kResultOk);
  ASSERT_EQ(ImageView_IsDeferred(view_), 1);
  ASSERT_EQ(ImageView_ReleaseDeferred(view_), kResultOk);
  // Closing it here would lose the picture for good, whereas a view with a path can open its file
  // again.
  EXPECT_EQ(view_->stream, own);
  ASSERT_EQ(ImageView_EnsureDecoded(view_), kResultOk);
  EXPECT_EQ(ImageView_HasImage(view_), 1);
}

TEST_F(ImageViewLoadTest, QueriesReportTheSource) {
  UseRowDecoder();
  std::vector<uint8_t> jpeg = MakeJpeg(20, 10);
  Stream* stream = CallerStream(jpeg);
  ASSERT_EQ(ImageView_LoadStream(view_, stream, 1), kResultOk);
  Stream_Seek(stream, kSeekBegin, 33);
  ImageSourceInfo info{};
  ASSERT_EQ(ImageView_GetSourceInfo(view_, &info), kResultOk);
  EXPECT_EQ(info.fileType, kFileTypeJpeg);
  EXPECT_EQ(info.stream, stream);
  EXPECT_EQ(info.image, view_->image);
  EXPECT_EQ(Stream_Tell(stream), 33) << "the probe puts the position back";
  int32_t w = 0, h = 0, bits = 0;
  ASSERT_EQ(ImageView_GetSize(view_, &w, &h), kResultOk);
  // 20 * 100 + 10 = 2010 checks width and height in one comparison.
  EXPECT_EQ(w * 100 + h, 2010);
  ASSERT_EQ(ImageView_GetBitsPerPixel(view_, &bits), kResultOk);
  EXPECT_EQ(bits, 24);

  // Without a stream the path's extension tells the type; a cleared view
  // has let go of the caller's stream.
  ImageView_Clear(view_);
  EXPECT_EQ(view_->stream, nullptr);
  // No test writes this file, so the type can only come from the name; the capitals show that case
  // does not matter.
  ASSERT_EQ(ImageView_SetPath(view_, u"\\picture.PNG"), kResultOk);
  EXPECT_EQ(ImageView_GetFileType(view_), kFileTypePng);
  EXPECT_EQ(ImageView_GetFileType(nullptr), kFileTypeUnknown);

  // The calls run while the table is being built, and the loop afterwards only compares their
  // stored results.
  struct NullCase {
    const char* what;
    ResultCode result;
  } nulls[] = {
      {"size", ImageView_GetSize(nullptr, &w, &h)},      {"size out", ImageView_GetSize(view_, &w, nullptr)},
      {"image", ImageView_GetImage(view_, nullptr)},     {"rotation", ImageView_GetRotation(nullptr, &w)},
      {"info", ImageView_GetSourceInfo(view_, nullptr)}, {"deferred", ImageView_IsDeferred(nullptr)},
      {"has image", ImageView_HasImage(nullptr)},
  };
  for (const NullCase& c : nulls) EXPECT_EQ(c.result, kResultBadArgument) << c.what;
  // Kept out of the table because null answers a plain 0 here, while ImageView_IsDeferred and
  // ImageView_HasImage answer with an error code.
  EXPECT_EQ(ImageView_IsFileInMemory(nullptr), 0);
}

// ---- Region rendering through the view ------------------------------------------

int32_t CountCalls(int32_t, void* user) {
  // The user pointer is the address of the test's own counter, as given to
  // ImageView_SetProgressCallback.
  ++*static_cast<int32_t*>(user);
  return 1;
}

TEST_F(ImageViewLoadTest, RenderRegionClampsTheSourceAndDecodesFirst) {
  UseRowDecoder();
  jpegfix::Image reference;
  WriteDeviceFile(kPhoto, MakeJpeg(16, 8, &reference));
  ASSERT_EQ(ImageView_SetPath(view_, kPhoto), kResultOk);
  std::vector<uint8_t> pixels(16 * 8 * 3, 0);
  // Rows are 48 bytes apart, 16 pixels of 3 bytes, matching the tightly packed vector above.
  PixelBuffer buffer{0, 0, pixels.data(), 16, 8, kPixelFormatBgr24, 48};
  int32_t calls = 0;
  ImageView_SetProgressCallback(view_, CountCalls, &calls);

  // Overhangs the 16 x 8 picture on every side, in Q15: 5 columns on the left, 1/32768 of a row at
  // the top, 4 columns on the right and 1 row at the bottom.
  Rect source{-5 << 15, -1, 20 << 15, 9 << 15};
  const Rect target{0, 0, 16, 8};
  // Only the path has been set so far, so this call has to decode before it can draw. It also
  // writes the clamped source back into the caller's rectangle.
  ASSERT_EQ(ImageView_RenderRegionAlt(view_, &source, &target, 1, &buffer), kResultOk);
  EXPECT_EQ(source.left, 0);
  EXPECT_EQ(source.top, 0);
  EXPECT_EQ(source.right, 16 << 15);
  EXPECT_EQ(source.bottom, 8 << 15);
  jpegfix::Image got(16, 8, 3);
  got.pixels = pixels;
  EXPECT_LE(jpegfix::MaxDifference(got, reference), 2);
  // The decode may already have reported progress, so later counts are measured from here and not
  // from 0.
  const int32_t decodeCalls = calls;

  // Rendering reports progress only while the view is held.
  source = {0, 0, 16 << 15, 8 << 15};
  ASSERT_EQ(ImageView_RenderRegion(view_, &source, &target, 1, &buffer), kResultOk);
  EXPECT_EQ(calls, decodeCalls);
  ImageView_SetHold(view_, 1);
  ASSERT_EQ(ImageView_RenderRegion(view_, &source, &target, 1, &buffer), kResultOk);
  EXPECT_GT(calls, decodeCalls);

  // The first two sources share only an edge with the picture, so clamping leaves no rows. In the
  // last case 40 bytes cannot hold a row of 16 * 3 = 48.
  struct Bad {
    const char* what;
    Rect source;
    PixelBuffer buffer;
  } bad[] = {
      {"source below the picture", {0, 8 << 15, 16 << 15, 9 << 15}, buffer},
      {"source above the picture", {0, -(2 << 15), 16 << 15, 0}, buffer},
      {"no pixels", {0, 0, 1 << 15, 1 << 15}, {0, 0, nullptr, 16, 8, kPixelFormatBgr24, 48}},
      {"zero width", {0, 0, 1 << 15, 1 << 15}, {0, 0, pixels.data(), 0, 8, kPixelFormatBgr24, 48}},
      {"rows shorter than the renderer's",
       {0, 0, 1 << 15, 1 << 15},
       {0, 0, pixels.data(), 16, 8, kPixelFormatBgr24, 40}},
  };
  // Taken by non-const reference because the call may write the clamped rectangle into c.source.
  for (Bad& c : bad)
    EXPECT_EQ(ImageView_RenderRegion(view_, &c.source, &target, 1, &c.buffer), kResultBadArgument) << c.what;
  EXPECT_EQ(ImageView_RenderRegion(view_, nullptr, &target, 1, &buffer), kResultBadArgument);
}

}  // namespace
