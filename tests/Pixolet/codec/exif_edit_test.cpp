// Splicing a thumbnail into an EXIF segment in memory, and patching its
// pixel dimensions.
#include "Pixolet/codec/exif_edit.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Pixolet/codec/exif_reader.h"
#include "Pixolet/codec/exif_writer.h"
#include "Pixolet/framework/plat_alloc.h"
#include "tests/Pixolet/codec/exif_test_support.h"

namespace {

using namespace exiftest;

// A buffer from Plat_Alloc, as the segment code hands them around.
struct Owned {
  uint8_t* data = nullptr;
  int32_t size = 0;
  explicit Owned(const Bytes& b) {
    data = static_cast<uint8_t*>(Plat_Alloc(nullptr, static_cast<int32_t>(b.size())));
    if (!b.empty()) std::memcpy(data, b.data(), b.size());
    size = static_cast<int32_t>(b.size());
  }
  ~Owned() { Plat_Free(nullptr, data); }
  Bytes bytes() const { return Bytes(data, data + size); }
};

Bytes PlaceholderSegment() {
  const ExifInfo r = CameraRecord();
  uint8_t* segment = nullptr;
  int32_t size = 0;
  EXPECT_EQ(Exif_BuildSegment(&r, 1, &segment, &size), 0);
  Bytes out(segment, segment + size);
  Plat_Free(nullptr, segment);
  return out;
}

// The camera record's IFD1 lies at T = 427; its entries 513 and 514 are
// the fifth and sixth.
constexpr size_t kT = 427;
constexpr size_t kValue513 = 10 + kT + 2 + 12 * 4 + 8;
constexpr size_t kValue514 = kValue513 + 12;

void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(ExifInsertThumbnail, ReplacesThePlaceholder) {
  const Bytes thumb = Hex("FF D8 FF DB 00 04 01 02 FF D9 AA BB CC");
  const Bytes app2 = Segment(0xE2, Text("profile"));
  const Bytes segment = PlaceholderSegment();
  Owned buffer(Concat({segment, app2}));
  uint8_t* before = buffer.data;
  ASSERT_EQ(Exif_InsertThumbnail(&buffer.data, &buffer.size, thumb.data(), static_cast<int32_t>(thumb.size())), 0);
  EXPECT_NE(buffer.data, before) << "a new buffer";
  // Everything up to the old thumbnail stays, then the thumbnail, then the
  // segments after the APP1; placeholder and spare bytes are gone.
  Bytes expected = Concat({Bytes(segment.begin(), segment.begin() + 10 + kT + 94), thumb, app2});
  expected[2] = static_cast<uint8_t>((kT + 102 + thumb.size()) >> 8);
  expected[3] = static_cast<uint8_t>(kT + 102 + thumb.size());
  Put32(expected, kValue514, static_cast<uint32_t>(thumb.size()));
  EXPECT_EQ(buffer.bytes(), expected);

  // The reader finds the new thumbnail in a file that carries the segment.
  Stream* s = StreamOf(JpegFile({Bytes(buffer.data, buffer.data + buffer.size)}));
  ASSERT_EQ(Exif_SeekThumbnail(s), 1);
  Bytes got(thumb.size());
  Stream_Read(s, got.data(), static_cast<int32_t>(got.size()));
  EXPECT_EQ(got, thumb);
  Stream_Close(s);
}

TEST(ExifInsertThumbnail, BigEndianSegment) {
  // A hand-made "MM" IFD0 with no entries and IFD1 {513, 514} behind it.
  const Bytes tiff = Hex(
      "4D 4D 00 2A 00 00 00 08"
      "00 00 00 00 00 0E"  // IFD0: 0 entries, IFD1 at 14
      "00 02"
      "02 01 00 04 00 00 00 01 00 00 00 2C"  // 513 LONG 44
      "02 02 00 03 00 00 00 01 00 05 00 00"  // 514 SHORT 5
      "00 00 00 00"
      "11 22 33 44 55");  // old thumbnail at 44
  Owned buffer(App1(tiff));
  const Bytes thumb = Hex("01 02 03");
  ASSERT_EQ(Exif_InsertThumbnail(&buffer.data, &buffer.size, thumb.data(), 3), 0);
  const Bytes out = buffer.bytes();
  ASSERT_EQ(out.size(), 10u + 44 + 3);
  EXPECT_EQ(Be16(&out[2]), 8 + 44 + 3);
  EXPECT_EQ(Be16(&out[10 + 14 + 2 + 12 + 8]), 3) << "514 as SHORT, big-endian";
  EXPECT_EQ(Bytes(out.end() - 3, out.end()), thumb);
}

TEST(ExifInsertThumbnail, RefusesAndLeavesTheBuffer) {
  const Bytes good = PlaceholderSegment();
  auto patched = [&](size_t at, uint32_t v) {
    Bytes b = good;
    Put32(b, at, v);
    return b;
  };
  Bytes notExif = good;
  notExif[4] = 'X';
  Bytes ifd1CountZero = good;
  ifd1CountZero[10 + kT] = 0;
  Bytes no513 = good;
  no513[kValue513 - 8] = 0x99;  // the tag becomes 0x0299
  Bytes longSegment = good;     // declares more than the buffer holds
  longSegment[2] = 0x7F;
  struct Case {
    const char* name;
    Bytes bytes;
    ResultCode rc;
  };
  const Case cases[] = {
      {"no APP1", Segment(0xE0, Text("JFIF")), 3},
      {"not Exif", notExif, 3},
      {"no IFD1", Bytes(good.begin(), good.begin() + 10 + kT), 3},
      {"IFD1 pointer beyond the segment", patched(10 + 8 + 2 + 12 * 5, 0x10000), 3},
      {"IFD1 with no entries", ifd1CountZero, 3},
      {"no 513", no513, 3},
      {"513 inside IFD1", patched(kValue513, kT + 10), 3},
      {"513 beyond the segment", patched(kValue513, static_cast<uint32_t>(good.size())), 3},
      {"walk leaves the buffer", Concat({Hex("FF E0 7F 00"), good}), 3},
      {"segment truncated before IFD1 ends", Bytes(good.begin(), good.begin() + 10 + kT + 40), 3},
  };
  const Bytes thumb(100, 0x5A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Owned buffer(c.bytes);
    uint8_t* before = buffer.data;
    EXPECT_EQ(Exif_InsertThumbnail(&buffer.data, &buffer.size, thumb.data(), 100), c.rc);
    EXPECT_EQ(buffer.data, before);
    EXPECT_EQ(buffer.bytes(), c.bytes) << "nothing changed, 514 included";
  }
  Owned buffer(good);
  EXPECT_EQ(Exif_InsertThumbnail(&buffer.data, &buffer.size, nullptr, 1), 2);
  EXPECT_EQ(Exif_InsertThumbnail(&buffer.data, &buffer.size, thumb.data(), -1), 2);
  EXPECT_EQ(Exif_InsertThumbnail(nullptr, &buffer.size, thumb.data(), 1), 2);
  // A thumbnail that would take the length field past 65,535.
  const Bytes huge(65535 - (kT + 102) + 1, 0x33);
  EXPECT_EQ(Exif_InsertThumbnail(&buffer.data, &buffer.size, huge.data(), static_cast<int32_t>(huge.size())), 9);
  EXPECT_EQ(buffer.bytes(), good);
  EXPECT_EQ(Exif_InsertThumbnail(&buffer.data, &buffer.size, huge.data(), static_cast<int32_t>(huge.size() - 1)), 0);
  EXPECT_EQ(Be16(buffer.data + 2), 65535);
}

TEST(ExifInsertThumbnail, EveryPrefixIsSafe) {
  const Bytes good = PlaceholderSegment();
  const Bytes thumb = Hex("FF D8 FF D9");
  for (size_t n = 0; n <= good.size(); ++n) {
    Owned buffer(Bytes(good.begin(), good.begin() + static_cast<long>(n)));
    const ResultCode rc = Exif_InsertThumbnail(&buffer.data, &buffer.size, thumb.data(), 4);
    // The old thumbnail starts at 10 + T + 94; before that nothing can go in.
    ASSERT_EQ(rc, n < 10 + kT + 94 ? 3 : 0) << n;
  }
}

// The pixel dimensions of a hand-made EXIF IFD, in both byte orders and
// as SHORT or LONG values.
TEST(ExifSetPixelDimensions, PatchesEitherTypeAndOrder) {
  for (bool little : {true, false}) {
    for (uint16_t type : {3, 4}) {
      SCOPED_TRACE(std::string(little ? "II" : "MM") + (type == 3 ? " SHORT" : " LONG"));
      const Bytes tiff = BuildTiff(little, {{271, 2, {}, Text("camera")}},
                                   {{37385, 3, {1}}, {40962, type, {1}}, {40963, type, {2}}});
      Bytes file = Concat({Segment(0xE0, Text("JFIF")), App1(tiff), Segment(0xE2, Text("x"))});
      Exif_SetPixelDimensions(file.data(), static_cast<int32_t>(file.size()), 4000, 3000);
      Bytes expected = App1(BuildTiff(little, {{271, 2, {}, Text("camera")}},
                                      {{37385, 3, {1}}, {40962, type, {4000}}, {40963, type, {3000}}}));
      EXPECT_EQ(file, Concat({Segment(0xE0, Text("JFIF")), expected, Segment(0xE2, Text("x"))}));
    }
  }
}

TEST(ExifSetPixelDimensions, LeavesOtherBytesAlone) {
  const Bytes tiff = BuildTiff(true, {}, {{40962, 3, {1}}, {40963, 3, {2}}});
  const Bytes app1 = App1(tiff);
  Bytes xmpFirst = Concat({Segment(0xE1, Text("http://ns.adobe.com/xap/1.0/")), app1});
  Bytes noFf = Concat({Hex("00"), app1});
  Bytes exifPointerZero = App1(BuildTiff(true, {{34665, 4, {0}}}, {}));
  Bytes truncated(app1.begin(), app1.end() - 26);  // both EXIF entries cut short
  for (const Bytes& b : {xmpFirst, noFf, exifPointerZero, truncated, Hex("FF E1 00"), Bytes{0xFF}}) {
    Bytes copy = b;
    Exif_SetPixelDimensions(copy.data(), static_cast<int32_t>(copy.size()), 77, 88);
    EXPECT_EQ(copy, b);
  }
  Exif_SetPixelDimensions(nullptr, 10, 1, 1);
}

}  // namespace
