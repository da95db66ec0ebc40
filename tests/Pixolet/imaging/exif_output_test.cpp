// The EXIF output records and the ExifWriter that puts an APP1 segment
// into a finished JPEG file.
#include "Pixolet/imaging/exif_output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Pixolet/codec/exif_reader.h"
#include "Pixolet/codec/ijg_decoder.h"
#include "Pixolet/codec/ijg_encoder.h"
#include "Pixolet/codec/jpeg_segments.h"
#include "Pixolet/framework/component_manager.h"
#include "Pixolet/imaging/exif_app1_writer.h"
#include "Pixolet/imaging/exif_record.h"
#include "tests/support/jpeg/jpeg_fixtures.h"

namespace {

constexpr WCHAR kFile[] = u"\\photo.jpg";

// Fixture for records and writers on one budget. Tests that need a file put it at kFile with
// WriteJpeg, change it through FinishOnFile and read it back with ReadFile.
class ExifOutputTest : public ::testing::Test {
 protected:
  // The JPEG codecs are registered because a writer may have to decode the photo and encode a
  // thumbnail from it.
  void SetUp() override {
    ASSERT_EQ(MemBudget_Create(nullptr, 1 << 24, 0, &budget_), kResultOk);
    ASSERT_EQ(ComponentManager_Create(nullptr, &manager_), kResultOk);
    ComponentManager_Register(manager_, kComponentIjgDecoder, kMainTypeDecoder, kSubTypeJpeg, 3, IjgDecoderComp_Create);
    ComponentManager_Register(manager_, kComponentIjgEncoder, kMainTypeEncoder, kSubTypeJpeg, 3, IjgEncoderComp_Create);
  }
  void TearDown() override {
    ComponentManager_Destroy(manager_);
    // Writers, records and thumbnails must have been freed by the test itself; a block left behind
    // shows up here.
    EXPECT_EQ(budget_->used, 0) << "every budget block was given back";
    MemBudget_Destroy(budget_);
  }

  // A 64 x 48 JFIF file on the device.
  std::vector<uint8_t> WriteJpeg() {
    // The bytes are also returned, so that a test can compare the file before and after a segment
    // goes in.
    const std::vector<uint8_t> jpeg = jpegfix::Encode(jpegfix::GradientImage(64, 48, 3));
    Stream* s = Stream_OpenFile(kFile, kOpenWrite);
    EXPECT_NE(s, nullptr);
    EXPECT_EQ(Stream_Write(s, jpeg.data(), static_cast<int32_t>(jpeg.size())), static_cast<int32_t>(jpeg.size()));
    EXPECT_NE(Stream_Close(s), 0);
    return jpeg;
  }

  static std::vector<uint8_t> ReadFile() {
    Stream* s = Stream_OpenFile(kFile, kOpenRead);
    std::vector<uint8_t> bytes(static_cast<size_t>(Stream_GetSize(s)));
    Stream_Read(s, bytes.data(), static_cast<int32_t>(bytes.size()));
    Stream_Close(s);
    return bytes;
  }

  // A small valid record. Its texts point at string literals, so it can be returned by value but
  // must not go to Exif_FreeRecord; only copies made from it may.
  static ExifInfo Record() {
    ExifInfo r;
    std::memset(&r, 0, sizeof r);
    r.valid = 1;
    r.make = const_cast<char*>("Maker");
    r.model = const_cast<char*>("Model X");
    std::memcpy(r.exifVersion, "0210", 4);
    // The date is stored inside the record, not pointed to: 19 characters and the terminating zero
    // take 20 bytes.
    std::strcpy(r.dateTimeOriginal, "2006:08:03 09:05:07");
    r.pixelXDimension = 1;  // the file's frame size goes in on insertion
    r.pixelYDimension = 1;
    return r;
  }

  ResultCode FinishOnFile(ExifWriter* writer) {
    Stream* s = Stream_OpenFile(kFile, kOpenReadWrite);
    // The result is kept until the stream is closed, so that both the writer's answer and the
    // close are checked.
    const ResultCode r = ExifWriter_Finish(writer, s);
    EXPECT_NE(Stream_Close(s), 0);
    return r;
  }

  MemBudget* budget_ = nullptr;
  ComponentManager* manager_ = nullptr;
};

// The length passed in counts the whole segment, but the field inside leaves out the two marker
// bytes: 16384 - 2 = 16382 = 0x3FFE, high byte first.
TEST_F(ExifOutputTest, PlaceholderIsAnEmptyApp1OfTheGivenLength) {
  ExifWriter* writer = ExifWriter_Create(manager_, budget_);
  ASSERT_NE(writer, nullptr);
  ASSERT_EQ(ExifWriter_SetBuffer(writer, 16384), kResultOk);
  uint8_t* bytes = nullptr;
  int32_t length = 0;
  ASSERT_EQ(ExifWriter_GetBuffer(writer, &bytes, &length), kResultOk);
  ASSERT_EQ(length, 16384);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xE1);
  EXPECT_EQ(bytes[2], 0x3F);
  EXPECT_EQ(bytes[3], 0xFE);
  for (int32_t i = 4; i < length; ++i) ASSERT_EQ(bytes[i], 0) << i;
  // The length field is 16-bit: nothing it cannot describe is made.
  EXPECT_EQ(ExifWriter_SetBuffer(writer, 0), kResultBadArgument);
  // 65538 - 2 = 65536 needs a 17th bit, while 65537 leaves 65535, the largest value the field can
  // hold.
  EXPECT_EQ(ExifWriter_SetBuffer(writer, 65538), kResultBadArgument);
  // This replaces the buffer of 16384 bytes on the same writer; the budget check in TearDown would
  // reveal it if it were not freed.
  EXPECT_EQ(ExifWriter_SetBuffer(writer, 65537), kResultOk);
  ExifWriter_Destroy(writer);
}

TEST_F(ExifOutputTest, CopyOfARecordOwnsEveryTextAndTheIsoSpeeds) {
  ExifInfo source = Record();
  char comment[] = "a comment";
  uint16_t iso[] = {100, 200};
  source.userComment = comment;
  source.isoSpeedRatings = iso;
  // The number of ISO speeds sits apart from the pointer, in the parsed part, and tells the copy
  // how many values to take.
  source.parsed.isoSpeedRatingsCount = 2;
  ExifInfo* copy = nullptr;
  ASSERT_EQ(Exif_CopyRecord(budget_, &source, &copy), kResultOk);
  // The source is changed after the copy. A copy that merely shared the pointers would now show
  // 'X' and 7.
  comment[0] = 'X';
  iso[1] = 7;
  EXPECT_STREQ(copy->make, "Maker");
  EXPECT_NE(copy->make, source.make);
  EXPECT_STREQ(copy->userComment, "a comment");
  EXPECT_EQ(copy->isoSpeedRatings[1], 200);
  EXPECT_STREQ(copy->dateTimeOriginal, "2006:08:03 09:05:07");
  // A text that is null in the source stays null instead of becoming an empty string.
  EXPECT_EQ(copy->software, nullptr);
  Exif_FreeRecord(budget_, copy);  // TearDown checks that nothing is left
}

TEST_F(ExifOutputTest, StoredThumbnailIsTheWholeStream) {
  ExifInfo record = Record();
  ExifOutputState state = {budget_, nullptr, nullptr, 0};
  // Created with the thumbnail flag but a size of 0 x 0; storing the thumbnail fills in the real
  // size.
  ASSERT_EQ(ExifOutput_Create(budget_, &record, 1, 0, 0, &state.output), kResultOk);
  Stream* s = Stream_OpenMemory(nullptr, 0);
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  Stream_Write(s, bytes, 5);
  // The stream stands at its end after the write, yet all five bytes are expected, so storing has
  // to start from the beginning.
  ASSERT_EQ(ExifOutput_StoreThumbnail(&state, s, 120, 90), kResultOk);
  // Closed before the bytes are compared: the state must hold its own copy.
  Stream_Close(s);
  ASSERT_EQ(state.thumbnailLength, 5);
  EXPECT_EQ(std::memcmp(state.thumbnailBytes, bytes, 5), 0);
  EXPECT_EQ(state.output->thumbnailWidth, 120);
  EXPECT_EQ(state.output->thumbnailHeight, 90);
  ExifOutput_Release(budget_, &state);
  EXPECT_EQ(state.output, nullptr);
  EXPECT_EQ(state.thumbnailBytes, nullptr);
}

// Builds the segment from a record, finishes the file once, then marks the writer as done and
// finishes again. The second pass must report success and leave each byte as it was.
TEST_F(ExifOutputTest, FinishInsertsTheSegmentAfterSoiAndNothingOnceDone) {
  const std::vector<uint8_t> original = WriteJpeg();
  ExifInfo record = Record();
  ExifOutput* output = nullptr;
  ASSERT_EQ(ExifOutput_Create(budget_, &record, 0, 0, 0, &output), kResultOk);
  ExifWriter* writer = ExifWriter_Create(manager_, budget_);
  ASSERT_EQ(ExifWriter_BuildApp1(writer, output), kResultOk);
  ASSERT_EQ(FinishOnFile(writer), kResultOk);
  const std::vector<uint8_t> finished = ReadFile();
  ASSERT_GT(finished.size(), original.size());
  Stream* s = Stream_OpenFile(kFile, kOpenRead);
  ExifInfo* read = nullptr;
  ASSERT_EQ(Exif_ReadFromJpeg(s, &read, 1), kResultOk);
  Stream_Close(s);
  EXPECT_STREQ(read->make, "Maker");
  EXPECT_STREQ(read->model, "Model X");
  // The record said 1 x 1, so 64 x 48 shows that the size was taken from the photo.
  EXPECT_EQ(read->pixelXDimension, 64);  // set from the frame
  EXPECT_EQ(read->pixelYDimension, 48);
  Exif_Free(read);
  jpegfix::Image decoded;
  EXPECT_TRUE(jpegfix::DecodeBgr(finished, &decoded));

  ExifWriter_SetDone(writer);
  ASSERT_EQ(FinishOnFile(writer), kResultOk);
  EXPECT_EQ(ReadFile(), finished);
  ExifWriter_Destroy(writer);
  ExifOutput_Free(budget_, output);
}

TEST_F(ExifOutputTest, FinishMakesTheThumbnailFromTheFileWhenNoneWasInserted) {
  WriteJpeg();
  ExifInfo record = Record();
  ExifOutput* output = nullptr;
  // The flag asks for a thumbnail that fits into 16 x 16. No InsertThumb follows, which leaves it
  // to Finish to make one from the photo.
  ASSERT_EQ(ExifOutput_Create(budget_, &record, 1, 16, 16, &output), kResultOk);
  ExifWriter* writer = ExifWriter_Create(manager_, budget_);
  ASSERT_EQ(ExifWriter_BuildApp1(writer, output), kResultOk);
  ASSERT_EQ(FinishOnFile(writer), kResultOk);
  EXPECT_EQ(writer->thumbnailInserted, 1);
  Stream* s = Stream_OpenFile(kFile, kOpenRead);
  // Moves the stream to the embedded thumbnail, so the frame size read next is the thumbnail's and
  // not the photo's 64 x 48.
  ASSERT_EQ(Exif_SeekThumbnail(s), 1);
  int32_t w = 0, h = 0;
  EXPECT_EQ(Jpeg_GetFrameSize(s, &w, &h, nullptr, nullptr), kResultOk);
  Stream_Close(s);
  // The wider side sets the scale: 64 goes to 16, a quarter, and 48 to 12.
  EXPECT_EQ(w, 16);  // 64 x 48 fitted into 16 x 16
  EXPECT_EQ(h, 12);
  ExifWriter_Destroy(writer);
  ExifOutput_Free(budget_, output);
}

TEST_F(ExifOutputTest, InsertedThumbnailIsWhatGetSegmentHandsOut) {
  ExifInfo record = Record();
  ExifOutput* output = nullptr;
  ASSERT_EQ(ExifOutput_Create(budget_, &record, 1, 8, 8, &output), kResultOk);
  ExifWriter* writer = ExifWriter_Create(manager_, budget_);
  uint8_t* bytes = nullptr;
  int32_t length = 0;
  // Before BuildApp1 there is no segment to hand out, and asking for one is an error rather than
  // an empty result.
  EXPECT_EQ(ExifWriter_GetSegment(writer, &bytes, &length), kResultBadArgument);
  ASSERT_EQ(ExifWriter_BuildApp1(writer, output), kResultOk);
  const std::vector<uint8_t> thumb = jpegfix::Encode(jpegfix::GradientImage(8, 8, 3));
  EXPECT_EQ(ExifWriter_InsertThumb(writer, thumb.data(), static_cast<int32_t>(thumb.size())), kResultOk);
  ASSERT_EQ(ExifWriter_GetSegment(writer, &bytes, &length), kResultOk);
  // Built with an explicit length because the segment contains zero bytes. The thumbnail must
  // appear in it unchanged, as one run.
  const std::string segment(reinterpret_cast<char*>(bytes), length);
  EXPECT_NE(segment.find(std::string(thumb.begin(), thumb.end())), std::string::npos);
  ExifWriter_Destroy(writer);
  ExifOutput_Free(budget_, output);
}

}  // namespace
