// The scripted camera session of `make run` on a device without a display:
// starts lumvio.exe, takes photos with the action key, looks at the last one
// in the review, goes back and quits with the back key, then prints the
// photos it made. It can also point the device's camera at a JPEG file.
//
//   lumvio_session.exe [--photos N] [--camera-picture FILE.jpg | --synthetic]
//                      [--screenshot FILE.png] [--camera-only]
//
// --camera-picture and --synthetic are device settings: they last until
// changed, also for lumvio.exe started later by hand. --camera-only sets
// them and ends without a session.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "examples/camera_session.h"
#include "platform/base/utf.h"
#include "platform/devctl/devctl.h"
#include "platform/device/device.h"
#include "platform/platform.h"

namespace {

struct Options {
  int photos = 2;
  const char* cameraPicture = nullptr;  // "" for the synthetic scene
  const char* screenshot = nullptr;
  bool cameraOnly = false;
};

constexpr int kMaxPhotos = 99;
// Real time the review stays on screen before the screenshot.
constexpr auto kReviewShowTime = std::chrono::milliseconds(300);

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (!std::strcmp(argv[i], "--photos") && hasValue) {
      o->photos = std::atoi(argv[++i]);
      if (o->photos < 1 || o->photos > kMaxPhotos) return false;
    } else if (!std::strcmp(argv[i], "--camera-picture") && hasValue) {
      o->cameraPicture = argv[++i];
    } else if (!std::strcmp(argv[i], "--synthetic")) {
      o->cameraPicture = "";
    } else if (!std::strcmp(argv[i], "--screenshot") && hasValue) {
      o->screenshot = argv[++i];
    } else if (!std::strcmp(argv[i], "--camera-only")) {
      o->cameraOnly = true;
    } else {
      return false;
    }
  }
  return true;
}

bool SetCamera(const char* picture) {
  if (!picture) return true;
  if (DevCtl_SetCameraPicture(*picture ? picture : nullptr)) {
    std::printf("camera: %s\n", *picture ? picture : "the synthetic scene");
    return true;
  }
  std::fprintf(stderr, "camera: %s is %s\n", picture,
               GetLastError() == ERROR_FILE_NOT_FOUND ? "missing" : "not a JPEG picture the camera can show");
  return false;
}

const char* g_screenshot = nullptr;

// Also keeps what the screen showed at that moment, when a screenshot was
// asked for.
int Fail(const char* what) {
  std::fprintf(stderr, "session: %s\n", what);
  if (g_screenshot && DevCtl_SaveScreenPng(g_screenshot)) std::fprintf(stderr, "screen: %s\n", g_screenshot);
  return 1;
}

// Start, the photos (back to the preview between them), the last one's
// review, back, quit. The program finishes a pending save before it ends.
int RunSession(const Options& o) {
  g_screenshot = o.screenshot;
  camsession::Session session;
  const std::vector<camsession::Photo> before = camsession::ListPhotos();
  if (!session.Start()) return Fail("lumvio.exe could not be started");
  if (!session.WaitForWindow()) return Fail("the camera window did not come up");
  std::printf("camera window up; taking %d photo(s)\n", o.photos);
  std::fflush(stdout);
  for (int i = 0; i < o.photos; ++i) {
    if (i > 0 && !session.PressBack()) return Fail("back key not taken");
    const std::vector<camsession::Photo> now = camsession::ListPhotos();
    if (!session.PressAction()) return Fail("action key not taken");
    if (!session.WaitForNewPhoto(now)) return Fail("no photo was saved (is a message box open?)");
  }
  std::this_thread::sleep_for(kReviewShowTime);
  if (o.screenshot) {
    if (!DevCtl_SaveScreenPng(o.screenshot)) return Fail("the screenshot could not be written");
    std::printf("review screen: %s\n", o.screenshot);
  }
  if (!session.PressBack() || !session.PressBack()) return Fail("back key not taken");
  const int exitCode = session.WaitExit();
  if (exitCode != 0) return Fail("lumvio.exe did not end cleanly");

  std::set<std::u16string> old;
  for (const auto& p : before) old.insert(p.devicePath);
  int made = 0;
  for (const auto& p : camsession::ListPhotos()) {
    if (old.count(p.devicePath)) continue;
    ++made;
    std::printf("photo: %s  (%llu bytes)  %s\n", pl::Utf16ToUtf8(p.devicePath).c_str(),
                static_cast<unsigned long long>(p.bytes), p.hostPath.c_str());
  }
  return made == o.photos ? 0 : Fail("fewer photos than keys pressed");
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: %s [--photos N] [--camera-picture FILE.jpg | --synthetic] [--screenshot FILE.png] "
                 "[--camera-only]\n",
                 argv[0]);
    return 2;
  }
  // The camera program shows the display window, if there is one; this
  // process only drives it.
  DevCtl_SetDisplayBackend(DEVCTL_DISPLAY_HEADLESS);
  std::printf("device: %s\n", pl::Device_Root().c_str());
  if (!SetCamera(options.cameraPicture)) return 2;
  if (options.cameraOnly) return 0;
  return RunSession(options);
}
