/*
 * Opens files as streams and sends each later call to the code for the stream's kind: plain file,
 * memory, or file with a writer. Stream_OpenFile turns the mode into CreateFileW arguments through
 * a table, then wraps the handle in a Stream or gives it to Writer_Open. The FileKind functions
 * work on the bare handle and keep no position of their own, so reads, writes and seeks on a file
 * share the system's file pointer. Success is not coded alike throughout: for a plain file, Close
 * and Flush answer 1, but Seek answers 0.
 */
#include "Pixolet/framework/stream.h"

#include <cstring>

#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/framework/stream_internal.h"
#include "platform/files/files.h"
#include "platform/kernel/kernel.h"

namespace pixolet_stream {

int32_t FileKind_Read(HANDLE file, void* buffer, int32_t n) {
  if (n <= 0 || !buffer) return 0;
  DWORD read = 0;
  // The call's own result is not looked at; the count tells the outcome. A failed read gives 0,
  // just as the end of the file does, and fewer than n bytes is possible near the end.
  ReadFile(file, buffer, static_cast<DWORD>(n), &read, nullptr);
  return static_cast<int32_t>(read);
}

int32_t FileKind_Write(HANDLE file, const void* buffer, int32_t n) {
  if (n <= 0 || !buffer) return 0;
  DWORD written = 0;
  // As with reading, the byte count is the only sign of failure, so callers compare it with n.
  WriteFile(file, buffer, static_cast<DWORD>(n), &written, nullptr);
  return static_cast<int32_t>(written);
}

int32_t FileKind_Seek(HANDLE file, int32_t origin, int32_t offset) {
  // An origin other than kSeekEnd or kSeekCurrent counts from the beginning. The offset is signed:
  // -10 with kSeekCurrent steps back 10 bytes.
  const DWORD method = origin == kSeekEnd ? FILE_END : origin == kSeekCurrent ? FILE_CURRENT : FILE_BEGIN;
  // INVALID_SET_FILE_POINTER can also be a real position, so the last error has to decide. It is
  // cleared first because an error left by an earlier call would make a good seek look failed.
  SetLastError(ERROR_SUCCESS);
  const DWORD at = SetFilePointer(file, offset, nullptr, method);
  return at == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS ? -1 : 0;
}

int32_t FileKind_Tell(HANDLE file) {
  SetLastError(ERROR_SUCCESS);
  // Moving by 0 from the current position reports it without changing it.
  const DWORD at = SetFilePointer(file, 0, nullptr, FILE_CURRENT);
  if (at == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) return -1;
  return static_cast<int32_t>(at);
}

int32_t FileKind_Size(HANDLE file) {
  // INVALID_FILE_SIZE is ambiguous in the same way, hence the same clearing of the last error.
  SetLastError(ERROR_SUCCESS);
  const DWORD size = GetFileSize(file, nullptr);
  if (size == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return -1;
  return static_cast<int32_t>(size);
}

}  // namespace pixolet_stream

namespace {

using namespace pixolet_stream;

// The CreateFileW arguments for one open mode, plus the starting position.
struct OpenFlags {
  DWORD access;
  DWORD share;
  DWORD disposition;
  // Moves to the end once, on opening; a later seek can still lead writes elsewhere.
  bool atEnd;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

// Indexed by StreamOpenMode; entry 0 serves every mode not listed.
constexpr OpenFlags kOpenFlags[] = {
    {GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, false},  // any other
    {GENERIC_READ, kShareAll, OPEN_EXISTING, false},        // kOpenRead
    {GENERIC_WRITE, 0, CREATE_ALWAYS, false},               // kOpenWrite
    {GENERIC_WRITE, 0, OPEN_ALWAYS, true},                  // kOpenAppend
    {kReadWrite, 0, OPEN_EXISTING, false},                  // kOpenReadWrite
    {kReadWrite, 0, CREATE_ALWAYS, false},                  // kOpenReadWriteCreate
    {kReadWrite, kShareAll, OPEN_ALWAYS, true},             // kOpenShared
    {GENERIC_WRITE, 0, CREATE_ALWAYS, false},               // kOpenWriteAsync
};

const OpenFlags& FlagsOf(int32_t mode) {
  // The mode is used directly as the index, so the table rows must keep the numeric order of
  // StreamOpenMode.
  return mode >= kOpenRead && mode <= kOpenWriteAsync ? kOpenFlags[mode] : kOpenFlags[0];
}

// Takes over the handle: it is closed here if no Stream can be allocated, so the caller has
// nothing to clean up on NULL.
Stream* NewFileStream(HANDLE file) {
  auto* s = static_cast<Stream*>(Plat_Alloc(nullptr, sizeof(Stream)));
  if (!s) {
    CloseHandle(file);
    return nullptr;
  }
  std::memset(s, 0, sizeof *s);
  s->handle = file;
  s->kind = kStreamFile;
  return s;
}

int32_t FileClose(Stream* s) {
  const BOOL closed = CloseHandle(s->handle);
  // The record is freed even when closing the handle fails, so the stream is gone whatever the
  // result.
  Plat_Free(nullptr, s);
  return closed ? 1 : 0;
}

}  // namespace

Stream* Stream_OpenFile(const WCHAR* path, int32_t mode) {
  if (!path) return nullptr;
  const OpenFlags& f = FlagsOf(mode);
  HANDLE file = CreateFileW(path, f.access, f.share, nullptr, f.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE || !file) return nullptr;
  // This mode leaves before the plain Stream is made, because Writer_Open builds the stream for
  // it.
  if (mode == kOpenWriteAsync) return Writer_Open(file);
  // Without this seek, writing to an existing file would start at byte 0 and overwrite it. If the
  // seek fails, the open fails too.
  if (f.atEnd && FileKind_Seek(file, kSeekEnd, 0) != 0) {
    CloseHandle(file);
    return nullptr;
  }
  return NewFileStream(file);
}

int32_t Stream_Close(Stream* stream) {
  if (!stream) return 0;
  switch (stream->kind) {
    case kStreamFile: return FileClose(stream);
    case kStreamMemory: return Memory_Close(stream);
    case kStreamFileWithWriter: return Writer_Close(stream);
    default: return 0;
  }
}

int32_t Stream_GetSize(Stream* stream) {
  if (!stream) return 0;
  switch (stream->kind) {
    case kStreamFile: return FileKind_Size(stream->handle);
    case kStreamMemory: return Memory_GetSize(stream);
    case kStreamFileWithWriter: return Writer_GetSize(stream);
    default: return 0;
  }
}

int32_t Stream_Read(Stream* stream, void* buffer, int32_t n) {
  if (!stream) return 0;
  switch (stream->kind) {
    case kStreamFile:
    // Reading with a writer present goes straight to the file handle, whereas writing, seeking and
    // telling go through the Writer functions.
    case kStreamFileWithWriter: return FileKind_Read(stream->handle, buffer, n);
    case kStreamMemory: return Memory_Read(stream, buffer, n);
    default: return 0;
  }
}

int32_t Stream_Write(Stream* stream, const void* buffer, int32_t n) {
  if (!stream) return 0;
  switch (stream->kind) {
    case kStreamFile: return FileKind_Write(stream->handle, buffer, n);
    case kStreamMemory: return Memory_Write(stream, buffer, n);
    case kStreamFileWithWriter: return Writer_Write(stream, buffer, n);
    default: return 0;
  }
}

int32_t Stream_Flush(Stream* stream) {
  if (!stream) return 0;
  switch (stream->kind) {
    case kStreamFile: return FlushFileBuffers(stream->handle) ? 1 : 0;
    // A memory stream has no file buffers to push out, so flushing it succeeds at once.
    case kStreamMemory: return 1;
    case kStreamFileWithWriter: return Writer_Flush(stream);
    default: return 0;
  }
}

int32_t Stream_Seek(Stream* stream, int32_t origin, int32_t offset) {
  if (!stream) return 0;
  switch (stream->kind) {
    // Gives 0 for success and -1 for failure, so the result must not be tested like that of
    // Stream_Flush.
    case kStreamFile: return FileKind_Seek(stream->handle, origin, offset);
    case kStreamMemory: return Memory_Seek(stream, origin, offset);
    case kStreamFileWithWriter: return Writer_Seek(stream, origin, offset);
    default: return 0;
  }
}

int32_t Stream_Tell(Stream* stream) {
  if (!stream) return 0;
  switch (stream->kind) {
    // Gives -1 when the position cannot be read.
    case kStreamFile: return FileKind_Tell(stream->handle);
    case kStreamMemory: return Memory_Tell(stream);
    case kStreamFileWithWriter: return Writer_Tell(stream);
    default: return 0;
  }
}
