// The APP1 segment the writer builds, byte for byte.
#include "Pixolet/codec/exif_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Pixolet/framework/plat_alloc.h"
#include "tests/Pixolet/codec/exif_test_support.h"

namespace {

using namespace exiftest;

// A build that leaves no segment answers an empty vector. Otherwise the bytes are copied and the
// segment, which the caller owns, goes back through Plat_Free, so tests compare plain vectors.
Bytes Build(const ExifInfo& r, const uint8_t* thumbnail = nullptr, int32_t length = 0) {
  uint8_t* segment = nullptr;
  int32_t size = 0;
  EXPECT_EQ(Exif_BuildApp1(&r, thumbnail, length, &segment, &size), 0);
  if (segment == nullptr) return {};
  Bytes out(segment, segment + size);
  Plat_Free(nullptr, segment);
  return out;
}

// Like Build, but the second argument 1 asks Exif_BuildSegment for a thumbnail directory with room
// for a thumbnail in place of real bytes; kCameraIfd1 shows ten zero bytes kept for it.
Bytes BuildWithPlaceholder(const ExifInfo& r) {
  uint8_t* segment = nullptr;
  int32_t size = 0;
  EXPECT_EQ(Exif_BuildSegment(&r, 1, &segment, &size), 0);
  if (segment == nullptr) return {};
  Bytes out(segment, segment + size);
  Plat_Free(nullptr, segment);
  return out;
}

// The camera record (Make " ", Model "MorVane Application", two dates,
// version 0220, 1280 x 1024), worked out by hand: K = 5 IFD0 entries,
// G = 16 + 19, E = 14 + 60 + 35 = 109; M = 16 EXIF entries, D = 109 + 6 +
// 192 = 307, X = 120, T = 427.
const std::string kCameraHead =
    "FF E1 01 B3"              // APP1, length 435
    "45 78 69 66 00 00"        // Exif\0\0
    "49 49 2A 00 08 00 00 00";  // II, 42, IFD0 at 8
// Offsets count from the II mark, ten bytes into the segment. Five entries end the directory at 8
// + 2 + 60 + 4 = 74, where the Model text starts. The 4-byte offset of the next directory is left
// out here, since the two golden tests supply different values.
const std::string kCameraIfd0 =
    "05 00"
    "0F 01 02 00 01 00 00 00 20 00 00 00"  // Make: " " inline
    "10 01 02 00 13 00 00 00 4A 00 00 00"  // Model: 19 bytes at 74
    "1A 01 05 00 01 00 00 00 5D 00 00 00"  // XResolution at 93
    "1B 01 05 00 01 00 00 00 65 00 00 00"  // YResolution at 101
    "69 87 04 00 01 00 00 00 6D 00 00 00";  // EXIF IFD at 109
// Nothing pads the 19-byte text, so the first rational lands on the odd offset 74 + 19 = 93.
const std::string kCameraIfd0Data =
    "4D 6F 72 56 61 6E 65 20 41 70 70 6C 69 63 61 74 69 6F 6E"  // MorVane Application
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";           // 0/0, 0/0
const std::string kCameraExif =
    "10 00"
    "9A 82 05 00 01 00 00 00 33 01 00 00"  // ExposureTime at 307
    "9D 82 05 00 01 00 00 00 3B 01 00 00"  // FNumber at 315
    "00 90 07 00 04 00 00 00 30 32 32 30"  // ExifVersion "0220"
    "03 90 02 00 14 00 00 00 43 01 00 00"  // DateTimeOriginal at 323
    "04 90 02 00 14 00 00 00 57 01 00 00"  // DateTimeDigitized at 343
    "02 91 05 00 01 00 00 00 6B 01 00 00"  // CompressedBitsPerPixel at 363
    "01 92 0A 00 01 00 00 00 73 01 00 00"  // ShutterSpeedValue at 371
    "02 92 05 00 01 00 00 00 7B 01 00 00"  // ApertureValue at 379
    "03 92 0A 00 01 00 00 00 83 01 00 00"  // BrightnessValue at 387
    "04 92 0A 00 01 00 00 00 8B 01 00 00"  // ExposureBiasValue at 395
    "05 92 05 00 01 00 00 00 93 01 00 00"  // MaxApertureValue at 403
    "06 92 05 00 01 00 00 00 9B 01 00 00"  // SubjectDistance at 411
    "0A 92 05 00 01 00 00 00 A3 01 00 00"  // FocalLength at 419
    "00 A0 07 00 04 00 00 00 00 00 00 00"  // FlashpixVersion
    "02 A0 03 00 01 00 00 00 00 05 00 00"  // PixelXDimension 1280
    "03 A0 03 00 01 00 00 00 00 04 00 00"  // PixelYDimension 1024
    "00 00 00 00";
// Unset rationals still hold their 8 bytes: ten of them and two 20-byte dates make the 120 bytes
// of X.
const std::string kCameraExifData =
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"                    // ExposureTime, FNumber
    "32 30 32 34 3A 30 35 3A 31 37 20 30 39 3A 33 30 3A 30 30 00"        // 2024:05:17 09:30:00
    "32 30 32 34 3A 30 35 3A 31 37 20 30 39 3A 33 30 3A 30 31 00"        // 2024:05:17 09:30:01
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
// The thumbnail directory at T = 427 and what follows it.
const std::string kCameraIfd1 =
    "06 00"
    "03 01 03 00 01 00 00 00 06 00 00 00"  // Compression 6
    "1A 01 05 00 01 00 00 00 F9 01 00 00"  // XResolution at T + 78 = 505
    "1B 01 05 00 01 00 00 00 01 02 00 00"  // YResolution at T + 86 = 513
    "28 01 03 00 01 00 00 00 02 00 00 00"  // ResolutionUnit 2
    "01 02 04 00 01 00 00 00 09 02 00 00"  // JPEGInterchangeFormat T + 94 = 521
    "02 02 04 00 01 00 00 00 0A 00 00 00"  // JPEGInterchangeFormatLength 10
    "00 00 00 00"
    "48 00 00 00 01 00 00 00 48 00 00 00 01 00 00 00"  // 72/1, 72/1
    "00 00 00 00 00 00 00 00 00 00"                    // placeholder
    "00 00 00 00 00 00 00 00";                         // spare

// Both entry points must agree: Exif_BuildApp1 without a thumbnail and Exif_BuildSegment with flag
// 0 give the same 437 bytes, 10 of framing and 427 of TIFF data. A null record answers 2.
TEST(ExifWriter, CameraRecordGoldenBytes) {
  const Bytes expected = Hex(kCameraHead + kCameraIfd0 + "00 00 00 00" + kCameraIfd0Data + kCameraExif + kCameraExifData);
  ASSERT_EQ(expected.size(), 437u);
  EXPECT_EQ(Build(CameraRecord()), expected);
  uint8_t* segment = nullptr;
  int32_t size = 0;
  ASSERT_EQ(Exif_BuildSegment(nullptr, 0, &segment, &size), 2);
  const ExifInfo camera = CameraRecord();
  ASSERT_EQ(Exif_BuildSegment(&camera, 0, &segment, &size), 0);
  EXPECT_EQ(Bytes(segment, segment + size), expected);
  Plat_Free(nullptr, segment);
}

TEST(ExifWriter, CameraRecordWithPlaceholderGoldenBytes) {
  std::string head = kCameraHead;
  // The thumbnail directory adds 78 bytes, its rationals 16, the placeholder 10 and the spare 8,
  // so 435 grows by 112 to 547 (0x0223).
  head.replace(head.find("01 B3"), 5, "02 23");  // length 547
  // AB 01 is 427 in little-endian order: IFD0 now links to the directory behind the EXIF data.
  const Bytes expected = Hex(head + kCameraIfd0 + "AB 01 00 00" + kCameraIfd0Data + kCameraExif + kCameraExifData +
                             kCameraIfd1);
  ASSERT_EQ(expected.size(), 549u);
  EXPECT_EQ(BuildWithPlaceholder(CameraRecord()), expected);
}

TEST(ExifWriter, ThumbnailBytesFollowIfd1) {
  const Bytes thumb = {0xFF, 0xD8, 1, 2, 3, 4, 5, 0xFF, 0xD9};
  const Bytes s = Build(CameraRecord(), thumb.data(), static_cast<int32_t>(thumb.size()));
  const size_t tiff = 10, t = 427;
  ASSERT_EQ(s.size(), tiff + t + 94 + thumb.size() + 8);
  // Entries 4 and 5 hold the thumbnail's offset and length, in the value field 8 bytes into each
  // 12-byte entry. The offset is 94 past the directory start: 2 + 72 + 4 for the directory and 16
  // for two rationals.
  EXPECT_EQ(Le32(&s[tiff + t + 2 + 12 * 4 + 8]), t + 94);
  EXPECT_EQ(Le32(&s[tiff + t + 2 + 12 * 5 + 8]), thumb.size());
  EXPECT_EQ(Bytes(s.begin() + tiff + t + 94, s.end() - 8), thumb);
  // The length field covers everything but the two marker bytes.
  EXPECT_EQ(Be16(&s[2]), s.size() - 2);
}

// Finds an entry of the directory at TIFF offset `ifd` of a segment.
const uint8_t* FindEntry(const Bytes& s, uint32_t ifd, uint16_t tag) {
  // Skips marker, length and the Exif mark, 2 + 2 + 6 bytes. The pointer answered looks into s, so
  // the segment must outlive it; an absent tag gives null.
  const uint8_t* tiff = s.data() + 10;
  for (uint16_t i = 0; i < Le16(tiff + ifd); ++i) {
    const uint8_t* e = tiff + ifd + 2 + 12 * i;
    if (Le16(e) == tag) return e;
  }
  return nullptr;
}

// The lookup result is used unchecked, so the segment must hold tag 34665 in its first directory.
uint32_t ExifIfdOf(const Bytes& s) { return Le32(FindEntry(s, 8, 34665) + 8); }

TEST(ExifWriter, TextsInlineUpToFourBytesElseInDataArea) {
  struct Case {
    const char* make;
    bool inlineValue;
  };
  // Four characters are the last length to fit the value field, as no terminator is stored; five
  // is the first to move out.
  for (const Case& c : {Case{"abc", true}, Case{"abcd", true}, Case{"abcde", false}, Case{"A long maker name", false}}) {
    SCOPED_TRACE(c.make);
    ExifInfo r = CameraRecord();
    r.make = const_cast<char*>(c.make);
    const Bytes s = Build(r);
    const uint8_t* e = FindEntry(s, 8, 271);
    ASSERT_NE(e, nullptr);
    const size_t n = std::strlen(c.make);
    EXPECT_EQ(Le32(e + 4), n) << "count is the length, no terminator";
    if (c.inlineValue) {
      Bytes field(4, 0);
      std::memcpy(field.data(), c.make, n);
      EXPECT_EQ(Bytes(e + 8, e + 12), field);
    } else {
      const uint32_t at = Le32(e + 8);
      EXPECT_EQ(at, 14u + 12 * 5) << "first in the IFD0 data area";
      EXPECT_EQ(std::string(s.begin() + 10 + at, s.begin() + 10 + at + n), c.make);
      // Model follows directly, with no zero byte after the make.
      EXPECT_EQ(Le32(FindEntry(s, 8, 272) + 8), at + n);
    }
  }
}

TEST(ExifWriter, EntriesFollowTheirConditions) {
  ExifInfo r{};
  const Bytes bare = Build(r);
  // Empty record: IFD0 XResolution, YResolution, pointer; EXIF the 14 "always" tags.
  EXPECT_EQ(Le16(&bare[18]), 3u);
  EXPECT_EQ(Le16(&bare[10 + ExifIfdOf(bare)]), 14u);
  // The 120 bytes of EXIF data match the camera record's, so dates that are not set still take
  // their space.
  EXPECT_EQ(bare.size(), 10u + 8 + (6 + 36) + 16 + (6 + 168) + 120);

  char empty[] = "";
  r.make = empty;
  r.model = empty;
  EXPECT_EQ(Build(r), bare) << "empty Make and Model are not written";

  char desc[] = "Harbour at dusk";
  char copyright[] = "(c)";
  char note[] = "maker note bytes";
  char comment[] = "hello";
  const uint8_t components[4] = {1, 2, 3, 0};
  r.imageDescription = desc;
  r.copyright = copyright;
  r.orientation = 6;
  r.resolutionUnit = 2;
  r.yCbCrPositioning = 1;
  r.meteringMode = 5;
  r.lightSource = 4;
  r.flash = 1;
  r.colorSpace = 1;
  r.makerNote = note;
  r.userComment = comment;
  std::memcpy(r.componentsConfiguration, components, 4);
  const Bytes full = Build(r);
  EXPECT_EQ(Le16(&full[18]), 8u);  // + 270, 274, 296, 531, 33432
  const uint32_t exif = ExifIfdOf(full);
  // Seven more than the bare 14: metering mode, light source, flash, colour space, maker note,
  // user comment and components configuration.
  EXPECT_EQ(Le16(&full[10 + exif]), 21u);
  // G = 16 + 15 (the description; "(c)" is inline); X = 120 + 16 + 8 + 5.
  EXPECT_EQ(exif, 8u + 6 + 12 * 8 + 16 + 15);
  EXPECT_EQ(full.size(), 10u + exif + 6 + 12 * 21 + 120 + 16 + 8 + 5);
  const uint8_t* uc = FindEntry(full, exif, 37510);
  ASSERT_NE(uc, nullptr);
  // Eight bytes of character code come before the five letters.
  EXPECT_EQ(Le32(uc + 4), 13u);
  const uint32_t at = Le32(uc + 8);
  EXPECT_EQ(Bytes(full.begin() + 10 + at, full.begin() + 10 + at + 13), Concat({Hex("41 53 43 49 49 00 00 00"), Text("hello")}));
  EXPECT_EQ(at + 13, full.size() - 10) << "the comment closes the EXIF data";
  EXPECT_EQ(Le32(FindEntry(full, 8, 296) + 8), 2u);
  EXPECT_EQ(Bytes(FindEntry(full, exif, 37121) + 8, FindEntry(full, exif, 37121) + 12), Bytes(components, components + 4));
}

TEST(ExifWriter, ShortMakerNoteStandsInItsEntry) {
  ExifInfo r{};
  char note[] = "ab";
  r.makerNote = note;
  const Bytes s = Build(r);
  const uint8_t* e = FindEntry(s, ExifIfdOf(s), 37500);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(Le32(e + 4), 2u);
  EXPECT_EQ(Bytes(e + 8, e + 12), Hex("61 62 00 00"));
  // Fifteen entries instead of 14, yet still 120 bytes of data: a two-byte note adds only its
  // entry.
  EXPECT_EQ(s.size(), 10u + 8 + 42 + 16 + 6 + 12 * 15 + 120);
}

// The 16-bit length counts itself but not the marker, so 65,535 + 2 = 65,537 bytes is the largest
// segment. The note is sized to reach that limit exactly, then to pass it by one byte.
TEST(ExifWriter, RefusesSegmentsBeyondTheLengthField) {
  // IFD0 3 entries, EXIF 15 with the maker note: fixed part of 10 + 8 + 42 +
  // 16 + 186 + 120 = 382 bytes; the note fills the rest of 65,537.
  std::string note(65537 - 382, 'n');
  ExifInfo r{};
  r.makerNote = note.data();
  EXPECT_EQ(Build(r).size(), 65537u);
  // Starting from a non-null pointer shows that a refusal clears the output.
  uint8_t* segment = reinterpret_cast<uint8_t*>(1);
  int32_t size = -1;
  note.push_back('n');
  // Appending may move the string's storage, so the pointer is taken anew.
  r.makerNote = note.data();
  EXPECT_EQ(Exif_BuildApp1(&r, nullptr, 0, &segment, &size), 9);
  EXPECT_EQ(segment, nullptr);
  note.resize(65537 - 382 - 112);
  r.makerNote = note.data();
  EXPECT_EQ(BuildWithPlaceholder(r).size(), 65537u) << "IFD1, its data, placeholder and spare take 112 bytes";
  const Bytes big(200, 0xAB);
  // The room left was cut for a 10-byte placeholder; 200 thumbnail bytes overrun the limit by 190.
  EXPECT_EQ(Exif_BuildApp1(&r, big.data(), static_cast<int32_t>(big.size()), &segment, &size), 9);
  // A negative length is an argument error, answered 2 rather than 9.
  EXPECT_EQ(Exif_BuildApp1(&r, big.data(), -1, &segment, &size), 2);
}

}  // namespace
