// Encode jobs that read an ImageView: straight rows, placed and scaled
// bands with white around them, YCbCr planes from a decoder-backed JPEG,
// EXIF carried over from a JPEG source, and the hand-over to the view.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Pixolet/codec/exif_reader.h"
#include "Pixolet/codec/exif_writer.h"
#include "Pixolet/codec/ijg_decoder.h"
#include "Pixolet/codec/ijg_encoder.h"
#include "Pixolet/codec/jpeg_component.h"
#include "Pixolet/codec/jpeg_segments.h"
#include "Pixolet/framework/component_manager.h"
#include "Pixolet/framework/file.h"
#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/imaging/block_pool_registry.h"
#include "Pixolet/imaging/encode_job.h"
#include "Pixolet/imaging/image_view.h"
#include "Pixolet/imaging/image_view_nav.h"
#include "encode_job_support.h"
#include "tests/support/jpeg/jpeg_fixtures.h"

namespace {

using encodetest::BandLog;
using encodetest::ReadFileBytes;
using encodetest::StreamBytes;

// Both paths are shared by several tests. A file target is built under its own name plus ".tmp",
// which is why the tests look for "\\out.jpg.tmp" as well.
constexpr WCHAR kSource[] = u"\\source.jpg";
constexpr WCHAR kTarget[] = u"\\out.jpg";

// B, G, R bytes of a colour far from white.
constexpr uint8_t kColour[3] = {200, 40, 30};

// Band callback for tests that check how the output was cut up. Each call adds one entry to the
// log, while row kind and plane count are overwritten, so those two describe the last band. It
// returns 0, and the run using it is expected to succeed.
int32_t RecordBand(void*, EncodeBandPlanes* planes, int32_t rowKind, int32_t, void*, void* user) {
  auto* log = static_cast<BandLog*>(user);
  // Only plane 0 is logged, so the heights are those of the first plane even when there are three.
  log->bands.push_back({planes->planes[0].top, planes->planes[0].height});
  log->rowKind = rowKind;
  log->planeCount = planes->planeCount;
  return 0;
}

// Fixture with one view and one job on a shared budget. A test fills the view, calls
// EncodeJob_Begin, RunAtOnce and EncodeJob_End in that order, then decodes what was written and
// compares it with a reference picture.
class EncodeJobViewTest : public ::testing::Test {
 protected:
  // The order follows the dependencies: the pool is made from the manager, the view from budget
  // and pool. The tests that want a second JPEG codec pair register it themselves, with 5 where
  // this one has 3.
  void SetUp() override {
    ASSERT_EQ(MemBudget_Create(nullptr, 1 << 26, 0, &budget_), kResultOk);
    ASSERT_EQ(ComponentManager_Create(nullptr, &manager_), kResultOk);
    ComponentManager_Register(manager_, kComponentIjgDecoder, kMainTypeDecoder, kSubTypeJpeg, 3, IjgDecoderComp_Create);
    ComponentManager_Register(manager_, kComponentIjgEncoder, kMainTypeEncoder, kSubTypeJpeg, 3, IjgEncoderComp_Create);
    ASSERT_EQ(BlockPool_CreateWithRegistry(manager_, &pool_), kResultOk);
    ASSERT_EQ(ImageView_Create(budget_, pool_, &view_), kResultOk);
    ASSERT_EQ(EncodeJob_Create(budget_, &job_), kResultOk);
    memory_ = Stream_OpenMemory(nullptr, 0);
  }
  // Objects go before the things they were created from. The budget is read after job, view and
  // pool are gone and before it is destroyed itself, so a block that one of them kept makes the
  // test fail here.
  void TearDown() override {
    EncodeJob_Destroy(job_);
    ImageView_Destroy(view_);
    Stream_Close(memory_);
    BlockPool_Destroy(pool_);
    ComponentManager_Destroy(manager_);
    EXPECT_EQ(budget_->used, 0) << "every budget block was given back";
    MemBudget_Destroy(budget_);
  }

  // The view shows width x height pixels of one colour (B, G, R).
  void ShowSolid(int32_t width, int32_t height) {
    const jpegfix::Image solid = jpegfix::SolidImage(width, height, 3, kColour);
    ASSERT_EQ(ImageView_SetPixels(view_, solid.pixels.data(), width * 3, kPixelFormatBgr24, width, height), kResultOk);
  }
  void ShowGradient(int32_t width, int32_t height) {
    // Kept in a member so that a test can compare the decoded output with the pixels it showed.
    source_ = jpegfix::GradientImage(width, height, 3);
    ASSERT_EQ(ImageView_SetPixels(view_, source_.pixels.data(), width * 3, kPixelFormatBgr24, width, height),
              kResultOk);
  }
  void WriteSourceJpeg(const std::vector<uint8_t>& jpeg) {
    // Replaces the source file. The write has to report the full length and the close a nonzero
    // value before a test may rely on the file.
    Stream* s = Stream_OpenFile(kSource, kOpenWrite);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(Stream_Write(s, jpeg.data(), static_cast<int32_t>(jpeg.size())), static_cast<int32_t>(jpeg.size()));
    ASSERT_NE(Stream_Close(s), 0);
  }
  // Runs the whole job in one call. log_ is handed over beside the band function and comes back as
  // the last argument of RecordBand; without a band function it stays empty.
  ResultCode RunAtOnce(EncodeBandFn band = nullptr) {
    const EncodeJobCallbacks callbacks{band, &log_, nullptr, nullptr, nullptr, nullptr};
    return EncodeJob_Run(job_, &callbacks, 50, 96, kEncodeRunAtOnce);
  }
  static jpegfix::Image Decode(const std::vector<uint8_t>& jpeg) {
    jpegfix::Image decoded;
    // EXPECT rather than ASSERT, because gtest's fatal checks cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(jpegfix::DecodeBgr(jpeg, &decoded));
    return decoded;
  }

  MemBudget* budget_ = nullptr;
  ComponentManager* manager_ = nullptr;
  BlockPool* pool_ = nullptr;
  ImageView* view_ = nullptr;
  EncodeJob* job_ = nullptr;
  // Output stream of the tests that write no file. A test that encodes more than once closes it
  // and opens an empty one for each pass, and TearDown closes whichever is current.
  Stream* memory_ = nullptr;
  jpegfix::Image source_;
  BandLog log_;
};

// Begin gets no crop (the last argument is null), so the rows go out as they are and the target
// has to repeat the view's 48 x 40 at 24 bits.
TEST_F(EncodeJobViewTest, UnplacedRowsAreTheViewsRows) {
  ShowGradient(48, 40);
  EncodeTarget target{nullptr, memory_, kFileTypeJpeg, 48, 40, 24, 0, {0, 0}};
  ASSERT_EQ(EncodeJob_Begin(job_, view_, 90, &target, 16, kEncodeFlagsPacked, nullptr, nullptr, nullptr), kResultOk);
  ASSERT_EQ(RunAtOnce(), kResultOk);
  // Ending with 0 leaves the output with the test, which still reads memory_ below; ending with 1
  // would hand it to the view.
  ASSERT_EQ(EncodeJob_End(job_, 0), kResultOk);
  // JPEG is lossy, so the pixels may differ by up to 12 instead of having to match.
  EXPECT_LE(jpegfix::MaxDifference(Decode(StreamBytes(memory_)), source_), 12);
}

// Without a crop nothing can be scaled or converted, so a target one column too narrow, one too
// wide or of another depth is refused in Begin. The height is right in each case, which leaves
// width or depth as the cause. A refused Begin needs no End before the next one on the same job.
TEST_F(EncodeJobViewTest, UnplacedSourceHasToMatchTheOutput) {
  ShowGradient(48, 40);
  struct Case {
    int32_t width, bits;
  } cases[] = {{47, 24}, {49, 24}, {48, 8}};
  for (const Case& c : cases) {
    EncodeTarget target{nullptr, memory_, kFileTypeJpeg, c.width, 40, c.bits, 0, {0, 0}};
    EXPECT_EQ(EncodeJob_Begin(job_, view_, 90, &target, 16, kEncodeFlagsPacked, nullptr, nullptr, nullptr),
              kResultBadArgument)
        << c.width << " x " << c.bits;
  }
}

TEST_F(EncodeJobViewTest, SourceThatCannotBeDecodedLeavesNoTemporaryFile) {
  // Setting a path succeeds even though no such file exists; the failure shows up when Begin needs
  // the picture.
  ASSERT_EQ(ImageView_SetPath(view_, u"\\missing.jpg"), kResultOk);
  EncodeTarget target{kTarget, nullptr, 0, 16, 16, 24, 0, {0, 0}};
  EXPECT_EQ(EncodeJob_Begin(job_, view_, 90, &target, 16, kEncodeFlagsPacked, nullptr, nullptr, nullptr),
            kResultOpenFailed);
  // The failed Begin must leave neither the temporary file nor an open output in the job, and a
  // later End that asks for the hand-over must fail without creating the target.
  EXPECT_EQ(File_Exists(u"\\out.jpg.tmp"), 0);
  EXPECT_EQ(job_->output, nullptr);
  EXPECT_EQ(EncodeJob_End(job_, 1), kResultFailed) << "nothing to hand over";
  EXPECT_EQ(File_Exists(kTarget), 0);
}

// Runs the same placement with both render options, since each has to leave the surroundings white
// and fill the rectangle with the colour.
TEST_F(EncodeJobViewTest, PlacementLeavesWhiteAroundThePicture) {
  for (int32_t option : {kEncodeRenderBilinear, kEncodeRenderNearest}) {
    SCOPED_TRACE(option);
    ImageView_Clear(view_);
    ShowSolid(20, 10);
    // A fresh stream for each option, so that the second JPEG is not written behind the first.
    Stream_Close(memory_);
    memory_ = Stream_OpenMemory(nullptr, 0);
    // 40 x 20 output pixels from 20 x 10 picture pixels: half a source
    // pixel per output pixel, centred in a 100 x 60 output.
    EncodeTarget target{nullptr, memory_, kFileTypeJpeg, 100, 60, 24, 0, {0, 0}};
    // The rectangle is 40 x 20 with margins (100 - 40) / 2 = 30 and (60 - 20) / 2 = 20. The steps
    // count 0x8000 as one source pixel, so 20 / 40 of a pixel is 0x4000.
    EncodeCrop crop{{30, 20, 70, 40}, 0x4000, 0x4000, 0};
    ASSERT_EQ(EncodeJob_Begin(job_, view_, 90, &target, 16, kEncodeFlagsPacked, nullptr, nullptr, &crop), kResultOk);
    // The option is set on a job that has begun, before the first band is made.
    ASSERT_EQ(EncodeJob_SetBandOption(job_, option), kResultOk);
    ASSERT_EQ(RunAtOnce(), kResultOk);
    ASSERT_EQ(EncodeJob_End(job_, 0), kResultOk);
    const jpegfix::Image out = Decode(StreamBytes(memory_));
    ASSERT_EQ(out.width, 100);
    ASSERT_EQ(out.height, 60);
    // Away from the edges (JPEG rings there): white outside, the colour inside.
    for (int y = 0; y < 60; ++y) {
      for (int x = 0; x < 100; ++x) {
        // Both tests keep 4 pixels away from the rectangle's edges: x from 30 to 70 becomes 34 to
        // 66 inside and below 26 or from 74 outside. The strip between them is not checked.
        const bool inside = x >= 34 && x < 66 && y >= 24 && y < 36;
        const bool outside = x < 26 || x >= 74 || y < 16 || y >= 44;
        for (int c = 0; c < 3; ++c) {
          if (inside) {
            ASSERT_NEAR(out.At(x, y)[c], kColour[c], 16) << x << "," << y;
          }
          if (outside) {
            ASSERT_GE(out.At(x, y)[c], 235) << x << "," << y;
          }
        }
      }
    }
  }
}

// Covers the three places an output can go: a stream the job makes itself when it gets neither
// path nor stream, a stream of the caller, and a file. In each case the view must afterwards show
// the encoded 20 x 15 picture instead of the 40 x 30 pixels it started with.
TEST_F(EncodeJobViewTest, CommitHandsTheOutputToTheView) {
  enum Output { kMemory, kCallersStream, kFile };
  for (Output output : {kMemory, kCallersStream, kFile}) {
    SCOPED_TRACE(output);
    ShowGradient(40, 30);
    Stream* callers = output == kCallersStream ? Stream_OpenMemory(nullptr, 0) : nullptr;
    EncodeTarget target{output == kFile ? kTarget : nullptr, callers, kFileTypeJpeg, 20, 15, 24, 0, {0, 0}};
    // 40 source pixels over 20 output pixels is a step of 2, which is 2 * 0x8000 = 0x10000; 30
    // over 15 gives the same.
    EncodeCrop crop{{0, 0, 20, 15}, 0x10000, 0x10000, 0};
    ASSERT_EQ(EncodeJob_Begin(job_, view_, 90, &target, 16, kEncodeFlagsPacked, nullptr, nullptr, &crop), kResultOk);
    ASSERT_EQ(RunAtOnce(), kResultOk);
    ASSERT_EQ(EncodeJob_End(job_, 1), kResultOk);
    int32_t width = 0, height = 0;
    ASSERT_EQ(ImageView_GetSize(view_, &width, &height), kResultOk);
    EXPECT_EQ(width, 20);
    EXPECT_EQ(height, 15);
    EXPECT_EQ(ImageView_HasImage(view_), 1);
    EXPECT_EQ(job_->output, nullptr) << "the job forgot the stream it handed over";
    if (output == kFile) {
      EXPECT_EQ(File_Exists(kTarget), 1);
      // The temporary name is gone once the file has its final one, and the view refers to it by
      // path, not by stream.
      EXPECT_EQ(File_Exists(u"\\out.jpg.tmp"), 0);
      EXPECT_EQ(std::u16string(view_->path), std::u16string(kTarget));
    } else {
      EXPECT_NE(view_->stream, nullptr);
    }
    // The view drops the picture while the caller's stream is still open. The test opened that
    // stream, so the test closes it.
    ImageView_Clear(view_);
    if (callers) Stream_Close(callers);
  }
}

TEST_F(EncodeJobViewTest, DecoderBackedJpegGivesPlanesAtTheReducedSize) {
  // A second JPEG pair beside the one from SetUp, registered with 5 instead of 3.
  ComponentManager_Register(manager_, kComponentJpegDecoder, kMainTypeDecoder, kSubTypeJpeg, 5, JpegDecoderComp_Create);
  ComponentManager_Register(manager_, kComponentJpegEncoder, kMainTypeEncoder, kSubTypeJpeg, 5, JpegEncoderComp_Create);
  const std::vector<uint8_t> jpeg = jpegfix::Encode(jpegfix::GradientImage(64, 48, 3));
  WriteSourceJpeg(jpeg);
  ASSERT_EQ(ImageView_LoadFile(view_, kSource, 0), kResultOk);
  // Precondition of the test: the file is loaded but not yet decoded to pixels, so the job can
  // still take planes from the decoder.
  ASSERT_EQ(ImageView_IsDeferred(view_), 1);
  EncodeTarget target{kTarget, nullptr, 0, 32, 24, 24, 0, {0, 0}};
  EncodeCrop crop{{0, 0, 32, 24}, 0x10000, 0x10000, 0};
  ASSERT_EQ(EncodeJob_Begin(job_, view_, 90, &target, 16, kEncodeFlagsPlanar, nullptr, nullptr, &crop), kResultOk);
  // Begin stores the row kind it settled on in the job's flags; the band callback then has to see
  // the same kind.
  EXPECT_EQ(job_->flags & kEncodeRowKindMask, uint32_t{kEncodeRowsPlanar});
  ASSERT_EQ(RunAtOnce(RecordBand), kResultOk);
  EXPECT_EQ(log_.rowKind, int32_t{kEncodeRowsPlanar});
  EXPECT_EQ(log_.planeCount, 3);
  // The 24 output rows come in bands of 16: rows 0 to 15, then the 8 that are left. A short last
  // band is normal.
  EXPECT_EQ(log_.bands, (std::vector<std::pair<int32_t, int32_t>>{{0, 16}, {16, 8}}));
  ASSERT_EQ(EncodeJob_End(job_, 1), kResultOk);
  jpegfix::Image half;
  // The reference is the source JPEG decoded at half size, not the original gradient, so the loss
  // of the first compression does not count as a difference.
  ASSERT_TRUE(jpegfix::DecodeBgr(jpeg, &half, 2));
  EXPECT_LE(jpegfix::MaxDifference(Decode(ReadFileBytes(kTarget)), half), 24);
}

// Each case asks for planar rows. Begin must not fail when it cannot have them but fall back to
// packed rows, and the picture must come out at the right size either way.
TEST_F(EncodeJobViewTest, PlanesNeedAnUnturnedPictureAndASizeTheDecoderCanMake) {
  ComponentManager_Register(manager_, kComponentJpegDecoder, kMainTypeDecoder, kSubTypeJpeg, 5, JpegDecoderComp_Create);
  ComponentManager_Register(manager_, kComponentJpegEncoder, kMainTypeEncoder, kSubTypeJpeg, 5, JpegEncoderComp_Create);
  const std::vector<uint8_t> jpeg = jpegfix::Encode(jpegfix::GradientImage(64, 48, 3));
  WriteSourceJpeg(jpeg);
  jpegfix::Image reference;
  ASSERT_TRUE(jpegfix::DecodeBgr(jpeg, &reference));
  struct Case {
    const char* what;
    int32_t rotate;
    int32_t width, height;
    uint32_t rowKind;
  } cases[] = {
      {"half size", 0, 32, 24, kEncodeRowsPlanar},
      {"turned a quarter", 90, 48, 64, kEncodeRowsPacked},
      {"no reduction of the decoder", 0, 60, 45, kEncodeRowsPacked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Loaded again for each case, so that the quarter turn of one case does not reach the next.
    ASSERT_EQ(ImageView_LoadFile(view_, kSource, 0), kResultOk);
    if (c.rotate) {
      ASSERT_EQ(ImageView_Rotate(view_, c.rotate), kResultOk);
    }
    int32_t width = 0, height = 0;
    // Read after the turn: the 64 x 48 file then counts as 48 x 64, and the steps below must be
    // worked out from those sides.
    ASSERT_EQ(ImageView_GetSize(view_, &width, &height), kResultOk);
    Stream_Close(memory_);
    memory_ = Stream_OpenMemory(nullptr, 0);
    EncodeTarget target{nullptr, memory_, kFileTypeJpeg, c.width, c.height, 24, 0, {0, 0}};
    // Source side over output side, with 0x8000 as 1. Half size gives 64 * 0x8000 / 32 = 0x10000,
    // the turned case 0x8000, and 60 x 45 gives 34952 in both directions after rounding down.
    EncodeCrop crop{{0, 0, c.width, c.height}, width * 0x8000 / c.width, height * 0x8000 / c.height, 0};
    ASSERT_EQ(EncodeJob_Begin(job_, view_, 90, &target, 16, kEncodeFlagsPlanar, nullptr, nullptr, &crop), kResultOk);
    EXPECT_EQ(job_->flags & kEncodeRowKindMask, c.rowKind);
    ASSERT_EQ(RunAtOnce(), kResultOk);
    ASSERT_EQ(EncodeJob_End(job_, 0), kResultOk);
    const jpegfix::Image out = Decode(StreamBytes(memory_));
    ASSERT_EQ(out.width, c.width);
    ASSERT_EQ(out.height, c.height);
    if (c.rotate == 90) {
      // Turned clockwise: output (x, y) shows source (y, 47 - x).
      int worst = 0;
      // The output's top left pixel (0, 0) is therefore source (0, 47), the bottom left one.
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 48; ++x)
          for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(out.At(x, y)[k] - reference.At(y, 47 - x)[k]));
      EXPECT_LE(worst, 24);
    }
    ImageView_Clear(view_);
  }
}

TEST_F(EncodeJobViewTest, ExifOfAJpegSourceIsCarriedOver) {
  // A source whose APP1 names its maker.
  ExifInfo record;
  // Zeroed first, so that tags the test does not set are null pointers or 0 rather than stray
  // memory.
  std::memset(&record, 0, sizeof record);
  record.valid = 1;
  record.make = const_cast<char*>("Source Maker");
  // Four characters without a terminating zero, hence memcpy.
  std::memcpy(record.exifVersion, "0210", 4);
  uint8_t* segment = nullptr;
  int32_t length = 0;
  ASSERT_EQ(Exif_BuildSegment(&record, 0, &segment, &length), kResultOk);
  WriteSourceJpeg(jpegfix::Encode(jpegfix::GradientImage(32, 32, 3)));
  // Opened for reading and writing, since the segment is inserted into the file that is already
  // there.
  Stream* s = Stream_OpenFile(kSource, kOpenReadWrite);
  ASSERT_EQ(Jpeg_InsertExif(s, segment, length), kResultOk);
  Stream_Close(s);
  Plat_Free(nullptr, segment);

  ASSERT_EQ(ImageView_LoadFile(view_, kSource, 0), kResultOk);
  // The state holds no output record, so the maker's name found at the end can only have come from
  // the source file.
  ExifOutputState state{budget_, nullptr, nullptr, 0};
  EncodeTarget target{kTarget, nullptr, 0, 32, 32, 24, 0, {0, 0}};
  EncodeCrop crop{{0, 0, 32, 32}, 0x8000, 0x8000, 0};
  ASSERT_EQ(EncodeJob_Begin(job_, view_, 90, &target, 16, kEncodeFlagsPacked, nullptr, &state, &crop), kResultOk);
  ASSERT_EQ(RunAtOnce(), kResultOk);
  ASSERT_EQ(EncodeJob_End(job_, 1), kResultOk);
  // After the commit the view refers to the target, so it is cleared before the file is opened for
  // reading.
  ImageView_Clear(view_);
  s = Stream_OpenFile(kTarget, kOpenRead);
  ASSERT_NE(s, nullptr);
  ExifInfo* read = nullptr;
  ASSERT_EQ(Exif_ReadFromJpeg(s, &read, 1), kResultOk);
  EXPECT_STREQ(read->make, "Source Maker");
  Exif_Free(read);
  Stream_Close(s);
}

// The table has no source view, so only the kind of output and the EXIF settings count. A path
// decides before the stream type does, an output with neither path nor stream counts as JPEG, and
// a record without the thumbnail flag is not enough.
TEST_F(EncodeJobViewTest, NeedsExifForJpegOutputsWithExifOrAJpegSource) {
  ExifInfo record;
  std::memset(&record, 0, sizeof record);
  record.valid = 1;
  ExifOutput withThumbnail{&record, 1, 160, 120};
  ExifOutput withoutThumbnail{&record, 0, 0, 0};
  // Stays empty and serves as both the JPEG and the BMP stream: the answer comes from the type
  // passed in, not from the content.
  Stream* bmp = Stream_OpenMemory(nullptr, 0);
  struct Case {
    const char* what;
    const WCHAR* path;
    Stream* stream;
    FileType type;
    const ExifOutput* exif;
    int32_t expected;
  } cases[] = {
      {"JPEG file", u"\\a.jpg", nullptr, 0, &withThumbnail, 1},
      {"BMP file", u"\\a.bmp", nullptr, 0, &withThumbnail, 0},
      {"BMP file beats a JPEG stream type", u"\\a.bmp", bmp, kFileTypeJpeg, &withThumbnail, 0},
      {"memory output", nullptr, nullptr, 0, &withThumbnail, 1},
      {"JPEG stream", nullptr, bmp, kFileTypeJpeg, &withThumbnail, 1},
      {"BMP stream", nullptr, bmp, kFileTypeBmp, &withThumbnail, 0},
      {"no thumbnail flag, no source", u"\\a.jpg", nullptr, 0, &withoutThumbnail, 0},
      {"nothing at all", u"\\a.jpg", nullptr, 0, nullptr, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EncodeJob_NeedsExif(c.path, c.stream, c.type, c.exif, nullptr), c.expected) << c.what;
  // A JPEG source brings its own segments; a pixel source has none.
  WriteSourceJpeg(jpegfix::Encode(jpegfix::GradientImage(16, 16, 3)));
  ASSERT_EQ(ImageView_LoadFile(view_, kSource, 0), kResultOk);
  EXPECT_EQ(EncodeJob_NeedsExif(u"\\a.jpg", nullptr, 0, nullptr, view_), 1);
  EXPECT_EQ(EncodeJob_NeedsExif(u"\\a.bmp", nullptr, 0, nullptr, view_), 0);
  // The same question as two lines up, with pixels in place of the JPEG file, now gets 0.
  ShowGradient(16, 16);
  EXPECT_EQ(EncodeJob_NeedsExif(u"\\a.jpg", nullptr, 0, nullptr, view_), 0);
  Stream_Close(bmp);
}

}  // namespace
