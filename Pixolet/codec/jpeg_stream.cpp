/*
 * Gives the JPEG codec one byte stream over a file or over memory blocks, with position and size
 * kept in the record. Opening a file for input can load it into a cache of equal-sized chunks;
 * once the whole file is loaded, reads are answered from those chunks. Memory output asks a
 * callback for a new block each time the current one is full, and JpegStream_Finish makes the
 * closing call. The opening functions zero the record, so chunks it still holds must be cleared
 * before it is opened again.
 */
#include "Pixolet/codec/jpeg_stream.h"

#include <algorithm>

#include "Pixolet/codec/jpeg_mem.h"

namespace {

int32_t StreamOrigin(int32_t origin) {
  switch (origin) {
    case kJpegSeekStart: return kSeekBegin;
    case kJpegSeekCurrent: return kSeekCurrent;
    case kJpegSeekEnd: return kSeekEnd;
    default: return -1;
  }
}

// Rounds up to whole granules: with a granule of G, 1 to G bytes give G and G + 1 give 2G.
int32_t RoundToGranule(int64_t bytes) {
  return static_cast<int32_t>((bytes + kJpegChunkGranule - 1) / kJpegChunkGranule * kJpegChunkGranule);
}

// Fills the cache with chunk 0 and, with preload, every further chunk.
bool LoadInputCache(JpegStream* record, const JpegInputOptions* options) {
  const int32_t size = record->size;
  // A tenth of the file, rounded up, lets at most ten chunks cover it: 95 bytes give 10 per chunk
  // before minChunkSize and the granule raise that.
  const int32_t chunk = RoundToGranule(std::max<int64_t>((size + 9) / 10, options->minChunkSize));
  if (!JpegChunkCache_Init(&record->cache, chunk)) return false;
  record->cacheInUse = 1;
  if (!JpegChunkCache_Load(&record->cache, record->stream, 0, std::min(chunk, size))) return false;
  if (!options->preload) return true;
  for (int64_t offset = chunk; offset < size; offset += chunk) {
    const int32_t length = static_cast<int32_t>(std::min<int64_t>(chunk, size - offset));
    if (!JpegChunkCache_Load(&record->cache, record->stream, static_cast<int32_t>(offset), length)) return false;
  }
  // The requested lengths add up to size, so a short read of the last chunk shows here as a
  // smaller loaded count and fails the open.
  record->cacheComplete = record->cache.loaded == size ? 1 : 0;
  return record->cacheComplete != 0;
}

int32_t ReadMemory(JpegStream* record, uint8_t* bytes, int32_t count) {
  const int32_t available = std::min(record->size, record->memory.length) - record->position;
  // A position past the block's end makes available negative; the outer max turns that into a read
  // of 0 bytes.
  const int32_t n = std::max(0, std::min(count, available));
  JpegMem_Copy(bytes, record->memory.bytes + record->position, n);
  return n;
}

// Copies into the current block, asking for a new block whenever it fills.
int32_t WriteMemory(JpegStream* record, const uint8_t* bytes, int32_t count) {
  JpegMemBlock& block = record->memory;
  int32_t done = 0;
  while (done < count) {
    // With 6 of 8 bytes used, a write of 5 copies 2, hands the full block back through grow with
    // used = 8, and puts the other 3 into the new block. An empty block of length 0 asks for its
    // first memory the same way.
    if (block.used >= block.length) {
      uint8_t* next = nullptr;
      int32_t length = 0;
      if (!record->grow || !record->grow(record->growUser, block.used, &next, &length) || !next || length <= 0) break;
      block = {next, length, 0};
    }
    const int32_t n = std::min(count - done, block.length - block.used);
    JpegMem_Copy(block.bytes + block.used, bytes + done, n);
    block.used += n;
    done += n;
  }
  return done;
}

}  // namespace

int32_t JpegFile_Read(Stream* stream, int32_t count, void* bytes) {
  if (!stream || !bytes) return -1;
  return count <= 0 ? 0 : Stream_Read(stream, bytes, count);
}

// All or nothing for the caller: a short write answers -1, whereas JpegFile_Read passes a short
// count on.
int32_t JpegFile_Write(Stream* stream, int32_t count, const void* bytes) {
  if (!stream || !bytes) return -1;
  if (count <= 0) return 0;
  return Stream_Write(stream, bytes, count) == count ? count : -1;
}

int32_t JpegFile_Seek(Stream* stream, int32_t offset, int32_t origin) {
  const int32_t streamOrigin = StreamOrigin(origin);
  if (!stream || streamOrigin < 0) return -1;
  return Stream_Seek(stream, streamOrigin, offset) == 0 ? 0 : -1;
}

int32_t JpegFile_Size(Stream* stream) { return stream ? Stream_GetSize(stream) : 0; }

int32_t JpegStream_OpenInput(JpegStream* record, Stream* stream, const JpegInputOptions* options) {
  if (!record || !stream) return 0;
  const int32_t size = JpegFile_Size(stream);
  if (size <= 0 || size >= kJpegMaxInputBytes) return 0;
  JpegMem_Fill(record, 0, sizeof(JpegStream));
  record->kind = kJpegStreamFile;
  record->stream = stream;
  record->access = kJpegAccessRead;
  record->size = size;
  if (options && options->useCache && !LoadInputCache(record, options)) {
    // The chunks must be freed before the fill wipes the only pointers to them.
    JpegChunkCache_Clear(&record->cache);
    JpegMem_Fill(record, 0, sizeof(JpegStream));
    return 0;
  }
  return 1;
}

int32_t JpegStream_OpenOutput(JpegStream* record, Stream* stream, const JpegOutputOptions* options,
                              int32_t expectedSize) {
  if (!record || !stream || !options || expectedSize <= 0) return 0;
  JpegMem_Fill(record, 0, sizeof(JpegStream));
  record->kind = kJpegStreamFile;
  record->stream = stream;
  record->access = kJpegAccessWrite;
  if (options->useCache) {
    // Rounded up so that kJpegOutputCacheChunks chunks cover expectedSize; the 64-bit sum cannot
    // overflow for large sizes.
    const int64_t perChunk = (static_cast<int64_t>(expectedSize) + kJpegOutputCacheChunks - 1) / kJpegOutputCacheChunks;
    JpegChunkCache_Init(&record->cache, RoundToGranule(perChunk));
    record->cacheInUse = 1;
    record->cacheComplete = options->complete ? 1 : 0;
  }
  return 1;
}

// Callers must use *bytes after the call, not their own pointer: a cached read may redirect it
// into a chunk, while memory and uncached file reads fill the buffer passed in.
int32_t JpegStream_Read(JpegStream* record, uint8_t** bytes, int32_t count) {
  if (!record || !bytes || !*bytes || !(record->access & kJpegAccessRead)) return -1;
  if (count <= 0) return count;
  int32_t n = 0;
  if (record->kind == kJpegStreamMemory) {
    n = ReadMemory(record, *bytes, count);
  } else if (record->cacheInUse) {
    n = record->cacheComplete ? JpegChunkCache_Read(&record->cache, record->position, bytes, count) : 0;
  } else {
    // An error of -1 becomes 0, so the position never moves backwards.
    n = std::max(0, JpegFile_Read(record->stream, count, *bytes));
  }
  record->position += n;
  return n;
}

int32_t JpegStream_Write(JpegStream* record, const uint8_t* bytes, int32_t count) {
  if (!record || !bytes || !(record->access & kJpegAccessWrite)) return -1;
  if (count <= 0) return 0;
  int32_t n = 0;
  if (record->kind == kJpegStreamMemory) {
    n = WriteMemory(record, bytes, count);
  } else {
    n = std::max(0, Stream_Write(record->stream, bytes, count));
  }
  // A partial write still advances the position by what was stored, although the caller gets -1.
  record->position += n;
  record->size = std::max(record->size, record->position);
  return n == count ? count : -1;
}

// Answers 1 for success and 0 for failure, unlike JpegFile_Seek, where 0 is success. The recorded
// position is held within 0 and size.
int32_t JpegStream_Seek(JpegStream* record, int32_t offset, int32_t origin) {
  if (!record) return 0;
  int64_t target = 0;
  switch (origin) {
    case kJpegSeekStart: target = offset; break;
    case kJpegSeekCurrent: target = static_cast<int64_t>(record->position) + offset; break;
    case kJpegSeekEnd: target = static_cast<int64_t>(record->size) + offset; break;
    default: return 0;
  }
  record->position = static_cast<int32_t>(std::clamp<int64_t>(target, 0, record->size));
  if (record->kind == kJpegStreamFile && JpegFile_Seek(record->stream, offset, origin) != 0) return 0;
  return 1;
}

int32_t JpegStream_Tell(const JpegStream* record) { return record ? record->position : 0; }

// Reports how much of the last block is filled; the null out pointers set this call apart from a
// request for more memory.
void JpegStream_Finish(JpegStream* record) {
  if (record && record->kind == kJpegStreamMemory && record->grow)
    record->grow(record->growUser, record->memory.used, nullptr, nullptr);
}

// Forgets chunk pointers without freeing them, so a cache that holds chunks has to go through
// JpegChunkCache_Clear first.
int32_t JpegChunkCache_Init(JpegChunkCache* cache, int32_t chunkSize) {
  if (!cache || chunkSize <= 0) return 0;
  JpegMem_Fill(cache, 0, sizeof(JpegChunkCache));
  cache->chunkSize = chunkSize;
  return 1;
}

// Refuses while busy is set. chunkSize survives, so the cache can be loaded again from offset 0.
int32_t JpegChunkCache_Clear(JpegChunkCache* cache) {
  if (!cache || cache->busy) return 0;
  while (cache->count > 0) JpegChunkCache_DropLast(cache);
  cache->loaded = 0;
  return 1;
}

int32_t JpegChunkCache_AddChunk(JpegChunkCache* cache) {
  if (!cache || cache->count >= kJpegMaxChunks) return 0;
  auto* chunk = static_cast<uint8_t*>(JpegMem_Alloc(0, cache->chunkSize));
  if (!chunk) return 0;
  cache->chunks[cache->count++] = chunk;
  return 1;
}

void JpegChunkCache_DropLast(JpegChunkCache* cache) {
  if (!cache || cache->count == 0) return;
  JpegMem_Free(0, cache->chunks[--cache->count]);
  cache->chunks[cache->count] = nullptr;
}

int32_t JpegChunkCache_Load(JpegChunkCache* cache, Stream* stream, int32_t offset, int32_t length) {
  if (!cache || !stream || length <= 0 || length > cache->chunkSize) return 0;
  // Chunks hold the file in order: the next one starts where the loaded
  // bytes end, which is a chunk boundary.
  if (offset != cache->loaded || offset != cache->count * cache->chunkSize) return 0;
  if (Stream_Seek(stream, kSeekBegin, offset) != 0 || !JpegChunkCache_AddChunk(cache)) return 0;
  // A short read is accepted, but loaded then no longer ends on a chunk boundary and the offset
  // test above refuses further loads.
  const int32_t n = JpegFile_Read(stream, length, cache->chunks[cache->count - 1]);
  if (n <= 0) {
    // Takes back the chunk just added, keeping count in step with the loaded bytes.
    JpegChunkCache_DropLast(cache);
    return 0;
  }
  cache->loaded += n;
  return 1;
}

int32_t JpegChunkCache_Read(JpegChunkCache* cache, int32_t position, uint8_t** bytes, int32_t count) {
  if (!cache || !bytes || cache->chunkSize <= 0 || position < 0 || position >= cache->loaded || count <= 0) return 0;
  const int32_t n = std::min(count, cache->loaded - position);
  const int32_t first = position / cache->chunkSize;
  const int32_t inChunk = position - first * cache->chunkSize;
  // A range inside one chunk is not copied: *bytes is pointed at the chunk, which the cache still
  // owns, and stays valid only until that chunk is dropped.
  if (inChunk + n <= cache->chunkSize) {
    *bytes = cache->chunks[first] + inChunk;
    return n;
  }
  // A range across chunks is copied into the caller's buffer, which must hold n bytes. With chunks
  // of 100, reading 30 at position 90 takes 10 bytes from chunk 0 and 20 from chunk 1.
  for (int32_t done = 0; done < n;) {
    const int32_t at = position + done;
    const int32_t chunk = at / cache->chunkSize;
    const int32_t offset = at - chunk * cache->chunkSize;
    const int32_t part = std::min(n - done, cache->chunkSize - offset);
    JpegMem_Copy(*bytes + done, cache->chunks[chunk] + offset, part);
    done += part;
  }
  return n;
}
