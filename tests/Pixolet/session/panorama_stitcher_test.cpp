// The stitcher end to end through a recording sink: single-shot panoramas
// with the sweep's own figures, two shots of a synthetic scene on the
// cylinder joined at a known offset, failures and argument checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Pixolet/framework/plat_string.h"
#include "Pixolet/framework/stream.h"
#include "Pixolet/session/panorama_stitcher.h"

namespace {

const WCHAR kName[] = u"\\My Documents\\pano.jpg.tmp";

struct BeginCall {
  void* target = nullptr;
  int32_t width = 0, maxLines = 0, quality = 0;
  void* context = nullptr;
};
struct EndCall {
  void* target;
  void* sink;
  int32_t complete;
};

// Records every call; can refuse a line or fail the begin.
struct Sink {
  int handle = 0;  // its address is the sink handle
  std::vector<BeginCall> begins;
  std::vector<std::vector<uint8_t>> lines;
  std::vector<EndCall> ends;
  int failLineAt = -1;
  ResultCode beginAnswer = kResultOk;
  bool beginLeavesHandle = true;

  static Sink* current;
  static ResultCode Begin(void* target, int32_t width, int32_t maxLines, int32_t quality, void* context, void** sink) {
    current->begins.push_back({target, width, maxLines, quality, context});
    if (current->beginLeavesHandle) *sink = &current->handle;
    return current->beginAnswer;
  }
  static ResultCode Line(void* sink, const uint8_t* line) {
    EXPECT_EQ(sink, &current->handle);
    if (static_cast<int>(current->lines.size()) == current->failLineAt) return 0x1007;
    const int32_t width = current->begins.back().width;
    current->lines.emplace_back(line, line + width * 3);
    return kResultOk;
  }
  static ResultCode End(void* target, void* sink, int32_t complete) {
    current->ends.push_back({target, sink, complete});
    return kResultOk;
  }
};
Sink* Sink::current = nullptr;

class PanoramaStitcher : public testing::Test {
 protected:
  void SetUp() override { Sink::current = &sink; }
  PanoStitcher* Make(int32_t w, int32_t h, int32_t bits, int32_t vertical, int32_t quality = 85) {
    PanoStitcher* s = nullptr;
    EXPECT_EQ(Pano_CreateForFile(kName, w, h, bits, vertical, quality, nullptr, &context, &s), kResultOk);
    EXPECT_EQ(Pano_SetSink(s, Sink::Begin, Sink::Line, Sink::End), kResultOk);
    return s;
  }
  Sink sink;
  int context = 0;
};

int32_t Stride(int32_t w, int32_t bits) { return (w * bits + 31) / 32 * 4; }

// A smooth scene on the cylinder: u along the lines of the output, v along
// the sweep (vertical), or u along the sweep and v across it (horizontal).
double Scene(int c, double u, double v) {
  if (c == 0) return 128 + 90 * std::sin(u / 9.0 + 0.5) * std::cos(v / 11.0);
  if (c == 1) return 128 + 90 * std::cos(u / 13.0) * std::sin(v / 7.0 + 1.0);
  return 128 + 60 * std::sin((u + v) / 17.0);
}

// Shot k of a sweep seen by a camera on the cylinder's axis, R = 350: the
// warp maps it back to the scene moved by `step` along the sweep and by
// `drift` across it (output pixel p + drift shows what pixel p shows).
std::vector<uint8_t> CylinderShot(int32_t vertical, int k, int step, int drift) {
  const int w = 320, h = 240;
  const double radius = 350.0;
  std::vector<uint8_t> shot(static_cast<size_t>(Stride(w, 24)) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double u, v;
      if (vertical) {
        const double t = std::atan((y - h / 2) / radius);
        u = w / 2 + (x - w / 2) * std::cos(t) + k * drift;
        v = radius * t + k * step;
      } else {
        const double t = std::atan((x - w / 2) / radius);
        u = radius * t + k * step;
        v = h / 2 + (y - h / 2) * std::cos(t) - k * drift;
      }
      for (int c = 0; c < 3; ++c) {
        shot[static_cast<size_t>(y) * Stride(w, 24) + x * 3 + c] = static_cast<uint8_t>(std::lround(Scene(c, u, v)));
      }
    }
  }
  return shot;
}

struct SingleCase {
  int32_t vertical;
  int32_t width;        // output width
  size_t sentAtOnce;    // warped lines less the strip
  int32_t total;        // a multiple of 16
  Rect crop;
};

// Vertical: 231 warped rows, 102 kept, 129 sent, 224 in all, crop
// {17, 0, 320 - 17, 224}. Horizontal: 301 columns, 128 kept, 173 sent,
// 288 in all, lines 240 wide, crop {22, 0, 240 - 20, 288}.
const SingleCase kSingleCases[] = {
    {1, 320, 129, 224, {17, 0, 303, 224}},
    {0, 240, 173, 288, {22, 0, 220, 288}},
};

TEST_F(PanoramaStitcher, SingleShotPanorama) {
  for (const SingleCase& c : kSingleCases) {
    SCOPED_TRACE(testing::Message() << "vertical " << c.vertical);
    sink = Sink();
    PanoStitcher* s = Make(320, 240, 24, c.vertical, 150);
    std::vector<uint8_t> shot = CylinderShot(c.vertical, 0, 0, 0);
    ASSERT_EQ(Pano_AddShot(s, shot.data()), kResultOk);
    ASSERT_EQ(sink.begins.size(), 1u);
    EXPECT_EQ(sink.begins[0].target, s->targetName);
    EXPECT_EQ(Plat_WcsCmp(static_cast<const WCHAR*>(sink.begins[0].target), kName), 0);
    EXPECT_EQ(sink.begins[0].width, c.width);
    EXPECT_EQ(sink.begins[0].maxLines, 1600);
    EXPECT_EQ(sink.begins[0].quality, 100);
    EXPECT_EQ(sink.begins[0].context, &context);
    EXPECT_EQ(sink.lines.size(), c.sentAtOnce);
    Rect crop;
    ASSERT_EQ(Pano_Finish(s, &crop), kResultOk);
    EXPECT_EQ(sink.lines.size(), static_cast<size_t>(c.total));
    EXPECT_EQ(crop.left, c.crop.left);
    EXPECT_EQ(crop.top, c.crop.top);
    EXPECT_EQ(crop.right, c.crop.right);
    EXPECT_EQ(crop.bottom, c.crop.bottom);
    ASSERT_EQ(sink.ends.size(), 1u);
    EXPECT_EQ(sink.ends[0].sink, &sink.handle);
    EXPECT_EQ(sink.ends[0].complete, 1);
    EXPECT_NE(sink.ends[0].target, nullptr);  // the name of a file target
  }
}

struct SweepCase {
  int32_t vertical;
  int step, drift;      // of the second shot
  size_t afterSecond;   // lines sent after two shots
  int32_t total;
  Rect crop;
  int32_t halfSpan;
};

// Vertical: the strip's band starts 70 rows above its end (strip row 32 =
// first-shot row 161), so a shot 169 rows further lies at dy = 8; sent
// 129 + 169, the tail rounds 298 + 102 = 400 to 400; drifts 0 and 12 crop
// {29, 0, 303, 400}. Horizontal: a shot 213 columns further lies at
// position 40 of the 128-column strip; 173 + 213 = 386, then 514 rounds to
// 512; drifts 0 and -8 crop {22, 0, 212, 512}.
const SweepCase kSweepCases[] = {
    {1, 169, 12, 298, 400, {29, 0, 303, 400}, 115},
    {0, 213, -8, 386, 512, {22, 0, 212, 512}, 150},
};

TEST_F(PanoramaStitcher, TwoShotsJoinAtTheirOffset) {
  for (const SweepCase& c : kSweepCases) {
    SCOPED_TRACE(testing::Message() << "vertical " << c.vertical);
    sink = Sink();
    PanoStitcher* s = Make(320, 240, 24, c.vertical);
    std::vector<uint8_t> first = CylinderShot(c.vertical, 0, c.step, c.drift);
    std::vector<uint8_t> second = CylinderShot(c.vertical, 1, c.step, c.drift);
    ASSERT_EQ(Pano_AddShot(s, first.data()), kResultOk);
    ASSERT_EQ(Pano_AddShot(s, second.data()), kResultOk);
    EXPECT_EQ(s->drift, c.drift);
    EXPECT_EQ(sink.lines.size(), c.afterSecond);
    Rect crop;
    ASSERT_EQ(Pano_Finish(s, &crop), kResultOk);
    ASSERT_EQ(sink.lines.size(), static_cast<size_t>(c.total));
    EXPECT_EQ(crop.left, c.crop.left);
    EXPECT_EQ(crop.right, c.crop.right);
    EXPECT_EQ(crop.bottom, c.crop.bottom);
    // Inside the crop every line shows the scene: line Y at v = Y - n
    // (vertical), or u = Y - n with pixels running up the shot (horizontal).
    // The vertical tail ends on the second shot's last warped row, which
    // lies outside the shot (239.32) and is white.
    const int32_t height = 240;
    const int32_t shown = c.vertical ? c.total - 1 : c.total;
    if (c.vertical) {
      EXPECT_EQ(sink.lines.back(), std::vector<uint8_t>(320 * 3, 255));
    }
    double worst = 0;
    for (int32_t y = 0; y < shown; ++y) {
      for (int32_t p = crop.left; p < crop.right; ++p) {
        for (int ch = 0; ch < 3; ++ch) {
          const double expected = c.vertical ? Scene(ch, p, y - c.halfSpan) : Scene(ch, y - c.halfSpan, height - 1 - p);
          worst = std::max(worst, std::abs(sink.lines[y][p * 3 + ch] - expected));
        }
      }
    }
    EXPECT_LT(worst, 6.0);
  }
}

TEST_F(PanoramaStitcher, FailedShotAbandonsThePanorama) {
  struct Case {
    const char* what;
    bool stream;
    int failLineAt;  // 10 fails the first shot, 150 the second
  } const cases[] = {{"file, second shot", false, 150}, {"stream, second shot", true, 150}, {"file, first shot", false, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sink = Sink();
    sink.failLineAt = c.failLineAt;
    Stream* stream = Stream_OpenMemory(nullptr, 0);
    ASSERT_NE(stream, nullptr);
    PanoStitcher* s = nullptr;
    if (c.stream) {
      ASSERT_EQ(Pano_CreateForStream(stream, 320, 240, 24, 1, 85, nullptr, nullptr, &s), kResultOk);
    } else {
      ASSERT_EQ(Pano_CreateForFile(kName, 320, 240, 24, 1, 85, nullptr, nullptr, &s), kResultOk);
    }
    ASSERT_EQ(Pano_SetSink(s, Sink::Begin, Sink::Line, Sink::End), kResultOk);
    void* target = c.stream ? static_cast<void*>(stream) : static_cast<void*>(s->targetName);
    std::vector<uint8_t> shot = CylinderShot(1, 0, 169, 0);
    const bool failFirst = c.failLineAt < 129;
    ResultCode r = Pano_AddShot(s, shot.data());
    if (!failFirst) {
      ASSERT_EQ(r, kResultOk);
      shot = CylinderShot(1, 1, 169, 0);
      r = Pano_AddShot(s, shot.data());
    }
    EXPECT_EQ(r, 0x1007);
    const size_t sent = sink.lines.size();
    EXPECT_EQ(sent, static_cast<size_t>(c.failLineAt));
    // Later shots are ignored: no begin, no line, answer 0.
    shot = CylinderShot(1, 2, 169, 0);
    EXPECT_EQ(Pano_AddShot(s, shot.data()), kResultOk);
    EXPECT_EQ(sink.lines.size(), sent);
    EXPECT_EQ(sink.begins.size(), 1u);
    Rect crop = {1, 2, 3, 4};
    EXPECT_EQ(Pano_Finish(s, &crop), kResultFailed);
    EXPECT_EQ(crop.right, 0);
    EXPECT_EQ(sink.lines.size(), sent);  // no tail
    ASSERT_EQ(sink.ends.size(), 1u);
    EXPECT_EQ(sink.ends[0].target, target);
    EXPECT_EQ(sink.ends[0].sink, &sink.handle);
    EXPECT_EQ(sink.ends[0].complete, 0);
    Stream_Close(stream);
  }
}

TEST_F(PanoramaStitcher, BeginThatLeavesNoHandle) {
  const struct {
    ResultCode answer, expected;
  } cases[] = {{kResultOpenFailed, kResultOpenFailed}, {kResultOk, kResultFailed}};
  for (const auto& c : cases) {
    sink = Sink();
    sink.beginAnswer = c.answer;
    sink.beginLeavesHandle = false;
    PanoStitcher* s = Make(320, 240, 24, 0);
    std::vector<uint8_t> shot = CylinderShot(0, 0, 0, 0);
    EXPECT_EQ(Pano_AddShot(s, shot.data()), c.expected);
    EXPECT_EQ(Pano_AddShot(s, shot.data()), kResultOk);
    EXPECT_EQ(sink.begins.size(), 1u);  // not tried again
    EXPECT_TRUE(sink.lines.empty());
    Rect crop;
    EXPECT_EQ(Pano_Finish(s, &crop), kResultFailed);
    ASSERT_EQ(sink.ends.size(), 1u);
    EXPECT_EQ(sink.ends[0].sink, nullptr);
    EXPECT_EQ(sink.ends[0].complete, 0);
  }
}

TEST_F(PanoramaStitcher, FinishWithoutShotsAbandons) {
  PanoStitcher* s = Make(320, 240, 24, 1);
  Rect crop;
  EXPECT_EQ(Pano_Finish(s, &crop), kResultFailed);
  EXPECT_TRUE(sink.begins.empty());
  ASSERT_EQ(sink.ends.size(), 1u);
  EXPECT_EQ(sink.ends[0].complete, 0);
}

// 5:6:5 pixels go out as B, G, R bytes with the low bits 0: blue and red
// x 8, green x 4, no replication.
TEST_F(PanoramaStitcher, Shot565GoesOutWidened) {
  for (int32_t vertical : {1, 0}) {
    sink = Sink();
    PanoStitcher* s = Make(320, 240, 16, vertical);
    const uint16_t colour = (31 << 11) | (63 << 5) | 1;  // red and green full, blue 1
    std::vector<uint8_t> shot(static_cast<size_t>(Stride(320, 16)) * 240);
    for (size_t i = 0; i < shot.size(); i += 2) {
      shot[i] = static_cast<uint8_t>(colour);
      shot[i + 1] = static_cast<uint8_t>(colour >> 8);
    }
    ASSERT_EQ(Pano_AddShot(s, shot.data()), kResultOk);
    ASSERT_FALSE(sink.lines.empty());
    int coloured = 0;
    for (const auto& line : sink.lines) {
      for (size_t p = 0; p < line.size(); p += 3) {
        ASSERT_EQ(line[p] & 7, 0);
        ASSERT_EQ(line[p + 1] & 3, 0);
        ASSERT_EQ(line[p + 2] & 7, 0);
        coloured += line[p] == 8 && line[p + 1] == 252 && line[p + 2] == 248;
      }
    }
    EXPECT_GT(coloured, 10000);
    Rect crop;
    EXPECT_EQ(Pano_Finish(s, &crop), kResultOk);
  }
}

TEST_F(PanoramaStitcher, CallerStripIsUsedAndKept) {
  PanoGeometry g;
  ASSERT_EQ(PanoGeometry_Compute(320, 240, 24, 1, &g), kResultOk);
  std::vector<uint8_t> strip(static_cast<size_t>(g.stripBytes), 0x5A);
  PanoStitcher* s = nullptr;
  ASSERT_EQ(Pano_CreateForFile(kName, 320, 240, 24, 1, 85, strip.data(), nullptr, &s), kResultOk);
  ASSERT_EQ(Pano_SetSink(s, Sink::Begin, Sink::Line, Sink::End), kResultOk);
  std::vector<uint8_t> shot = CylinderShot(1, 0, 0, 0);
  ASSERT_EQ(Pano_AddShot(s, shot.data()), kResultOk);
  // The strip holds warped rows 129 .. 230, now also the shot's.
  EXPECT_EQ(0, std::memcmp(strip.data(), shot.data() + 129 * Stride(320, 24), 320 * 3));
  Rect crop;
  EXPECT_EQ(Pano_Finish(s, &crop), kResultOk);  // does not free the vector's storage
  EXPECT_EQ(sink.lines[129], std::vector<uint8_t>(strip.begin(), strip.begin() + 320 * 3));
}

TEST_F(PanoramaStitcher, MissingArgumentsAndBadTag) {
  PanoStitcher* s = reinterpret_cast<PanoStitcher*>(&context);
  EXPECT_EQ(Pano_CreateForFile(nullptr, 320, 240, 24, 1, 85, nullptr, nullptr, &s), kResultBadArgument);
  EXPECT_EQ(s, nullptr);  // set to none first
  EXPECT_EQ(Pano_CreateForFile(kName, 320, 240, 24, 1, 85, nullptr, nullptr, nullptr), kResultBadArgument);
  EXPECT_EQ(Pano_CreateForStream(nullptr, 320, 240, 24, 1, 85, nullptr, nullptr, &s), kResultBadArgument);
  EXPECT_EQ(Pano_CreateForFile(kName, 320, 240, 12, 1, 85, nullptr, nullptr, &s), kResultBadArgument);
  EXPECT_EQ(s, nullptr);

  ASSERT_EQ(Pano_CreateForFile(kName, 320, 240, 24, 1, 85, nullptr, nullptr, &s), kResultOk);
  std::vector<uint8_t> shot = CylinderShot(1, 0, 0, 0);
  EXPECT_EQ(Pano_AddShot(s, shot.data()), kResultBadArgument);  // no sink yet
  EXPECT_EQ(Pano_SetSink(s, nullptr, Sink::Line, Sink::End), kResultBadArgument);
  EXPECT_EQ(Pano_SetSink(s, Sink::Begin, nullptr, Sink::End), kResultBadArgument);
  EXPECT_EQ(Pano_SetSink(s, Sink::Begin, Sink::Line, nullptr), kResultBadArgument);
  EXPECT_EQ(Pano_SetSink(nullptr, Sink::Begin, Sink::Line, Sink::End), kResultBadArgument);
  ASSERT_EQ(Pano_SetSink(s, Sink::Begin, Sink::Line, Sink::End), kResultOk);
  EXPECT_EQ(Pano_AddShot(s, nullptr), kResultBadArgument);
  EXPECT_EQ(Pano_AddShot(nullptr, shot.data()), kResultBadArgument);
  Rect crop;
  EXPECT_EQ(Pano_Finish(s, nullptr), kResultBadArgument);
  EXPECT_EQ(Pano_Finish(nullptr, &crop), kResultBadArgument);

  s->tag[1] = 'X';
  EXPECT_EQ(Pano_SetSink(s, Sink::Begin, Sink::Line, Sink::End), kResultBadArgument);
  EXPECT_EQ(Pano_AddShot(s, shot.data()), kResultBadArgument);
  EXPECT_EQ(Pano_Finish(s, &crop), kResultBadArgument);
  EXPECT_TRUE(sink.begins.empty());
  EXPECT_TRUE(sink.ends.empty());
  s->tag[1] = 'Z';
  EXPECT_EQ(Pano_Finish(s, &crop), kResultFailed);
}

}  // namespace
