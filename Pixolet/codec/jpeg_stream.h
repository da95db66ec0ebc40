// JpegStream: the byte stream through which the library's own JPEG encoder
// and decoder read and write, over a Stream (kind 1) or a block of caller
// memory (kind 2), with an optional JpegChunkCache that holds a whole
// input in up to ten chunks.
//
// Seek origins here are 0 start, 1 current, 2 end (Stream has 1 end,
// 2 current); JpegStream_Seek answers 1 for success and 0 for failure.
#pragma once

#include <cstdint>

#include "Pixolet/framework/stream.h"

inline constexpr int32_t kJpegSeekStart = 0;
inline constexpr int32_t kJpegSeekCurrent = 1;
inline constexpr int32_t kJpegSeekEnd = 2;

enum JpegStreamKind : int32_t {
  kJpegStreamFile = 1,    // over a Stream
  kJpegStreamMemory = 2,  // over caller memory; no opener of the library makes one
};

inline constexpr int32_t kJpegAccessRead = 1;
inline constexpr int32_t kJpegAccessWrite = 2;

// An input must be shorter than this.
inline constexpr int32_t kJpegMaxInputBytes = 16777216;
inline constexpr int32_t kJpegMaxChunks = 10;
inline constexpr int32_t kJpegChunkGranule = 4096;
// Output caches are sized for the expected size in this many chunks.
inline constexpr int32_t kJpegOutputCacheChunks = 5;

struct JpegChunkCache {
  int32_t count;      // chunks allocated, 0..10
  int32_t chunkSize;  // bytes, a multiple of 4096
  uint8_t* chunks[kJpegMaxChunks];
  int32_t loaded;  // the cache holds file bytes [0, loaded) in chunk order
  int32_t busy;    // set: clearing is refused (nothing sets it)
};

// Grow callback of a memory stream: the bytes used in the block that is
// full (or, from JpegStream_Finish, in the last block), and where the next
// block goes (NULL when none is wanted). Answers 1 when a new block was
// given.
typedef int32_t (*JpegGrowFn)(void* user, int32_t usedBytes, uint8_t** nextBlock, int32_t* nextLength);

struct JpegMemBlock {
  uint8_t* bytes;
  int32_t length;
  int32_t used;  // writing: bytes filled in this block
};

struct JpegStream {
  int32_t kind;    // JpegStreamKind
  Stream* stream;  // borrowed
  JpegMemBlock memory;
  JpegGrowFn grow;
  void* growUser;
  int32_t access;    // kJpegAccessRead | kJpegAccessWrite
  int32_t position;  // next byte, 0 <= position <= size
  int32_t size;      // input length; for output the bytes written
  int32_t cacheInUse;
  int32_t cacheComplete;
  JpegChunkCache cache;
};

// Options of JpegStream_OpenInput; all zero: no cache.
struct JpegInputOptions {
  int32_t useCache;
  int32_t preload;
  int32_t minChunkSize;
};
// Options of JpegStream_OpenOutput: [0] prepare a cache, [1] mark it complete.
struct JpegOutputOptions {
  int32_t useCache;
  int32_t complete;
};

// Stream helpers. Read: bytes read, -1 for a NULL argument. Write: count,
// -1 for a NULL argument or a short write. Seek: 0 or -1 (origin as
// JpegStream). Size: the stream's size, 0 for NULL.
int32_t JpegFile_Read(Stream* stream, int32_t count, void* bytes);
int32_t JpegFile_Write(Stream* stream, int32_t count, const void* bytes);
int32_t JpegFile_Seek(Stream* stream, int32_t offset, int32_t origin);
int32_t JpegFile_Size(Stream* stream);

// The stream is read from where it stands, which is taken as offset 0: the
// record's position counts from there. Sizes must be 1 .. 16 MiB - 1.
int32_t JpegStream_OpenInput(JpegStream* record, Stream* stream, const JpegInputOptions* options);
int32_t JpegStream_OpenOutput(JpegStream* record, Stream* stream, const JpegOutputOptions* options,
                              int32_t expectedSize);
// Bytes delivered (0 at the end, -1 for a NULL argument or a stream not
// readable). With a complete cache, a read inside one chunk replaces
// *bytes by a pointer into that chunk instead of copying.
int32_t JpegStream_Read(JpegStream* record, uint8_t** bytes, int32_t count);
int32_t JpegStream_Write(JpegStream* record, const uint8_t* bytes, int32_t count);
// Position clamped to 0..size; a Stream is moved by the same offset and
// origin, unclamped.
int32_t JpegStream_Seek(JpegStream* record, int32_t offset, int32_t origin);
int32_t JpegStream_Tell(const JpegStream* record);
void JpegStream_Finish(JpegStream* record);

// 0 for size <= 0, else 1.
int32_t JpegChunkCache_Init(JpegChunkCache* cache, int32_t chunkSize);
// Frees every chunk; 0 while busy.
int32_t JpegChunkCache_Clear(JpegChunkCache* cache);
// One more chunk: 0 when ten exist or there is no memory.
int32_t JpegChunkCache_AddChunk(JpegChunkCache* cache);
void JpegChunkCache_DropLast(JpegChunkCache* cache);
// Reads the next chunk's bytes [offset, offset + length) of the stream; the
// offset must be where the loaded bytes end and the length at most one
// chunk. 0 when nothing was read (the chunk is dropped again).
int32_t JpegChunkCache_Load(JpegChunkCache* cache, Stream* stream, int32_t offset, int32_t length);
// Bytes [position, position + count) clipped to the loaded bytes: inside
// one chunk *bytes points into it, else the parts are copied to *bytes.
int32_t JpegChunkCache_Read(JpegChunkCache* cache, int32_t position, uint8_t** bytes, int32_t count);
