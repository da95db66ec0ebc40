// The photo road end to end, as a user works the camera: lumvio.exe runs as
// its own process on the test's device with the camera pointed at a known
// JPEG picture; the action key takes a photo, the back key goes back and
// quits. The saved photo must be that picture (within JPEG error), with
// EXIF and a thumbnail, and the review screen must show it. Once headless,
// once with the display window on an Xvfb server of the test's own, whose
// window is photographed.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool, Status) must come after GoogleTest's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <libexif/exif-data.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "examples/camera_session.h"
#include "platform/devctl/devctl.h"
#include "platform/platform.h"
#include "tests/support/jpeg/jpeg_fixtures.h"
#include "tests/support/test_device.h"

extern char** environ;

namespace {

constexpr int kPhotoWidth = 1280, kPhotoHeight = 1024;  // the default photo size
constexpr int kReviewWidth = 176, kReviewHeight = 144;
constexpr char kDisplayWindowTitle[] = "Device screen";
constexpr auto kMaxWait = std::chrono::seconds(20);
constexpr auto kPollInterval = std::chrono::milliseconds(10);
const SYSTEMTIME kShotTime = {2026, 3, 0, 4, 10, 20, 30, 0};

bool WaitFor(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + kMaxWait;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

std::string OutputPath(const std::string& name) {
  std::filesystem::create_directories(PHOTO_ROAD_OUTPUT_DIR);
  return std::string(PHOTO_ROAD_OUTPUT_DIR) + "/" + name;
}

// An RGB picture, 3 bytes a pixel, rows top first.
struct Rgb {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  const uint8_t* At(int x, int y) const { return pixels.data() + (static_cast<size_t>(y) * width + x) * 3; }
  bool White(int x, int y) const {
    const uint8_t* p = At(x, y);
    return p[0] >= 0xF0 && p[1] >= 0xF0 && p[2] >= 0xF0;
  }
};

bool ReadPng(const std::string& path, Rgb* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  out->width = static_cast<int>(image.width);
  out->height = static_cast<int>(image.height);
  out->pixels.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out->pixels.data(), 0, nullptr) != 0;
}

bool WritePng(const std::string& path, const Rgb& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.c_str(), 0, picture.pixels.data(), 0, nullptr) != 0;
}

// The mean of each channel (B, G, R) over a rectangle of a B,G,R image.
struct Mean {
  double c[3] = {};
};
Mean MeanBgr(const jpegfix::Image& image, int x0, int y0, int x1, int y1) {
  Mean m;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      for (int c = 0; c < 3; ++c) m.c[c] += image.At(x, y)[c];
  const double n = static_cast<double>(x1 - x0) * (y1 - y0);
  for (double& v : m.c) v /= n;
  return m;
}

// The known picture the camera is pointed at: smooth gradients that run
// differently in each channel (blue with x, green with y, red along the
// diagonal), so a photo that is flipped, shifted or in the wrong channel
// order is far from it.
struct KnownPicture {
  std::string path;
  jpegfix::Image seen;  // what the camera decodes from the file

  KnownPicture() : path(testdev::Root() + "/known.jpg") {
    jpegfix::EncodeOptions options;
    options.sampling = jpegfix::Sampling::k444;
    options.quality = 95;
    const std::vector<uint8_t> jpeg = jpegfix::Encode(jpegfix::GradientImage(kPhotoWidth, kPhotoHeight, 3), options);
    testdev::WriteHostFile(path, std::string(jpeg.begin(), jpeg.end()));
    EXPECT_TRUE(jpegfix::DecodeBgr(jpeg, &seen));
  }
};

// What one run of the camera gave: the photo's bytes and the review screen.
struct Shot {
  std::vector<uint8_t> photo;
  Rgb review;
};

// Runs the camera as a user would: start, action key, (the review is
// photographed by `grabReview`, which says in `why` what it missed), back
// to the preview, back to quit.
void TakeOnePhoto(const std::vector<std::string>& env, const std::function<bool(Rgb*)>& grabReview,
                  const std::string& why, Shot* shot) {
  camsession::Session session;
  const std::vector<camsession::Photo> before = camsession::ListPhotos();
  ASSERT_TRUE(session.Start(env));
  ASSERT_NE(session.WaitForWindow(), nullptr);
  ASSERT_TRUE(session.PressAction());
  ASSERT_TRUE(session.WaitForNewPhoto(before));
  ASSERT_TRUE(grabReview(&shot->review)) << why;
  ASSERT_TRUE(session.PressBack());
  ASSERT_TRUE(session.PressBack());
  // Quitting waits for the pending save: the file is complete afterwards.
  ASSERT_EQ(session.WaitExit(), 0);
  const std::vector<camsession::Photo> after = camsession::ListPhotos();
  ASSERT_EQ(after.size(), before.size() + 1);
  const std::string bytes = testdev::ReadHostFile(after.back().hostPath);
  shot->photo.assign(bytes.begin(), bytes.end());
}

std::string ExifText(ExifData* data, ExifIfd ifd, ExifTag tag) {
  ExifEntry* entry = exif_content_get_entry(data->ifd[ifd], tag);
  if (!entry) return "<missing>";
  char text[256] = {};
  exif_entry_get_value(entry, text, sizeof text);
  return text;
}

// The photo is the known picture within the error of RGB565 frames and a
// JPEG encode, block by block so that an offset or a flip shows.
void ExpectPhotoOfPicture(const std::vector<uint8_t>& photo, const KnownPicture& known) {
  jpegfix::Image decoded;
  ASSERT_TRUE(jpegfix::DecodeBgr(photo, &decoded));
  ASSERT_EQ(decoded.width, kPhotoWidth);
  ASSERT_EQ(decoded.height, kPhotoHeight);
  double sum = 0;
  for (size_t i = 0; i < decoded.pixels.size(); ++i) sum += std::abs(decoded.pixels[i] - known.seen.pixels[i]);
  EXPECT_LT(sum / static_cast<double>(decoded.pixels.size()), 5.0);
  constexpr int kBlock = 64;
  for (int by = 0; by < kPhotoHeight; by += kBlock)
    for (int bx = 0; bx < kPhotoWidth; bx += kBlock) {
      const Mean got = MeanBgr(decoded, bx, by, bx + kBlock, by + kBlock);
      const Mean want = MeanBgr(known.seen, bx, by, bx + kBlock, by + kBlock);
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(got.c[c], want.c[c], 6.0) << "block " << bx << "," << by;
    }
}

void ExpectExifAndThumbnail(const std::vector<uint8_t>& photo, const KnownPicture& known) {
  ExifData* exif = exif_data_new_from_data(photo.data(), static_cast<unsigned>(photo.size()));
  ASSERT_NE(exif, nullptr);
  EXPECT_EQ(ExifText(exif, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION), "1280");
  EXPECT_EQ(ExifText(exif, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION), "1024");
  EXPECT_EQ(ExifText(exif, EXIF_IFD_0, EXIF_TAG_MODEL), "MorVane Application");
  // Taken at the device's local time, a few device seconds after it was set.
  const std::string taken = ExifText(exif, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL);
  EXPECT_EQ(taken.substr(0, 14), "2026:03:04 10:") << taken;
  ASSERT_NE(exif->data, nullptr) << "no thumbnail";
  jpegfix::Image thumb;
  ASSERT_TRUE(jpegfix::DecodeBgr(std::vector<uint8_t>(exif->data, exif->data + exif->size), &thumb));
  exif_data_unref(exif);
  // At most 240 x 180, keeping the picture's 5:4 shape.
  EXPECT_EQ(thumb.height, 180);
  EXPECT_EQ(thumb.width, 225);
  // The thumbnail is the picture small: quadrant by quadrant the same.
  for (int q = 0; q < 4; ++q) {
    const int qx = q % 2, qy = q / 2;
    const Mean got = MeanBgr(thumb, qx * thumb.width / 2, qy * thumb.height / 2, (qx + 1) * thumb.width / 2,
                             (qy + 1) * thumb.height / 2);
    const Mean want = MeanBgr(known.seen, qx * kPhotoWidth / 2, qy * kPhotoHeight / 2, (qx + 1) * kPhotoWidth / 2,
                              (qy + 1) * kPhotoHeight / 2);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got.c[c], want.c[c], 8.0) << "quadrant " << q;
  }
}

// The review screen: the middle band holds the 176 x 144 review picture,
// centred, with white on both sides (a live preview would fill the band's
// whole width). The picture is found as the rows whose sides are white and
// whose middle is not; it must be the known picture, 4 x 4 blocks at a
// time, within the error of the 16-bit screen. `why` tells what is amiss.
bool ShowsReviewOf(const Rgb& screen, const KnownPicture& known, std::string* why) {
  const int left = (screen.width - kReviewWidth) / 2, right = left + kReviewWidth;
  auto isReviewRow = [&](int y) {
    int inked = 0;
    for (int x = 0; x < screen.width; ++x) {
      const bool side = x < left || x >= right;
      if (side && !screen.White(x, y)) return false;
      if (!side) inked += !screen.White(x, y);
    }
    return inked > kReviewWidth / 2;
  };
  int top = -1, rows = 0;
  for (int y = 0; y < screen.height; ++y) {
    if (!isReviewRow(y)) continue;
    if (top < 0) top = y;
    ++rows;
  }
  if (rows != kReviewHeight || !isReviewRow(top + kReviewHeight - 1)) {
    *why = "the middle band does not show a " + std::to_string(kReviewHeight) + "-row review picture (" +
           std::to_string(rows) + " rows)";
    return false;
  }
  constexpr int kBlocks = 4;
  constexpr double kTolerance = 10.0;
  for (int by = 0; by < kBlocks; ++by)
    for (int bx = 0; bx < kBlocks; ++bx) {
      double got[3] = {};
      const int x0 = left + bx * kReviewWidth / kBlocks, x1 = left + (bx + 1) * kReviewWidth / kBlocks;
      const int y0 = top + by * kReviewHeight / kBlocks, y1 = top + (by + 1) * kReviewHeight / kBlocks;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
          for (int c = 0; c < 3; ++c) got[c] += screen.At(x, y)[2 - c];  // as B, G, R
      const double n = static_cast<double>(x1 - x0) * (y1 - y0);
      const Mean want = MeanBgr(known.seen, bx * kPhotoWidth / kBlocks, by * kPhotoHeight / kBlocks,
                                (bx + 1) * kPhotoWidth / kBlocks, (by + 1) * kPhotoHeight / kBlocks);
      for (int c = 0; c < 3; ++c)
        if (std::abs(got[c] / n - want.c[c]) > kTolerance) {
          *why = "review block " + std::to_string(bx) + "," + std::to_string(by) + " channel " + std::to_string(c) +
                 " is " + std::to_string(got[c] / n) + ", the picture's " + std::to_string(want.c[c]);
          return false;
        }
    }
  return true;
}

std::string FindProgram(const char* name) {
  const char* path = getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t pos = 0; pos <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', pos), dirs.size());
    const std::string candidate = dirs.substr(pos, end - pos) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    pos = end + 1;
  }
  return {};
}

// An Xvfb server of the test's own, on the display number it picks.
class XServer {
 public:
  ~XServer() {
    if (m_display) XCloseDisplay(m_display);
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }

  bool Start(const std::string& program) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::vector<std::string> args{program, "-displayfd", std::to_string(fds[1]), "-screen", "0", "800x800x24",
                                  "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const bool spawned = posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (spawned && poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kMaxWait).count())) > 0 &&
           read(fds[0], &c, 1) == 1 && c != '\n')
      number.push_back(c);
    close(fds[0]);
    if (number.empty()) return false;
    m_name = ":" + number;
    m_display = XOpenDisplay(m_name.c_str());
    return m_display != nullptr;
  }

  const std::string& Name() const { return m_name; }

  // The picture the display window shows, at one pixel per screen pixel
  // (the window's scale taken from its width); false while it is not up.
  bool Photograph(Rgb* out) {
    const Window w = FindByTitle(m_display, DefaultRootWindow(m_display), kDisplayWindowTitle);
    UINT screenWidth = 0, screenHeight = 0;
    XWindowAttributes attributes{};
    if (!w || !DevCtl_GetScreenSize(&screenWidth, &screenHeight) || !XGetWindowAttributes(m_display, w, &attributes))
      return false;
    const int scale = attributes.width / static_cast<int>(screenWidth);
    if (scale < 1 || attributes.height < scale * static_cast<int>(screenHeight)) return false;
    XImage* image = XGetImage(m_display, w, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return false;
    out->width = static_cast<int>(screenWidth);
    out->height = static_cast<int>(screenHeight);
    out->pixels.resize(static_cast<size_t>(out->width) * out->height * 3);
    for (int y = 0; y < out->height; ++y)
      for (int x = 0; x < out->width; ++x) {
        const unsigned long pixel = XGetPixel(image, x * scale, y * scale);
        uint8_t* p = out->pixels.data() + (static_cast<size_t>(y) * out->width + x) * 3;
        p[0] = static_cast<uint8_t>(pixel >> 16);
        p[1] = static_cast<uint8_t>(pixel >> 8);
        p[2] = static_cast<uint8_t>(pixel);
      }
    XDestroyImage(image);
    return true;
  }

 private:
  static Window FindByTitle(Display* x, Window parent, const char* title) {
    Window root, up, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, parent, &root, &up, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
      XTextProperty name{};
      if (XGetWMName(x, children[i], &name) && name.value) {
        if (std::strlen(title) == name.nitems && std::memcmp(name.value, title, name.nitems) == 0) found = children[i];
        XFree(name.value);
      }
      if (!found) found = FindByTitle(x, children[i], title);
    }
    if (children) XFree(children);
    return found;
  }

  pid_t m_pid = -1;
  std::string m_name;
  Display* m_display = nullptr;
};

class PhotoRoadE2e : public testing::Test {
 protected:
  void SetUp() override {
    // This process only drives the device; the camera shows the window.
    DevCtl_SetDisplayBackend(DEVCTL_DISPLAY_HEADLESS);
    DevCtl_SetLocalTime(&kShotTime);
    ASSERT_TRUE(DevCtl_SetCameraPicture(m_known.path.c_str()));
  }
  void TearDown() override { DevCtl_SetCameraPicture(nullptr); }
  KnownPicture m_known;
};

TEST_F(PhotoRoadE2e, HeadlessPhotoIsThePictureTheCameraSees) {
  const std::string png = OutputPath("review-headless.png");
  Shot shot;
  std::string why;
  // The review is painted once the shot is taken; the screenshot is taken
  // as soon as it stands.
  TakeOnePhoto(
      {"DEVICE_DISPLAY=headless"},
      [&](Rgb* review) {
        return WaitFor([&] {
          return DevCtl_SaveScreenPng(png.c_str()) && ReadPng(png, review) && ShowsReviewOf(*review, m_known, &why);
        });
      },
      why, &shot);
  ASSERT_FALSE(HasFatalFailure());
  ExpectPhotoOfPicture(shot.photo, m_known);
  ExpectExifAndThumbnail(shot.photo, m_known);
}

TEST_F(PhotoRoadE2e, WindowBackendShowsTheReviewOnAnXServer) {
  const std::string xvfb = FindProgram("Xvfb");
  if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
  XServer x;
  ASSERT_TRUE(x.Start(xvfb));
  const std::string png = OutputPath("review-window.png");
  Shot shot;
  std::string why = "the display window did not show the review";
  // SDL's video start-up in the camera's process connects to the desktop
  // bus, and libdbus keeps what it read until dbus_shutdown, which SDL does
  // not call: not this system's leak, so a sanitizer build is told.
  const std::string suppressions = testdev::Root() + "/lsan-suppressions.txt";
  testdev::WriteHostFile(suppressions, "leak:libdbus-1.so\n");
  const char* lsan = getenv("LSAN_OPTIONS");
  const std::string lsanOptions =
      "LSAN_OPTIONS=" + std::string(lsan ? lsan : "") + (lsan && *lsan ? ":" : "") + "suppressions=" + suppressions;
  TakeOnePhoto(
      {"DISPLAY=" + x.Name(), "DEVICE_DISPLAY=window", lsanOptions},
      [&](Rgb* review) {
        return WaitFor([&] { return x.Photograph(review) && ShowsReviewOf(*review, m_known, &why); });
      },
      why, &shot);
  // Kept for a look also when it is not right.
  if (!shot.review.pixels.empty()) {
    EXPECT_TRUE(WritePng(png, shot.review));
  }
  ASSERT_FALSE(HasFatalFailure());
  Rgb written;
  ASSERT_TRUE(ReadPng(png, &written));
  EXPECT_TRUE(ShowsReviewOf(written, m_known, &why)) << why;
  ExpectPhotoOfPicture(shot.photo, m_known);
}

}  // namespace
