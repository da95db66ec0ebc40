// Task memory: blocks of the host's heap that any module of the process
// may free. A shortage can be arranged through device control.
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "platform/com/com.h"
#include "platform/com/com_devctl.h"

namespace pl {

namespace {

// The device's address space is 32 bits wide: a larger request can only be
// an overflowed size computation.
constexpr SIZE_T kMaxTaskBlockBytes = UINT32_MAX;

std::atomic<int> g_failingAllocs{0};

// True when a shortage arranged by device control takes this allocation.
bool ShortageTakes() {
  int left = g_failingAllocs.load();
  while (left > 0) {
    if (g_failingAllocs.compare_exchange_weak(left, left - 1)) return true;
  }
  return false;
}

}  // namespace

}  // namespace pl

void DevCtl_FailTaskMemAllocs(int count) { pl::g_failingAllocs.store(count > 0 ? count : 0); }

LPVOID CoTaskMemAlloc(SIZE_T bytes) {
  if (bytes > pl::kMaxTaskBlockBytes || pl::ShortageTakes()) return nullptr;
  return malloc(bytes ? bytes : 1);
}

LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T bytes) {
  if (!block) return CoTaskMemAlloc(bytes);
  if (bytes == 0) {
    free(block);
    return nullptr;
  }
  if (bytes > pl::kMaxTaskBlockBytes || pl::ShortageTakes()) return nullptr;
  return realloc(block, bytes);
}

void CoTaskMemFree(LPVOID block) { free(block); }
