#include "Pixolet/codec/row_converter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A palette entry is blue, green, red, unused.
Bytes Entry(uint8_t blue, uint8_t green, uint8_t red) { return {blue, green, red, 0}; }
Bytes Palette(std::initializer_list<Bytes> entries) {
  Bytes palette;
  for (const Bytes& e : entries) palette.insert(palette.end(), e.begin(), e.end());
  return palette;
}
int32_t EntryCount(const Bytes& palette) { return static_cast<int32_t>(palette.size() / 4); }

class Converter {
 public:
  explicit Converter(uint32_t code, const Bytes& sourcePalette = {}, const Bytes& destinationPalette = {},
                     int32_t adaptive = 0) {
    result_ = RowConverter_Create(
        code, adaptive, sourcePalette.empty() ? nullptr : sourcePalette.data(), EntryCount(sourcePalette),
        destinationPalette.empty() ? nullptr : destinationPalette.data(), EntryCount(destinationPalette), &converter_);
  }
  ~Converter() { RowConverter_Destroy(converter_); }
  RowConverter* get() const { return converter_; }
  ResultCode result() const { return result_; }

  // Converts `source` into a destination of `outBytes` bytes that starts
  // filled with `fill`; the buffers are exactly as long as the row needs,
  // so a read or write beyond them is caught by the address sanitizer.
  Bytes Run(const Bytes& source, int32_t pixels, size_t outBytes, uint8_t fill = 0xCC) const {
    Bytes in = source;
    Bytes out(outBytes, fill);
    EXPECT_EQ(RowConverter_Run(in.data(), out.data(), pixels, converter_), 0);
    return out;
  }

 private:
  RowConverter* converter_ = nullptr;
  ResultCode result_ = -1;
};

struct RowCase {
  const char* name;
  uint32_t code;
  Bytes sourcePalette;
  Bytes source;
  int32_t pixels;
  Bytes expected;
};

const Bytes kWhite = {0xFF, 0xFF, 0xFF};

// Expected rows computed by hand from the layouts: sub-byte rows most
// significant bits first, 16-bit words little-endian, 24-bit rows B, G, R.
const RowCase kRowCases[] = {
    {"OneTo24WithoutPalette", 0x00010018, {}, {0xA0}, 3, {255, 255, 255, 0, 0, 0, 255, 255, 255}},
    {"OneTo24WithPalette",
     0x00010018,
     Palette({Entry(10, 20, 30), Entry(1, 2, 3)}),
     {0x40},
     3,
     {10, 20, 30, 1, 2, 3, 10, 20, 30}},
    {"OneTo4OddCount", 0x00010004, {}, {0xA0}, 3, {0x10, 0x10}},
    {"OneTo8TenPixels", 0x00010008, {}, {0xFF, 0x40}, 10, {1, 1, 1, 1, 1, 1, 1, 1, 0, 1}},
    {"OneTo12", 0x0001000C, {}, {0x80}, 2, {0xFF, 0x0F, 0x00, 0x00}},
    {"OneTo16", 0x00010010, {}, {0x40}, 2, {0x00, 0x00, 0xFF, 0x7F}},
    {"TwoTo24WithoutPaletteQuarterSteps",
     0x00020018,
     {},
     {0x1B},
     4,
     {0, 0, 0, 64, 64, 64, 128, 128, 128, 192, 192, 192}},
    {"TwoTo24PartlyUsedLastByte",
     0x00020018,
     Palette({Entry(0, 0, 0), Entry(1, 1, 1), Entry(2, 2, 2), Entry(3, 3, 3)}),
     {0xE4, 0x80},
     5,
     {3, 3, 3, 2, 2, 2, 1, 1, 1, 0, 0, 0, 2, 2, 2}},
    {"FourTo8PartlyUsedLastByte", 0x00040008, {}, {0x12, 0x30}, 3, {1, 2, 3}},
    {"FourTo12", 0x0004000C, Palette({Entry(0, 0, 0), Entry(0x12, 0x34, 0x56)}), {0x10}, 2, {0x31, 0x05, 0, 0}},
    {"FourTo16", 0x00040010, Palette({Entry(0, 0, 0), Entry(0x12, 0x34, 0x56)}), {0x01}, 2, {0, 0, 0xC2, 0x28}},
    {"FourTo24WithoutPaletteGreyRamp", 0x00040018, {}, {0x0F, 0x80}, 3, {0, 0, 0, 255, 255, 255, 136, 136, 136}},
    // Entry 5 lies beyond the two entries given: it reads as black.
    {"FourTo24ShortPalette", 0x00040018, Palette({Entry(9, 9, 9), Entry(1, 2, 3)}), {0x15}, 2, {1, 2, 3, 0, 0, 0}},
    {"EightTo24WithoutPaletteGreyRamp", 0x00080018, {}, {0, 77, 255}, 3, {0, 0, 0, 77, 77, 77, 255, 255, 255}},
    {"EightTo12", 0x0008000C, Palette({Entry(0x12, 0x34, 0x56)}), {0}, 1, {0x31, 0x05}},
    {"EightTo16", 0x00080010, Palette({Entry(0xFF, 0xFF, 0xFF)}), {0}, 1, {0xFF, 0x7F}},
    {"GreyOneTo24", 0x80010018, {}, {0x80}, 2, {255, 255, 255, 0, 0, 0}},
    {"GreyTwoTo24", 0x80020018, {}, {0x1B}, 4, {0, 0, 0, 85, 85, 85, 170, 170, 170, 255, 255, 255}},
    {"GreyFourTo24", 0x80040018, {}, {0x1F}, 2, {16, 16, 16, 240, 240, 240}},
    {"GreyEightTo24", 0x80080018, {}, {7, 200}, 2, {7, 7, 7, 200, 200, 200}},
    {"GreySixteenTo24UsesFirstByte", 0x80100018, {}, {0x12, 0xFF, 0x34, 0x00}, 2, {0x12, 0x12, 0x12, 0x34, 0x34, 0x34}},
    {"TwelveTo16", 0x000C0010, {}, {0xFF, 0x0F, 0x21, 0x03}, 2, {0xDE, 0x7B, 0x82, 0x18}},
    {"TwelveTo24", 0x000C0018, {}, {0x80, 0x0F}, 1, {0x00, 0x80, 0xF0}},
    {"SixteenTo24Default555", 0x00100018, {}, {0x00, 0x7C, 0xE0, 0x03}, 2, {0, 0, 0xF8, 0, 0xF8, 0}},
    {"SixteenTo12Default555", 0x0010000C, {}, {0xFF, 0x7F, 0x10, 0x42}, 2, {0xFF, 0x0F, 0x88, 0x08}},
    {"TwentyFourTo12", 0x0018000C, {}, {0x12, 0x34, 0x56}, 1, {0x31, 0x05}},
    {"TwentyFourTo16Rounding",
     0x00180010,
     {},
     {255, 255, 255, 3, 1, 3, 4, 2, 4, 252, 254, 252},
     4,
     {0xFF, 0xFF, 0x00, 0x00, 0x21, 0x08, 0xFF, 0xFF}},
    // (G x 150 + 127) / 255 + (R x 76 + 127) / 255 + (B x 29 + 127) / 255:
    // red 76, grey 127 gives 127, grey 128 gives 128, green 150.
    {"TwentyFourTo1LuminanceThreshold",
     0x00180001,
     {},
     {0, 0, 255, 127, 127, 127, 128, 128, 128, 0, 255, 0, 255, 255, 255},
     5,
     {0x38}},
    // Grey tables of 4-bit channels: red 15 gives 4, green 15 gives 9, blue
    // 15 gives 2 (at least 8 sets the bit); of 5-bit channels red 31 gives
    // 9, green 31 gives 18 (at least 16).
    {"TwelveTo1", 0x000C0001, {}, {0xFF, 0x0F, 0x00, 0x0F, 0xF0, 0x00}, 3, {0xA0}},
    {"SixteenTo1", 0x00100001, {}, {0xFF, 0x7F, 0x00, 0x7C, 0xE0, 0x03}, 3, {0xA0}},
    {"EightTo1NinePixels",
     0x00080001,
     Palette({Entry(0, 0, 255), Entry(255, 255, 255), Entry(127, 127, 127), Entry(128, 128, 128)}),
     {1, 0, 2, 3, 1, 1, 1, 1, 3},
     9,
     {0x9F, 0x80}},
    {"FourTo1", 0x00040001, Palette({Entry(0, 0, 255), Entry(255, 255, 255)}), {0x01, 0x10}, 4, {0x60}},
};

void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class RowConversion : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowConversion, ConvertsRowAsHandComputed) {
  const RowCase& c = GetParam();
  Converter converter(c.code, c.sourcePalette);
  ASSERT_EQ(converter.result(), 0);
  EXPECT_EQ(converter.Run(c.source, c.pixels, c.expected.size()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Pairs, RowConversion, ::testing::ValuesIn(kRowCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RowConverterMasks, SixteenTo24FollowsTheMasks) {
  struct Case {
    uint32_t masks[3];
    uint16_t word;
    Bytes expected;  // B, G, R
  };
  const Case cases[] = {
      {{0xF800, 0x7E0, 0x1F}, 0xF800, {0, 0, 0xF8}},
      {{0xF800, 0x7E0, 0x1F}, 0x07E0, {0, 0xFC, 0}},
      {{0xF800, 0x7E0, 0x1F}, 0x001F, {0xF8, 0, 0}},
      {{0x7C00, 0x3E0, 0x1F}, 0x03E0, {0, 0xF8, 0}},
      {{0xF00, 0xF0, 0xF}, 0x0F00, {0, 0, 0xF0}},
      {{0x1F, 0x7E0, 0xF800}, 0xF800, {0xF8, 0, 0}},  // blue in the top bits (format 39)
  };
  for (const Case& c : cases) {
    Converter converter(0x00100018);
    RowConverter_SetMasks(converter.get(), c.masks);
    EXPECT_EQ(converter.Run({static_cast<uint8_t>(c.word), static_cast<uint8_t>(c.word >> 8)}, 1, 3), c.expected)
        << std::hex << c.masks[0] << " " << c.word;
  }
}

TEST(RowConverterMasks, MasksThatDescribeNoLayoutWriteNothing) {
  const uint32_t overlapping[3] = {0xFF00, 0x0FF0, 0x000F};
  Converter sixteen(0x00100018);
  RowConverter_SetMasks(sixteen.get(), overlapping);
  EXPECT_EQ(sixteen.Run({0xFF, 0xFF}, 1, 3), Bytes(3, 0xCC));
  const uint32_t notBytes[3] = {0xFF0, 0xF000, 0xF};
  Converter thirtyTwo(0x00200018);
  RowConverter_SetMasks(thirtyTwo.get(), notBytes);
  EXPECT_EQ(thirtyTwo.Run({1, 2, 3, 4}, 1, 3), Bytes(3, 0xCC));
}

TEST(RowConverterAlpha, CompositesOverWhiteByModeByte) {
  struct Case {
    uint8_t mode;
    Bytes pixel;     // B, G, R, A
    Bytes expected;  // B, G, R
  };
  const Case cases[] = {
      {255, {10, 20, 30, 0}, {255, 255, 255}},     // opacity 0: white
      {255, {10, 20, 30, 255}, {10, 20, 30}},      // opaque: copied
      {255, {0, 100, 255, 128}, {127, 177, 255}},  // 255 + (((c - 255) x 128) >> 8)
      {255, {100, 100, 100, 64}, {216, 216, 216}},
      {0, {10, 20, 30, 0}, {10, 20, 30}},  // transparency 0: copied
      {0, {10, 20, 30, 255}, {255, 255, 255}},
      {0, {0, 100, 255, 128}, {127, 177, 255}},  // c + (((255 - c) x 128) >> 8)
      {7, {100, 100, 100, 64}, {138, 138, 138}},
  };
  for (const Case& c : cases) {
    Converter converter(0x00200018);
    RowConverter_SetMode(converter.get(), c.mode);
    EXPECT_EQ(converter.Run(c.pixel, 1, 3), c.expected) << int(c.mode) << " alpha " << int(c.pixel[3]);
  }
}

TEST(RowConverterAlpha, AlphaFirstLayoutByMasks) {
  Converter converter(0x00200018);
  const uint32_t masks[3] = {0xFF000000, 0xFF0000, 0xFF00};
  RowConverter_SetMasks(converter.get(), masks);
  RowConverter_SetMode(converter.get(), 255);
  // Bytes A, B, G, R.
  EXPECT_EQ(converter.Run({255, 1, 2, 3, 0, 1, 2, 3}, 2, 6), (Bytes{1, 2, 3, 255, 255, 255}));
}

TEST(RowConverterPalettes, OneBitTargetsGetBlackAndWhite) {
  Converter converter(0x00180001, {}, Palette({Entry(1, 2, 3), Entry(4, 5, 6), Entry(7, 8, 9)}));
  RowConverter* c = converter.get();
  EXPECT_EQ(c->destinationEntries, 2);
  EXPECT_EQ(Bytes(c->destinationPalette, c->destinationPalette + 8), Palette({Entry(0, 0, 0), kWhite + Bytes{0}}));
}

TEST(RowConverterPalettes, TargetsOfOneAndFourBitSourcesTakeTheSourceEntries) {
  Bytes source = Palette({Entry(1, 2, 3), Entry(4, 5, 6)});
  Converter oneTo8(0x00010008, source);
  RowConverter* c = oneTo8.get();
  EXPECT_EQ(c->destinationEntries, 256);
  EXPECT_EQ(Bytes(c->destinationPalette, c->destinationPalette + 12), source + Bytes(4, 0));

  // A palette set after creation takes effect at the first run.
  Converter fourTo8(0x00040008);
  Bytes later = Palette({Entry(9, 8, 7)});
  ASSERT_EQ(RowConverter_SetPalettes(fourTo8.get(), later.data(), 1, nullptr, 0), 0);
  fourTo8.Run({0x00}, 1, 1);
  EXPECT_EQ(Bytes(fourTo8.get()->destinationPalette, fourTo8.get()->destinationPalette + 8), later + Bytes(4, 0));
}

TEST(RowConverterPalettes, LuminanceCacheIsRemadeWhenThePaletteChanges) {
  Converter converter(0x00080001, Palette({Entry(255, 255, 255)}));
  EXPECT_EQ(converter.Run({0}, 1, 1), Bytes{0x80});
  Bytes red = Palette({Entry(0, 0, 255)});
  ASSERT_EQ(RowConverter_SetPalettes(converter.get(), red.data(), 1, nullptr, 0), 0);
  EXPECT_EQ(converter.Run({0}, 1, 1), Bytes{0x00});
}

TEST(RowConverterPalettes, NegativeEntryCountsAreRefused) {
  RowConverter* c = nullptr;
  Bytes palette = Palette({Entry(1, 1, 1)});
  EXPECT_EQ(RowConverter_Create(0x00080018, 0, palette.data(), -1, nullptr, 0, &c), 2);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(RowConverter_Create(0x00080018, 0, nullptr, 0, nullptr, 0, nullptr), 2);
  Converter converter(0x00080018);
  EXPECT_EQ(RowConverter_SetPalettes(converter.get(), palette.data(), -3, nullptr, 0), 2);
}

// Palette reduction 8 -> 4 on four entries B(10), D(250), A(0), C(255)
// (greys): the farthest pair is A-C, so A moves to position 0; of D, B, C
// the farthest is B-C, so B moves to 1: reduced A, B, D, C. Original
// entries map B->1, D->2, A->0, C->3, the zero entries beyond them to A.
TEST(RowConverterReduction, FarthestPairOrderAndNearestMap) {
  Bytes grey = Palette({Entry(10, 10, 10), Entry(250, 250, 250), Entry(0, 0, 0), Entry(255, 255, 255)});
  Converter converter(0x00080004, grey);
  RowConverter* c = converter.get();
  EXPECT_EQ(c->destinationEntries, 4);
  EXPECT_EQ(Bytes(c->destinationPalette, c->destinationPalette + 16),
            Palette({Entry(0, 0, 0), Entry(10, 10, 10), Entry(250, 250, 250), Entry(255, 255, 255)}));
  // Five pixels: the last byte's low nibble stays 0.
  EXPECT_EQ(converter.Run({0, 1, 2, 3, 4}, 5, 3, 0xFF), (Bytes{0x12, 0x03, 0x00}));
}

// Black, grey 100, black: the pairs (0, 1) and (1, 2) tie at the largest
// distance; the first one wins (strictly greater), so nothing moves. The
// second black maps to the first of its equal matches, index 0.
TEST(RowConverterReduction, TiesKeepTheFirstPairAndTheFirstMatch) {
  Bytes palette = Palette({Entry(0, 0, 0), Entry(100, 100, 100), Entry(0, 0, 0)});
  Converter converter(0x00080004, palette);
  EXPECT_EQ(Bytes(converter.get()->destinationPalette, converter.get()->destinationPalette + 12), palette);
  EXPECT_EQ(converter.Run({0, 1, 2}, 3, 2), (Bytes{0x01, 0x00}));
}

TEST(RowConverterReduction, ThreePixelsGiveTwoBytes) {
  // Without a palette the source is the 256-step grey ramp, which reduces
  // to greys 0 ... 15 and maps every grey g to min(g, 15).
  Converter converter(0x00080004);
  EXPECT_EQ(converter.Run({5, 6, 7}, 3, 2, 0xFF), (Bytes{0x56, 0x70}));
  EXPECT_EQ(converter.Run({200}, 1, 1), (Bytes{0xF0}));
}

TEST(RowConverterAdaptive, NewColoursGetTheNextIndexes) {
  Converter converter(0x00180008, {}, {}, 1);
  Bytes a = {1, 2, 3}, b = {4, 5, 6}, c = {7, 8, 9};
  EXPECT_EQ(converter.Run(a + a + b + a + c, 5, 5), (Bytes{0, 0, 1, 0, 2}));
  RowConverter* conv = converter.get();
  EXPECT_EQ(conv->destinationEntries, 3);
  EXPECT_EQ(Bytes(conv->destinationPalette, conv->destinationPalette + 12),
            Palette({Entry(1, 2, 3), Entry(4, 5, 6), Entry(7, 8, 9)}));
}

TEST(RowConverterAdaptive, GrowsTo255EntriesThenTakesTheNearest) {
  Bytes palette;
  for (int i = 0; i < 254; ++i) palette = palette + Entry(static_cast<uint8_t>(i), 0, 0);
  Converter converter(0x00180008, {}, palette, 1);
  // A new colour is appended as entry 254; the next new one finds the
  // palette full (255) and takes the nearest: (B 200, R 200) is 40001 from
  // (B 0, R 201), closer than black's 40401.
  EXPECT_EQ(converter.Run({200, 0, 200, 0, 0, 201, 10, 0, 0}, 3, 3), (Bytes{254, 254, 10}));
  EXPECT_EQ(converter.get()->destinationEntries, 255);
}

TEST(RowConverterCells, TrueColourToPaletteUsesNearestDestinationEntry) {
  Converter withPalette(0x00180004, {}, Palette({Entry(0, 0, 0), Entry(255, 255, 255)}));
  EXPECT_EQ(withPalette.Run({200, 200, 200, 10, 10, 10, 250, 250, 250}, 3, 2), (Bytes{0x10, 0x10}));
  Converter twelve(0x000C0008, {}, Palette({Entry(0, 0, 0), Entry(0, 0, 255)}));
  EXPECT_EQ(twelve.Run({0x00, 0x0F, 0x0F, 0x00}, 2, 2), (Bytes{1, 0}));
  // Without a destination palette every cell is index 0.
  Converter without(0x00180008);
  EXPECT_EQ(without.Run({200, 200, 200}, 1, 1), Bytes{0});
}

TEST(RowConverterOverlay, DrawsOnlyNonEmptyPixels) {
  struct Case {
    const char* name;
    uint32_t code;
    Bytes palette;
    Bytes source;
    int32_t pixels;
    Bytes expected;  // over a destination of 0xCC
  };
  const Bytes kept = {0xCC, 0xCC, 0xCC};
  const Case cases[] = {
      {"EightIndexZeroEverywhere", 0x00080018, Palette({Entry(1, 2, 3)}), {0, 0, 0}, 3, Bytes(9, 0xCC)},
      {"Eight", 0x00080018, Palette({Entry(1, 2, 3), Entry(4, 5, 6)}), {0, 1}, 2, kept + Bytes{4, 5, 6}},
      {"OneWithoutPalette", 0x00010018, {}, {0x40}, 2, kept + kWhite},
      {"Four", 0x00040018, Palette({Entry(0, 0, 0), Entry(4, 5, 6)}), {0x10}, 2, Bytes{4, 5, 6} + kept},
      {"Sixteen", 0x00100018, {}, {0x00, 0x00, 0x1F, 0x00}, 2, kept + Bytes{0xF8, 0, 0}},
      {"ThirtyTwoBlackIsEmpty", 0x00200018, {}, {0, 0, 0, 0, 0, 0, 9, 255}, 2, kept + Bytes{0, 0, 9}},
      {"GreyEight", 0x80080018, {}, {0, 33}, 2, kept + Bytes{33, 33, 33}},
      {"GreySixteen", 0x80100018, {}, {0, 5, 7, 0}, 2, kept + Bytes{7, 7, 7}},
  };
  for (const Case& c : cases) {
    Converter converter(c.code, c.palette);
    RowConverter_SetMode(converter.get(), 255);
    converter.Run(c.source, c.pixels, c.expected.size());  // the first run selects the normal function
    ASSERT_EQ(RowConverter_SelectOverlay(converter.get(), 1), 0) << c.name;
    EXPECT_EQ(converter.Run(c.source, c.pixels, c.expected.size()), c.expected) << c.name;
  }
}

TEST(RowConverterOverlay, SelectionBeforeTheFirstRunHolds) {
  Converter converter(0x00080018, Palette({Entry(1, 2, 3), Entry(4, 5, 6)}));
  ASSERT_EQ(RowConverter_SelectOverlay(converter.get(), 1), 0);
  EXPECT_EQ(converter.Run({0, 1}, 2, 6), (Bytes{0xCC, 0xCC, 0xCC, 4, 5, 6}));
}

TEST(RowConverterOverlay, OnlyMode1SelectsAndOnlyWhereAnOverlayExists) {
  Converter toSixteen(0x00180010);
  EXPECT_EQ(RowConverter_SelectOverlay(toSixteen.get(), 1), 3);
  Converter eight(0x00080018);
  EXPECT_EQ(RowConverter_SelectOverlay(eight.get(), 0), 0);
  EXPECT_EQ(RowConverter_SelectOverlay(eight.get(), 2), 0);
  EXPECT_EQ(eight.Run({0}, 1, 3), (Bytes{0, 0, 0}));  // still the normal function
  EXPECT_EQ(RowConverter_SelectOverlay(nullptr, 1), 2);
}

TEST(RowConverterRun, PairsWithoutFunctionAndEmptyRowsWriteNothing) {
  for (uint32_t code : {0x00180018u, 0x00020008u, 0x80080008u, 0x00200010u}) {
    Converter converter(code);
    ASSERT_EQ(converter.result(), 0);
    EXPECT_EQ(converter.Run({1, 2, 3, 4}, 1, 4), Bytes(4, 0xCC)) << std::hex << code;
  }
  Converter converter(0x00080018);
  uint8_t out = 0xCC;
  EXPECT_EQ(RowConverter_Run(nullptr, &out, 0, converter.get()), 0);
  EXPECT_EQ(RowConverter_Run(nullptr, &out, 1, converter.get()), 2);
  EXPECT_EQ(RowConverter_Run(&out, &out, 1, nullptr), 2);
  EXPECT_EQ(out, 0xCC);
}

}  // namespace
