// Streams of every kind, and the file helpers.
#include "Pixolet/framework/stream.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Pixolet/framework/file.h"
#include "platform/files/files.h"
#include "tests/support/test_device.h"

namespace {

// Maps a file name to its place on the host. The device path \mode.bin and HostPath("mode.bin")
// name the same file, so a test can prepare or inspect from outside what a stream works on.
std::string HostPath(const std::string& name) { return testdev::Root() + "/" + name; }

std::vector<unsigned char> Pattern(size_t n) {
  std::vector<unsigned char> bytes(n);
  // i * 7 alone would repeat after 256 bytes; the i / 251 term shifts later stretches. Index 0
  // gives 0, but index 256 gives 1792 + 1, which is 1 as a byte. A block that lands 256 or 16384
  // bytes off therefore shows up in a comparison.
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + i / 251);
  return bytes;
}

// Turns bytes into the string type that ReadHostFile results are compared with.
std::string AsString(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// --- Memory over a caller buffer -------------------------------------------

TEST(MemoryStream, CallerBufferBounds) {
  unsigned char buffer[10] = {};
  Stream* s = Stream_OpenMemory(buffer, sizeof buffer);
  ASSERT_NE(s, nullptr);
  const std::vector<unsigned char> data = Pattern(15);
  // A write that does not fit is cut, not refused: 15 bytes are offered, 10 are stored and 10 is
  // the answer. With the buffer full, the next write answers 0.
  EXPECT_EQ(Stream_Write(s, data.data(), 15), 10);
  EXPECT_EQ(Stream_Write(s, data.data(), 1), 0);
  // Looks at the caller's array directly, because the stream has to work in that memory and not in
  // a copy.
  EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 10), std::vector<unsigned char>(data.begin(), data.begin() + 10));
  EXPECT_EQ(Stream_Seek(s, kSeekBegin, 0), 0);
  // Larger than the stream, so the count of 10 comes from the stream's end and not from the size
  // of this array.
  unsigned char out[20] = {};
  EXPECT_EQ(Stream_Read(s, out, 20), 10);
  EXPECT_EQ(Stream_Read(s, out, 20), 0);
  EXPECT_EQ(Stream_GetSize(s), 10);
  EXPECT_EQ(Stream_Flush(s), 1);
  EXPECT_EQ(Stream_Close(s), 1);
}

TEST(MemoryStream, SeekClampsAndRefusesUnknownOrigins) {
  unsigned char buffer[10] = {};
  Stream* s = Stream_OpenMemory(buffer, sizeof buffer);
  ASSERT_NE(s, nullptr);
  struct Case {
    int32_t origin, offset;
    int32_t rc, position;
  };
  // The cases form a chain: each starts where the one before left the position. From 4, +3 gives
  // 7; then -10 would give -3 and is clamped to 0; then 2 back from the end of 10 gives 8.
  ASSERT_EQ(Stream_Seek(s, kSeekBegin, 4), 0);
  for (const Case& c : {
           Case{kSeekCurrent, 3, 0, 7},
           Case{kSeekCurrent, -10, 0, 0},
           Case{kSeekEnd, -2, 0, 8},
           Case{kSeekEnd, 5, 0, 10},
           Case{kSeekBegin, 99, 0, 10},
           Case{kSeekBegin, -5, 0, 0},
           Case{kSeekBegin, 6, 0, 6},
           Case{3, 1, -1, 6},
           Case{-1, 1, -1, 6},
       }) {
    // A target outside the buffer still counts as success and is moved to the nearest end. An
    // unknown origin answers -1 and must leave the position alone, which is why the last two rows
    // expect the 6 set just before them.
    EXPECT_EQ(Stream_Seek(s, c.origin, c.offset), c.rc) << c.origin << "," << c.offset;
    EXPECT_EQ(Stream_Tell(s), c.position) << c.origin << "," << c.offset;
  }
  Stream_Close(s);
}

TEST(MemoryStream, OpenRefusesNegativeLength) {
  unsigned char buffer[4];
  EXPECT_EQ(Stream_OpenMemory(buffer, -1), nullptr);
  // A null buffer asks for growable memory, yet a negative length is refused there too.
  EXPECT_EQ(Stream_OpenMemory(nullptr, -1), nullptr);
  // Zero is a valid length: with a caller buffer it gives a working stream that has no room, so
  // writes answer 0.
  Stream* empty = Stream_OpenMemory(buffer, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(Stream_Write(empty, buffer, 4), 0);
  Stream_Close(empty);
}

// --- Growable memory ---------------------------------------------------------

TEST(GrowableStream, FirstNodeSize) {
  struct Case {
    int32_t length, firstNode;
  };
  // Lengths from 1 to 16384 are taken as the first node's size. Zero and anything larger give
  // 16384, so 100000 does not reserve 100000 bytes at once. The length is room and not content:
  // the stream's size starts at 0 in each case.
  for (const Case& c : {Case{0, 16384}, Case{1, 1}, Case{4096, 4096}, Case{16383, 16383}, Case{16384, 16384},
                        Case{100000, 16384}}) {
    Stream* s = Stream_OpenMemory(nullptr, c.length);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->regionSize, c.firstNode) << c.length;
    EXPECT_EQ(Stream_GetSize(s), 0);
    Stream_Close(s);
  }
}

TEST(GrowableStream, GrowsByNodesAndClampsSeeks) {
  Stream* s = Stream_OpenMemory(nullptr, 4096);
  ASSERT_NE(s, nullptr);
  const std::vector<unsigned char> data = Pattern(5000);
  // The first node takes 4096 bytes and the remaining 904 go into a second one. regionSize
  // describes the node the position is in, so after this write it shows the size of the added
  // node.
  EXPECT_EQ(Stream_Write(s, data.data(), 5000), 5000);
  EXPECT_EQ(s->regionSize, kStreamNodeBytes);  // one node was added
  EXPECT_EQ(Stream_Tell(s), 5000);
  EXPECT_EQ(Stream_GetSize(s), 5000);
  struct Case {
    int32_t origin, offset, position;
  };
  // These cases are chained as well. Seeks past either end are clamped to 0 or to the 5000 bytes
  // written, not to the room in the nodes. The last step goes from 4095 by +2 to 4097 and so
  // crosses from the first node into the second.
  for (const Case& c : {Case{kSeekEnd, 0, 5000}, Case{kSeekBegin, 99999, 5000}, Case{kSeekBegin, -5, 0},
                        Case{kSeekBegin, 4095, 4095}, Case{kSeekCurrent, 2, 4097}}) {
    EXPECT_EQ(Stream_Seek(s, c.origin, c.offset), 0);
    EXPECT_EQ(Stream_Tell(s), c.position) << c.origin << "," << c.offset;
  }
  // Reading across the node boundary and up to the length only.
  ASSERT_EQ(Stream_Seek(s, kSeekBegin, 4000), 0);
  std::vector<unsigned char> out(2000);
  // Of the 2000 bytes asked for, 5000 - 4000 = 1000 exist: 96 at the end of the first node and 904
  // in the second. The unused room behind them must not be handed out.
  EXPECT_EQ(Stream_Read(s, out.data(), 2000), 1000);
  EXPECT_EQ(AsString(std::vector<unsigned char>(out.begin(), out.begin() + 1000)),
            AsString(std::vector<unsigned char>(data.begin() + 4000, data.end())));
  EXPECT_EQ(Stream_Read(s, out.data(), 1), 0);
  EXPECT_EQ(Stream_Close(s), 1);
}

TEST(GrowableStream, NodeBoundaryStaysInTheEarlierNode) {
  Stream* s = Stream_OpenMemory(nullptr, 4096);
  ASSERT_NE(s, nullptr);
  const std::vector<unsigned char> data = Pattern(4097);
  // Fills the first node exactly. No node is added until another byte arrives, so regionSize stays
  // 4096 here and changes with the one-byte write below.
  ASSERT_EQ(Stream_Write(s, data.data(), 4096), 4096);
  EXPECT_EQ(Stream_Tell(s), 4096);
  EXPECT_EQ(s->regionSize, 4096);
  ASSERT_EQ(Stream_Write(s, data.data() + 4096, 1), 1);
  EXPECT_EQ(s->regionSize, kStreamNodeBytes);
  EXPECT_EQ(Stream_Tell(s), 4097);
  // A seek onto the boundary lands at the end of the first node; reading
  // and overwriting from there moves on into the second.
  ASSERT_EQ(Stream_Seek(s, kSeekBegin, 4096), 0);
  EXPECT_EQ(s->regionSize, 4096);
  EXPECT_EQ(Stream_Tell(s), 4096);
  unsigned char byte = 0;
  EXPECT_EQ(Stream_Read(s, &byte, 1), 1);
  EXPECT_EQ(byte, data[4096]);
  ASSERT_EQ(Stream_Seek(s, kSeekBegin, 4096), 0);
  const unsigned char x = 'x';
  // Overwrites the byte at offset 4096. The size must stay 4097, since an overwrite that goes
  // through the node boundary is not an append.
  EXPECT_EQ(Stream_Write(s, &x, 1), 1);
  EXPECT_EQ(Stream_GetSize(s), 4097);
  // One back from the end is 4096, the boundary again, so the 'x' is read back by the same step
  // from the first node into the second.
  ASSERT_EQ(Stream_Seek(s, kSeekEnd, -1), 0);
  EXPECT_EQ(Stream_Read(s, &byte, 1), 1);
  EXPECT_EQ(byte, 'x');
  Stream_Close(s);
}

TEST(GrowableStream, LargeContentRoundTrips) {
  Stream* s = Stream_OpenMemory(nullptr, 0);
  ASSERT_NE(s, nullptr);
  const std::vector<unsigned char> data = Pattern(200000);
  // 777 does not divide 16384, so writes keep straddling node boundaries at changing offsets. The
  // last piece is shorter: 257 full pieces make 199689 bytes, which leaves 311.
  for (size_t at = 0; at < data.size(); at += 777) {
    const int32_t n = static_cast<int32_t>(std::min<size_t>(777, data.size() - at));
    ASSERT_EQ(Stream_Write(s, data.data() + at, n), n);
  }
  EXPECT_EQ(Stream_GetSize(s), 200000);
  ASSERT_EQ(Stream_Seek(s, kSeekBegin, 0), 0);
  // The ten extra bytes make the read ask for more than there is; it must stop at 200000.
  std::vector<unsigned char> out(data.size() + 10);
  EXPECT_EQ(Stream_Read(s, out.data(), static_cast<int32_t>(out.size())), 200000);
  out.resize(data.size());
  EXPECT_EQ(out, data);
  Stream_Close(s);
}

// --- Files ---------------------------------------------------------------

TEST(FileStream, OpenModes) {
  // One row for each pairing of a mode with a file that holds "abc" or is absent. When the open is
  // expected to fail, the last two fields are not looked at.
  struct Case {
    int32_t mode;
    bool existing;
    bool opens;
    std::string afterWritingXy;  // the file's content after writing "xy"
    bool readable;
  };
  // The expected content tells the modes apart. "xyc" means the write began at offset 0 without
  // truncating, "xy" means the old content was dropped or there was none, and "abcxy" means the
  // write was appended. Mode 0 behaves like kOpenRead on an existing file, and 99 opens nothing.
  for (const Case& c : {
           Case{kOpenRead, true, true, "abc", true},
           Case{kOpenRead, false, false, "", false},
           Case{kOpenWrite, true, true, "xy", false},
           Case{kOpenWrite, false, true, "xy", false},
           Case{kOpenAppend, true, true, "abcxy", false},
           Case{kOpenAppend, false, true, "xy", false},
           Case{kOpenReadWrite, true, true, "xyc", true},
           Case{kOpenReadWrite, false, false, "", false},
           Case{kOpenReadWriteCreate, true, true, "xy", true},
           Case{kOpenReadWriteCreate, false, true, "xy", true},
           Case{kOpenShared, true, true, "abcxy", true},
           Case{kOpenShared, false, true, "xy", true},
           Case{0, true, true, "abc", true},
           Case{99, false, false, "", false},
       }) {
    const std::string host = HostPath("mode.bin");
    // The rows share one file name, so what the previous row left has to go before this row's
    // starting state is set up.
    std::filesystem::remove(host);
    if (c.existing) testdev::WriteHostFile(host, "abc");
    Stream* s = Stream_OpenFile(u"\\mode.bin", c.mode);
    ASSERT_EQ(s != nullptr, c.opens) << "mode " << c.mode;
    if (!s) continue;
    EXPECT_EQ(s->kind, kStreamFile);
    // The result is not checked because read-only rows cannot take the bytes; the file's content
    // after the close decides.
    Stream_Write(s, "xy", 2);
    if (c.readable) {
      // The write moves the position behind its bytes, so a read needs to go back to the start to
      // find one.
      ASSERT_EQ(Stream_Seek(s, kSeekBegin, 0), 0);
      char first = 0;
      EXPECT_EQ(Stream_Read(s, &first, 1), 1) << "mode " << c.mode;
    }
    EXPECT_EQ(Stream_Close(s), 1);
    EXPECT_EQ(testdev::ReadHostFile(host), c.afterWritingXy) << "mode " << c.mode;
  }
}

TEST(FileStream, SeekTellSizeAndUnknownOrigin) {
  // Each digit equals its own offset, so the bytes read later name the position they came from.
  testdev::WriteHostFile(HostPath("seek.bin"), "0123456789");
  Stream* s = Stream_OpenFile(u"\\seek.bin", kOpenReadWrite);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Stream_GetSize(s), 10);
  struct Case {
    int32_t origin, offset, rc, position;
  };
  // The chain runs 10 - 3 = 7, 7 - 2 = 5, then 2. Going back 5 from 2 would be before the start: a
  // file stream answers -1 and stays at 2, where a memory stream would clamp to 0.
  for (const Case& c : {Case{kSeekEnd, -3, 0, 7}, Case{kSeekCurrent, -2, 0, 5}, Case{kSeekBegin, 2, 0, 2},
                        Case{kSeekCurrent, -5, -1, 2},
                        // A file stream takes an unknown origin as the beginning.
                        Case{17, 4, 0, 4}}) {
    EXPECT_EQ(Stream_Seek(s, c.origin, c.offset), c.rc) << c.origin << "," << c.offset;
    EXPECT_EQ(Stream_Tell(s), c.position) << c.origin << "," << c.offset;
  }
  char out[4] = {};
  EXPECT_EQ(Stream_Read(s, out, 4), 4);
  EXPECT_EQ(std::string(out, 4), "4567");
  EXPECT_EQ(Stream_Flush(s), 1);
  EXPECT_EQ(Stream_Close(s), 1);
}

TEST(Stream, RecordsOfOtherKindsAnswerZero) {
  // A local record with a kind that no stream has. Stream_Close must leave its memory alone, as it
  // was not allocated by an open call.
  Stream odd{};
  odd.kind = 9;
  char byte = 0;
  EXPECT_EQ(Stream_Read(&odd, &byte, 1), 0);
  EXPECT_EQ(Stream_Write(&odd, &byte, 1), 0);
  // For a seek 0 is also the answer of success, so a caller cannot notice a foreign record by this
  // call.
  EXPECT_EQ(Stream_Seek(&odd, kSeekBegin, 0), 0);
  EXPECT_EQ(Stream_Tell(&odd), 0);
  EXPECT_EQ(Stream_GetSize(&odd), 0);
  EXPECT_EQ(Stream_Flush(&odd), 0);
  EXPECT_EQ(Stream_Close(&odd), 0);
  EXPECT_EQ(Stream_Close(nullptr), 0);
}

TEST(FileHelpers, ExistsDeleteMove) {
  testdev::WriteHostFile(HostPath("a.txt"), "a");
  testdev::WriteHostFile(HostPath("b.txt"), "b");
  std::filesystem::create_directories(HostPath("folder"));
  struct ExistsCase {
    const char16_t* path;
    int32_t exists;
  };
  // Names match without regard to case, and a folder does not count as an existing file.
  for (const ExistsCase& c : {ExistsCase{u"\\a.txt", 1}, ExistsCase{u"\\A.TXT", 1}, ExistsCase{u"\\folder", 0},
                              ExistsCase{u"\\none.txt", 0}}) {
    EXPECT_EQ(File_Exists(c.path), c.exists);
  }
  // A move never replaces an existing target.
  EXPECT_EQ(File_Move(u"\\a.txt", u"\\b.txt"), 0);
  // The refused move must also leave the target's content as it was; "a" here would mean it had
  // been replaced.
  EXPECT_EQ(testdev::ReadHostFile(HostPath("b.txt")), "b");
  EXPECT_EQ(File_Move(u"\\a.txt", u"\\c.txt"), 1);
  EXPECT_EQ(File_Exists(u"\\a.txt"), 0);
  EXPECT_EQ(testdev::ReadHostFile(HostPath("c.txt")), "a");
  EXPECT_EQ(File_Delete(u"\\c.txt"), 1);
  // The file is already gone, so a second delete reports failure and not success.
  EXPECT_EQ(File_Delete(u"\\c.txt"), 0);
  EXPECT_EQ(File_Exists(u"\\c.txt"), 0);
}

// --- Writer thread -----------------------------------------------------------

TEST(WriterStream, WritesEverythingInOrder) {
  Stream* s = Stream_OpenFile(u"\\async.bin", kOpenWriteAsync);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->kind, kStreamFileWithWriter);
  const std::vector<unsigned char> data = Pattern(300000);
  for (size_t at = 0; at < data.size(); at += 1000) ASSERT_EQ(Stream_Write(s, data.data() + at, 1000), 1000);
  // The position counts the bytes accepted from the caller, whether or not the thread has brought
  // them to the file yet.
  EXPECT_EQ(Stream_Tell(s), 300000);
  // The close has to wait for what is still queued, so the file is compared only after it.
  EXPECT_EQ(Stream_Close(s), 1);
  EXPECT_EQ(testdev::ReadHostFile(HostPath("async.bin")), AsString(data));
}

TEST(WriterStream, LargeWritesSizeAndSeek) {
  Stream* s = Stream_OpenFile(u"\\large.bin", kOpenWriteAsync);
  ASSERT_NE(s, nullptr);
  const std::vector<unsigned char> data = Pattern(400000);
  // A small write first, so that bytes are waiting when the large one comes. If the large one went
  // ahead of them, the file would be out of order.
  ASSERT_EQ(Stream_Write(s, data.data(), 1000), 1000);
  // Larger than a slot: what waits is flushed, the rest written directly.
  ASSERT_EQ(Stream_Write(s, data.data() + 1000, 200000), 200000);
  ASSERT_EQ(Stream_Write(s, data.data() + 201000, 199000), 199000);
  EXPECT_EQ(Stream_GetSize(s), 400000);
  // Bytes accepted earlier belong to the old position and have to reach the file before the
  // position moves. Otherwise they would land at offset 10 and the final comparison would fail.
  ASSERT_EQ(Stream_Seek(s, kSeekBegin, 10), 0);
  EXPECT_EQ(Stream_Tell(s), 10);
  ASSERT_EQ(Stream_Write(s, "ABCD", 4), 4);
  char byte = 0;
  EXPECT_EQ(Stream_Read(s, &byte, 1), 0);  // the file is open for writing only
  EXPECT_EQ(Stream_Close(s), 1);
  std::vector<unsigned char> expected = data;
  // Replaces offsets 10 to 13 only; the seek back must neither shorten the file nor disturb what
  // follows.
  std::copy_n("ABCD", 4, expected.begin() + 10);
  EXPECT_EQ(testdev::ReadHostFile(HostPath("large.bin")), AsString(expected));
}

// Limits this process's file size, so that the medium takes writes only up
// to `bytes` and then writes short; restores the limit when it goes.
class FileSizeLimit {
 public:
  // The limit holds for the whole process, and so for the writer thread too. SIGXFSZ is ignored
  // first because its default action ends the process; when ignored, a write at the limit fails
  // with an error instead.
  explicit FileSizeLimit(rlim_t bytes) {
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limited = saved_;
    // Lowers the soft limit only. With the hard limit untouched, the destructor may raise the soft
    // one again without special rights.
    limited.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }
  // A constructor has no result to return, so a test asks here before it relies on the limit.
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

TEST(WriterStream, ShortWriteOfTheThreadStopsItAndCloseReportsIt) {
  Stream* s = Stream_OpenFile(u"\\short.bin", kOpenWriteAsync);
  ASSERT_NE(s, nullptr);
  const std::vector<unsigned char> data = Pattern(1000);
  int32_t accepted = 0;
  {
    // Room for 50 of the writes below, while the loop offers up to 1000 of them, or 1000000 bytes.
    // The thread therefore meets the limit well before the loop runs out.
    FileSizeLimit limit(50000);
    ASSERT_TRUE(limit.ok());
    // The thread's first short write stops it; from then on writes answer 0.
    for (int i = 0; i < 1000; ++i) {
      const int32_t n = Stream_Write(s, data.data(), 1000);
      // A write is taken whole or not at all. How many succeed before the first 0 depends on how
      // far the thread has got, so the test fixes no number.
      ASSERT_TRUE(n == 1000 || n == 0);
      if (n == 0) break;
      accepted += n;
    }
    // Shows that the loop ended by a refusal and not by reaching its last round.
    EXPECT_LT(accepted, 1000 * 1000);
    EXPECT_EQ(Stream_Write(s, data.data(), 10), 0);
    EXPECT_EQ(Stream_Flush(s), 0);
    EXPECT_EQ(Stream_Close(s), 0);
  }
  // Accepted bytes may exceed what reached the file, so the size is checked against the limit and
  // not against the accepted count.
  EXPECT_LE(testdev::ReadHostFile(HostPath("short.bin")).size(), 50000u);
}

TEST(WriterStream, FailedFinalFlushMakesCloseFail) {
  Stream* s = Stream_OpenFile(u"\\flush.bin", kOpenWriteAsync);
  ASSERT_NE(s, nullptr);
  const std::vector<unsigned char> data = Pattern(1000);
  ASSERT_EQ(Stream_Write(s, data.data(), 1000), 1000);
  // Set only after the write was accepted. The test relies on those 1000 bytes still waiting, so
  // that the flush is what meets the limit of 500. The limit lasts to the end of the test, so the
  // close runs under it too.
  FileSizeLimit limit(500);
  ASSERT_TRUE(limit.ok());
  EXPECT_EQ(Stream_Flush(s), 0);
  // The loss is not forgotten: nothing more is taken, and closing reports it.
  EXPECT_EQ(Stream_Write(s, data.data(), 10), 0);
  EXPECT_EQ(Stream_Close(s), 0);
}

TEST(WriterStream, OpenFailsWhereTheFileCannotBeMade) {
  // The failure has to show at the open as a null stream, not later through writes that answer 0.
  EXPECT_EQ(Stream_OpenFile(u"\\no such folder\\x.bin", kOpenWriteAsync), nullptr);
  EXPECT_EQ(Stream_OpenFile(u"\\Windows\\x.bin", kOpenWriteAsync), nullptr);
}

}  // namespace
