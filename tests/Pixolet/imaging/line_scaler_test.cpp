/*
 * Pushes small pictures of 8, 24 and 32 bits through a line scaler and compares the destination
 * rows byte for byte, with nearest and with smooth scaling. Scale creates the scaler, feeds it
 * source rows in chunks and returns what CollectBand copied each time the band buffer was handed
 * over. Bands links the two: it carries the row stride in, and the band sizes and rows out. The
 * scaler fills the same band buffer again and again, so rows must be copied inside the callback.
 * The later tests drive the scaler directly to check its counters, its refusals and its argument
 * rules.
 */
#include "Pixolet/imaging/line_scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Lets a unique_ptr destroy the scaler, also when a failed ASSERT leaves the test early.
struct ScalerDeleter {
  void operator()(LineScaler* s) const { LineScaler_Destroy(s); }
};
using ScalerPtr = std::unique_ptr<LineScaler, ScalerDeleter>;

// Rounds a row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
// words, 16 bytes.
int32_t Stride(int32_t width, int32_t bits) { return (width * bits + 31) / 32 * 4; }

// Random pixels; the row padding is 0 like that of a fresh band buffer.
Bytes RandomRows(int32_t width, int32_t height, int32_t bits, unsigned seed) {
  // Only the used bytes are filled: 15 of the 16 for 5 pixels of 24 bits. With zero padding on
  // both sides, whole rows can be compared, padding included.
  const int32_t stride = Stride(width, bits), used = width * bits / 8;
  Bytes rows(static_cast<size_t>(stride) * height, 0);
  // A fixed seed gives the same pixels on each run, so a failure can be repeated.
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t i = 0; i < used; ++i) rows[static_cast<size_t>(y) * stride + i] = static_cast<uint8_t>(rng());
  return rows;
}

// Every band handed out, copied.
struct Bands {
  std::vector<int32_t> sizes;
  Bytes rows;  // the rows of all bands in order
  // Bytes per destination row. The callback gets only a row count, so this must be set before the
  // first push.
  int32_t stride = 0;
  // Counted from 0; the default of -1 matches no call.
  int32_t stopAt = -1;  // answer 9 at this call
};

int32_t CollectBand(uint8_t* buffer, int32_t rowsInBand, void* user) {
  auto* bands = static_cast<Bands*>(user);
  bands->sizes.push_back(rowsInBand);
  bands->rows.insert(bands->rows.end(), buffer, buffer + static_cast<size_t>(rowsInBand) * bands->stride);
  // The size was stored just above, so size - 1 is the index of this call: stopAt 1 answers 9 on
  // the second band.
  return static_cast<int32_t>(bands->sizes.size()) - 1 == bands->stopAt ? 9 : 0;
}

// Scales `source` pushing `chunk` rows at a time into a band buffer of
// `bandRows`; answers the destination rows in order.
Bytes Scale(const Bytes& source, int32_t sw, int32_t sh, int32_t dw, int32_t dh, int32_t bits, int32_t mode,
            int32_t chunk, int32_t bandRows, Bands* bands) {
  const int32_t ss = Stride(sw, bits), ds = Stride(dw, bits);
  // Declared before the scaler's owner and so destroyed after it: the scaler never outlives the
  // buffer it writes to.
  Bytes band(static_cast<size_t>(ds) * bandRows);
  bands->stride = ds;
  LineScaler* raw = nullptr;
  EXPECT_EQ(LineScaler_Create(sw, sh, ss, dw, dh, ds, bits, band.data(), bandRows, CollectBand, bands, mode, &raw),
            kResultOk);
  ScalerPtr scaler(raw);
  for (int32_t y = 0; y < sh; y += chunk) {
    // The last chunk may be short: 6 rows in chunks of 4 go in as 4 and 2.
    const int32_t n = std::min(chunk, sh - y);
    EXPECT_EQ(LineScaler_PushRows(raw, source.data() + static_cast<size_t>(y) * ss, n), kResultOk);
  }
  return bands->rows;
}

TEST(LineScaler, EqualSizesReproduceTheSourceAtOnceOrRowByRow) {
  for (int32_t bits : {8, 24, 32}) {
    for (int32_t mode : {0, kStretchSmooth}) {
      const Bytes source = RandomRows(5, 6, bits, 2u + bits);
      for (int32_t chunk : {6, 1, 4}) {
        Bands bands;
        EXPECT_EQ(Scale(source, 5, 6, 5, 6, bits, mode, chunk, 6, &bands), source)
            << bits << " bits, mode " << mode << ", chunk " << chunk;
        // The band holds all 6 rows, so it is handed over once, however the source was cut up.
        EXPECT_EQ(bands.sizes, (std::vector<int32_t>{6}));
      }
    }
  }
}

TEST(LineScaler, EnlargesTwoRowsToFourSmoothly) {
  // Positions -0.25, 0.25, 0.75, 1.25: weights 0, 64, 192, and the last row
  // has no row below it.
  const Bytes source = {0, 0, 0, 0, 255, 0, 0, 0};  // two 1-pixel rows, stride 4
  for (int32_t chunk : {1, 2}) {
    Bands bands;
    // A destination row i sits at (i + 0.5) x 2 / 4 - 0.5 in the source. At 0.25 the lower row
    // weighs 64 of 256, and 255 x 64 / 256 = 63.75 is cut to 63.
    const Bytes rows = Scale(source, 1, 2, 1, 4, 8, kStretchSmooth, chunk, 1, &bands);
    ASSERT_EQ(rows.size(), 16u);
    // Each row is one pixel and three padding bytes, so the pixels lie 4 bytes apart.
    EXPECT_EQ((Bytes{rows[0], rows[4], rows[8], rows[12]}), (Bytes{0, 63, 191, 255})) << "chunk " << chunk;
    EXPECT_EQ(bands.sizes, (std::vector<int32_t>{1, 1, 1, 1}));
  }
  // And across a row: 0, 255 -> 0, 63, 191, 255.
  Bands bands;
  const Bytes row = Scale({0, 255, 0, 0}, 2, 1, 4, 1, 8, kStretchSmooth, 1, 1, &bands);
  EXPECT_EQ(Bytes(row.begin(), row.begin() + 4), (Bytes{0, 63, 191, 255}));
}

TEST(LineScaler, HorizontalPassStaysBilinearWhenReducing) {
  // 6 -> 2: positions 1.0 and 4.0 pick pixels 1 and 4 (box averaging would
  // give 30 and 20).
  Bands bands;
  const Bytes row = Scale({0, 90, 0, 0, 60, 0, 0, 0}, 6, 1, 2, 1, 8, kStretchSmooth, 1, 1, &bands);
  EXPECT_EQ(Bytes(row.begin(), row.begin() + 2), (Bytes{90, 60}));
}

TEST(LineScaler, ChunkingDoesNotChangeTheRows) {
  struct Case {
    int32_t sw, sh, dw, dh, bits;
  };
  // The cases mix enlarging and reducing on the two axes, and include equal widths, so rows are
  // kept back across pushes in different ways.
  const Case cases[] = {
      {9, 7, 20, 17, 24}, {16, 16, 5, 6, 8}, {3, 40, 7, 9, 32}, {11, 5, 11, 23, 24}, {8, 8, 8, 3, 8},
  };
  for (const Case& c : cases) {
    const Bytes source = RandomRows(c.sw, c.sh, c.bits, 17u + c.sw);
    for (int32_t mode : {0, kStretchSmooth}) {
      Bands whole;
      // The reference takes the whole source in one push and a band as high as the destination.
      // Every other split must give the same bytes, which shows that nothing depends on where a
      // chunk or a band ends.
      const Bytes reference = Scale(source, c.sw, c.sh, c.dw, c.dh, c.bits, mode, c.sh, c.dh, &whole);
      ASSERT_EQ(reference.size(), static_cast<size_t>(Stride(c.dw, c.bits)) * c.dh);
      for (int32_t chunk : {1, 2, 3}) {
        for (int32_t bandRows : {1, 4}) {
          Bands bands;
          EXPECT_EQ(Scale(source, c.sw, c.sh, c.dw, c.dh, c.bits, mode, chunk, bandRows, &bands), reference)
              << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " mode " << mode << " chunk " << chunk;
        }
      }
    }
  }
}

TEST(LineScaler, MatchesTheSmoothStretchBelowAStepOfTwo) {
  // Both scale each row bilinearly and blend rows the same way while no
  // axis reaches box averaging.
  const int32_t sw = 13, sh = 9, dw = 20, dh = 6;
  const Bytes source = RandomRows(sw, sh, 24, 99);
  Bands bands;
  const Bytes rows = Scale(source, sw, sh, dw, dh, 24, kStretchSmooth, 2, dh, &bands);
  Bytes stretched(static_cast<size_t>(Stride(dw, 24)) * dh);
  // The descriptor takes a writable pointer, hence the cast; this bitmap is only the source of the
  // stretch.
  BitmapDesc src{1, const_cast<uint8_t*>(source.data()), sw, sh, 24, Stride(sw, 24), {0, 0, sw, sh}};
  BitmapDesc dst{1, stretched.data(), dw, dh, 24, Stride(dw, 24), {0, 0, dw, dh}};
  ASSERT_EQ(Stretch_Blit(&dst, &src, kStretchSmooth), kResultOk);
  EXPECT_EQ(rows, stretched);
}

TEST(LineScaler, NearestRepeatsRowsAndPixels) {
  Bands bands;
  // 2 x 2 -> 4 x 4: positions -0.25, 0.25, 0.75, 1.25 pick 0, 0, 0, 1.
  const Bytes rows = Scale({1, 2, 0, 0, 3, 4, 0, 0}, 2, 2, 4, 4, 8, 0, 1, 4, &bands);
  // Positions are floored, not rounded: 0.75 still picks 0, and -0.25 is held at the first row or
  // pixel. So source row 0 appears three times and source row 1 once.
  const Bytes expected = {1, 1, 1, 2, 1, 1, 1, 2, 1, 1, 1, 2, 3, 3, 3, 4};
  EXPECT_EQ(rows, expected);
}

TEST(LineScaler, BandFunctionSeesFullBandsAndTheRest) {
  struct Case {
    int32_t bandRows;
    std::vector<int32_t> sizes;
  };
  // Seven destination rows: a band of 3 goes out as 3, 3 and the remaining 1. A band of 10 is
  // never full, yet its 7 rows still go out once the last row is made.
  const Case cases[] = {{1, {1, 1, 1, 1, 1, 1, 1}}, {3, {3, 3, 1}}, {7, {7}}, {10, {7}}};
  const Bytes source = RandomRows(4, 5, 8, 1);
  for (const Case& c : cases) {
    Bands bands;
    Scale(source, 4, 5, 4, 7, 8, kStretchSmooth, 2, c.bandRows, &bands);
    EXPECT_EQ(bands.sizes, c.sizes) << "band rows " << c.bandRows;
  }
}

TEST(LineScaler, BandFunctionCanStopThePush) {
  const Bytes source = RandomRows(4, 4, 8, 1);
  // One row of 4 bytes, so every finished row is a band of its own and calls the function.
  Bytes band(4 * 1);
  Bands bands;
  bands.stride = 4;
  bands.stopAt = 1;
  LineScaler* raw = nullptr;
  ASSERT_EQ(LineScaler_Create(4, 4, 4, 4, 4, 4, 8, band.data(), 1, CollectBand, &bands, 1, &raw), kResultOk);
  ScalerPtr scaler(raw);
  // The function's own answer comes back from the push, and the work ends there: two bands are
  // seen, although the four rows pushed would make four.
  EXPECT_EQ(LineScaler_PushRows(raw, source.data(), 4), 9);
  EXPECT_EQ(bands.sizes.size(), 2u);
}

TEST(LineScaler, PushesPastTheSourceAreRefusedAndLatePushesDoNothing) {
  // 8 rows -> 2: positions 1.5 and 5.5, so the last row is made when
  // source row 6 arrives.
  const Bytes source = RandomRows(2, 8, 8, 5);
  Bytes band(4 * 2);
  Bands bands;
  bands.stride = 4;
  LineScaler* raw = nullptr;
  ASSERT_EQ(LineScaler_Create(2, 8, 4, 2, 2, 4, 8, band.data(), 2, CollectBand, &bands, 1, &raw), kResultOk);
  ScalerPtr scaler(raw);
  // Rows 0 to 4 are in. Position 1.5 needs rows 1 and 2, so the first destination row is made; 5.5
  // still waits for rows 5 and 6.
  ASSERT_EQ(LineScaler_PushRows(raw, source.data(), 5), kResultOk);
  EXPECT_EQ(LineScaler_PushRows(raw, source.data() + 20, 4), kResultBadArgument);  // 5 + 4 > 8
  // The refused push took none of its rows: the count is still 5, and the next push starts again
  // at row 5, 20 bytes in.
  EXPECT_EQ(raw->rowsIn, 5u);
  EXPECT_EQ(raw->rowsOut, 1u);
  ASSERT_EQ(LineScaler_PushRows(raw, source.data() + 20, 2), kResultOk);
  EXPECT_EQ(raw->rowsOut, 2u);
  // The band holds both rows, so it is handed over once, when the second is finished.
  EXPECT_EQ(bands.sizes, (std::vector<int32_t>{2}));
  // All destination rows are made: pushes within the source height do
  // nothing, and do not count.
  EXPECT_EQ(LineScaler_PushRows(raw, source.data() + 28, 1), kResultOk);
  EXPECT_EQ(LineScaler_PushRows(raw, source.data() + 28, 1), kResultOk);
  EXPECT_EQ(raw->rowsIn, 7u);
  // The height check also applies after the last row is made: 7 + 2 goes past 8.
  EXPECT_EQ(LineScaler_PushRows(raw, source.data() + 24, 2), kResultBadArgument);
  EXPECT_EQ(bands.sizes.size(), 1u);
  EXPECT_EQ(LineScaler_PushRows(raw, nullptr, 1), kResultBadArgument);
  EXPECT_EQ(LineScaler_PushRows(raw, source.data(), 0), kResultBadArgument);
}

TEST(LineScaler, CreateChecksItsArguments) {
  Bytes band(1024);
  struct Case {
    uint32_t sw, sh, ss, dw, dh, ds, bits, bandRows;
    bool bandFunction;
    ResultCode result;
  };
  const Case cases[] = {
      {4, 4, 4, 4, 4, 4, 8, 4, false, kResultOk},
      {4, 4, 4, 4, 4, 4, 8, 2, false, kResultBadArgument},  // band too small and nobody to empty it
      {4, 4, 4, 4, 4, 4, 8, 2, true, kResultOk},
      {0, 4, 4, 4, 4, 4, 8, 4, false, kResultBadArgument},
      {4, 4, 0, 4, 4, 4, 8, 4, false, kResultBadArgument},
      {4, 4, 4, 4, 0, 4, 8, 4, false, kResultBadArgument},
      {4, 4, 4, 4, 4, 4, 8, 0, true, kResultBadArgument},
      {4, 4, 4, 4, 4, 4, 16, 4, false, kResultNotSupported},
      {4, 4, 8, 4, 4, 12, 24, 4, false, kResultBadArgument},  // a source stride shorter than a row
      {65536, 1, 65536, 4, 1, 4, 8, 1, false, kResultBadArgument},
      {4, 1, 4, 4, 65536, 4, 8, 1, true, kResultBadArgument},
  };
  for (const Case& c : cases) {
    // Starts as a pointer that is not null, so the check below proves that a failed Create sets it
    // to null itself.
    LineScaler* raw = reinterpret_cast<LineScaler*>(0x1);
    ResultCode r = LineScaler_Create(c.sw, c.sh, c.ss, c.dw, c.dh, c.ds, c.bits, band.data(), c.bandRows,
                                     c.bandFunction ? CollectBand : nullptr, nullptr, 1, &raw);
    EXPECT_EQ(r, c.result) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
    if (r == kResultOk) {
      // A new scaler holds no source rows yet, so its row markers start below 0, where no real row
      // index can match them.
      EXPECT_EQ(raw->savedRowIndex, -1);
      EXPECT_EQ(raw->rowOfA, -2);
      EXPECT_EQ(raw->rowOfB, -1);
      LineScaler_Destroy(raw);
    } else {
      EXPECT_EQ(raw, nullptr);
    }
  }
  // A null band buffer and a null result pointer are refused on their own, with arguments that are
  // otherwise good.
  LineScaler* raw = nullptr;
  EXPECT_EQ(LineScaler_Create(4, 4, 4, 4, 4, 4, 8, nullptr, 4, nullptr, nullptr, 1, &raw), kResultBadArgument);
  EXPECT_EQ(LineScaler_Create(4, 4, 4, 4, 4, 4, 8, band.data(), 4, nullptr, nullptr, 1, nullptr), kResultBadArgument);
  EXPECT_EQ(LineScaler_Destroy(nullptr), kResultBadArgument);
}

}  // namespace
