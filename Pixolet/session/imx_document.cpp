/*
 * Makes and frees the document record and adapts the owner's callbacks to the internal ones. The
 * output and notify thunks get a pointer to the document's copy of the owner's record and call the
 * function stored there with the owner's user value. Binding only sets the thunks, so the copies
 * have to be stored before a thunk is called. The record, its pool and its copies live until
 * ImxDocument_Free, which drops the canvas and view while the copies still exist.
 */
#include "Pixolet/session/imx_document.h"

#include <cstring>

#include "Pixolet/imaging/block_pool_registry.h"
#include "Pixolet/session/imx_document_load.h"

namespace {

int32_t PresentThunk(uint8_t* buffer, const Rect* rect, const OutputDesc* copy) {
  return copy->present ? copy->present(buffer, rect, copy->user) : 0;
}

// A missing acquire is answered with kResultNotSupported, not with the 0 of the other thunks,
// because no buffer has been handed out.
int32_t AcquireThunk(uint8_t** buffer, int32_t* bytes, int32_t* value, const Rect* rect, const OutputDesc* copy) {
  return copy->acquire ? copy->acquire(buffer, bytes, value, rect, copy->user) : kResultNotSupported;
}

int32_t ReleaseThunk(uint8_t* buffer, const OutputDesc* copy, int32_t value) {
  return copy->release ? copy->release(buffer, copy->user, value) : 0;
}

int32_t PrepareThunk(uint8_t* buffer, const int32_t* size, PixelFormat format, int32_t stride, const Rect* rect,
                     const OutputDesc* copy) {
  return copy->prepare ? copy->prepare(buffer, size, format, stride, rect, copy->user) : 0;
}

int32_t NotifyThunk(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f,
                    const ImxCallbackRecord* record) {
  return record->notify ? record->notify(a, b, c, d, e, f, record->user) : 0;
}

// The owner's function takes the user value second and the record itself last, as a non-const
// pointer, hence the cast.
int32_t NotifyValueThunk(intptr_t value, intptr_t other, const ImxCallbackRecord* record) {
  return record->notifyValue
             ? record->notifyValue(value, record->user, other, const_cast<ImxCallbackRecord*>(record))
             : 0;
}

}  // namespace

// The engine must already have its budget, which the record is allocated from.
ResultCode ImxDocument_Create(ComponentManager* manager, ImxEngine* engine, uint32_t componentId, ImxDocument** out) {
  *out = nullptr;
  if (componentId != kComponentCameraSession && componentId != kComponentViewSession &&
      componentId != kComponentConvertSession)
    return kResultNotSupported;
  auto* document = static_cast<ImxDocument*>(MemBudget_Alloc(engine->budget, sizeof(ImxDocument), 0));
  if (!document) return kResultNoMemory;
  std::memset(document, 0, sizeof(*document));
  document->settings = engine->settings;
  document->decoderCache = &engine->decoderCache;
  document->canvasMode = 1;
  document->background.colour = kImxBackgroundOpaque;
  document->background.words[0] = 1;
  document->background.words[1] = 1;
  // Kept in the record so that ImxDocument_Free can return the memory without the engine.
  document->budget = engine->budget;
  const ResultCode r = BlockPool_CreateWithRegistry(manager, &document->pool);
  if (r != kResultOk) {
    // Apart from the pool that failed, the record is the sole thing made so far, so freeing it
    // undoes the call.
    MemBudget_Free(engine->budget, document);
    return r;
  }
  BlockPool_SetMemoryLimit(document->pool, kImxDocumentPoolLimit);
  *out = document;
  return kResultOk;
}

void ImxDocument_Free(ImxDocument* document) {
  if (!document) return;
  // The canvas gives its frame back through the output copy: first.
  ImxDocument_DropImageSide(document);
  MemBudget_Free(document->budget, document->output.outputCopy);
  MemBudget_Free(document->budget, document->output.callbackCopy);
  if (document->pool) BlockPool_Destroy(document->pool);
  // Last, because the steps above still read the budget, the copies and the pool from the record.
  MemBudget_Free(document->budget, document);
}

void ImxDocument_BindOutputThunks(ImxDocument* document) {
  document->output.present = PresentThunk;
  document->output.acquire = AcquireThunk;
  document->output.release = ReleaseThunk;
  document->output.prepare = PrepareThunk;
}

void ImxDocument_BindNotifyThunks(ImxDocument* document) {
  document->output.notify = NotifyThunk;
  document->output.notifyValue = NotifyValueThunk;
}
