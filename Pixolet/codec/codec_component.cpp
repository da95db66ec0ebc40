/*
 * Supplies what the built-in codecs have in common: the version answer, the creation and release
 * of a zeroed object, and progress in percent. Both allocation and release ask the manager for its
 * allocator, so the manager must outlive its codec objects and keep the same allocator meanwhile.
 */
#include "Pixolet/codec/codec_component.h"

#include "Pixolet/framework/component_manager.h"
#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/framework/plat_string.h"

namespace {

// Length without the terminator, here 8, so the caller's buffer needs room for at least 9
// characters.
constexpr uint32_t kVersionTextChars = sizeof(kCodecVersionText) / sizeof(WCHAR) - 1;

}  // namespace

ResultCode JpegComp_GetVersion(ComponentObject*, uint32_t* major, uint32_t* minor, uint32_t* build, WCHAR* text,
                               uint32_t textChars) {
  if (major != nullptr) *major = kCodecVersionMajor;
  if (minor != nullptr) *minor = kCodecVersionMinor;
  if (build != nullptr) *build = kCodecVersionBuild;
  // A buffer that is too short stays untouched, and the answer is still kResultOk.
  if (text != nullptr && textChars > kVersionTextChars) {
    Plat_MemCpy(text, kCodecVersionText, sizeof(kCodecVersionText));
  }
  return kResultOk;
}

ResultCode CodecComponent_Allocate(ComponentManager* manager, int32_t bytes, CodecComponent** object) {
  if (manager == nullptr || object == nullptr || bytes < static_cast<int32_t>(sizeof(CodecComponent))) {
    return kResultBadArgument;
  }
  *object = nullptr;
  void* block = Plat_Alloc(ComponentManager_GetAllocator(manager), bytes);
  if (block == nullptr) return kResultNoMemory;
  Plat_MemSet(block, 0, static_cast<size_t>(bytes));
  CodecComponent* codec = static_cast<CodecComponent*>(block);
  // CodecComponent_Free finds the allocator through this field, so it must be set before the
  // object is handed out.
  codec->manager = manager;
  *object = codec;
  return kResultOk;
}

void CodecComponent_Free(CodecComponent* object) {
  if (object == nullptr) return;
  Plat_Free(ComponentManager_GetAllocator(object->manager), object);
}

// The division rounds down: 199 of 200 gives 99, and 100 appears only once done reaches total.
int32_t CodecProgress_Percent(int32_t done, int32_t total) {
  if (total <= 0) return 100;
  if (done <= 0) return 0;
  if (done >= total) return 100;
  // In 64 bits: done x 100 overflows 32 bits from 21474837 on.
  return static_cast<int32_t>(static_cast<int64_t>(done) * 100 / total);
}

int32_t CodecProgress_Report(const CodecProgress* progress, int32_t done, int32_t total) {
  if (progress == nullptr || progress->function == nullptr) return 0;
  return progress->function(CodecProgress_Percent(done, total), progress->user);
}
