// Output lines of the stitcher on small hand-made strips and shots: lines
// sent as they are or shifted by the drift, the cross-fade over the
// overlap, and the keeping of the shot's end as the strip.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Pixolet/session/panorama_blend.h"

namespace {

constexpr int32_t kLength = 4;

// Lines of kLength 24-bit grey pixels, one line after the other.
struct Lines {
  std::vector<uint8_t> bytes;
  PanoLineView view;
  explicit Lines(int32_t count) : bytes(static_cast<size_t>(count) * kLength * 3) {
    view = PanoLineView{bytes.data(), kLength * 3, 3, 24, count, kLength};
  }
  void Set(int line, int p, uint8_t v) {
    uint8_t* px = PanoLine_Pixel(&view, line, p);
    px[0] = px[1] = px[2] = v;
  }
  uint8_t Get(int line, int p) { return PanoLine_Pixel(&view, line, p)[0]; }
};

// Strip line l is 10 x l everywhere; shot pixel p of line s is 100 + 10 s + p.
Lines Strip() {
  Lines strip(6);
  for (int l = 0; l < 6; ++l)
    for (int p = 0; p < kLength; ++p) strip.Set(l, p, static_cast<uint8_t>(10 * l));
  return strip;
}
Lines Shot() {
  Lines shot(12);
  for (int s = 0; s < 12; ++s)
    for (int p = 0; p < kLength; ++p) shot.Set(s, p, static_cast<uint8_t>(100 + 10 * s + p));
  return shot;
}

struct Recorder {
  std::vector<std::vector<uint8_t>> lines;
  int failAt = -1;  // index of the line to refuse
  static ResultCode Take(void* sink, const uint8_t* line) {
    auto* self = static_cast<Recorder*>(sink);
    if (static_cast<int>(self->lines.size()) == self->failAt) return 7;
    std::vector<uint8_t> grey;
    for (int p = 0; p < kLength; ++p) {
      EXPECT_TRUE(line[p * 3] == line[p * 3 + 1] && line[p * 3] == line[p * 3 + 2]);
      grey.push_back(line[p * 3]);
    }
    self->lines.push_back(grey);
    return kResultOk;
  }
};

struct Output {
  Recorder recorder;
  std::vector<uint8_t> line = std::vector<uint8_t>(kLength * 3);
  int32_t emitted = 0;
  PanoOutput out{Recorder::Take, &recorder, line.data(), kLength, &emitted};
};

using Expected = std::vector<std::vector<uint8_t>>;

struct JoinCase {
  const char* what;
  int32_t position, drift;
  Expected lines;
  Expected strip;  // the strip afterwards
};

// Worked by hand: the overlap is 6 - position, L the largest power of two
// in it, lead (overlap - L) / 2; blend line i is (i x shot + (L - i) x
// strip) >> log2 L; the shot's last 6 lines become the strip.
const JoinCase kJoinCases[] = {
    {"overlap 4, drift 1",
     2,
     1,
     {{0, 0, 0, 0},
      {10, 10, 10, 10},
      {20, 20, 20, 20},      // i = 0: all strip
      {30, 50, 50, 50},      // (110 + 3 x 30) / 4, ...; pixel 0 not reached
      {40, 80, 80, 81},      // (2 x 120 + 2 x 40) / 4, (2 x 121 + 80) / 4, ...
      {50, 110, 110, 111},   // (3 x 130 + 50) / 4, ...
      {255, 140, 141, 142},  // shot line 4 moved right, white where uncovered
      {255, 150, 151, 152}},
     {{0, 160, 161, 162}, {10, 170, 171, 172}, {20, 180, 181, 182}, {30, 190, 191, 192}, {40, 200, 201, 202},
      {50, 210, 211, 212}}},
    {"overlap 6, lead 1, drift -1",
     0,
     -1,
     {{0, 0, 0, 0},
      {10, 10, 10, 10},    // i = 0 on strip line 1
      {45, 45, 45, 20},    // (121 + 3 x 20) / 4, ...; the last pixel not reached
      {80, 81, 81, 30},    // (2 x 131 + 2 x 30) / 4, ...
      {115, 116, 117, 40},  // (3 x 141 + 40) / 4, ...
      {151, 152, 153, 255}},
     {{161, 162, 163, 0}, {171, 172, 173, 10}, {181, 182, 183, 20}, {191, 192, 193, 30}, {201, 202, 203, 40},
      {211, 212, 213, 50}}},
};

TEST(PanoramaBlend, JoinsAShotOverTheOverlap) {
  for (const JoinCase& c : kJoinCases) {
    SCOPED_TRACE(c.what);
    Lines strip = Strip();
    Lines shot = Shot();
    Output o;
    ASSERT_EQ(PanoBlend_JoinShot(&o.out, &strip.view, &shot.view, c.position, c.drift), kResultOk);
    EXPECT_EQ(o.recorder.lines, c.lines);
    EXPECT_EQ(o.emitted, static_cast<int32_t>(c.lines.size()));
    PanoBlend_KeepStrip(&strip.view, &shot.view, c.drift);
    for (int l = 0; l < 6; ++l)
      for (int p = 0; p < kLength; ++p) EXPECT_EQ(strip.Get(l, p), c.strip[l][p]) << "strip " << l << "," << p;
  }
}

TEST(PanoramaBlend, SinkRefusalStopsAtOnce) {
  Lines strip = Strip();
  Lines shot = Shot();
  Output o;
  o.recorder.failAt = 3;  // inside the blend
  EXPECT_EQ(PanoBlend_JoinShot(&o.out, &strip.view, &shot.view, 2, 0), 7);
  EXPECT_EQ(o.emitted, 3);
  EXPECT_EQ(o.recorder.lines.size(), 3u);
}

TEST(PanoramaBlend, PositionMustLeaveAnOverlap) {
  Lines strip = Strip();
  Lines shot = Shot();
  Lines shortShot(3);
  Output o;
  EXPECT_EQ(PanoBlend_JoinShot(&o.out, &strip.view, &shot.view, 6, 0), kResultBadArgument);
  EXPECT_EQ(PanoBlend_JoinShot(&o.out, &strip.view, &shot.view, -1, 0), kResultBadArgument);
  // overlap 6 needs L 4 after a lead of 1: 5 shot lines.
  EXPECT_EQ(PanoBlend_JoinShot(&o.out, &strip.view, &shortShot.view, 0, 0), kResultBadArgument);
  EXPECT_EQ(o.emitted, 0);
}

TEST(PanoramaBlend, ShiftedLinesStartWhite) {
  Lines shot = Shot();
  const struct {
    int32_t drift;
    std::vector<uint8_t> line;
  } cases[] = {{0, {100, 101, 102, 103}}, {2, {255, 255, 100, 101}}, {-3, {103, 255, 255, 255}}, {4, {255, 255, 255, 255}}};
  for (const auto& c : cases) {
    Output o;
    ASSERT_EQ(PanoBlend_SendShifted(&o.out, &shot.view, 0, 1, c.drift), kResultOk);
    ASSERT_EQ(o.recorder.lines.size(), 1u);
    EXPECT_EQ(o.recorder.lines[0], c.line) << "drift " << c.drift;
  }
}

}  // namespace
