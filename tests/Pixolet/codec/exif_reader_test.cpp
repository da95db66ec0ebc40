// The EXIF reader: segment search, TIFF parsing in both byte orders, and
// its defences against truncated and malformed data.
#include "Pixolet/codec/exif_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Pixolet/codec/exif_writer.h"
#include "Pixolet/codec/file_type_sniff.h"
#include "Pixolet/framework/plat_alloc.h"
#include "tests/Pixolet/codec/exif_test_support.h"

namespace {

using namespace exiftest;

// A record with every tag the parser knows, built by the test's own TIFF
// writer so that the parser is checked against an independent encoding.
std::vector<Entry> RichIfd0() {
  // Texts are stored without a terminator, so the parser has to add one; the date brings its own
  // as a twentieth byte. Three-byte texts such as "Cam" fit into the entry's value field, longer
  // ones are reached by an offset. The two resolutions differ in both parts, so that exchanged
  // fields would be noticed.
  return {
      {270, 2, {}, Text("A quiet harbour")},
      {271, 2, {}, Text("MorVane")},
      {272, 2, {}, Text("Cam")},
      {274, 3, {6}},
      {282, 5, {300, 1}},
      {283, 5, {301, 2}},
      {296, 3, {2}},
      {305, 2, {}, Text("lumvio 1.0")},
      {306, 2, {}, Concat({Text("2023:12:31 23:59:58"), Bytes{0}})},
      {531, 3, {1}},
      {33432, 2, {}, Text("(c) MorVane")},
  };
}

// Signed rationals (type 10) are given as the bit pattern of their negative numerator. The pixel
// width is a LONG and the height a SHORT, so both accepted types are read in one pass. The user
// comment starts with an 8-byte character code, which the parser has to take off.
std::vector<Entry> RichExif() {
  return {
      {33434, 5, {1, 125}},
      {33437, 5, {28, 10}},
      {34850, 3, {2}},
      {34855, 3, {100, 200, 400}},
      {36864, 7, {}, Text("0220")},
      {36867, 2, {}, Concat({Text("2023:12:31 23:59:57"), Bytes{0}})},
      {36868, 2, {}, Concat({Text("2023:12:31 23:59:56"), Bytes{0}})},
      {37121, 7, {}, Bytes{1, 2, 3, 0}},
      {37122, 5, {4, 1}},
      {37377, 10, {static_cast<uint32_t>(-7), 3}},
      {37378, 5, {297, 100}},
      {37379, 10, {static_cast<uint32_t>(-150), 100}},
      {37380, 10, {static_cast<uint32_t>(-1), 3}},
      {37381, 5, {3, 1}},
      {37382, 5, {1500, 1000}},
      {37383, 3, {5}},
      {37384, 3, {4}},
      {37385, 3, {0x19}},
      {37386, 5, {43, 10}},
      {37500, 7, {}, Text("NOTE-1234")},
      {37510, 7, {}, Concat({Text("ASCII"), Bytes{0, 0, 0}, Text("hi there")})},
      {40960, 7, {}, Text("0100")},
      {40961, 3, {1}},
      {40962, 4, {3000}},
      {40963, 3, {2000}},
      {41493, 5, {200, 1}},
  };
}

// Shared by the parser tests and the file reading tests, so a value added to either entry table
// also needs its check here.
void ExpectRichRecord(const ExifInfo& r) {
  EXPECT_EQ(r.valid, 1);
  EXPECT_STREQ(r.imageDescription, "A quiet harbour");
  EXPECT_STREQ(r.make, "MorVane");
  EXPECT_STREQ(r.model, "Cam");
  EXPECT_STREQ(r.software, "lumvio 1.0");
  EXPECT_STREQ(r.copyright, "(c) MorVane");
  EXPECT_STREQ(r.dateTime, "2023:12:31 23:59:58");
  EXPECT_STREQ(r.dateTimeOriginal, "2023:12:31 23:59:57");
  EXPECT_STREQ(r.dateTimeDigitized, "2023:12:31 23:59:56");
  EXPECT_EQ(r.orientation, 6);
  EXPECT_EQ(r.xResolution.numerator, 300u);
  EXPECT_EQ(r.xResolution.denominator, 1u);
  EXPECT_EQ(r.yResolution.numerator, 301u);
  EXPECT_EQ(r.yResolution.denominator, 2u);
  EXPECT_EQ(r.resolutionUnit, 2u);
  EXPECT_EQ(r.yCbCrPositioning, 1);
  EXPECT_EQ(r.exposureTime.denominator, 125u);
  EXPECT_EQ(r.fNumber.numerator, 28u);
  EXPECT_EQ(r.exposureProgram, 2);
  // The check ends this helper on a null array, before the lines below index it. It does not end
  // the calling test.
  ASSERT_NE(r.isoSpeedRatings, nullptr);
  EXPECT_EQ(r.isoSpeedRatings[0], 100);
  EXPECT_EQ(r.isoSpeedRatings[1], 200);
  EXPECT_EQ(r.isoSpeedRatings[2], 400);
  // The version fields are four bytes without a terminator, hence the explicit length instead of a
  // string comparison.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.exifVersion), 4), "0220");
  EXPECT_EQ(Bytes(r.componentsConfiguration, r.componentsConfiguration + 4), (Bytes{1, 2, 3, 0}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.flashpixVersion), 4), "0100");
  EXPECT_EQ(r.compressedBitsPerPixel.numerator, 4u);
  EXPECT_EQ(r.shutterSpeedValue.numerator, -7);
  EXPECT_EQ(r.shutterSpeedValue.denominator, 3);
  EXPECT_EQ(r.apertureValue.numerator, 297u);
  EXPECT_EQ(r.brightnessValue.numerator, -150);
  EXPECT_EQ(r.exposureBiasValue.numerator, -1);
  EXPECT_EQ(r.maxApertureValue.numerator, 3u);
  EXPECT_EQ(r.subjectDistance.denominator, 1000u);
  EXPECT_EQ(r.meteringMode, 5u);
  EXPECT_EQ(r.lightSource, 4);
  EXPECT_EQ(r.flash, 0x19);
  EXPECT_EQ(r.focalLength.numerator, 43u);
  EXPECT_STREQ(r.makerNote, "NOTE-1234");
  EXPECT_STREQ(r.userComment, "hi there");
  EXPECT_EQ(r.colorSpace, 1);
  EXPECT_EQ(r.pixelXDimension, 3000);
  EXPECT_EQ(r.pixelYDimension, 2000);
  EXPECT_EQ(r.exposureIndex.numerator, 200u);
  const ExifParseWords& w = r.parsed;
  // The lengths are the counts from the entries, not the lengths of the kept strings. A date
  // counts 20 with its terminator, and the user comment counts 16 for 8 bytes of code and 8 of
  // text, although the kept string has 8 characters.
  EXPECT_EQ(w.imageDescriptionLength, 15);
  EXPECT_EQ(w.makeLength, 7);
  EXPECT_EQ(w.modelLength, 3);
  EXPECT_EQ(w.softwareLength, 10);
  EXPECT_EQ(w.copyrightLength, 11);
  EXPECT_EQ(w.dateTimeLength, 20);
  EXPECT_EQ(w.dateTimeOriginalLength, 20);
  EXPECT_EQ(w.dateTimeDigitizedLength, 20);
  EXPECT_EQ(w.userCommentLength, 16);
  EXPECT_EQ(w.isoSpeedRatingsCount, 3);
  EXPECT_EQ(w.makerNoteLength, 9);
  // A value of 0 can be genuine, so presence is recorded in flags of its own. Each scalar tag in
  // the two tables must have set its flag to exactly 1.
  for (uint16_t has : {w.hasExifVersion, w.hasXResolution, w.hasYResolution, w.hasResolutionUnit, w.hasFlash,
                       w.hasLightSource, w.hasExposureProgram, w.hasColorSpace, w.hasShutterSpeedValue, w.hasFNumber,
                       w.hasApertureValue, w.hasCompressedBitsPerPixel, w.hasExposureTime, w.hasFocalLength,
                       w.hasBrightnessValue, w.hasExposureBiasValue, w.hasMaxApertureValue, w.hasSubjectDistance,
                       w.hasMeteringMode, w.hasExposureIndex, w.hasOrientation, w.hasYCbCrPositioning,
                       w.hasComponentsConfiguration, w.hasFlashpixVersion, w.hasPixelXDimension, w.hasPixelYDimension}) {
    EXPECT_EQ(has, 1);
  }
}

// Parses a body into a record that the test owns; texts are freed after.
struct Parsed {
  // Zeroed first, so that fields the parser does not reach are null when the tests and the
  // destructor look at them.
  ExifInfo record{};
  ResultCode rc = 0;
  explicit Parsed(const Bytes& body) {
    // An exact-size heap copy, so that the sanitizer sees any read past it.
    auto* copy = static_cast<uint8_t*>(Plat_Alloc(nullptr, static_cast<int32_t>(body.size())));
    if (!body.empty()) std::memcpy(copy, body.data(), body.size());
    rc = Exif_ParseTiff(copy, static_cast<int32_t>(body.size()), &record);
    // The body is gone before any test reads the record. A text that still pointed into it would
    // be a use after free, so this also checks that the parser makes copies.
    Plat_Free(nullptr, copy);
  }
  // Seven texts and the ISO array are separate allocations that the parser hands over. Another
  // field that the parser allocates has to be added here, or the leak check will report it.
  ~Parsed() {
    for (char* t : {record.make, record.model, record.userComment, record.software, record.imageDescription,
                    record.copyright, record.makerNote}) {
      Plat_Free(nullptr, t);
    }
    Plat_Free(nullptr, record.isoSpeedRatings);
  }
};

TEST(ExifParse, BothByteOrdersGiveTheSameRecord) {
  for (bool little : {true, false}) {
    SCOPED_TRACE(little ? "II" : "MM");
    // The same entries are encoded in each byte order, so a missed swap gives a value that differs
    // from the shared expectations.
    Parsed p(BuildTiff(little, RichIfd0(), RichExif()));
    EXPECT_EQ(p.rc, 0);
    ExpectRichRecord(p.record);
  }
}

TEST(ExifParse, ReadsWhatTheWriterWrites) {
  ExifInfo in = CameraRecord();
  // The record's text fields are pointers to non-const char, so local arrays stand in for
  // allocated texts. This record is not passed to Exif_Free, which would try to release them.
  char desc[] = "desc";
  char note[] = "maker-note";
  char comment[] = "a comment";
  in.imageDescription = desc;
  in.makerNote = note;
  in.userComment = comment;
  in.orientation = 3;
  in.xResolution = {72, 1};
  in.shutterSpeedValue = {-3, 2};
  in.meteringMode = 2;
  in.colorSpace = 1;
  in.flashpixVersion[1] = '1';
  uint8_t* segment = nullptr;
  int32_t size = 0;
  ASSERT_EQ(Exif_BuildApp1(&in, nullptr, 0, &segment, &size), 0);
  // The parser expects the TIFF header first, so the 10 bytes of marker, length and identifier are
  // skipped. The slice ends exactly with the segment.
  Parsed p(Bytes(segment + 10, segment + size));
  Plat_Free(nullptr, segment);
  const ExifInfo& r = p.record;
  EXPECT_STREQ(r.make, " ");
  EXPECT_STREQ(r.model, "MorVane Application");
  EXPECT_STREQ(r.imageDescription, "desc");
  EXPECT_STREQ(r.makerNote, "maker-note");
  EXPECT_STREQ(r.userComment, "a comment");
  // 8 bytes of character code and 9 of text. The writer puts the code in front of the comment and
  // the parser removes it again.
  EXPECT_EQ(r.parsed.userCommentLength, 17);
  EXPECT_STREQ(r.dateTimeOriginal, in.dateTimeOriginal);
  EXPECT_STREQ(r.dateTimeDigitized, in.dateTimeDigitized);
  EXPECT_EQ(std::memcmp(r.exifVersion, "0220", 4), 0);
  EXPECT_EQ(r.flashpixVersion[1], '1');
  EXPECT_EQ(r.orientation, 3);
  EXPECT_EQ(r.xResolution.numerator, 72u);
  EXPECT_EQ(r.shutterSpeedValue.numerator, -3);
  EXPECT_EQ(r.meteringMode, 2u);
  EXPECT_EQ(r.colorSpace, 1);
  EXPECT_EQ(r.pixelXDimension, 1280);
  EXPECT_EQ(r.pixelYDimension, 1024);
  EXPECT_EQ(r.parsed.hasFocalLength, 1) << "a value ending at the body's last byte is inside";
}

// One IFD0 or EXIF entry and what the parser should make of it.
struct TagCase {
  const char* name;
  // Selects the directory that receives the entry; the other one is built empty.
  bool exif;
  Entry entry;
  void (*check)(const ExifInfo&);
};

TEST(ExifParse, TagSpecifics) {
  // Each entry is parsed alone, so what a check sees can come from no other tag. In the last case
  // the LONG 0x10002 must survive whole, where reading it as a SHORT would give 2.
  const TagCase cases[] = {
      {"unicode comment is not kept", true, {37510, 7, {}, Concat({Text("UniCODE"), Bytes{0}, Bytes{0, 'h', 0, 'i'}})},
       [](const ExifInfo& r) {
         // The comment is dropped because its code is not ASCII, but its length of 8 + 4 = 12
         // bytes is still recorded.
         EXPECT_EQ(r.userComment, nullptr);
         EXPECT_EQ(r.parsed.userCommentLength, 12);
       }},
      {"comment shorter than its code keeps only its length", true, {37510, 7, {}, Text("ASCII")},
       [](const ExifInfo& r) {
         // Five bytes cannot hold the 8-byte code, so the parser must not look for text behind it.
         EXPECT_EQ(r.userComment, nullptr);
         EXPECT_EQ(r.parsed.userCommentLength, 5);
       }},
      {"empty ascii comment", true, {37510, 7, {}, Concat({Text("ASCII"), Bytes{0, 0, 0}})},
       [](const ExifInfo& r) { EXPECT_STREQ(r.userComment, ""); }},
      {"swapped pixel x tag", true, {0x02A0, 3, {640}},
       [](const ExifInfo& r) {
         // 0x02A0 is 0xA002, the number 40962, with its bytes exchanged. The parser accepts it as
         // the pixel width, and likewise takes 160 (0x00A0) for 40960 (0xA000).
         EXPECT_EQ(r.pixelXDimension, 640);
         EXPECT_EQ(r.parsed.hasPixelXDimension, 1);
       }},
      {"swapped flashpix tag", true, {160, 7, {}, Text("0100")},
       [](const ExifInfo& r) { EXPECT_EQ(std::memcmp(r.flashpixVersion, "0100", 4), 0); }},
      {"iso as LONG is passed over", true, {34855, 4, {100, 200}},
       [](const ExifInfo& r) {
         // Reading LONG values as an array of SHORT would give wrong speeds, so the entry leaves
         // neither an array nor a count.
         EXPECT_EQ(r.isoSpeedRatings, nullptr);
         EXPECT_EQ(r.parsed.isoSpeedRatingsCount, 0);
       }},
      {"iso inline", true, {34855, 3, {50, 64}},
       [](const ExifInfo& r) {
         // Two SHORT values take 4 bytes and sit in the value field itself. Treating that field as
         // an offset would read somewhere else.
         ASSERT_NE(r.isoSpeedRatings, nullptr);
         EXPECT_EQ(r.isoSpeedRatings[1], 64);
         EXPECT_EQ(r.parsed.isoSpeedRatingsCount, 2);
       }},
      {"date without terminator is cut to 19", false, {306, 2, {}, Text("2023:01:02 03:04:05XYZ")},
       [](const ExifInfo& r) {
         // The input has 22 characters and no terminator. The first 19 are kept, and the recorded
         // length is 20, as for a properly terminated date.
         EXPECT_STREQ(r.dateTime, "2023:01:02 03:04:05");
         EXPECT_EQ(r.parsed.dateTimeLength, 20);
       }},
      {"short text inline", false, {271, 2, {}, Text("abc")}, [](const ExifInfo& r) { EXPECT_STREQ(r.make, "abc"); }},
      {"rational with no value bytes is passed over", false, {282, 5, {}, {}, 0},
       [](const ExifInfo& r) { EXPECT_EQ(r.parsed.hasXResolution, 0); }},
      {"maker note inline", true, {37500, 7, {}, Text("ab")}, [](const ExifInfo& r) { EXPECT_STREQ(r.makerNote, "ab"); }},
      {"resolution unit as LONG keeps the whole word", false, {296, 4, {0x10002}},
       [](const ExifInfo& r) { EXPECT_EQ(r.resolutionUnit, 0x10002u); }},
  };
  for (const TagCase& c : cases) {
    // Inline values are where the byte orders differ most, since a SHORT sits in the first two
    // bytes of the value field in both.
    for (bool little : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (little ? " II" : " MM"));
      const Bytes body = c.exif ? BuildTiff(little, {}, {c.entry}) : BuildTiff(little, {c.entry}, {});
      Parsed p(body);
      EXPECT_EQ(p.rc, 0);
      c.check(p.record);
    }
  }
}

TEST(ExifParse, RepeatedTagsReplaceEarlierValues) {
  // The sanitizer's leak check fails this test if an earlier text is lost.
  Parsed p(BuildTiff(true, {{271, 2, {}, Text("first make")}, {271, 2, {}, Text("second")}},
                     {{37510, 7, {}, Concat({Text("ASCII"), Bytes(3, 0), Text("one comment")})},
                      {37510, 7, {}, Concat({Text("ASCII"), Bytes(3, 0), Text("two")})},
                      {37500, 7, {}, Text("note one")},
                      {37500, 7, {}, Text("note two")},
                      {34855, 3, {1, 2, 3}},
                      {34855, 3, {9}}}));
  EXPECT_STREQ(p.record.make, "second");
  EXPECT_STREQ(p.record.userComment, "two");
  EXPECT_STREQ(p.record.makerNote, "note two");
  // The second array replaces the first: the count is 1, not 3 + 1.
  EXPECT_EQ(p.record.isoSpeedRatings[0], 9);
  EXPECT_EQ(p.record.parsed.isoSpeedRatingsCount, 1);
}

// A malformed entry between two good ones: the parse keeps the first and
// stops at the bad one, so the second is never read.
TEST(ExifParse, MalformedEntriesStopTheParse) {
  struct Case {
    const char* name;
    bool exif;
    Entry bad;
  };
  // Several numbers are chosen to defeat a 32-bit range check. Offset 8 plus count 0xFFFFFFFF
  // wraps to 7, 0xFFFFFFF0 plus 0x20 wraps to 0x10, and 0x20000000 rationals of 8 bytes or
  // 0x80000000 SHORT values multiply to exactly 2^32, which becomes 0. A check on the wrapped
  // result would let each of them through.
  const Case cases[] = {
      {"text count of 4 GiB", false, {270, 2, {}, Text("x"), 0xFFFFFFFF, 8}},
      {"text offset that wraps 32 bits", false, {270, 2, {}, Text("x"), 0x20, 0xFFFFFFF0}},
      {"text offset beyond the body", false, {270, 2, {}, Text("x"), 8, 0x7FFFFFF0}},
      {"rational offset beyond the body", false, {282, 5, {}, {}, 1, 0x10000}},
      {"rational count overflowing the body", false, {283, 5, {}, {}, 0x20000000, 8}},
      {"date offset beyond the body", false, {306, 2, {}, {}, 20, 0xFFFF}},
      {"iso count of 2^31", true, {34855, 3, {}, {}, 0x80000000, 8}},
      {"maker note offset wraps", true, {37500, 7, {}, {}, 16, 0xFFFFFFFC}},
      {"user comment beyond the body", true, {37510, 7, {}, {}, 64, 0x1000}},
      {"exif date beyond the body", true, {36867, 2, {}, {}, 20, 0x1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Entry good{271, 2, {}, Text("Good make")};
    const Entry after{272, 2, {}, Text("never read")};
    const Entry exifAfter{37385, 3, {1}};
    // For an EXIF case the good make lies in IFD0 and the flash entry follows the bad one in the
    // EXIF directory. Otherwise the good entry, the bad one and the model all share IFD0.
    const Bytes body = c.exif ? BuildTiff(true, {good}, {c.bad, exifAfter}) : BuildTiff(true, {good, c.bad, after}, {});
    Parsed p(body);
    // Stopping early is not an error: the caller gets success and whatever was read up to that
    // point.
    EXPECT_EQ(p.rc, 0);
    EXPECT_STREQ(p.record.make, "Good make");
    EXPECT_EQ(p.record.model, nullptr);
    EXPECT_EQ(p.record.parsed.hasFlash, 0);
    EXPECT_EQ(p.record.imageDescription, nullptr);
    EXPECT_EQ(p.record.isoSpeedRatings, nullptr);
    EXPECT_EQ(p.record.makerNote, nullptr);
    EXPECT_EQ(p.record.userComment, nullptr);
  }
}

TEST(ExifParse, MalformedDirectories) {
  Bytes body = BuildTiff(true, {{271, 2, {}, Text("Make one")}}, {{37385, 3, {1}}});
  struct Case {
    const char* name;
    size_t at;  // where a 16- or 32-bit value is patched
    uint32_t value;
    int bytes;
    bool make, flash;
  };
  // IFD0 starts at 8 with its 2-byte count. The make entry takes 12 bytes from 10, and the pointer
  // to the EXIF directory is the second entry, whose value field is at 22 + 8 = 30.
  const uint32_t ifd0Count = 8, exifPointer = 8 + 2 + 12 + 8;
  // With a count of 0xFFFF the make is read before the parse runs out of real entries, but the
  // EXIF directory is not reached any more. At one byte before the end even the 2-byte count does
  // not fit. The last case writes "II" over itself, to show that the body parses fully when
  // nothing is damaged.
  const Case cases[] = {
      {"IFD0 beyond the body", 4, 0xFFFFFF00, 4, false, false},
      {"IFD0 one byte before the end", 4, static_cast<uint32_t>(body.size() - 1), 4, false, false},
      {"IFD0 count beyond its entries", ifd0Count, 0xFFFF, 2, true, false},
      {"EXIF IFD beyond the body", exifPointer, 0x7FFFFFFF, 4, true, false},
      {"EXIF IFD pointer 0", exifPointer, 0, 4, true, false},
      {"intact", 0, 'I' | 'I' << 8, 2, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = body;
    for (int i = 0; i < c.bytes; ++i) b[c.at + i] = static_cast<uint8_t>(c.value >> (8 * i));
    Parsed p(b);
    EXPECT_EQ(p.rc, 0);
    // The record is marked valid even when no directory could be read.
    EXPECT_EQ(p.record.valid, 1);
    EXPECT_EQ(p.record.make != nullptr, c.make);
    EXPECT_EQ(p.record.parsed.hasFlash, c.flash ? 1 : 0);
  }
}

// Every prefix of a valid body parses without reading past it, and keeps
// only values that the whole body also gives.
TEST(ExifParse, EveryTruncationIsSafe) {
  for (bool little : {true, false}) {
    const Bytes body = BuildTiff(little, RichIfd0(), RichExif());
    Parsed whole(body);
    for (size_t n = 0; n <= body.size(); ++n) {
      // Each prefix gets its own allocation of exactly n bytes, so reading even one byte too many
      // is caught at the length where it happens.
      Parsed p(Bytes(body.begin(), body.begin() + static_cast<long>(n)));
      ASSERT_EQ(p.rc, 0) << n;
      const ExifInfo& r = p.record;
      // A text may be missing from a prefix, but if it is present it must be complete: a string
      // cut off at the end of the data would fail the comparison.
      for (auto [part, full] : {std::pair{r.make, whole.record.make}, {r.model, whole.record.model},
                                {r.software, whole.record.software}, {r.copyright, whole.record.copyright},
                                {r.makerNote, whole.record.makerNote}, {r.userComment, whole.record.userComment}}) {
        if (part != nullptr) {
          ASSERT_STREQ(part, full) << n;
        }
      }
      if (r.parsed.hasPixelYDimension) {
        ASSERT_EQ(r.pixelYDimension, 2000) << n;
      }
    }
    // Shows that the tag is found in the whole body, since the check inside the loop passes
    // silently when the flag is not set.
    EXPECT_EQ(whole.record.parsed.hasPixelYDimension, 1);
  }
}

// --- the segment search ------------------------------------------------------

struct ReadResult {
  ResultCode rc;
  // On success the caller owns the record and releases it with Exif_Free.
  ExifInfo* record;
};

ReadResult ReadJpeg(const Bytes& file, int32_t parseFlag = 1) {
  Stream* s = StreamOf(file);
  // The impossible pointer shows that the call sets the output to null itself when it finds
  // nothing, rather than leaving it as it was.
  ReadResult out{0, reinterpret_cast<ExifInfo*>(1)};
  out.rc = Exif_ReadFromJpeg(s, &out.record, parseFlag);
  // The stream is closed before the caller looks at the record, so the record cannot depend on it.
  Stream_Close(s);
  return out;
}

const Bytes kJfif = Segment(0xE0, Concat({Text("JFIF"), Bytes{0, 1, 1, 0, 0, 1, 0, 1, 0, 0}}));

TEST(ExifRead, FindsTheExifSegment) {
  const Bytes tiff = BuildTiff(false, RichIfd0(), RichExif());
  // The second file makes the search pass over an APP0 and a COM segment first.
  for (const Bytes& file : {JpegFile({App1(tiff)}), JpegFile({kJfif, Segment(0xFE, Text("comment")), App1(tiff)})}) {
    ReadResult r = ReadJpeg(file);
    ASSERT_EQ(r.rc, 0);
    ASSERT_NE(r.record, nullptr);
    ExpectRichRecord(*r.record);
    Exif_Free(r.record);
  }
}

TEST(ExifRead, AnswersWhenThereIsNoUsableSegment) {
  const Bytes tiff = BuildTiff(true, {{271, 2, {}, Text("Make")}}, {});
  const Bytes xmp = Segment(0xE1, Concat({Text("http://ns.adobe.com/xap/1.0/"), Bytes{0}, Text("<x/>")}));
  const Bytes whole = JpegFile({App1(tiff)});
  struct Case {
    const char* name;
    Bytes file;
    int32_t parseFlag;
    ResultCode rc;
  };
  // Two kinds of failure are told apart. A file that is readable but offers no usable EXIF gives
  // kExifNone; this includes an APP1 of length 8, which has room for its own length and the
  // identifier but no body. Data that ends while a header or identifier is being read gives
  // kResultReadFailed. An APP1 with another identifier ends the search, even if an EXIF one
  // follows.
  const Case cases[] = {
      {"not a JPEG", Concat({Hex("FF D9"), App1(tiff)}), 1, kExifNone},
      {"XMP APP1 before the EXIF one", JpegFile({xmp, App1(tiff)}), 1, kExifNone},
      {"DQT first", JpegFile({}), 1, kExifNone},
      {"APP1 of length 8", JpegFile({Hex("FF E1 00 08 45 78 69 66 00 00")}), 1, kExifNone},
      {"APP1 of length 2", JpegFile({Hex("FF E1 00 02 45 78 69 66 00 00")}), 1, kExifNone},
      {"APP0 of length 0", JpegFile({Hex("FF E0 00 00"), App1(tiff)}), 1, kExifNone},
      {"parse flag 0", JpegFile({App1(tiff)}), 0, kExifNone},
      {"body cut short", Bytes(whole.begin(), whole.begin() + 30), 1, kExifNone},
      {"ends inside the identifier", Hex("FF D8 FF E1 00 40 45 78"), 1, kResultReadFailed},
      {"ends after SOI", Hex("FF D8"), 1, kResultReadFailed},
      {"empty", Bytes{}, 1, kResultReadFailed},
      {"APP0 skipped past the end", Hex("FF D8 FF E0 7F 00 00"), 1, kResultReadFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadResult r = ReadJpeg(c.file, c.parseFlag);
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(r.record, nullptr);
  }
  ExifInfo* record = nullptr;
  EXPECT_EQ(Exif_ReadFromJpeg(nullptr, &record, 1), 2);
}

TEST(ExifRead, EveryPrefixOfAFileIsSafe) {
  const Bytes file = JpegFile({kJfif, App1(BuildTiff(true, RichIfd0(), RichExif()))});
  for (size_t n = 0; n <= file.size(); ++n) {
    ReadResult r = ReadJpeg(Bytes(file.begin(), file.begin() + static_cast<long>(n)));
    // A prefix may succeed once it holds the whole EXIF segment, even though the rest of the file
    // is missing. The full record is then required, so a body that was cut short cannot pass as
    // success.
    if (r.rc == 0) {
      ExpectRichRecord(*r.record);
      Exif_Free(r.record);
    } else {
      ASSERT_TRUE(r.rc == kExifNone || r.rc == kResultReadFailed) << n << " " << r.rc;
      ASSERT_EQ(r.record, nullptr);
    }
  }
}

TEST(ExifFree, LeavesRecordsThatAreNotValid) {
  // Both the record and its text come from Plat_Alloc, because the last call with a record really
  // releases them.
  ExifInfo* r = static_cast<ExifInfo*>(Plat_Alloc(nullptr, sizeof(ExifInfo)));
  std::memset(r, 0, sizeof *r);
  r->make = static_cast<char*>(Plat_Alloc(nullptr, 8));
  std::strcpy(r->make, "kept");
  Exif_Free(r);  // valid is 0: nothing is released
  // If the first call had released the text in spite of valid being 0, this read would touch freed
  // memory.
  EXPECT_STREQ(r->make, "kept");
  r->valid = 1;
  Exif_Free(r);  // releases the record and its text; the sanitizer sees any leak
  Exif_Free(nullptr);
}

// --- the thumbnail locator ---------------------------------------------------

Bytes SegmentWithThumbnail(const Bytes& thumbnail) {
  const ExifInfo r = CameraRecord();
  uint8_t* segment = nullptr;
  int32_t size = 0;
  EXPECT_EQ(Exif_BuildApp1(&r, thumbnail.data(), static_cast<int32_t>(thumbnail.size()), &segment, &size), 0);
  Bytes out(segment, segment + size);
  Plat_Free(nullptr, segment);
  return out;
}

TEST(ExifThumbnail, SeeksToTheThumbnail) {
  const Bytes thumb = Hex("FF D8 FF DB 11 22 33 44 FF D9");
  const Bytes app1 = SegmentWithThumbnail(thumb);
  // Entry 513 of IFD1 at T = 427: its value field, and 514's.
  const size_t value513 = 10 + 427 + 2 + 12 * 4 + 8, value514 = value513 + 12;
  struct Case {
    const char* name;
    std::vector<Bytes> segments;
    size_t patchAt;
    uint32_t patch;
    int32_t found;
  };
  // This search is narrower than the record reader's: a COM segment in front of the APP1 ends it,
  // while APP0, APP2 and fill bytes are passed over. A patch position of 0 means that the file is
  // left as built.
  const Case cases[] = {
      {"directly after SOI", {app1}, 0, 0, 1},
      {"after APP0 and APP2", {kJfif, Segment(0xE2, Text("icc")), app1}, 0, 0, 1},
      {"fill bytes before the APP1", {kJfif, Concat({Hex("FF FF"), app1})}, 0, 0, 1},
      {"COM before the APP1", {Segment(0xFE, Text("c")), app1}, 0, 0, 0},
      {"length 0 cancels", {app1}, value514, 0, 0},
      {"offset beyond the segment", {app1}, value513, 0x10000, 0},
      {"no IFD1", {App1(BuildTiff(true, {{271, 2, {}, Text("x")}}, {}))}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = JpegFile(c.segments);
    if (c.patchAt != 0) {
      // The APP1 is the last segment in the patched files. The size beyond that of a bare file,
      // plus 2 for SOI, gives the end of the segments; going back by the APP1's size gives its
      // start. With the APP1 alone that start is 2, so entry 514 is patched at 509.
      const size_t at = file.size() - JpegFile({}).size() + 2 - app1.size() + c.patchAt;
      for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(c.patch >> (8 * i));
    }
    Stream* s = StreamOf(file);
    ASSERT_EQ(Exif_SeekThumbnail(s), c.found);
    if (c.found == 1) {
      Bytes got(thumb.size());
      ASSERT_EQ(Stream_Read(s, got.data(), static_cast<int32_t>(got.size())), static_cast<int32_t>(got.size()));
      EXPECT_EQ(got, thumb);
    }
    Stream_Close(s);
  }
  EXPECT_EQ(Exif_SeekThumbnail(nullptr), 0);
}

TEST(ExifThumbnail, EveryPrefixIsSafe) {
  const Bytes file = JpegFile({kJfif, SegmentWithThumbnail(Hex("FF D8 00 FF D9"))});
  // IFD1 of the camera record at T = 427 ends 78 bytes later.
  const size_t ifd1End = 2 + kJfif.size() + 10 + 427 + 2 + 72;
  for (size_t n = 0; n < file.size(); ++n) {
    Stream* s = StreamOf(Bytes(file.begin(), file.begin() + static_cast<long>(n)));
    const int32_t found = Exif_SeekThumbnail(s);
    Stream_Close(s);
    // Shorter prefixes lack part of entry 514 and must give 0. For longer ones either answer is
    // accepted, and the loop just checks that the search copes with the missing data.
    if (n < ifd1End) {
      ASSERT_EQ(found, 0) << n;
    }
  }
}

// --- file type ---------------------------------------------------------------

TEST(FileTypeSniff, TellsTypesFromTheFirstBytes) {
  struct Case {
    Bytes bytes;
    ResultCode rc;
    FileType type;
  };
  // Four bytes are needed for an answer. Fewer give result 3, while four unknown ones are a
  // success with type 0. The PNG signature with a wrong fourth byte shows that a match on three is
  // not enough.
  const Case cases[] = {
      {Hex("FF D8 FF E0"), 0, kFileTypeJpeg}, {Text("GIF89a"), 0, kFileTypeGif},
      {Hex("42 4D 10 00"), 0, kFileTypeBmp},   {Hex("89 50 4E 47"), 0, kFileTypePng},
      {Hex("89 50 4E 00"), 0, 0},              {Hex("49 49 2A 00"), 0, kFileTypeTiff},
      {Hex("4D 4D 00 2A"), 0, kFileTypeTiff},       {Hex("00 00 01 02"), 0, kFileTypeWbmp},
      {Hex("12 34 56 78"), 0, 0},              {Hex("FF D8 FF"), 3, 0},
      {Bytes{}, 3, 0},
  };
  for (const Case& c : cases) {
    Stream* s = StreamOf(Concat({c.bytes, Bytes{9, 9}}));
    if (c.rc == 3) {
      Stream_Close(s);
      // The two padding bytes would turn a short input into one that is long enough, so the
      // failure cases get a stream of their exact bytes.
      s = StreamOf(c.bytes);
    }
    // Starting at offset 1 shows that the call reads from the beginning of the stream and
    // afterwards leaves it at 0, not where it was found.
    Stream_Seek(s, kSeekBegin, 1);
    // No case expects 99, so the comparison also proves that the type is written, even when the
    // call fails.
    FileType type = 99;
    EXPECT_EQ(FileType_Sniff(s, &type), c.rc);
    EXPECT_EQ(type, c.type);
    if (c.rc == 0) {
      EXPECT_EQ(Stream_Tell(s), 0) << "rewound";
    }
    Stream_Close(s);
  }
  FileType type;
  EXPECT_EQ(FileType_Sniff(nullptr, &type), 2);
}

}  // namespace
