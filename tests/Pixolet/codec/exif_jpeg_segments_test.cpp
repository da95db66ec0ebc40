// JPEG segment scans and the EXIF segment's way into a finished file.
#include "Pixolet/codec/jpeg_segments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Pixolet/codec/exif_writer.h"
#include "Pixolet/framework/plat_alloc.h"
#include "tests/Pixolet/codec/exif_test_support.h"

namespace {

using namespace exiftest;

// Builds small JPEG files from hand-made segments, runs the segment scans and the EXIF insert and
// replace calls on them, and compares the resulting stream with an expected file put together byte
// by byte. Edits go through a helper that returns both the result code and the stream's content,
// so a refused edit can be shown to have changed nothing. Expected EXIF segments are patched to
// the frame's width and height, because the edit calls write those into the file while leaving the
// caller's block alone. The variants that take a copy buffer size are run with tiny buffers to
// force many overlapping moves.
const Bytes kJfif = Segment(0xE0, Concat({Text("JFIF"), Bytes{0, 1, 1, 0, 0, 1, 0, 1, 0, 0}}));

// The seed selects the sequence, and the bytes come from bits 16 to 23 of the generator, whose low
// bits repeat quickly. Data without a short period makes a move by the wrong distance show up in a
// comparison.
Bytes Pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    b[i] = static_cast<uint8_t>(seed >> 16);
  }
  return b;
}

// The flag asks the writer for room for a thumbnail. The segment is copied into a Bytes and the
// writer's allocation freed here, so callers have nothing to release.
Bytes CameraSegment(bool placeholder) {
  const ExifInfo r = CameraRecord();
  uint8_t* segment = nullptr;
  int32_t size = 0;
  EXPECT_EQ(Exif_BuildSegment(&r, placeholder ? 1 : 0, &segment, &size), 0);
  Bytes out(segment, segment + size);
  Plat_Free(nullptr, segment);
  return out;
}

// The camera segment as it reads once its pixel dimensions are the file's.
Bytes CameraSegmentFor(int width, int height, bool placeholder = false) {
  Bytes s = CameraSegment(placeholder);
  // PixelXDimension and PixelYDimension are the last two EXIF entries.
  const size_t y = 10 + 109 + 2 + 12 * 15 + 8, x = y - 12;
  // The camera record is little-endian, so the low byte comes first. Two bytes are enough for a
  // frame dimension, and the upper half of the value field stays as built.
  s[x] = static_cast<uint8_t>(width);
  s[x + 1] = static_cast<uint8_t>(width >> 8);
  s[y] = static_cast<uint8_t>(height);
  s[y + 1] = static_cast<uint8_t>(height >> 8);
  return s;
}

// The placeholder an encoder writes after SOI: FF E1, length, zeros.
Bytes Placeholder(size_t total) {
  Bytes b(total, 0);
  b[0] = 0xFF;
  b[1] = 0xE1;
  b[2] = static_cast<uint8_t>((total - 2) >> 8);
  b[3] = static_cast<uint8_t>(total - 2);
  return b;
}

// A frame header stores the height before the width, both big-endian, followed by three bytes per
// component. With three components the body has 6 + 9 = 15 bytes, so the length field reads 17.
Bytes Sof(uint8_t marker, uint8_t components, int width = 320, int height = 240) {
  Bytes body = {8, static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height), static_cast<uint8_t>(width >> 8),
                static_cast<uint8_t>(width), components};
  for (uint8_t c = 0; c < components; ++c) body.insert(body.end(), {static_cast<uint8_t>(c + 1), 0x11, 0});
  return Segment(marker, body);
}

const Bytes kSoi = {0xFF, 0xD8};
const Bytes kDqt = Segment(0xDB, Concat({Bytes{0}, Bytes(64, 1)}));

// --- scans ---------------------------------------------------------------------

TEST(JpegHeaderSegments, CopiesTheRunAfterSoi) {
  const Bytes app1 = CameraSegment(true);
  const Bytes app2 = Segment(0xE2, Text("ICC"));
  const Bytes com = Segment(0xFE, Text("note"));
  struct Case {
    const char* name;
    Bytes file;
    ResultCode rc;
    Bytes block;
  };
  // A length field counts its own two bytes, which makes 1 malformed (result 3). Data that merely
  // ends too early gives kResultReadFailed instead. A run of no segments is a success with a null
  // block.
  const Case cases[] = {
      {"APP0 APP1 APP2 COM", JpegFile({kJfif, app1, app2, com}), 0, Concat({kJfif, app1, app2, com})},
      {"APP3 ends the run", JpegFile({kJfif, Segment(0xE3, Text("x")), app1}), 0, kJfif},
      {"DQT first", JpegFile({}), 0, {}},
      {"not a JPEG", Concat({Hex("FF D9"), kJfif}), 3, {}},
      {"length 1", Concat({kSoi, Hex("FF E0 00 01 FF DB")}), 3, {}},
      {"ends after SOI", kSoi, kResultReadFailed, {}},
      {"segment past the end", Concat({kSoi, Hex("FF E1 10 00 45")}), kResultReadFailed, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stream* s = StreamOf(c.file);
    // Starting at offset 7 shows that the call goes back to the start of the file by itself.
    Stream_Seek(s, kSeekBegin, 7);
    // The impossible pointer shows whether the call wrote its output: an empty run has to replace
    // it with null.
    uint8_t* bytes = reinterpret_cast<uint8_t*>(1);
    int32_t count = -1;
    EXPECT_EQ(Jpeg_GetHeaderSegments(s, &bytes, &count), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(count, static_cast<int32_t>(c.block.size()));
      if (c.block.empty()) EXPECT_EQ(bytes, nullptr);
      else EXPECT_EQ(Bytes(bytes, bytes + count), c.block);
      // Without a place for the block the call still counts its bytes, and it can be repeated on
      // the same stream.
      int32_t countOnly = -1;
      EXPECT_EQ(Jpeg_GetHeaderSegments(s, nullptr, &countOnly), 0);
      EXPECT_EQ(countOnly, count);
    }
    // After a failure the pointer may still hold the invented value 1, so it is not passed on to
    // be freed.
    Plat_Free(nullptr, c.rc == 0 ? bytes : nullptr);
    Stream_Close(s);
  }
}

TEST(JpegFrameSize, ReadsTheFirstFrameHeader) {
  struct Case {
    const char* name;
    Bytes file;
    ResultCode rc;
    int32_t width, height, bits, sequential;
  };
  const Bytes dht = Segment(0xC4, Bytes(17, 0));
  // The bit depth is 8 per component with a ceiling of 24: one component gives 8, two give 16, and
  // four still give 24. The sequential flag is 0 for the progressive markers C2 and CA. C4, C8 and
  // CC lie in the same marker range but carry no frame size, so the scan has to step over them.
  const Case cases[] = {
      {"baseline colour", Concat({kSoi, kJfif, kDqt, Sof(0xC0, 3)}), 0, 320, 240, 24, 1},
      {"four components", Concat({kSoi, kDqt, Sof(0xC1, 4, 1000, 10)}), 0, 1000, 10, 24, 1},
      {"progressive", Concat({kSoi, dht, Sof(0xC2, 1, 17, 9)}), 0, 17, 9, 8, 0},
      {"arithmetic progressive", Concat({kSoi, Sof(0xCA, 3)}), 0, 320, 240, 24, 0},
      {"lossless", Concat({kSoi, Sof(0xC3, 2, 65535, 1)}), 0, 65535, 1, 16, 1},
      {"fill bytes", Concat({kSoi, Hex("FF FF FF"), Sof(0xC0, 3)}), 0, 320, 240, 24, 1},
      {"C8 and CC are no frames", Concat({kSoi, Segment(0xC8, Bytes(6, 0)), Segment(0xCC, Bytes(2, 0)), Sof(0xC5, 3)}), 0,
       320, 240, 24, 1},
      {"SOS first", Concat({kSoi, Segment(0xDA, Bytes(10, 0)), Sof(0xC0, 3)}), 3, 0, 0, 0, 0},
      {"EOI first", Concat({kSoi, Hex("FF D9"), Sof(0xC0, 3)}), 3, 0, 0, 0, 0},
      {"not a JPEG", Concat({Hex("00 D8"), Sof(0xC0, 3)}), 3, 0, 0, 0, 0},
      {"segment length 0", Concat({kSoi, Hex("FF E0 00 00"), Sof(0xC0, 3)}), 3, 0, 0, 0, 0},
      {"cut in the frame header", Concat({kSoi, Hex("FF C0 00 11 08 00 F0 01")}), kResultReadFailed, 0, 0, 0, 0},
      {"no frame", Concat({kSoi, kDqt}), kResultReadFailed, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stream* s = StreamOf(c.file);
    int32_t w = 0, h = 0, bits = 0, seq = -1;
    EXPECT_EQ(Jpeg_GetFrameSize(s, &w, &h, &bits, &seq), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(w, c.width);
      EXPECT_EQ(h, c.height);
      EXPECT_EQ(bits, c.bits);
      EXPECT_EQ(seq, c.sequential);
      Stream_Seek(s, kSeekBegin, 0);
      // All four outputs may be left out at once. The rewind before it gives this call the same
      // starting point as the first one.
      EXPECT_EQ(Jpeg_GetFrameSize(s, nullptr, nullptr, nullptr, nullptr), 0);
    }
    Stream_Close(s);
  }
  EXPECT_EQ(Jpeg_GetFrameSize(nullptr, nullptr, nullptr, nullptr, nullptr), 2);
}

TEST(JpegSeekApp1, StandsAfterTheMarker) {
  struct Case {
    const char* name;
    Bytes file;
    ResultCode rc;
    int32_t position;
  };
  const Bytes app1 = CameraSegment(false);
  // The expected position is that of the length field, just behind FF E1. With APP0 and one fill
  // byte that is 2 + 18 + 1 + 2 = 23. FF D0 has no length field, so the two bytes after it must be
  // taken as the next marker and not as a size.
  const Case cases[] = {
      {"after SOI", JpegFile({app1}), 0, 4},
      {"after APP0 and fill", JpegFile({kJfif, Hex("FF"), app1}), 0, static_cast<int32_t>(2 + kJfif.size() + 3)},
      {"after DQT", Concat({kSoi, kDqt, app1}), 0, static_cast<int32_t>(2 + kDqt.size() + 2)},
      {"after a marker without length", Concat({kSoi, Hex("FF D0"), app1}), 0, 6},
      {"none before SOS", JpegFile({kJfif}), 3, 0},
      {"not a JPEG", Concat({Hex("FF D9"), app1}), 3, 0},
      {"data ends", Concat({kSoi, kJfif}), kResultReadFailed, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stream* s = StreamOf(c.file);
    EXPECT_EQ(Jpeg_SeekApp1(s), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(Stream_Tell(s), c.position);
    }
    Stream_Close(s);
  }
  EXPECT_EQ(Jpeg_SeekApp1(nullptr), 2);
}

TEST(JpegHasApp0BeforeDqt, AnswersAndRestoresThePosition) {
  struct Case {
    const char* name;
    Bytes file;
    int32_t answer;
  };
  // The answer is a plain yes or no: malformed and truncated files count as no. The 5000-byte
  // segment makes the scan skip over more than one buffer can hold.
  const Case cases[] = {
      {"APP0 first", JpegFile({kJfif}), 1},
      {"APP0 after an EXIF APP1", JpegFile({CameraSegment(true), kJfif}), 1},
      {"APP0 behind a segment larger than the buffer", JpegFile({Placeholder(5000), kJfif}), 1},
      {"DQT before APP0", Concat({kSoi, kDqt, kJfif}), 0},
      {"no APP0", JpegFile({CameraSegment(false)}), 0},
      {"not a JPEG", Concat({Hex("FF D9"), kJfif}), 0},
      {"cut short", Concat({kSoi, Hex("FF E1 00 40 00")}), 0},
      {"length 0", Concat({kSoi, Hex("FF E1 00 00"), kJfif}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stream* s = StreamOf(c.file);
    Stream_Seek(s, kSeekBegin, 3);
    EXPECT_EQ(Jpeg_HasApp0BeforeDqt(s), c.answer);
    EXPECT_EQ(Stream_Tell(s), 3);
    uint8_t next = 0;
    // Reading one byte checks that the stream really delivers from offset 3, and does not just
    // report that position.
    ASSERT_EQ(Stream_Read(s, &next, 1), 1);
    EXPECT_EQ(next, c.file[3]);
    Stream_Close(s);
  }
  EXPECT_EQ(Jpeg_HasApp0BeforeDqt(nullptr), 0);
}

// --- moving data ---------------------------------------------------------------

TEST(JpegShiftFileData, MovesOverlappingRangesIntact) {
  struct Case {
    int32_t from, count, to, buffer;
  };
  // Copying forwards would damage the first case: bytes 10 to 16 written to 13 to 19 overwrite 17
  // to 19 before the second piece reads them. Hence the pieces have to go from the end backwards.
  // The other cases cover a one-byte buffer, ranges that do not overlap, a target that starts
  // exactly where the source ends, and a count of 0.
  for (const Case& c : {Case{10, 50, 13, 7}, Case{0, 100, 1, 1}, Case{5, 90, 9, 3}, Case{2, 40, 70, 64},
                        Case{2, 98, 2 + 98, 32}, Case{3, 0, 4, 8}}) {
    SCOPED_TRACE(testing::Message() << c.from << " " << c.count << " " << c.to << " " << c.buffer);
    const Bytes data = Pattern(200, 7);
    Stream* s = StreamOf(data);
    Bytes buffer(static_cast<size_t>(c.buffer));
    ASSERT_EQ(Jpeg_ShiftFileData(s, c.from, c.count, c.to, buffer.data(), c.buffer), 0);
    // Starting from a full copy also checks the bytes outside the target range, including the
    // stretch between from and to, which keeps its old content.
    Bytes expected = data;
    std::memmove(expected.data() + c.to, data.data() + c.from, static_cast<size_t>(c.count));
    EXPECT_EQ(ContentOf(s), expected);
    Stream_Close(s);
  }
  Stream* s = StreamOf(Pattern(50, 1));
  uint8_t buffer[8];
  EXPECT_EQ(Jpeg_ShiftFileData(s, 10, 5, 10, buffer, 8), 2) << "to must lie beyond from";
  EXPECT_EQ(Jpeg_ShiftFileData(s, 10, 5, 12, buffer, 0), 2);
  EXPECT_EQ(Jpeg_ShiftFileData(s, 40, 20, 45, buffer, 8), kResultReadFailed) << "source past the end";
  Stream_Close(s);
}

// --- inserting -----------------------------------------------------------------

struct EditResult {
  ResultCode rc;
  Bytes file;
};

EditResult Edit(ResultCode (*edit)(Stream*, const uint8_t*, int32_t), const Bytes& file, const Bytes& block) {
  Stream* s = StreamOf(file);
  Bytes given = block;
  // Braced initialisers are evaluated from left to right, so the content is taken after the edit
  // has run. Parentheses would not give that order.
  EditResult out{edit(s, given.data(), static_cast<int32_t>(given.size())), ContentOf(s)};
  EXPECT_EQ(given, block) << "the caller's bytes stay as they were";
  Stream_Close(s);
  return out;
}

TEST(JpegInsertExif, PutsTheSegmentAfterSoi) {
  const Bytes segment = CameraSegment(false);
  const Bytes expected = CameraSegmentFor(64, 48);
  const Bytes other = Segment(0xE0, Text("another APP0"));
  const Bytes bare = JpegFile({});
  struct Case {
    const char* name;
    Bytes file;
    Bytes block;
    Bytes written;  // what lands right after SOI
  };
  // An APP0 in the block is dropped when the file has its own, wherever it stands in the block;
  // the segments around it then close up.
  const Case cases[] = {
      {"file with APP0: the block's APP0 is left out", JpegFile({kJfif}), Concat({other, segment}), expected},
      {"file without APP0: the block goes in whole", bare, Concat({other, segment}), Concat({other, expected})},
      {"APP0 cut from between segments", JpegFile({kJfif}), Concat({segment, other, Segment(0xE2, Text("x"))}),
       Concat({expected, Segment(0xE2, Text("x"))})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EditResult r = Edit(Jpeg_InsertExif, c.file, c.block);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.file, Concat({kSoi, c.written, Bytes(c.file.begin() + 2, c.file.end())}));
    Stream* s = StreamOf(c.file);
    // This run needs a fresh stream, since the first one already holds the edited file.
    ASSERT_EQ(pixolet_jpeg_edit::InsertExif(s, c.block.data(), static_cast<int32_t>(c.block.size()), 3), 0);
    EXPECT_EQ(ContentOf(s), r.file) << "the same with a 3-byte copy buffer";
    Stream_Close(s);
  }
}

TEST(JpegInsertExif, LeavesTheFileWhenItCannot) {
  const Bytes file = JpegFile({kJfif});
  struct Case {
    const char* name;
    Bytes file;
    Bytes block;
    ResultCode rc;
  };
  // With its APP0 left out, the first block has nothing to insert, which counts as success.
  // Without a frame there are no dimensions to put into the segment, and the call fails before it
  // touches the file.
  const Case cases[] = {
      {"only an APP0 to write", file, Segment(0xE0, Text("x")), 0},
      {"not a JPEG", Concat({Hex("00 00"), file}), CameraSegment(false), 3},
      {"no frame", Concat({kSoi, kJfif, kDqt}), CameraSegment(false), kResultReadFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EditResult r = Edit(Jpeg_InsertExif, c.file, c.block);
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(r.file, c.file);
  }
  Stream* s = StreamOf(file);
  const uint8_t byte = 0;
  EXPECT_EQ(Jpeg_InsertExif(nullptr, &byte, 1), 2);
  EXPECT_EQ(Jpeg_InsertExif(s, nullptr, 1), 2);
  EXPECT_EQ(Jpeg_InsertExif(s, &byte, 0), 2);
  Stream_Close(s);
}

// --- replacing -----------------------------------------------------------------

TEST(JpegReplaceExif, ShorterSegmentGoesInPlace) {
  const Bytes old = Placeholder(2000);
  const Bytes file = JpegFile({old});
  // A single segment that fits may keep the old length field: 1998 still covers the 2000-byte
  // room, and the bytes left over at its end are zeros inside the segment.
  const EditResult r = Edit(Jpeg_ReplaceExif, file, CameraSegment(true));
  ASSERT_EQ(r.rc, 0);
  ASSERT_EQ(r.file.size(), file.size());
  // The new body (its pixel dimensions those of the 64 x 48 frame) follows
  // the old length field, which stays; behind it the old room keeps its
  // bytes and nothing else moves.
  const Bytes written = CameraSegmentFor(64, 48, true);
  Bytes want = file;
  std::copy(written.begin() + 4, written.end(), want.begin() + 2 + 4);
  EXPECT_EQ(r.file, want);
  EXPECT_EQ(Be16(&r.file[4]), 1998) << "the old length field";
}

TEST(JpegReplaceExif, LongerSegmentMovesTheRestOfTheFile) {
  const Bytes thumbnail = Pattern(3000, 3);
  const ExifInfo record = CameraRecord();
  uint8_t* built = nullptr;
  int32_t size = 0;
  ASSERT_EQ(Exif_BuildApp1(&record, thumbnail.data(), static_cast<int32_t>(thumbnail.size()), &built, &size), 0);
  const Bytes segment(built, built + size);
  Plat_Free(nullptr, built);
  // A file much larger than the copy buffer, so that overlapping pieces are
  // moved from the end backwards; the tiny buffer makes thousands of them.
  const Bytes tail = Pattern(150000, 11);
  struct Case {
    const char* name;
    std::vector<Bytes> before;  // segments between SOI and the old APP1
    int32_t copyBuffer;
  };
  for (const Case& c : {Case{"APP1 right after SOI", {}, kJpegCopyBufferBytes}, Case{"APP1 behind an APP0", {kJfif}, kJpegCopyBufferBytes},
                        Case{"tiny copy buffer", {}, 7}, Case{"tiny copy buffer behind an APP0", {kJfif}, 5}}) {
    SCOPED_TRACE(c.name);
    const Bytes old = Placeholder(600);
    std::vector<Bytes> segments = c.before;
    segments.push_back(old);
    Bytes file = JpegFile(segments);
    // The tail goes in front of the last two bytes, so the end marker stays last.
    file.insert(file.end() - 2, tail.begin(), tail.end());
    Stream* s = StreamOf(file);
    const EditResult r{pixolet_jpeg_edit::ReplaceExif(s, segment.data(), static_cast<int32_t>(segment.size()), c.copyBuffer),
                       ContentOf(s)};
    Stream_Close(s);
    ASSERT_EQ(r.rc, 0);
    const size_t start = 2 + (c.before.empty() ? 0 : kJfif.size());
    ASSERT_EQ(r.file.size(), file.size() + segment.size() - old.size());
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + static_cast<long>(start), r.file.begin()));
    EXPECT_EQ(Be16(&r.file[start + 2]), segment.size() - 2);
    EXPECT_TRUE(std::equal(file.begin() + static_cast<long>(start + old.size()), file.end(),
                           r.file.begin() + static_cast<long>(start + segment.size())))
        << "the rest of the file is byte-identical after the shift";
    // The built segment has 8 spare bytes after its thumbnail, so the thumbnail starts 8 + 3000
    // bytes before the segment's end.
    EXPECT_TRUE(std::equal(thumbnail.begin(), thumbnail.end(),
                           r.file.begin() + static_cast<long>(start + segment.size() - 8 - thumbnail.size())));
  }
}

TEST(JpegReplaceExif, BlocksOfSeveralSegmentsGetAFiller) {
  const Bytes exif = CameraSegment(false);
  const Bytes block = Concat({exif, Segment(0xE2, Text("ICC profile"))});
  struct Case {
    size_t oldRoom;
    size_t fileGrowth;
    size_t filler;  // bytes of the COM segment after the block
  };
  // Several segments cannot share one oversized length field, so leftover room becomes a COM
  // segment, which needs at least 4 bytes for marker and length. A gap of 100 is filled exactly. A
  // gap of 2 is too small, so the file grows by 2 and the filler takes 4. A room 10 bytes short
  // makes the file grow by 10 with no filler.
  for (const Case& c : {Case{block.size() + 100, 0, 100}, Case{block.size(), 0, 0}, Case{block.size() + 4, 0, 4},
                        Case{block.size() + 2, 2, 4}, Case{block.size() - 10, 10, 0}}) {
    SCOPED_TRACE(c.oldRoom);
    const Bytes file = JpegFile({Placeholder(c.oldRoom)});
    const EditResult r = Edit(Jpeg_ReplaceExif, file, block);
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.file.size(), file.size() + c.fileGrowth);
    Bytes want = Concat({kSoi, CameraSegmentFor(64, 48), Segment(0xE2, Text("ICC profile"))});
    if (c.filler != 0) want = Concat({want, Segment(0xFE, Bytes(c.filler - 4, 0))});
    want = Concat({want, Bytes(file.begin() + 2 + static_cast<long>(c.oldRoom), file.end())});
    EXPECT_EQ(r.file, want);
  }
}

TEST(JpegReplaceExif, LeavesTheFileWhenItCannot) {
  struct Case {
    const char* name;
    Bytes file;
    ResultCode rc;
  };
  // In the last two files the frame header comes before the faulty APP1, so the frame size can be
  // read and the refusal is due to the APP1 itself.
  const Case cases[] = {
      {"no APP1", JpegFile({kJfif}), 3},
      {"not a JPEG", Concat({Hex("FF 00"), JpegFile({Placeholder(100)})}), 3},
      {"APP1 length 0", Concat({kSoi, kDqt, Sof(0xC0, 3), Hex("FF E1 00 00"), Hex("FF D9")}), 3},
      {"old APP1 running past the end", Concat({kSoi, kDqt, Sof(0xC0, 3), Hex("FF E1 7F 00 00")}), kResultReadFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EditResult r = Edit(Jpeg_ReplaceExif, c.file, Concat({CameraSegment(true), Segment(0xE2, Text("x"))}));
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(r.file, c.file);
  }
}

}  // namespace
