// The whole photo road (Pixolet_SaveFile: RGB565 frame to a JPEG file with
// EXIF and thumbnail, through the temporary file) against libjpeg-turbo
// encoding the same frame, already as B, G, R, straight to a file. Both at
// quality 100 on 1280 x 1024; the ratio of the two is printed at the end.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Pixolet/session/session.h"
#include "bench/bench_device.h"
#include "examples/test_card.h"
#include "platform/modules/modules.h"

namespace {

constexpr int kWidth = 1280, kHeight = 1024, kQuality = 100;

benchdev::Pixolet g_pixolet;

void BM_PixoletSaveFile(benchmark::State& state) {
  const std::vector<uint8_t> frame = test_card::MakeRgb565(kWidth, kHeight);
  for (auto _ : state) {
    PixHandle* handle = g_pixolet.init();
    const BOOL saved =
        g_pixolet.save(handle, u"\\bench.jpg", kWidth, kHeight, frame.data(), 38, kQuality, nullptr, 1.0f);
    g_pixolet.uninit(handle);
    if (!saved) state.SkipWithError("Pixolet_SaveFile failed");
  }
}
BENCHMARK(BM_PixoletSaveFile)->Unit(benchmark::kMillisecond);

void BM_LibjpegEncodeBgr(benchmark::State& state) {
  const std::vector<uint8_t> bgr = test_card::ToBgr24(test_card::MakeRgb565(kWidth, kHeight), kWidth, kHeight);
  const std::string path = std::string(getenv("DEVICE_ROOT")) + "/reference.jpg";
  const int64_t stride = test_card::Stride(kWidth, 24);
  for (auto _ : state) {
    FILE* file = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, kQuality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
      JSAMPROW row = const_cast<JSAMPROW>(bgr.data() + cinfo.next_scanline * stride);
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
  }
}
BENCHMARK(BM_LibjpegEncodeBgr)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio() const {
    const auto road = times_.find("BM_PixoletSaveFile"), bare = times_.find("BM_LibjpegEncodeBgr");
    if (road == times_.end() || bare == times_.end() || bare->second <= 0) return;
    std::printf("photo road / bare encode: %.2f (goal: at most 1.30)\n", road->second / bare->second);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  // A device of its own, as every test process has.
  const std::string root = benchdev::MakeDevice("bench-device");
  if (root.empty()) return 2;
  HMODULE module = benchdev::LoadPixolet(&g_pixolet);
  if (!module) return 1;
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio();
  benchmark::Shutdown();
  FreeLibrary(module);
  std::filesystem::remove_all(root);
  return 0;
}
