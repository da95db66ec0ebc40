/*
 * Maps handle values to shared kernel objects through one growing slot table guarded by a single
 * mutex. Insertion fills a freed slot or appends one, then packs its position and generation into
 * the handle. Lookup and removal unpack that value and check it against the slot under the lock.
 * Removal also bumps the generation, so the old handle stops matching, and queues the slot for
 * reuse.
 */
#include "platform/kernel/handles.h"

#include <mutex>
#include <vector>

namespace pl {

namespace {

// A handle is (generation << 32) | ((slot + 1) << 2): a reused slot gets a
// new generation, so a stale handle never reaches the slot's next object.
struct Slot {
  std::shared_ptr<KernelObject> object;
  uint32_t generation = 1;
};

struct Table {
  std::mutex lock;
  std::vector<Slot> slots;
  std::vector<size_t> freeSlots;
};

Table& TheTable() {
  static Table* table = new Table;  // never destroyed: threads may outlive main
  return *table;
}

HANDLE Encode(size_t slot, uint32_t generation) {
  // Slot 0 in generation 1 gives 0x100000004; the + 1 keeps the low half nonzero.
  const uint64_t v = (static_cast<uint64_t>(generation) << 32) | (static_cast<uint64_t>(slot + 1) << 2);
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(v));
}

bool Decode(HANDLE h, size_t* slot, uint32_t* generation) {
  const uint64_t v = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h));
  // Encode leaves the two low bits clear, so INVALID_HANDLE_VALUE, all ones, stops here.
  if ((v & 3) != 0) return false;
  const uint64_t index = (v & 0xFFFFFFFFu) >> 2;
  if (index == 0) return false;
  *slot = static_cast<size_t>(index - 1);
  *generation = static_cast<uint32_t>(v >> 32);
  return true;
}

}  // namespace

HANDLE Handle_Insert(std::shared_ptr<KernelObject> object) {
  if (!object) return nullptr;
  Table& t = TheTable();
  std::lock_guard<std::mutex> g(t.lock);
  size_t slot;
  if (!t.freeSlots.empty()) {
    slot = t.freeSlots.back();
    t.freeSlots.pop_back();
  } else {
    slot = t.slots.size();
    t.slots.emplace_back();
  }
  t.slots[slot].object = std::move(object);
  return Encode(slot, t.slots[slot].generation);
}

std::shared_ptr<KernelObject> Handle_Lookup(HANDLE h) {
  size_t slot;
  uint32_t gen;
  if (!Decode(h, &slot, &gen)) return nullptr;
  Table& t = TheTable();
  std::lock_guard<std::mutex> g(t.lock);
  if (slot >= t.slots.size() || t.slots[slot].generation != gen) return nullptr;
  return t.slots[slot].object;
}

std::shared_ptr<KernelObject> Handle_Remove(HANDLE h) {
  size_t slot;
  uint32_t gen;
  if (!Decode(h, &slot, &gen)) return nullptr;
  Table& t = TheTable();
  std::lock_guard<std::mutex> g(t.lock);
  if (slot >= t.slots.size() || t.slots[slot].generation != gen || !t.slots[slot].object) return nullptr;
  // The table's reference passes to the caller, so a destructor it triggers runs after the lock is
  // released.
  std::shared_ptr<KernelObject> obj = std::move(t.slots[slot].object);
  t.slots[slot].object.reset();
  // Wrapping past 0xFFFFFFFF skips 0, so issued generations stay nonzero.
  if (++t.slots[slot].generation == 0) t.slots[slot].generation = 1;
  t.freeSlots.push_back(slot);
  return obj;
}

}  // namespace pl
