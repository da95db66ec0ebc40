// The camera program's photo road from the capture key to the finished
// file at 1280 x 1024, against Pixolet_SaveFile alone on a frame of the
// same camera. The difference holds the key's way to the camera's process,
// the still frame through the camera and the sink into the frame buffer,
// the review picture and the hand-off to the save thread. The program's
// own steps among them (the review picture and the hand-off) are also
// timed by themselves. Both shares of the save are printed at the end.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Pixolet/session/session.h"
#include "bench/bench_device.h"
#include "examples/camera_session.h"
#include "lumvio/dib.h"
#include "lumvio/review_picture.h"
#include "platform/devctl/devctl.h"
#include "platform/device/device.h"
#include "platform/platform.h"

namespace {

constexpr int kWidth = 1280, kHeight = 1024;
constexpr int kQuality = 90;        // the camera's default quality setting
constexpr int kRgb565 = 38;
// The device clock runs this much faster than real time, so that the
// camera's next frame (15 per device second) is at most 1.3 real ms away
// and the program's 300 ms input debounce is 6 real ms.
constexpr double kClockRate = 50.0;
constexpr DWORD kInputGapMs = 400;  // device ms between two inputs
constexpr auto kPreviewRebuild = std::chrono::milliseconds(150);

benchdev::Pixolet g_pixolet;

// Waits for the file `name` in the watched folder to be written and closed
// after it got its name: the photo is renamed from its temporary file and
// then gets its EXIF block written in place, so the close that follows
// the rename is the finished photo.
bool WaitForFinishedPhoto(int watch) {
  alignas(inotify_event) char buffer[4096];
  bool renamed = false;
  for (;;) {
    const ssize_t n = read(watch, buffer, sizeof buffer);
    if (n <= 0) return false;
    for (char* p = buffer; p < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(p);
      const std::string name = event->len ? event->name : "";
      const bool photo = name.size() > 4 && name.compare(name.size() - 4, 4, ".jpg") == 0;
      if (photo && (event->mask & IN_MOVED_TO)) renamed = true;
      if (photo && renamed && (event->mask & IN_CLOSE_WRITE)) return true;
      p += sizeof(inotify_event) + event->len;
    }
  }
}

void BM_CaptureKeyToFinishedFile(benchmark::State& state) {
  camsession::Session session;
  if (!session.Start({"DEVICE_DISPLAY=headless"}) || !session.WaitForWindow()) {
    state.SkipWithError("lumvio.exe did not start");
    return;
  }
  const std::string folder = pl::Device_Root() + "/My Documents/My Pictures";
  const int watch = inotify_init1(IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
    state.SkipWithError("the pictures folder cannot be watched");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    DevCtl_StepClock(kInputGapMs);
    state.ResumeTiming();
    if (!DevCtl_KeyDown(VK_RETURN) || !DevCtl_KeyUp(VK_RETURN) || !WaitForFinishedPhoto(watch)) {
      state.SkipWithError("no photo");
      break;
    }
    state.PauseTiming();
    // Back to the preview for the next shot; the program rebuilds it
    // meanwhile (the back key is posted, nothing tells when it is done).
    session.PressBack();
    std::this_thread::sleep_for(kPreviewRebuild);
    state.ResumeTiming();
  }
  close(watch);
  session.PressBack();
  session.PressBack();
  session.WaitExit();
}
BENCHMARK(BM_CaptureKeyToFinishedFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PixoletSaveFileAlone(benchmark::State& state) {
  std::vector<WORD> frame(static_cast<size_t>(kWidth) * kHeight);
  if (!DevCtl_RenderCameraFrame(DevCtl_CameraFrameNumber(), kWidth, kHeight, 1, 0, frame.data(), frame.size())) {
    state.SkipWithError("no camera frame");
    return;
  }
  for (auto _ : state) {
    PixHandle* handle = g_pixolet.init();
    const BOOL saved = g_pixolet.save(handle, u"\\My Documents\\My Pictures\\alone.jpg", kWidth, kHeight,
                                      frame.data(), kRgb565, kQuality, nullptr, 1.0f);
    g_pixolet.uninit(handle);
    if (!saved) state.SkipWithError("Pixolet_SaveFile failed");
  }
}
BENCHMARK(BM_PixoletSaveFileAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// The review picture of a 1280 x 1024 frame in the 176 x 144 band.
void BM_ReviewPicture(benchmark::State& state) {
  BITMAPINFOHEADER* frame = AllocDib(kWidth, kHeight, 16);
  BITMAPINFOHEADER* review = AllocDib(kReviewWidth, kReviewHeight, 24);
  std::vector<WORD> pixels(static_cast<size_t>(kWidth) * kHeight);
  DevCtl_RenderCameraFrame(DevCtl_CameraFrameNumber(), kWidth, kHeight, 1, 0, pixels.data(), pixels.size());
  std::memcpy(reinterpret_cast<BYTE*>(frame) + sizeof(BITMAPINFOHEADER), pixels.data(), pixels.size() * 2);
  for (auto _ : state) {
    ScaleFrameToRgb24(review, frame, kReviewWidth, kReviewHeight, 24, 1, 0);
    benchmark::DoNotOptimize(review);
  }
  FreeDib(review);
  FreeDib(frame);
}
BENCHMARK(BM_ReviewPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

// The hand-off to a save thread: its event made, the thread started, and
// the event seen set, as a capture and the next one's wait do.
DWORD WINAPI SignalDone(LPVOID event) {
  SetEvent(static_cast<HANDLE>(event));
  return 0;
}
void BM_SaveThreadHandOff(benchmark::State& state) {
  for (auto _ : state) {
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, SignalDone, done, 0, nullptr);
    if (thread) CloseHandle(thread);
    if (!thread || WaitForSingleObject(done, INFINITE) != WAIT_OBJECT_0) state.SkipWithError("no save thread");
    CloseHandle(done);
  }
}
BENCHMARK(BM_SaveThreadHandOff)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each benchmark's time per iteration for the share.
class ShareReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintShare() const {
    const auto road = times_.find("BM_CaptureKeyToFinishedFile/real_time");
    const auto save = times_.find("BM_PixoletSaveFileAlone/real_time");
    if (road == times_.end() || save == times_.end() || save->second <= 0) return;
    const double beside = road->second - save->second;
    std::printf("capture key to file %.2f ms, save alone %.2f ms: %.2f ms beside the save = %.1f %% of it\n",
                road->second, save->second, beside, 100.0 * beside / save->second);
    const auto review = times_.find("BM_ReviewPicture/real_time");
    const auto handOff = times_.find("BM_SaveThreadHandOff/real_time");
    if (review == times_.end() || handOff == times_.end()) return;
    const double own = review->second + handOff->second;
    std::printf("the program's own steps: review picture %.3f ms + hand-off %.3f ms = %.1f %% of the save "
                "(goal: under 20 %%)\n",
                review->second, handOff->second, 100.0 * own / save->second);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  // A device of its own, headless, with the camera's synthetic scene.
  const std::string root = benchdev::MakeDevice("photo-road-bench");
  if (root.empty()) return 2;
  setenv("DEVICE_DISPLAY", "headless", 1);
  DevCtl_SetCameraPicture(nullptr);
  DevCtl_SetStillDelay(0);
  DevCtl_SetClockRate(kClockRate);
  HMODULE module = benchdev::LoadPixolet(&g_pixolet);
  if (!module) return 1;
  benchmark::Initialize(&argc, argv);
  ShareReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintShare();
  benchmark::Shutdown();
  FreeLibrary(module);
  std::filesystem::remove_all(root);
  return 0;
}
