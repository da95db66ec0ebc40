/*
 * Checks the format table one code at a time: bits per sample, number of planes, and the
 * descriptor that the converters choose by. Every row of kFormatCases becomes its own test,
 * including codes that must be refused with result 3.
 */
#include "Pixolet/codec/pixel_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

namespace {

struct FormatCase {
  PixelFormat code;
  int32_t sampleBits;
  int32_t planes;
  ResultCode describe;
  uint32_t kind, bits, red, green, blue;
};

// Planar formats report 0 sample bits and 0 descriptor bits, and codes 81 and 86 share one kind. A
// refused code expects zeros throughout.
const FormatCase kFormatCases[] = {
    {1, 1, 1, 0, 1, 1, 0xFF, 0xFF, 0xFF},
    {2, 2, 1, 0, 2, 2, 0xFF, 0xFF, 0xFF},
    {3, 4, 1, 0, 3, 4, 0xFF, 0xFF, 0xFF},
    {4, 8, 1, 0, 4, 8, 0xFF, 0xFF, 0xFF},
    {17, 1, 1, 0, 17, 1, 0, 0, 0},
    {18, 2, 1, 0, 18, 2, 0, 0, 0},
    {19, 4, 1, 0, 19, 4, 0, 0, 0},
    {20, 8, 1, 0, 20, 8, 0, 0, 0},
    {21, 16, 1, 0, 21, 16, 0, 0, 0},
    {33, 32, 1, 0, 33, 32, 0, 0, 0},
    {34, 24, 1, 0, 256, 24, 0xFF, 0xFF00, 0xFF0000},
    {35, 24, 1, 0, 256, 24, 0xFF0000, 0xFF00, 0xFF},
    {36, 24, 1, 0, 256, 24, 0x3F000, 0xFC0, 0x3F},
    {37, 24, 1, 0, 256, 24, 0x3F, 0xFC0, 0x3F000},
    {38, 16, 1, 0, 256, 16, 0xF800, 0x7E0, 0x1F},
    {39, 16, 1, 0, 256, 16, 0x1F, 0x7E0, 0xF800},
    {40, 16, 1, 0, 40, 12, 0, 0, 0},  // 16-bit words, the converter's 12-bit depth
    {81, 0, 3, 0, 772, 0, 0, 0, 0},
    {83, 0, 3, 0, 773, 0, 0, 0, 0},
    {84, 0, 3, 0, 774, 0, 0, 0, 0},
    {85, 0, 3, 0, 775, 0, 0, 0, 0},
    {86, 0, 3, 0, 772, 0, 0, 0, 0},
    // The camera's packed YCbCr and byte-swapped 5:6:5 have no descriptor.
    {67, 0, 0, 3, 0, 0, 0, 0, 0},
    {4101, 0, 0, 3, 0, 0, 0, 0, 0},
    {0, 0, 0, 3, 0, 0, 0, 0, 0},
    {5, 0, 0, 3, 0, 0, 0, 0, 0},
    {22, 0, 0, 3, 0, 0, 0, 0, 0},
    {41, 0, 0, 3, 0, 0, 0, 0, 0},
    {82, 0, 0, 3, 0, 0, 0, 0, 0},
    {87, 0, 0, 3, 0, 0, 0, 0, 0},
};

// googletest finds this overload by argument type and prints the code instead of the raw bytes of
// the struct.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << "format " << c.code; }

class PixelFormatTable : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PixelFormatTable, BitsPlanesAndDescriptor) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(PixelFormat_SampleBits(c.code), c.sampleBits);
  EXPECT_EQ(PixelFormat_Planes(c.code), c.planes);
  PixelFormatDesc desc;
  // The junk fill makes the zeros expected below meaningful: a refused code must still clear the
  // descriptor, or 0xA5A5A5A5 would show up in its fields.
  std::memset(&desc, 0xA5, sizeof desc);
  ASSERT_EQ(PixelFormat_Describe(c.code, &desc), c.describe);
  EXPECT_EQ(desc.kind, c.kind);
  EXPECT_EQ(desc.bits, c.bits);
  EXPECT_EQ(desc.redMask, c.red);
  EXPECT_EQ(desc.greenMask, c.green);
  EXPECT_EQ(desc.blueMask, c.blue);
  EXPECT_EQ(desc.reserved[0], 0u);
  EXPECT_EQ(desc.reserved[1], 0u);
}

// The code forms the test name, and names must be unique, so a code may appear once in the table.
INSTANTIATE_TEST_SUITE_P(AllCodes, PixelFormatTable, ::testing::ValuesIn(kFormatCases),
                         [](const auto& info) { return "Code" + std::to_string(info.param.code); });

TEST(PixelFormat, DescribeRefusesNullDescriptor) { EXPECT_EQ(PixelFormat_Describe(35, nullptr), 2); }

}  // namespace
