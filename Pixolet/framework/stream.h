// Stream: every byte the library reads or writes goes through one. Kinds: a
// plain file; memory over a caller's buffer (never grows) or over a chain
// of nodes that grows while it is written; a file written through a writer
// thread with three slots (mode 7). A stream is used by one thread at a
// time.
#pragma once

#include <cstdint>

#include "Pixolet/framework/framework.h"

struct StreamChain;
struct StreamWriter;

enum StreamKind : int32_t {
  kStreamFile = 1,
  kStreamMemory = 2,
  kStreamFileWithWriter = 3,
};

// StreamOpenMode: access, sharing, and what happens to an existing or a
// missing file.
enum StreamOpenMode : int32_t {
  kOpenRead = 1,             // read, shared; existing only; at the start
  kOpenWrite = 2,            // write; truncated or created
  kOpenAppend = 3,           // write; opened or created; at the end
  kOpenReadWrite = 4,        // read and write; existing only
  kOpenReadWriteCreate = 5,  // read and write; truncated or created
  kOpenShared = 6,           // read and write, shared; opened or created; at the end
  kOpenWriteAsync = 7,       // as kOpenWrite, written by a writer thread
};

// SeekOrigin. Note the order: the end comes before the current position.
enum SeekOrigin : int32_t {
  kSeekBegin = 0,
  kSeekEnd = 1,
  kSeekCurrent = 2,
};

// First node of a growable memory stream when the length asked for is not
// between 1 and kStreamNodeBytes - 1, and size of every later node.
inline constexpr int32_t kStreamNodeBytes = 16384;
// Writer thread of kOpenWriteAsync: slot size, slot count, and the largest
// piece the thread hands to the file at once.
inline constexpr int32_t kWriterSlotBytes = 131072;
inline constexpr int32_t kWriterSlotCount = 3;
inline constexpr int32_t kWriterPieceBytes = 2048;

struct Stream {
  void* handle;        // file handle, or the start of the current memory region
  int32_t kind;        // StreamKind
  int32_t regionSize;  // memory: the caller buffer's length or the current node's size
  int32_t offset;      // memory: position within the current region
  StreamChain* chain;  // growable memory only
  StreamWriter* writer;  // kStreamFileWithWriter: lies right behind the record
};

// NULL when the file cannot be opened or memory or the writer thread cannot
// be had. Any mode not listed opens for reading, shared for reading.
Stream* Stream_OpenFile(const WCHAR* path, int32_t mode);
// Over `length` bytes of `buffer`; with a NULL buffer a growable stream.
// NULL for a negative length or when memory runs out.
Stream* Stream_OpenMemory(void* buffer, int32_t length);
// Releases everything and frees the record: non-zero when every byte
// accepted reached the file and the file closed properly; memory streams 1.
int32_t Stream_Close(Stream* stream);
// Length in bytes; -1 on failure.
int32_t Stream_GetSize(Stream* stream);
// Bytes read (0 at the end).
int32_t Stream_Read(Stream* stream, void* buffer, int32_t n);
// Bytes written; the writer thread's stream answers -1 when flushing before
// a large direct write fails.
int32_t Stream_Write(Stream* stream, const void* buffer, int32_t n);
// 1 success, 0 failure; memory streams 1.
int32_t Stream_Flush(Stream* stream);
// 0 success, -1 failure. Memory targets are clamped to 0 ... length; a file
// stream takes an unknown origin as kSeekBegin, a memory stream refuses it.
int32_t Stream_Seek(Stream* stream, int32_t origin, int32_t offset);
// The current position; -1 on failure.
int32_t Stream_Tell(Stream* stream);
