// Memory kind of Stream: over a caller's buffer, or over a chain of nodes
// that grows by kStreamNodeBytes while it is written. Data already written
// never moves.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/framework/stream_internal.h"

struct alignas(16) StreamNode {
  int32_t size;  // data bytes, which follow the node
  StreamNode* next;
};

// Allocated in one block together with the first node.
struct alignas(16) StreamChain {
  StreamNode* first;
  StreamNode* current;
  int32_t length;       // furthest position written so far
  int32_t capacity;     // sum of the node sizes
  int32_t currentBase;  // sum of the sizes of the nodes before the current one
};

namespace {

char* DataOf(StreamNode* node) { return reinterpret_cast<char*>(node + 1); }

StreamNode* NewNode(void* at, int32_t size) {
  auto* node = static_cast<StreamNode*>(at);
  node->size = size;
  node->next = nullptr;
  return node;
}

void EnterNode(Stream* s, StreamNode* node, int32_t base, int32_t offset) {
  s->chain->current = node;
  s->chain->currentBase = base;
  s->handle = DataOf(node);
  s->regionSize = node->size;
  s->offset = offset;
}

// Moves to the node after the current one, appending one when there is
// none; false at the end of a caller buffer or when memory runs out.
bool NextRegion(Stream* s, bool grow) {
  StreamChain* c = s->chain;
  if (!c) return false;
  if (!c->current->next) {
    if (!grow || c->capacity > std::numeric_limits<int32_t>::max() - kStreamNodeBytes) return false;
    void* block = Plat_Alloc(nullptr, static_cast<int32_t>(sizeof(StreamNode)) + kStreamNodeBytes);
    if (!block) return false;
    c->current->next = NewNode(block, kStreamNodeBytes);
    c->capacity += kStreamNodeBytes;
  }
  EnterNode(s, c->current->next, c->currentBase + c->current->size, 0);
  return true;
}

int32_t Length(const Stream* s) { return s->chain ? s->chain->length : s->regionSize; }

}  // namespace

Stream* Stream_OpenMemory(void* buffer, int32_t length) {
  if (length < 0) return nullptr;
  // The record comes first, padded so that the chain behind it is aligned.
  constexpr size_t kRecordBytes = (sizeof(Stream) + alignof(StreamChain) - 1) & ~(alignof(StreamChain) - 1);
  const int32_t firstSize = length >= 1 && length < kStreamNodeBytes ? length : kStreamNodeBytes;
  const size_t bytes = kRecordBytes + (buffer ? 0 : sizeof(StreamChain) + sizeof(StreamNode) + firstSize);
  char* block = static_cast<char*>(Plat_Alloc(nullptr, static_cast<int32_t>(bytes)));
  if (!block) return nullptr;
  auto* s = reinterpret_cast<Stream*>(block);
  std::memset(s, 0, sizeof *s);
  s->kind = kStreamMemory;
  if (buffer) {
    s->handle = buffer;
    s->regionSize = length;
    return s;
  }
  auto* chain = new (block + kRecordBytes) StreamChain{};
  StreamNode* first = NewNode(chain + 1, firstSize);
  chain->first = first;
  chain->capacity = firstSize;
  s->chain = chain;
  EnterNode(s, first, 0, 0);
  return s;
}

namespace pixolet_stream {

int32_t Memory_Close(Stream* s) {
  if (s->chain) {
    StreamNode* node = s->chain->first->next;
    while (node) {
      StreamNode* next = node->next;
      Plat_Free(nullptr, node);
      node = next;
    }
  }
  Plat_Free(nullptr, s);
  return 1;
}

int32_t Memory_GetSize(Stream* s) { return Length(s); }

int32_t Memory_Tell(Stream* s) { return (s->chain ? s->chain->currentBase : 0) + s->offset; }

int32_t Memory_Read(Stream* s, void* buffer, int32_t n) {
  if (!buffer || n <= 0) return 0;
  if (s->chain) n = std::min(n, s->chain->length - Memory_Tell(s));
  int32_t done = 0;
  while (done < n) {
    if (s->offset >= s->regionSize && !NextRegion(s, false)) break;
    const int32_t k = std::min(s->regionSize - s->offset, n - done);
    std::memcpy(static_cast<char*>(buffer) + done, static_cast<char*>(s->handle) + s->offset, static_cast<size_t>(k));
    s->offset += k;
    done += k;
  }
  return done;
}

int32_t Memory_Write(Stream* s, const void* buffer, int32_t n) {
  if (!buffer || n <= 0) return 0;
  n = std::min(n, std::numeric_limits<int32_t>::max() - Memory_Tell(s));
  int32_t done = 0;
  while (done < n) {
    if (s->offset >= s->regionSize && !NextRegion(s, true)) break;
    const int32_t k = std::min(s->regionSize - s->offset, n - done);
    std::memcpy(static_cast<char*>(s->handle) + s->offset, static_cast<const char*>(buffer) + done, static_cast<size_t>(k));
    s->offset += k;
    done += k;
  }
  if (s->chain) s->chain->length = std::max(s->chain->length, Memory_Tell(s));
  return done;
}

int32_t Memory_Seek(Stream* s, int32_t origin, int32_t offset) {
  int64_t target;
  switch (origin) {
    case kSeekBegin: target = offset; break;
    case kSeekEnd: target = static_cast<int64_t>(Length(s)) + offset; break;
    case kSeekCurrent: target = static_cast<int64_t>(Memory_Tell(s)) + offset; break;
    default: return -1;
  }
  int32_t remaining = static_cast<int32_t>(std::clamp<int64_t>(target, 0, Length(s)));
  if (!s->chain) {
    s->offset = remaining;
    return 0;
  }
  // A position on a node boundary stays at the end of the earlier node.
  StreamNode* node = s->chain->first;
  int32_t base = 0;
  while (remaining > node->size && node->next) {
    remaining -= node->size;
    base += node->size;
    node = node->next;
  }
  EnterNode(s, node, base, remaining);
  return 0;
}

}  // namespace pixolet_stream
