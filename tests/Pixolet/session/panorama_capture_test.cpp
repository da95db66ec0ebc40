// Panorama capture through the camera session: sweeps of shots cut from
// one known picture are stitched into a JPEG file (or stream) that is read
// back with libjpeg-turbo and compared with the picture; the trailer, the
// frame size and orientation, the EXIF thumbnail, the preview's guide and
// decimation, and that cancelled or failed panoramas leave no file behind.
#include <gtest/gtest.h>
#include <libexif/exif-data.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Pixolet/codec/jpeg_component.h"
#include "Pixolet/framework/component_manager.h"
#include "Pixolet/framework/stream.h"
#include "Pixolet/session/imx_camera_panorama.h"
#include "tests/Pixolet/session/camera_fixture.h"
#include "tests/Pixolet/session/preview_output.h"
#include "tests/support/jpeg/jpeg_fixtures.h"

namespace {

using namespace camera_test;
using Bytes = std::vector<uint8_t>;

const std::u16string kTarget = u"\\pano.jpg";
const std::u16string kTemp = u"\\pano.jpg.tmp";
const std::string kOldFile = "an older panorama";
constexpr int32_t kPreviewW = 160, kPreviewH = 120;

// ---- The known picture ------------------------------------------------------------

// Red rises from left to right and blue from top to bottom, so every pixel
// tells where in the picture it came from; green carries a texture, which
// the stitcher's matching needs, with gradients of at most 8 levels a pixel.
struct Picture {
  int width = 0, height = 0;
  jpegfix::Image bgr;

  Picture(int w, int h) : width(w), height(h), bgr(w, h, 3) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        uint8_t* p = bgr.At(x, y);
        p[0] = static_cast<uint8_t>(std::lround(y * 255.0 / (h - 1)));
        p[1] = Green(x, y);
        p[2] = static_cast<uint8_t>(std::lround(x * 255.0 / (w - 1)));
      }
    }
  }
  static uint8_t Green(int x, int y) {
    const double t = 2 * M_PI;
    const double v = 128 + 45 * std::sin(t * x / 37.0 + 1.1 * std::sin(t * y / 71.0)) +
                     45 * std::sin(t * y / 43.0 + 0.9 * std::sin(t * x / 59.0));
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
  }

  // A w x h crop from (left, top) in format 35 or 38, rows padded to 4
  // bytes, top row first.
  Bytes Shot(int left, int top, int w, int h, PixelFormat format) const {
    const int bits = format == kPixelFormatRgb565 ? 16 : 24;
    const size_t stride = static_cast<size_t>((w * bits + 31) / 32 * 4);
    Bytes rows(stride * h, 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = bgr.At(left + x, top + y);
        uint8_t* q = &rows[y * stride + x * bits / 8];
        if (bits == 24) {
          std::memcpy(q, p, 3);
        } else {
          const uint16_t v = static_cast<uint16_t>(((p[2] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[0] >> 3));
          q[0] = static_cast<uint8_t>(v & 0xFF);
          q[1] = static_cast<uint8_t>(v >> 8);
        }
      }
    }
    return rows;
  }
};

// ---- Reading the panorama back ------------------------------------------------------

double PatchMean(const jpegfix::Image& image, int cx, int cy, int radius, int channel) {
  double sum = 0;
  int n = 0;
  for (int y = cy - radius; y <= cy + radius; ++y) {
    for (int x = cx - radius; x <= cx + radius; ++x, ++n) sum += image.At(x, y)[channel];
  }
  return sum / n;
}

// The smallest mean difference of green between the panorama's patch at
// (cx, cy) and the picture's patches around (px, py).
double BestGreenMatch(const jpegfix::Image& pano, const Picture& picture, int cx, int cy, int px, int py, int radius,
                      int reach) {
  double best = 1e9;
  for (int dy = -reach; dy <= reach; ++dy) {
    for (int dx = -reach; dx <= reach; ++dx) {
      const int qx = px + dx, qy = py + dy;
      if (qx - radius < 0 || qy - radius < 0 || qx + radius >= picture.width || qy + radius >= picture.height) continue;
      double sum = 0;
      int n = 0;
      for (int y = -radius; y <= radius; ++y) {
        for (int x = -radius; x <= radius; ++x, ++n) {
          sum += std::abs(pano.At(cx + x, cy + y)[1] - picture.bgr.At(qx + x, qy + y)[1]);
        }
      }
      best = std::min(best, sum / n);
    }
  }
  return best;
}

// Means of one channel over each column (by column) or each row.
std::vector<double> Profile(const jpegfix::Image& image, int channel, bool byColumn) {
  std::vector<double> out(byColumn ? image.width : image.height, 0.0);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) out[byColumn ? x : y] += image.At(x, y)[channel];
  }
  for (double& v : out) v /= byColumn ? image.height : image.width;
  return out;
}

// A ramp that the panorama kept: rising, close to a straight line (the
// warp and the seams bend it by a few levels), from below `start` to
// above `end`.
void ExpectRamp(const std::vector<double>& ramp, double start, double end, const char* what) {
  SCOPED_TRACE(what);
  ASSERT_GT(ramp.size(), 32u);
  EXPECT_LT(ramp.front(), start);
  EXPECT_GT(ramp.back(), end);
  const double n = static_cast<double>(ramp.size() - 1);
  for (size_t i = 0; i + 8 < ramp.size(); i += 8) {
    EXPECT_GE(ramp[i + 8], ramp[i] - 3) << "at " << i;
    const double line = ramp.front() + (ramp.back() - ramp.front()) * static_cast<double>(i) / n;
    EXPECT_NEAR(ramp[i], line, 12) << "at " << i;
  }
}

// Every sample of the panorama shows the picture's texture where its red
// and blue say it came from. A sample matched against an unrelated part of
// the texture differs by about 50 levels; JPEG at quality 95, the warp's
// interpolation and a seam misaligned by up to 2 pixels (the match works
// in steps of 4) stay within `tolerance`.
void ExpectTexture(const jpegfix::Image& pano, const Picture& picture, double tolerance, int reach) {
  constexpr int kRadius = 7, kMargin = 14, kStep = 40;
  int samples = 0;
  for (int cy = kMargin; cy < pano.height - kMargin; cy += kStep) {
    for (int cx = kMargin; cx < pano.width - kMargin; cx += kStep, ++samples) {
      const int px = static_cast<int>(std::lround(PatchMean(pano, cx, cy, kRadius, 2) / 255 * (picture.width - 1)));
      const int py = static_cast<int>(std::lround(PatchMean(pano, cx, cy, kRadius, 0) / 255 * (picture.height - 1)));
      EXPECT_LT(BestGreenMatch(pano, picture, cx, cy, px, py, kRadius, reach), tolerance)
          << "sample at " << cx << ", " << cy << " (picture " << px << ", " << py << ")";
    }
  }
  EXPECT_GT(samples, 20);
}

// The JPEG before the trailer, which must follow its EOI.
Bytes WithoutTrailer(const std::string& file) {
  EXPECT_GT(file.size(), 12u);
  if (file.size() <= 12) return {};
  EXPECT_EQ(file.substr(file.size() - 10), std::string(kPanoramaTrailer, 10));
  EXPECT_EQ(static_cast<uint8_t>(file[file.size() - 12]), 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(file[file.size() - 11]), 0xD9);
  return Bytes(file.begin(), file.end() - 10);
}

std::string StreamBytes(Stream* stream, int32_t length) {
  std::string bytes(static_cast<size_t>(std::max(0, length)), '\0');
  Stream_Seek(stream, kSeekBegin, 0);
  EXPECT_EQ(Stream_Read(stream, bytes.data(), length), length);
  return bytes;
}

// ---- The fixture ----------------------------------------------------------------------

struct Sweep {
  const char* name;
  int32_t direction;
  int32_t shotW, shotH;
  int32_t step;  // of the shots' crops along the sweep
  int32_t shots;
  PixelFormat format;
};

class PanoramaCaptureTest : public CameraFixture {
 protected:
  void SetUp() override {
    CameraFixture::SetUp();
    ASSERT_EQ(ComponentManager_Register(manager_, kComponentJpegTransformer, kMainTypeTransformer, kSubTypeJpeg, 3,
                                        JpegTransformComp_Create),
              kResultOk);
  }

  // A camera in mode 4 with thumbnails of at most 240 x 180.
  ImxSession* Panorama(PixelFormat format = kPixelFormatBgr24, int32_t maxThumbWidth = 240) {
    ImxSession* s = OpenCamera();
    EXPECT_EQ(ImxCamera_Table(s)->ThumbnailSet(s, 16384, 1, maxThumbWidth, 180), kResultOk);
    EXPECT_EQ(ImxCamera_ModeSetSlot(s)(s, kPreviewW, kPreviewH, format, kCameraModePanorama, 0), kResultOk);
    return s;
  }

  static Picture PictureFor(const Sweep& sweep) {
    const int along = (sweep.direction ? sweep.shotH : sweep.shotW) + sweep.step * (sweep.shots - 1);
    return sweep.direction ? Picture(sweep.shotW, along) : Picture(along, sweep.shotH);
  }

  static ResultCode AddShots(ImxSession* s, const Sweep& sweep, const Picture& picture, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      const int offset = sweep.step * i;
      Bytes shot = picture.Shot(sweep.direction ? 0 : offset, sweep.direction ? offset : 0, sweep.shotW, sweep.shotH,
                                sweep.format);
      const ResultCode r = ImxCamera_Table(s)->PanoramaShotAdd(s, shot.data());
      if (r != kResultOk) return r;
    }
    return kResultOk;
  }

  static ResultCode BeginFile(ImxSession* s, const Sweep& sweep, const std::u16string& path = kTarget) {
    const int32_t quality = 95;
    return ImxCamera_Table(s)->PanoramaBeginFile(s, sweep.direction, sweep.shotW, sweep.shotH, &quality, 7, 9,
                                                 path.c_str());
  }

  static ResultCode SetExif(ImxSession* s) {
    ExifInfo record;
    std::memset(&record, 0, sizeof record);
    record.valid = 1;
    return s->table->SetExif(s, &record, 1, 120, 90);
  }
};

// ---- Sweeps ------------------------------------------------------------------------------

const Sweep kSweeps[] = {
    // Three 640 x 480 shots across: the file is turned into a frame wider than tall.
    {"horizontal 640 x 480", kPanoramaHorizontal, 640, 480, 400, 3, kPixelFormatBgr24},
    {"vertical 320 x 240", kPanoramaVertical, 320, 240, 160, 3, kPixelFormatBgr24},
    {"vertical 320 x 240 in 5:6:5", kPanoramaVertical, 320, 240, 160, 3, kPixelFormatRgb565},
};

TEST_F(PanoramaCaptureTest, SweepsBecomeTheirPictureEndingWithTheTrailer) {
  for (const Sweep& sweep : kSweeps) {
    SCOPED_TRACE(sweep.name);
    WriteDeviceFile(kTarget, kOldFile);
    const Picture picture = PictureFor(sweep);
    ImxSession* s = Panorama(sweep.format);
    ASSERT_EQ(BeginFile(s, sweep), kResultOk);
    ASSERT_EQ(AddShots(s, sweep, picture, sweep.shots), kResultOk);
    ASSERT_EQ(ImxCamera_Table(s)->PanoramaEnd(s), kResultOk);
    EXPECT_FALSE(DeviceFileExists(kTemp));

    const Bytes jpeg = WithoutTrailer(ReadDeviceFile(kTarget));
    // The EXIF room is reserved right after SOI: an empty APP1 of 16384 bytes.
    ASSERT_GT(jpeg.size(), 6u);
    EXPECT_EQ(Bytes(jpeg.begin(), jpeg.begin() + 4), (Bytes{0xFF, 0xD8, 0xFF, 0xE1}));
    EXPECT_EQ(jpeg[4] << 8 | jpeg[5], 16382);
    jpegfix::Image pano;
    ASSERT_TRUE(jpegfix::DecodeBgr(jpeg, &pano));
    const bool horizontal = sweep.direction == kPanoramaHorizontal;
    const int along = horizontal ? pano.width : pano.height, across = horizontal ? pano.height : pano.width;
    const int pictureAlong = horizontal ? picture.width : picture.height;
    const int shotAcross = horizontal ? sweep.shotH : sweep.shotW;
    // The stitcher hands over a multiple of 16 lines, a little shorter than
    // the picture since every shot is bent onto the cylinder; across the
    // sweep at least 17 pixels are cut on each side.
    EXPECT_EQ(along % 16, 0);
    EXPECT_GT(along, pictureAlong * 85 / 100);
    EXPECT_LE(along, pictureAlong);
    EXPECT_LE(across, shotAcross - 2 * 17 + 16);
    EXPECT_GE(across, shotAcross * 3 / 4) << "the drifts of the shots narrow it further";
    EXPECT_EQ(horizontal, pano.width > pano.height);

    // Red along x and blue along y: the orientation and the content.
    const bool coarse = sweep.format == kPixelFormatRgb565;
    ExpectRamp(Profile(pano, 2, true), horizontal ? 20 : 40, horizontal ? 230 : 215, "red by column");
    ExpectRamp(Profile(pano, 0, false), horizontal ? 40 : 20, horizontal ? 215 : 225 - (coarse ? 8 : 0),
               "blue by row");
    ExpectTexture(pano, picture, 10, 12);

    // The finished panorama takes its EXIF, keeping the trailer.
    ASSERT_EQ(SetExif(s), kResultOk);
    const std::string withExif = ReadDeviceFile(kTarget);
    EXPECT_GE(withExif.size(), jpeg.size() + 10) << "an APP1 larger than its room moves the rest on";
    EXPECT_EQ(withExif.substr(6, 4), "Exif");
    jpegfix::Image again;
    ASSERT_TRUE(jpegfix::DecodeBgr(WithoutTrailer(withExif), &again));
    EXPECT_EQ(jpegfix::MaxDifference(again, pano), 0);
    Release(s);
  }
}

// The preview written beside the rows becomes the EXIF thumbnail, cropped
// and turned like the panorama.
TEST_F(PanoramaCaptureTest, TheThumbnailShowsThePanorama) {
  for (const Sweep& sweep : {kSweeps[0], kSweeps[1]}) {
    SCOPED_TRACE(sweep.name);
    const Picture picture = PictureFor(sweep);
    ImxSession* s = Panorama();
    ASSERT_EQ(BeginFile(s, sweep), kResultOk);
    ASSERT_EQ(AddShots(s, sweep, picture, sweep.shots), kResultOk);
    ASSERT_EQ(ImxCamera_Table(s)->PanoramaEnd(s), kResultOk);
    ASSERT_EQ(SetExif(s), kResultOk);
    const std::string file = ReadDeviceFile(kTarget);
    ExifData* exif = exif_data_new_from_data(reinterpret_cast<const unsigned char*>(file.data()),
                                             static_cast<unsigned int>(file.size()));
    ASSERT_NE(exif, nullptr);
    const Bytes thumbBytes(exif->data, exif->data + exif->size);
    exif_data_unref(exif);
    jpegfix::Image thumb, pano;
    ASSERT_TRUE(jpegfix::DecodeBgr(thumbBytes, &thumb));
    ASSERT_TRUE(jpegfix::DecodeBgr(WithoutTrailer(file), &pano));
    // Output lines of 480 (horizontal) or 320 pixels are decimated by 2 to
    // within 240; the MCU alignment of the crops allows a block either way.
    EXPECT_NEAR(thumb.width, pano.width / 2, 16);
    EXPECT_NEAR(thumb.height, pano.height / 2, 16);
    ExpectRamp(Profile(thumb, 2, true), 40, 215, "thumbnail red by column");
    ExpectRamp(Profile(thumb, 0, false), 40, 215, "thumbnail blue by row");
    Release(s);
  }
}

// The stream form writes the same panorama into the caller's stream.
TEST_F(PanoramaCaptureTest, AStreamReceivesTheSamePanorama) {
  const Sweep sweep = kSweeps[1];
  const Picture picture = PictureFor(sweep);
  ImxSession* s = Panorama();
  ASSERT_EQ(BeginFile(s, sweep), kResultOk);
  ASSERT_EQ(AddShots(s, sweep, picture, sweep.shots), kResultOk);
  ASSERT_EQ(ImxCamera_Table(s)->PanoramaEnd(s), kResultOk);
  const std::string file = ReadDeviceFile(kTarget);

  Stream* stream = Stream_OpenMemory(nullptr, 0);
  ASSERT_NE(stream, nullptr);
  const int32_t quality = 95;
  ASSERT_EQ(ImxCamera_Table(s)->PanoramaBeginStream(s, sweep.direction, sweep.shotW, sweep.shotH, &quality, 7, 9,
                                                    stream),
            kResultOk);
  ASSERT_EQ(AddShots(s, sweep, picture, sweep.shots), kResultOk);
  ASSERT_EQ(ImxCamera_Table(s)->PanoramaEnd(s), kResultOk);
  const int32_t end = Stream_Tell(stream);
  EXPECT_EQ(StreamBytes(stream, end), file);
  ASSERT_EQ(Stream_Seek(stream, kSeekBegin, end), 0);
  ASSERT_EQ(SetExif(s), kResultOk);
  jpegfix::Image fromStream, fromFile;
  ASSERT_TRUE(jpegfix::DecodeBgr(WithoutTrailer(StreamBytes(stream, end)), &fromStream));
  ASSERT_TRUE(jpegfix::DecodeBgr(WithoutTrailer(file), &fromFile));
  EXPECT_EQ(jpegfix::MaxDifference(fromStream, fromFile), 0);
  Release(s);
  Stream_Close(stream);
}

// ---- The preview -----------------------------------------------------------------------

TEST_F(PanoramaCaptureTest, TheGuideIsTheLastShotsOverlapAtHalfStrength) {
  struct Case {
    int32_t direction;
    Rect guide;   // where the preview shows it
    int32_t dx, dy;  // from there to the part of the earlier preview it shows
  } cases[] = {
      {kPanoramaVertical, {0, 0, kPreviewW, kPreviewH / 3}, 0, kPreviewH - kPreviewH / 3},
      {kPanoramaHorizontal, {0, 0, kPreviewW / 3, kPreviewH}, kPreviewW - kPreviewW / 3, 0},
  };
  const Picture scene(kPreviewW, kPreviewH);
  const Bytes first = scene.Shot(0, 0, kPreviewW, kPreviewH, kPixelFormatBgr24);
  const Bytes second = SolidBgr(kPreviewW, kPreviewH, 10, 200, 60);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction);
    ImxSession* s = Panorama();
    PreviewOutput output;
    const OutputDesc desc = output.Desc(kPreviewW, kPreviewH);
    ASSERT_EQ(s->table->SetOutput(s, &desc), kResultOk);
    const Sweep sweep = {"", c.direction, 320, 240, 0, 1, kPixelFormatBgr24};
    ASSERT_EQ(BeginFile(s, sweep), kResultOk);
    // Before the first shot the preview is the frame as it is.
    ASSERT_EQ(ImxCamera_Table(s)->FrameProcess(s, first.data()), kResultOk);
    for (int32_t y = 0; y < kPreviewH; y += 7) {
      for (int32_t x = 0; x < kPreviewW; x += 5) {
        ASSERT_EQ(0, std::memcmp(output.Pixel(kPreviewW, kPreviewH, x, y), scene.bgr.At(x, y), 3)) << x << "," << y;
      }
    }
    Bytes shot = Picture(320, 240).Shot(0, 0, 320, 240, kPixelFormatBgr24);
    ASSERT_EQ(ImxCamera_Table(s)->PanoramaShotAdd(s, shot.data()), kResultOk);
    ASSERT_EQ(ImxCamera_Table(s)->FrameProcess(s, second.data()), kResultOk);
    for (int32_t y = 0; y < kPreviewH; ++y) {
      for (int32_t x = 0; x < kPreviewW; ++x) {
        const bool inGuide = x >= c.guide.left && x < c.guide.right && y >= c.guide.top && y < c.guide.bottom;
        const uint8_t* got = output.Pixel(kPreviewW, kPreviewH, x, y);
        const uint8_t plain[3] = {10, 200, 60};
        for (int k = 0; k < 3; ++k) {
          const int want = inGuide ? (scene.bgr.At(x + c.dx, y + c.dy)[k] + plain[k]) / 2 : plain[k];
          ASSERT_EQ(got[k], want) << x << "," << y << " channel " << k;
        }
      }
    }
    ASSERT_EQ(ImxCamera_Table(s)->PanoramaCancel(s), kResultOk);
    Release(s);
  }
}

// The preview's decimation: the smallest power of two that brings the
// width within the thumbnail limit.
TEST_F(PanoramaCaptureTest, ThePreviewIsDecimatedToTheThumbnailWidth) {
  const struct {
    int32_t maxWidth, width;
    int32_t factor, previewWidth;
  } cases[] = {
      {240, 1280, 8, 160}, {240, 480, 2, 240}, {240, 240, 1, 240}, {240, 241, 2, 120}, {4, 640, 256, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    ImxSession* s = Panorama(kPixelFormatBgr24, c.maxWidth);
    ImxCameraWriter* writer = nullptr;
    ASSERT_EQ(ImxCamera_OpenWriterFile(kTemp.c_str(), c.width, 5 * c.width, 85, s, &writer), kResultOk);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->previewFactor, c.factor);
    EXPECT_EQ(writer->previewWidth, c.previewWidth);
    EXPECT_EQ(writer->previewHeight, 5 * c.width / c.factor);
    EXPECT_NE(writer->previewEncoder, nullptr);
    // Rows 0, f and 2f of 2f + 1 reach the preview, with every f-th pixel;
    // pixel i of each row is numbered i in blue and green, the row in red.
    const int32_t rows = 2 * c.factor + 1;
    const size_t stride = static_cast<size_t>((c.width * 24 + 31) / 32 * 4);
    Bytes pixels(stride * rows, 0);
    for (int32_t y = 0; y < rows; ++y) {
      for (int32_t x = 0; x < c.width; ++x) {
        uint8_t* p = &pixels[y * stride + 3 * x];
        p[0] = static_cast<uint8_t>(x & 0xFF);
        p[1] = static_cast<uint8_t>(x >> 8);
        p[2] = static_cast<uint8_t>(y);
      }
    }
    ASSERT_EQ(ImxCamera_WriterWrite(writer, pixels.data(), rows), kResultOk);
    EXPECT_EQ(writer->previewRowsWritten, 3);
    for (int32_t x = 0; x < c.previewWidth; ++x) {
      const uint8_t* p = writer->previewRow + 3 * x;
      const int32_t source = x * c.factor;
      ASSERT_EQ(p[0] | p[1] << 8, source) << x;
      ASSERT_EQ(p[2], (2 * c.factor) & 0xFF) << "the last preview row is source row 2f";
    }
    // A finished picture keeps its preview as the thumbnail: 3 rows, the
    // last of them completed before the encoder ended.
    ASSERT_EQ(ImxCamera_CloseWriter(kTemp.c_str(), writer, 1), kResultOk);
    Stream* thumb = ImxCamera_State(s)->thumbStream;
    ASSERT_NE(thumb, nullptr);
    const std::string bytes = StreamBytes(thumb, Stream_GetSize(thumb));
    jpegfix::Image image;
    ASSERT_TRUE(jpegfix::DecodeBgr(Bytes(bytes.begin(), bytes.end()), &image));
    EXPECT_EQ(image.width, c.previewWidth);
    ASSERT_EQ(image.height, 3);
    for (int32_t y = 0; y < 3; ++y) EXPECT_NEAR(image.At(0, y)[2], (y * c.factor) & 0xFF, 6) << "row " << y;
    Release(s);
  }
  // Without a wanted thumbnail there is no preview.
  ImxSession* s = OpenCamera();
  ASSERT_EQ(ImxCamera_Table(s)->ThumbnailSet(s, 16384, 0, 240, 180), kResultOk);
  ASSERT_EQ(ImxCamera_ModeSetSlot(s)(s, kPreviewW, kPreviewH, kPixelFormatBgr24, kCameraModePanorama, 0), kResultOk);
  ImxCameraWriter* writer = nullptr;
  ASSERT_EQ(ImxCamera_OpenWriterFile(kTemp.c_str(), 1280, 6400, 85, s, &writer), kResultOk);
  EXPECT_EQ(writer->previewEncoder, nullptr);
  EXPECT_EQ(writer->previewStream, nullptr);
  ImxCamera_CloseWriter(nullptr, writer, 0);
}

// ---- Abandoned and failed panoramas ------------------------------------------------------

TEST_F(PanoramaCaptureTest, AnAbandonedPanoramaLeavesTheTargetAsItWas) {
  enum How { kCancel, kLeaveMode, kRelease };
  for (How how : {kCancel, kLeaveMode, kRelease}) {
    SCOPED_TRACE(how);
    WriteDeviceFile(kTarget, kOldFile);
    const Sweep sweep = kSweeps[1];
    const Picture picture = PictureFor(sweep);
    ImxSession* s = Panorama();
    ASSERT_EQ(BeginFile(s, sweep), kResultOk);
    ASSERT_EQ(AddShots(s, sweep, picture, 2), kResultOk);
    EXPECT_TRUE(DeviceFileExists(kTemp));
    const ImxCameraTable* t = ImxCamera_Table(s);
    switch (how) {
      case kCancel: EXPECT_EQ(t->PanoramaCancel(s), kResultOk); break;
      case kLeaveMode:
        EXPECT_EQ(ImxCamera_ModeSetSlot(s)(s, kPreviewW, kPreviewH, kPixelFormatBgr24, kCameraModePlain, 0),
                  kResultOk);
        break;
      case kRelease: Release(s); break;
    }
    EXPECT_FALSE(DeviceFileExists(kTemp));
    EXPECT_EQ(ReadDeviceFile(kTarget), kOldFile);
    if (how == kRelease) continue;
    EXPECT_EQ(t->PanoramaEnd(s), kResultBadArgument) << "nothing is left to finish";
    EXPECT_EQ(SetExif(s), kResultBadArgument);
    EXPECT_EQ(ReadDeviceFile(kTarget), kOldFile);
    Release(s);
  }
}

// A panorama longer than the lines announced to the encoder cannot be
// joined: its shot fails, End reports 0x42032 and nothing is left behind.
// An encoder that cannot finish the file fails End with its error.
TEST_F(PanoramaCaptureTest, AFailedPanoramaLeavesNoFile) {
  for (bool failingEncoder : {false, true}) {
    SCOPED_TRACE(failingEncoder);
    WriteDeviceFile(kTarget, kOldFile);
    if (failingEncoder) InjectFailingEncoder();
    ImxSession* s = Panorama();
    const Sweep sweep = {"", kPanoramaVertical, 160, 120, 80, 40, kPixelFormatBgr24};
    const Picture picture = PictureFor(sweep);
    ASSERT_EQ(BeginFile(s, sweep), kResultOk);
    const ResultCode added = AddShots(s, sweep, picture, failingEncoder ? 3 : sweep.shots);
    EXPECT_EQ(added != kResultOk, !failingEncoder) << "the lines overflow the encoder's height";
    struct Status {
      int32_t calls = 0, percent = 0, state = 0;
    } status;
    s->data->status = [](int32_t percent, int32_t state, void* user) {
      auto* st = static_cast<Status*>(user);
      ++st->calls;
      st->percent = percent;
      st->state = state;
    };
    s->data->statusUser = &status;
    EXPECT_EQ(ImxCamera_Table(s)->PanoramaEnd(s), failingEncoder ? kResultWriteFailed : kResultStitchFailed);
    EXPECT_EQ(status.calls, 1);
    EXPECT_EQ(status.percent, 100);
    EXPECT_EQ(status.state, kStatusApplyEnded);
    EXPECT_FALSE(DeviceFileExists(kTemp));
    EXPECT_EQ(ReadDeviceFile(kTarget), kOldFile);
    EXPECT_EQ(SetExif(s), kResultBadArgument);
    EXPECT_EQ(ReadDeviceFile(kTarget), kOldFile);
    Release(s);
  }
}

// ---- Slots and mode ------------------------------------------------------------------------

TEST_F(PanoramaCaptureTest, SlotsCheckTheirModeAndArguments) {
  ImxSession* plain = OpenCamera();
  const ImxCameraTable* pt = ImxCamera_Table(plain);
  ASSERT_EQ(ImxCamera_ModeSetSlot(plain)(plain, kPreviewW, kPreviewH, kPixelFormatBgr24, kCameraModePlain, 0),
            kResultOk);
  const Sweep sweep = {"", kPanoramaVertical, 320, 240, 0, 1, kPixelFormatBgr24};
  Bytes shot(320 * 240 * 3);
  EXPECT_EQ(BeginFile(plain, sweep), kResultBadArgument) << "not in mode 4";
  EXPECT_EQ(pt->PanoramaShotAdd(plain, shot.data()), kResultBadArgument);
  EXPECT_EQ(pt->PanoramaEnd(plain), kResultBadArgument);
  EXPECT_EQ(pt->PanoramaCancel(plain), kResultBadArgument);
  Release(plain);

  ImxSession* s = Panorama();
  const ImxCameraTable* t = ImxCamera_Table(s);
  EXPECT_EQ(t->ZoomSet(s, 2000), kResultNotSupported);
  EXPECT_EQ(t->CaptureBeginFile(s, 64, 48, kPixelFormatBgr24, 1, kTarget.c_str(), nullptr), kResultBadArgument);
  EXPECT_EQ(t->CaptureEnd(s), kResultBadArgument);
  EXPECT_EQ(t->PanoramaEnd(s), kResultBadArgument) << "not begun";
  EXPECT_EQ(t->PanoramaShotAdd(s, shot.data()), kResultBadArgument);
  const struct {
    int32_t w, h;
    const char16_t* path;
    ResultCode result;
  } cases[] = {
      {0, 240, kTarget.c_str(), kResultBadArgument},
      {320, 0, kTarget.c_str(), kResultBadArgument},
      {320, 240, nullptr, kResultBadArgument},
      {20, 15, kTarget.c_str(), kResultBadArgument},  // too small to be matched
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t->PanoramaBeginFile(s, 1, c.w, c.h, nullptr, 0, 0, c.path), c.result) << c.w << " x " << c.h;
  }
  EXPECT_EQ(t->PanoramaBeginStream(s, 1, 320, 240, nullptr, 0, 0, nullptr), kResultBadArgument);
  const std::u16string tooLong = u"\\" + std::u16string(251, u'a');  // 252 characters
  EXPECT_EQ(BeginFile(s, sweep, tooLong), kResultBadArgument);
  // Shots the stitcher cannot read as B, G, R or 5:6:5 are refused.
  ASSERT_EQ(ImxCamera_ModeSetSlot(s)(s, kPreviewW, kPreviewH, kPixelFormatRgb24, kCameraModePanorama, 0), kResultOk);
  EXPECT_EQ(BeginFile(s, sweep), kResultNotSupported);

  // Slot 9 reports the panorama's settings and its shots.
  ASSERT_EQ(ImxCamera_ModeSetSlot(s)(s, kPreviewW, kPreviewH, kPixelFormatBgr24, kCameraModePanorama, 0), kResultOk);
  const int32_t quality = 80;
  ASSERT_EQ(t->PanoramaBeginFile(s, 1, 320, 240, &quality, 7, 9, kTarget.c_str()), kResultOk);
  Bytes first = Picture(320, 240).Shot(0, 0, 320, 240, kPixelFormatBgr24);
  ASSERT_EQ(t->PanoramaShotAdd(s, first.data()), kResultOk);
  int32_t info[16] = {};
  ASSERT_EQ(s->table->GetInfo(s, info), kResultOk);
  EXPECT_EQ(info[6], kCameraModePanorama);
  EXPECT_EQ(info[7], 1000);
  const int32_t* pano = info + 8;
  EXPECT_EQ(pano[kPanoInfoShotWidth], 320);
  EXPECT_EQ(pano[kPanoInfoShotHeight], 240);
  EXPECT_EQ(pano[kPanoInfoValue1], 7);
  EXPECT_EQ(pano[kPanoInfoValue2], 9);
  EXPECT_EQ(pano[kPanoInfoDirection], 1);
  const char16_t* path = nullptr;
  std::memcpy(&path, &pano[kPanoInfoTargetPath], sizeof path);
  EXPECT_EQ(path, kTarget.c_str());
  EXPECT_EQ(pano[kPanoInfoShots], 1);
  EXPECT_EQ(t->PanoramaCancel(s), kResultOk);
  ASSERT_EQ(s->table->GetInfo(s, info), kResultOk);
  EXPECT_EQ(pano[kPanoInfoShots], 0);
}

}  // namespace
