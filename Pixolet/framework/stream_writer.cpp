// Writer kind of Stream (mode kOpenWriteAsync): the writing thread fills
// three slots of kWriterSlotBytes in turn; a writer thread of the stream's
// own hands full slots to the file in pieces of kWriterPieceBytes.
//
// A slot counted in `waiting` belongs to the writer thread until it has set
// the slot's fill to 0 and counted it off; the writing thread only fills the
// slot at fillIndex. The lock guards the two indices and `waiting`; the
// thread's first short write stops it for good and drops what waits.
#include <algorithm>
#include <atomic>
#include <limits>
#include <new>

#include "Pixolet/framework/os_wrappers.h"
#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/framework/stream_internal.h"
#include "platform/files/files.h"

struct StreamWriter {
  HANDLE thread = nullptr;
  CRITICAL_SECTION* lock = nullptr;
  HANDLE wake = nullptr;        // automatic reset
  int32_t position = 0;         // bytes accepted, or the file position after a seek
  std::atomic<int32_t> stop{0};
  std::atomic<int32_t> writeIndex{0};
  std::atomic<int32_t> fillIndex{0};
  std::atomic<int32_t> waiting{0};
  std::atomic<int32_t> fill[kWriterSlotCount] = {};
  unsigned char slots[kWriterSlotCount][kWriterSlotBytes];
};

namespace {

using namespace pixolet_stream;

// The record and its writer block, in one allocation.
struct WriterStream {
  Stream stream;
  StreamWriter writer;
};

constexpr uint32_t kWaitForeverMs = INFINITE;
// How long the writing thread sleeps while it waits for the writer thread.
constexpr uint32_t kSlotPollMs = 1;
constexpr uint32_t kFlushPollMs = 5;

int32_t NextSlot(int32_t index) { return (index + 1) % kWriterSlotCount; }

bool WriteInPieces(HANDLE file, const unsigned char* data, int32_t n) {
  for (int32_t done = 0; done < n;) {
    const int32_t piece = std::min(kWriterPieceBytes, n - done);
    if (FileKind_Write(file, data + done, piece) != piece) return false;
    done += piece;
  }
  return true;
}

// Stops the writer thread for good after a short write: what waits is
// dropped, and every later write, flush and the close report the loss.
void StopAfterFailure(StreamWriter* w) {
  Os_Lock(w->lock);
  w->stop = 1;
  w->waiting = 0;
  Os_Unlock(w->lock);
}

DWORD WINAPI WriterMain(void* parameter) {
  auto* s = static_cast<Stream*>(parameter);
  StreamWriter* w = s->writer;
  while (!w->stop) {
    Os_WaitEvent(w->wake, kWaitForeverMs);
    while (w->waiting > 0) {
      const int32_t slot = w->writeIndex;
      if (!WriteInPieces(s->handle, w->slots[slot], w->fill[slot])) {
        StopAfterFailure(w);
        return 0;
      }
      w->fill[slot] = 0;
      Os_Lock(w->lock);
      w->writeIndex = NextSlot(slot);
      --w->waiting;
      Os_Unlock(w->lock);
      Os_Sleep(kSlotPollMs);
    }
  }
  return 0;
}

// Hands the slot being filled to the writer thread and waits until the
// next slot is free; false when the thread stopped meanwhile.
bool HandOverSlot(StreamWriter* w) {
  Os_Lock(w->lock);
  w->fillIndex = NextSlot(w->fillIndex);
  const bool allFull = ++w->waiting == kWriterSlotCount;
  Os_Unlock(w->lock);
  do {
    Os_SetEvent(w->wake);
    Os_Sleep(kSlotPollMs);
    if (w->stop) return false;
  } while (allFull && w->waiting == kWriterSlotCount);
  return true;
}

void CopyIntoSlot(StreamWriter* w, const unsigned char* data, int32_t n) {
  const int32_t slot = w->fillIndex;
  std::copy(data, data + n, w->slots[slot] + w->fill[slot]);
  w->fill[slot] += n;
}

void ReleaseWriter(WriterStream* ws) {
  StreamWriter* w = &ws->writer;
  Os_CloseThread(w->thread);
  if (w->wake) Os_CloseEvent(w->wake);
  Os_DestroyLock(w->lock);
  w->~StreamWriter();
  Plat_Free(nullptr, ws);
}

}  // namespace

namespace pixolet_stream {

Stream* Writer_Open(HANDLE file) {
  auto* ws = static_cast<WriterStream*>(Plat_Alloc(nullptr, sizeof(WriterStream)));
  if (!ws) {
    CloseHandle(file);
    return nullptr;
  }
  Stream* s = new (&ws->stream) Stream{};
  StreamWriter* w = new (&ws->writer) StreamWriter;
  s->handle = file;
  s->writer = w;
  w->wake = Os_CreateEvent(0);
  w->lock = Os_CreateLock();
  if (w->wake) Os_ResetEvent(w->wake);
  if (w->wake && w->lock) w->thread = Os_CreateThread(WriterMain, s);
  if (!w->thread) {
    ReleaseWriter(ws);
    CloseHandle(file);
    return nullptr;
  }
  s->kind = kStreamFileWithWriter;
  if (Os_ResumeThread(w->thread) != kResultOk) {
    // The thread never ran; it holds nothing of the stream.
    ReleaseWriter(ws);
    CloseHandle(file);
    return nullptr;
  }
  return s;
}

int32_t Writer_Write(Stream* s, const void* buffer, int32_t n) {
  StreamWriter* w = s->writer;
  if (!buffer || n <= 0 || w->stop) return 0;
  if (n > std::numeric_limits<int32_t>::max() - w->position) return 0;
  const auto* data = static_cast<const unsigned char*>(buffer);
  if (n > kWriterSlotBytes) {
    if (!Writer_Flush(s)) return -1;
    const int32_t written = FileKind_Write(s->handle, data, n);
    w->position += written;
    return written;
  }
  const int32_t room = kWriterSlotBytes - w->fill[w->fillIndex];
  const int32_t first = std::min(room, n);
  CopyIntoSlot(w, data, first);
  if (first < n) {
    if (!HandOverSlot(w)) return 0;
    CopyIntoSlot(w, data + first, n - first);
  }
  w->position += n;
  return n;
}

int32_t Writer_Flush(Stream* s) {
  StreamWriter* w = s->writer;
  while (w->waiting > 0 && !w->stop) {
    Os_SetEvent(w->wake);
    Os_Sleep(kFlushPollMs);
  }
  if (w->stop) return 0;
  const int32_t slot = w->fillIndex;
  if (w->fill[slot] > 0) {
    const bool whole = FileKind_Write(s->handle, w->slots[slot], w->fill[slot]) == w->fill[slot];
    w->fill[slot] = 0;
    if (!whole) {
      StopAfterFailure(w);
      return 0;
    }
  }
  return FlushFileBuffers(s->handle) ? 1 : 0;
}

int32_t Writer_Seek(Stream* s, int32_t origin, int32_t offset) {
  if (!Writer_Flush(s) || FileKind_Seek(s->handle, origin, offset) != 0) return -1;
  s->writer->position = FileKind_Tell(s->handle);
  return 0;
}

int32_t Writer_Tell(Stream* s) { return s->writer->position; }

int32_t Writer_GetSize(Stream* s) {
  if (!Writer_Flush(s)) return -1;
  return FileKind_Size(s->handle);
}

int32_t Writer_Close(Stream* s) {
  StreamWriter* w = s->writer;
  const bool flushed = Writer_Flush(s) == 1;
  w->stop = 1;
  Os_SetEvent(w->wake);
  WaitForSingleObject(w->thread, INFINITE);
  const BOOL closed = CloseHandle(s->handle);
  ReleaseWriter(reinterpret_cast<WriterStream*>(s));
  return flushed && closed ? 1 : 0;
}

}  // namespace pixolet_stream
