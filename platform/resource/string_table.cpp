// LoadStringW over the documented string blocks: block n holds texts
// 16 (n - 1) .. 16 (n - 1) + 15, each a WORD length in UTF-16 units and
// the units, not terminated.
#include <cstring>

#include "platform/kernel/kernel.h"
#include "platform/resource/resource.h"
#include "platform/resource/resource_dir.h"

namespace {

constexpr UINT kMaxTextId = 0xFFFF;
constexpr size_t kUnitBytes = sizeof(WCHAR);

bool IsHighSurrogate(WCHAR c) { return c >= 0xD800 && c <= 0xDBFF; }

// The units of text `slot` inside `block`; false when the block ends
// before it (a damaged block). A missing text has length 0.
bool TextInBlock(const pl::ResourceBytes& block, UINT slot, const BYTE** units, size_t* length) {
  size_t pos = 0;
  for (UINT i = 0;; ++i) {
    if (block.size - pos < sizeof(WORD)) return false;
    WORD n = 0;
    std::memcpy(&n, block.data + pos, sizeof n);
    pos += sizeof(WORD);
    if ((block.size - pos) / kUnitBytes < n) return false;
    if (i == slot) {
      *units = block.data + pos;
      *length = n;
      return true;
    }
    pos += n * kUnitBytes;
  }
}

}  // namespace

int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int bufferMax) {
  if (!buffer || bufferMax < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (id > kMaxTextId) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  pl::ResourceBytes block;
  const WORD blockId = static_cast<WORD>(id / pl::kTextsPerBlock + 1);
  if (!pl::Resource_Get(module, pl::kResString, blockId, &block)) return 0;
  const BYTE* units = nullptr;
  size_t length = 0;
  if (!TextInBlock(block, id % pl::kTextsPerBlock, &units, &length)) {
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  if (length == 0) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  if (bufferMax == 0) {
    // The caller's buffer is really a pointer variable; it may not be
    // aligned for one.
    const WCHAR* text = reinterpret_cast<const WCHAR*>(units);
    std::memcpy(buffer, &text, sizeof text);
    return static_cast<int>(length);
  }
  size_t copied = length < static_cast<size_t>(bufferMax) ? length : static_cast<size_t>(bufferMax) - 1;
  std::memcpy(buffer, units, copied * kUnitBytes);
  // A cut never splits a surrogate pair: half a character is no text.
  if (copied < length && copied > 0 && IsHighSurrogate(buffer[copied - 1])) --copied;
  buffer[copied] = 0;
  return static_cast<int>(copied);
}
