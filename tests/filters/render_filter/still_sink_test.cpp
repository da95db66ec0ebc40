// The still sink at work: the media types its pin takes, frames copied
// into the program's buffer, the event signalled once per hand-over, the
// buffer handed back, the file name, and hand-overs racing frames.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/com/com_devctl.h"
#include "platform/kernel/kernel.h"
#include "tests/filters/render_filter/quillet_test_support.h"
#include "tests/support/test_device.h"

namespace {

using dstest::VideoType;
using qtest::FrameBuffer;
using qtest::kUntouched;
using qtest::NumberedRows;
using qtest::RowBytes;
using qtest::StillSinkTest;

// SetParam takes buffers and event handles through the same integer parameter.
INT_PTR AsParam(const void* p) { return reinterpret_cast<INT_PTR>(p); }

// A wait of zero only polls. On an auto-reset event a true answer also consumes the signal, so
// asking twice gives true, then false.
bool Signalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

struct TypeCase {
  const char* what;
  CMediaType type;
  bool accepted;
};

// The type comes in by value, so the change stays in this copy; the two helpers below work the
// same way.
CMediaType WithFormatType(CMediaType type, const GUID& formatType) {
  type.SetFormatType(&formatType);
  return type;
}

CMediaType WithMajorType(CMediaType type, const GUID& majorType) {
  type.SetType(&majorType);
  return type;
}

// A VIDEOINFOHEADER is 88 bytes, so a length of 87 is the largest that is still too short.
CMediaType WithFormatLength(CMediaType type, ULONG length) {
  type.ReallocFormatBuffer(length);
  return type;
}

// The limit goes by the bytes of the frame, not by its shape: 1280 x 1024 and 2560 x 512 at 2
// bytes a pixel both come to 2621440 and pass, while one more row of 2560 bytes fails. The sign of
// the height does not count towards the size, but a negative width is refused.
TEST_F(StillSinkTest, PinTakesOnly16BitVideoThatFitsTheProgramsBuffer) {
  const TypeCase cases[] = {
      {"RGB565 2x2", VideoType(MEDIASUBTYPE_RGB565, 2, 2), true},
      {"UYVY 2x2", VideoType(MEDIASUBTYPE_UYVY, 2, 2), true},
      {"largest frame", VideoType(MEDIASUBTYPE_RGB565, 1280, 1024), true},
      {"largest frame top-down", VideoType(MEDIASUBTYPE_RGB565, 1280, -1024), true},
      {"largest UYVY frame", VideoType(MEDIASUBTYPE_UYVY, 1280, 1024), true},
      {"as many bytes, other shape", VideoType(MEDIASUBTYPE_RGB565, 2560, 512), true},
      {"one row too many", VideoType(MEDIASUBTYPE_RGB565, 1280, 1025), false},
      {"one column too many", VideoType(MEDIASUBTYPE_RGB565, 1282, 1024), false},
      {"top-down, too tall", VideoType(MEDIASUBTYPE_RGB565, 1280, -1025), false},
      {"negative width", VideoType(MEDIASUBTYPE_RGB565, -2, 2), false},
      {"24 bits", VideoType(MEDIASUBTYPE_RGB565, 2, 2, 24), false},
      {"RGB24 subtype", VideoType(MEDIASUBTYPE_RGB24, 2, 2), false},
      {"YUY2 subtype", VideoType(MEDIASUBTYPE_YUY2, 2, 2), false},
      {"audio", WithMajorType(VideoType(MEDIASUBTYPE_RGB565, 2, 2), MEDIATYPE_Audio), false},
      {"no video format", WithFormatType(VideoType(MEDIASUBTYPE_RGB565, 2, 2), FORMAT_None), false},
      {"format block too short", WithFormatLength(VideoType(MEDIASUBTYPE_RGB565, 2, 2), 87), false},
      {"no format block", WithFormatLength(VideoType(MEDIASUBTYPE_RGB565, 2, 2), 0), false},
  };
  // One source serves as the other end for every case. Its own type stays 2 x 2; the type on trial
  // is the one passed to ReceiveConnection.
  dstest::Held<dstest::SourceFilter> connector(new dstest::SourceFilter(VideoType(MEDIASUBTYPE_RGB565, 2, 2), 8));
  for (const TypeCase& c : cases) {
    // A refusal differs by call: QueryAccept answers S_FALSE, which is a success code, so it must
    // be compared with S_OK and not tested with FAILED. ReceiveConnection answers a real failure.
    EXPECT_EQ(pin->QueryAccept(&c.type), c.accepted ? S_OK : S_FALSE) << c.what;
    EXPECT_EQ(pin->ReceiveConnection(connector->Pin(), &c.type), c.accepted ? S_OK : E_FAIL) << c.what;
    // A pin that is still connected refuses another connection, so without this an accepted case
    // would spoil the ones after it.
    pin->Disconnect();
  }
}

// A positive RGB height means the sample starts with the bottom row, so the sink turns the rows
// over. A negative height keeps their order, and UYVY keeps it with either sign.
struct FrameCase {
  const char* name;
  const GUID* subtype;
  LONG width;
  LONG height;
  bool reversed;  // the sample's first row lands last
};

class StillSinkFrames : public StillSinkTest, public ::testing::WithParamInterface<FrameCase> {};

// Each row of the sample has its own fill value, so a row that lands in the wrong place shows up
// in the comparison, and the header area must still hold kUntouched.
TEST_P(StillSinkFrames, LandBehindTheHeaderWithTheTopRowFirst) {
  const FrameCase& c = GetParam();
  const std::vector<BYTE> frame = NumberedRows(c.width, c.height);
  ConnectSource(VideoType(*c.subtype, c.width, c.height), static_cast<LONG>(frame.size()));
  std::vector<BYTE> buffer = FrameBuffer(c.width, c.height);
  ASSERT_EQ(sink->SetParam(kStillSinkParamFrameBuffer, AsParam(buffer.data())), S_OK);
  ASSERT_EQ(DeliverFromStreamingThread(frame), S_OK);

  const size_t row = RowBytes(c.width);
  // Counting rows from the sample's size gives the same number for 2 and -2, so the sign of the
  // height needs no care here.
  const size_t rows = frame.size() / row;
  for (size_t i = 0; i < kStillSinkHeaderBytes; ++i) ASSERT_EQ(buffer[i], kUntouched) << "header byte " << i;
  for (size_t i = 0; i < rows; ++i) {
    // With three reversed rows, sample row 0 lands in row 2, row 1 stays in the middle and row 2
    // lands in row 0.
    const size_t target = c.reversed ? rows - 1 - i : i;
    EXPECT_EQ(std::memcmp(&buffer[kStillSinkHeaderBytes + target * row], &frame[i * row], row), 0) << "row " << i;
  }
}

// Width 3 gives 8-byte rows that end in 2 padding bytes, which are compared too; one column by
// three rows has padding and a middle row that must stay in place.
INSTANTIATE_TEST_SUITE_P(Layouts, StillSinkFrames,
                         ::testing::Values(FrameCase{"Rgb565BottomUp", &MEDIASUBTYPE_RGB565, 2, 2, true},
                                           FrameCase{"Rgb565TopDown", &MEDIASUBTYPE_RGB565, 2, -2, false},
                                           FrameCase{"UyvyIsTopDown", &MEDIASUBTYPE_UYVY, 2, 2, false},
                                           FrameCase{"UyvyNegativeHeight", &MEDIASUBTYPE_UYVY, 2, -2, false},
                                           FrameCase{"OddWidthPaddedRows", &MEDIASUBTYPE_RGB565, 3, 2, true},
                                           FrameCase{"OneColumnThreeRows", &MEDIASUBTYPE_RGB565, 1, 3, true}),
                         [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

TEST_F(StillSinkTest, A2x2FrameArrivesWithItsRowsReversed) {
  ConnectSource(VideoType(MEDIASUBTYPE_RGB565, 2, 2), 8);
  std::vector<BYTE> buffer = FrameBuffer(2, 2);
  sink->SetParam(kStillSinkParamFrameBuffer, AsParam(buffer.data()));
  const std::vector<BYTE> rowsAthenB = {'A', 'A', 'A', 'A', 'B', 'B', 'B', 'B'};
  ASSERT_EQ(DeliverFromStreamingThread(rowsAthenB), S_OK);
  // The buffer is 48 bytes: 40 of header, then two rows of 4. The sample's second row, the B
  // bytes, comes first because it is the top of the picture.
  EXPECT_EQ(std::string(buffer.begin() + 40, buffer.end()), "BBBBAAAA");
}

// Rows are 4 bytes, so 6 bytes hold one whole row and the 2 left over are dropped. Where that row
// lands still follows from the type's height of 3, not from the length of the sample: target row
// 2, at offset 40 + 8.
TEST_F(StillSinkTest, AShortSampleGivesOnlyTheRowsItHolds) {
  ConnectSource(VideoType(MEDIASUBTYPE_RGB565, 2, 3), 12);
  std::vector<BYTE> buffer = FrameBuffer(2, 3);
  sink->SetParam(kStillSinkParamFrameBuffer, AsParam(buffer.data()));
  const std::vector<BYTE> frame = NumberedRows(2, 3);
  ASSERT_EQ(DeliverFromStreamingThread(frame, 6), S_OK);  // one row and a half
  // The sample's first row is the picture's bottom row: the buffer's last.
  EXPECT_EQ(std::memcmp(&buffer[40 + 8], &frame[0], 4), 0);
  for (size_t i = 40; i < 48; ++i) EXPECT_EQ(buffer[i], kUntouched) << i;
}

TEST_F(StillSinkTest, OnlyTheConnectionsTypeShapesTheCopy) {
  ConnectSource(VideoType(MEDIASUBTYPE_RGB565, 2, 2), 8);
  // Asking about a larger frame must not change what the pin copies.
  const CMediaType larger = VideoType(MEDIASUBTYPE_RGB565, 64, 64);
  // The pin answers for a type it could take even while it is connected with another one.
  ASSERT_EQ(pin->QueryAccept(&larger), S_OK);
  std::vector<BYTE> buffer = FrameBuffer(2, 2);  // no byte more: ASan catches a larger copy
  sink->SetParam(kStillSinkParamFrameBuffer, AsParam(buffer.data()));
  ASSERT_EQ(DeliverFromStreamingThread(NumberedRows(2, 2)), S_OK);
  // 0x11 is the fill of sample row 1, which is the top row of a bottom-up frame of two rows.
  EXPECT_EQ(buffer[40], 0x11);
}

TEST_F(StillSinkTest, TheEventIsSignalledOncePerHandOver) {
  ConnectSource(VideoType(MEDIASUBTYPE_RGB565, 2, 2), 8);
  const std::vector<BYTE> frame = NumberedRows(2, 2);
  // The event resets itself when a wait succeeds, so each later true from Signalled needs a new
  // signal from the sink.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);

  // No buffer set: nothing is copied, but the event is still signalled.
  ASSERT_EQ(sink->SetParam(kStillSinkParamEvent, AsParam(event)), S_OK);
  ASSERT_EQ(DeliverFromStreamingThread(frame), S_OK);
  // The delivery has returned and its thread is joined by now, so polling without a wait is
  // enough.
  EXPECT_TRUE(Signalled(event));
  ASSERT_EQ(DeliverFromStreamingThread(frame), S_OK);
  EXPECT_FALSE(Signalled(event));  // forgotten after its signal

  // An event handed over after a frame waits for the next frame.
  ASSERT_EQ(sink->SetParam(kStillSinkParamEvent, AsParam(event)), S_OK);
  EXPECT_FALSE(Signalled(event));
  ASSERT_EQ(DeliverFromStreamingThread(frame), S_OK);
  EXPECT_TRUE(Signalled(event));
  CloseHandle(event);
}

TEST_F(StillSinkTest, TakeBufferHandsTheBufferOutOnce) {
  ConnectSource(VideoType(MEDIASUBTYPE_RGB565, 2, 2), 8);
  std::vector<BYTE> buffer = FrameBuffer(2, 2);
  std::vector<BYTE> other = FrameBuffer(2, 2);
  ASSERT_EQ(sink->SetParam(kStillSinkParamFrameBuffer, AsParam(buffer.data())), S_OK);
  // S_FALSE passes a SUCCEEDED test, so the refusal shows only in the exact value. That `other`
  // was not taken up shows in the TakeBuffer answer below.
  EXPECT_EQ(sink->SetParam(3, AsParam(other.data())), S_FALSE);  // no such kind: nothing changes
  BYTE* taken = nullptr;
  ASSERT_EQ(sink->TakeBuffer(&taken), S_OK);
  EXPECT_EQ(taken, buffer.data());
  // Taking again succeeds and stores null. The variable still held the first buffer, so the null
  // must come from this call.
  ASSERT_EQ(sink->TakeBuffer(&taken), S_OK);
  EXPECT_EQ(taken, nullptr);
  EXPECT_EQ(sink->TakeBuffer(nullptr), S_FALSE);
  // A frame after the buffer was taken lands nowhere.
  ASSERT_EQ(DeliverFromStreamingThread(NumberedRows(2, 2)), S_OK);
  // A fresh buffer is all kUntouched, so equality covers the header and the rows at once.
  EXPECT_EQ(buffer, FrameBuffer(2, 2));
  EXPECT_EQ(other, FrameBuffer(2, 2));
}

// 259 characters and the terminator fill 260 places, so 260 characters are one too many.
TEST_F(StillSinkTest, FileNameIsKeptBelow260CharactersAndNoFileIsWritten) {
  const std::u16string longest(259, u'n');
  ASSERT_EQ(fileSink->SetFileName(longest.c_str(), nullptr), S_OK);
  const std::u16string tooLong(260, u'n');
  const HRESULT refused = fileSink->SetFileName(tooLong.c_str(), nullptr);
  EXPECT_EQ(refused, HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_TRUE(FAILED(refused));
  EXPECT_EQ(fileSink->SetFileName(nullptr, nullptr), E_POINTER);

  AM_MEDIA_TYPE type;
  // The non-zero fill proves that the zeros checked below were written by GetCurFile.
  std::memset(&type, 0x5A, sizeof(type));
  LPOLESTR name = nullptr;
  ASSERT_EQ(fileSink->GetCurFile(&name, &type), S_OK);
  EXPECT_EQ(std::u16string(name), longest);  // the refused name changed nothing
  // GetCurFile hands out a copy of the name that the caller must free.
  CoTaskMemFree(name);
  const AM_MEDIA_TYPE zero{};
  EXPECT_EQ(std::memcmp(&type, &zero, sizeof(type)), 0);
  EXPECT_EQ(fileSink->GetCurFile(nullptr, nullptr), E_POINTER);

  // Even with a name set and a frame delivered, nothing may appear under the device's root
  // directory.
  ASSERT_EQ(fileSink->SetFileName(u"\\morvanetmp.jpg", nullptr), S_OK);
  ConnectSource(VideoType(MEDIASUBTYPE_RGB565, 2, 2), 8);
  ASSERT_EQ(DeliverFromStreamingThread(NumberedRows(2, 2)), S_OK);
  EXPECT_FALSE(std::filesystem::exists(testdev::Root() + "/morvanetmp.jpg"));
}

TEST_F(StillSinkTest, GetCurFileWithoutMemoryFails) {
  ASSERT_EQ(fileSink->SetFileName(u"\\morvanetmp.jpg", nullptr), S_OK);
  // Starting from a non-null value shows that GetCurFile clears the pointer when it fails, so a
  // caller never frees a stray address.
  LPOLESTR name = reinterpret_cast<LPOLESTR>(1);
  // Set only after SetFileName, so that the failure hits the copy GetCurFile makes.
  DevCtl_FailTaskMemAllocs(1);
  EXPECT_EQ(fileSink->GetCurFile(&name, nullptr), E_OUTOFMEMORY);
  EXPECT_EQ(name, nullptr);
}

// Each frame is filled with a single value, so a buffer that holds two values was written by parts
// of two frames. Two buffers change places while frames keep coming, which puts hand-overs in the
// middle of copies.
TEST_F(StillSinkTest, HandOversRacingFramesNeverSplitAFrame) {
  constexpr LONG kWidth = 64;
  constexpr LONG kHeight = 48;
  constexpr int kHandOvers = 200;
  constexpr DWORD kStillFrameWaitMs = 10000;  // what the camera program allows a still frame
  ConnectSource(VideoType(MEDIASUBTYPE_RGB565, kWidth, kHeight), static_cast<LONG>(RowBytes(kWidth) * kHeight));
  std::vector<BYTE> buffers[2] = {FrameBuffer(kWidth, kHeight), FrameBuffer(kWidth, kHeight)};

  // The streaming thread sends frames of one byte value each, without pause.
  std::atomic<bool> stop{false};
  // The thread only records an answer other than S_OK; the test checks it after the join.
  std::atomic<HRESULT> streamed{S_OK};
  std::thread streaming([&] {
    std::vector<BYTE> frame(RowBytes(kWidth) * kHeight);
    for (BYTE value = 0; !stop; ++value) {
      // The value wraps from 255 to 0, so the loop runs until it is stopped. Leaving out
      // kUntouched keeps a delivered frame distinct from a buffer that was never written.
      if (value == kUntouched) continue;
      std::memset(frame.data(), value, frame.size());
      const HRESULT hr = source->Pin()->Deliver(frame.data(), static_cast<LONG>(frame.size()));
      if (hr != S_OK) streamed = hr;
    }
  });
  // The program's thread swaps buffers and hands over a new event each time,
  // waiting for its signal as the camera program does.
  for (int i = 0; i < kHandOvers; ++i) {
    // The buffer must go in before the event. With the event first, a frame could land in the
    // previous buffer and signal, and the wait would prove nothing about this one.
    ASSERT_EQ(sink->SetParam(kStillSinkParamFrameBuffer, AsParam(buffers[i % 2].data())), S_OK);
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_EQ(sink->SetParam(kStillSinkParamEvent, AsParam(event)), S_OK);
    ASSERT_EQ(WaitForSingleObject(event, kStillFrameWaitMs), WAIT_OBJECT_0);
    // The sink forgets an event once it has signalled it, so the handle can be closed while frames
    // go on.
    CloseHandle(event);
  }
  BYTE* last = nullptr;
  sink->TakeBuffer(&last);  // no frame lands anywhere from now on
  stop = true;
  // Joining before the buffers and `streamed` are read leaves no thread that could still change
  // them.
  streaming.join();
  EXPECT_EQ(streamed.load(), S_OK);
  // The last hand-over has index 199, and 199 % 2 is 1, so the second buffer is the one taken
  // back.
  EXPECT_EQ(last, buffers[(kHandOvers - 1) % 2].data());
  for (const std::vector<BYTE>& buffer : buffers) {
    const BYTE value = buffer[kStillSinkHeaderBytes];
    // Each buffer was handed over 100 times and each time a signal was awaited, so both must hold
    // a frame.
    EXPECT_NE(value, kUntouched);
    for (size_t i = kStillSinkHeaderBytes; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], value) << "byte " << i;
  }
}

}  // namespace
