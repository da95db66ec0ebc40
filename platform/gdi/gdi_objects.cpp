/*
 * Keeps GDI objects in a table of slots and hands out handles that name a slot and its generation.
 * Insertion takes the most recently freed slot or appends one, while lookup and removal both go
 * through FindSlot, which refuses stale handles. The functions ending in Locked take no lock
 * themselves, so callers must hold Gdi_Mutex.
 */
#include "platform/gdi/gdi_objects.h"

#include <new>
#include <vector>

namespace pl {

namespace {

// A handle is (generation << 32) | ((slot + 1) << 2) | kGdiTag: a reused
// slot gets a new generation, and the tag keeps GDI handles apart from
// kernel handles (whose low two bits are clear).
constexpr uint64_t kGdiTag = 2;
constexpr uint64_t kTagMask = 3;

struct Slot {
  std::shared_ptr<GdiObject> object;
  uint32_t generation = 1;
};

struct Table {
  std::vector<Slot> slots;
  std::vector<size_t> freeSlots;
};

Table& TheTable() {
  static Table* table = new Table;  // never destroyed: threads may outlive main
  return *table;
}

// Slot 0 in generation 1 becomes 0x100000006: 1 in the high half, then (0 + 1) << 2 with the tag
// 2.
HGDIOBJ Encode(size_t slot, uint32_t generation) {
  const uint64_t v = (static_cast<uint64_t>(generation) << 32) | (static_cast<uint64_t>(slot + 1) << 2) | kGdiTag;
  return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(v));
}

bool Decode(const void* h, size_t* slot, uint32_t* generation) {
  const uint64_t v = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h));
  if ((v & kTagMask) != kGdiTag) return false;
  const uint64_t index = (v & 0xFFFFFFFFu) >> 2;
  // Slots are stored plus one, so 0 names none and would wrap around when 1 is subtracted.
  if (index == 0) return false;
  *slot = static_cast<size_t>(index - 1);
  *generation = static_cast<uint32_t>(v >> 32);
  return true;
}

// The pointer is good only until the slot vector grows.
Slot* FindSlot(const void* h) {
  size_t slot;
  uint32_t gen;
  if (!Decode(h, &slot, &gen)) return nullptr;
  Table& t = TheTable();
  if (slot >= t.slots.size() || t.slots[slot].generation != gen || !t.slots[slot].object) return nullptr;
  return &t.slots[slot];
}

}  // namespace

std::mutex& Gdi_Mutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

HGDIOBJ Gdi_InsertLocked(std::shared_ptr<GdiObject> object) {
  if (!object) return nullptr;
  Table& t = TheTable();
  try {
    size_t slot;
    if (!t.freeSlots.empty()) {
      slot = t.freeSlots.back();
      t.freeSlots.pop_back();
    } else {
      slot = t.slots.size();
      t.slots.emplace_back();
    }
    object->handle = Encode(slot, t.slots[slot].generation);
    t.slots[slot].object = std::move(object);
    return t.slots[slot].object->handle;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::shared_ptr<GdiObject> Gdi_LookupLocked(const void* handle) {
  Slot* s = FindSlot(handle);
  return s ? s->object : nullptr;
}

bool Gdi_RemoveLocked(const void* handle) {
  Slot* s = FindSlot(handle);
  if (!s) return false;
  // This drops just the table's reference; a caller still holding the shared pointer keeps the
  // object alive.
  s->object.reset();
  // Moving the generation on makes old handles to this slot fail; 0 is skipped on wrap-around.
  if (++s->generation == 0) s->generation = 1;
  TheTable().freeSlots.push_back(static_cast<size_t>(s - TheTable().slots.data()));
  return true;
}

}  // namespace pl
