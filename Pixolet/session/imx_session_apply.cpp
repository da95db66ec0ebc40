// Applying a session's document to an output, and handing the document
// over to a session of another kind.
#include <cstring>

#include "Pixolet/framework/component_manager.h"
#include "Pixolet/framework/plat_string.h"
#include "Pixolet/imaging/display_canvas.h"
#include "Pixolet/imaging/zoom_cache.h"
#include "Pixolet/session/imx_engine.h"
#include "Pixolet/session/imx_session.h"
#include "Pixolet/session/imx_session_data.h"

namespace {

// Both ends of the range count. An id that passes can still fail later, when
// ComponentManager_CreateComponent is asked for it.
bool IsTargetId(uint32_t id) { return id == 0 || (id >= kImxFirstTargetId && id <= kImxLastTargetId); }

// Where an apply writes to: a path, or a stream with its file type.
struct ApplyTarget {
  int32_t type;
  const WCHAR* path;
  // Goes into the data as the bare pointer, unlike the path, which SetApplyParams copies.
  Stream* stream;
  uint32_t fileType;
};

ResultCode ReadTarget(int32_t targetType, void* target, ApplyTarget* out) {
  *out = {targetType, nullptr, nullptr, 0};
  // A NULL path passes here and leaves the data without an output path; a NULL stream record is
  // refused below.
  if (targetType == kImxTargetPath) {
    out->path = static_cast<const WCHAR*>(target);
    return kResultOk;
  }
  if (targetType != kImxTargetStream || !target) return kResultBadArgument;
  const auto* record = static_cast<const ImxStreamTarget*>(target);
  if (record->fileType == 0) return kResultNotSupported;
  out->stream = record->stream;
  out->fileType = record->fileType;
  return kResultOk;
}

// The old copy goes first, so after a NULL path or a failure *copy is NULL and never points at
// freed memory.
ResultCode CopyPath(MemBudget* budget, const WCHAR* path, WCHAR** copy) {
  MemBudget_Free(budget, *copy);
  *copy = nullptr;
  if (!path) return kResultOk;
  // The terminator is counted: "a.jpg" has 5 characters and needs 6 x 2 = 12 bytes.
  const size_t bytes = (Plat_WcsLen(path) + 1) * sizeof(WCHAR);
  // The budget takes a signed 32-bit size, so a larger count would be cut by the cast below.
  if (bytes > INT32_MAX) return kResultBadArgument;
  *copy = static_cast<WCHAR*>(MemBudget_Alloc(budget, static_cast<int32_t>(bytes), 0));
  if (!*copy) return kResultNoMemory;
  std::memcpy(*copy, path, bytes);
  return kResultOk;
}

// The apply parameters of the data; the data is busy from here on.
ResultCode SetApplyParams(ImxSession* session, const ApplyTarget& target, const int32_t* options, uint32_t targetId,
                          StatusCallback status, void* statusUser, ImxCompletionFn completion, void* completionUser) {
  if (!IsTargetId(targetId)) return kResultBadArgument;
  ImxSessionData* data = session->data;
  data->quality = options ? *options : kImxDefaultQuality;
  data->targetId = targetId;
  data->status = status;
  data->statusUser = statusUser;
  data->progressState = kStatusConverting;
  data->outputStream = target.stream;
  data->outputFileType = target.fileType;
  data->completion = completion;
  data->completionUser = completionUser;
  data->busy = 1;
  data->targetType = target.type;
  // For a stream the outputPath of an earlier apply stays in the data, so targetType decides which
  // of the two counts.
  if (target.type != kImxTargetPath) return kResultOk;
  return CopyPath(ImxSessionData_Budget(session->manager), target.path, &data->outputPath);
}

// The callback gets 100 after a failed hook too, so it marks the end and not success. busy falls
// only after the callback returns, which means an apply started from inside it is still refused.
void EndApply(ImxSessionData* data) {
  if (data->status) data->status(100, kStatusApplyEnded, data->statusUser);
  data->busy = 0;
}

// The steps of slots 14 and 30 before the apply hook: 0 with the
// parameters set, or the refusal (the data is then not busy).
ResultCode PrepareApply(ImxSession* session, ImxApplyHook hook, int32_t targetType, void* target, const int32_t* options,
                        uint32_t targetId, StatusCallback status, void* statusUser, ImxCompletionFn completion,
                        void* completionUser) {
  ImxSessionData* data = session->data;
  if (!data) return kResultBadArgument;
  // Tested before any parameter is written, since a running apply still depends on the ones in the
  // data.
  if (data->busy) return kResultSessionBusy;
  if (!hook) return kResultNotSupported;
  ApplyTarget where;
  ResultCode r = ReadTarget(targetType, target, &where);
  if (r != kResultOk) return r;
  r = SetApplyParams(session, where, options, targetId, status, statusUser, completion, completionUser);
  // A path copy that fails has already set busy; left set, it would make each later apply answer
  // kResultSessionBusy.
  if (r != kResultOk) EndApply(data);
  return r;
}

// Joins a freshly created session of targetId to the data it is handed.
ResultCode JoinHandedData(ImxSession* next, ImxSessionData* data, uint32_t targetId) {
  // Set only around Open and cleared even when Open fails, so that no later open finds a hand-over
  // that is already finished.
  data->handOverId = targetId;
  ImxOpenRecord open;
  std::memset(&open, 0, sizeof open);
  open.type = kImxOpenPath;
  const ResultCode r = next->table->Open(next, &open);
  data->handOverId = 0;
  return r;
}

// The new owner's hooks see the document as after a load.
ResultCode SettleNewOwner(ImxSession* next, ImxSessionData* data, uint32_t targetId) {
  ImxEngine* engine = ImxEngine_Get(next->manager);
  data->ownerId = targetId;
  data->viewInput.keyStep = engine && engine->settings ? engine->settings->viewStep : 1;
  data->viewInput.pointerState = kImxPointerIdle;
  ImxDocument* document = data->document;
  ResultCode r = data->geometry ? data->geometry(next, &document->output, 0, document) : kResultOk;
  if (r == kResultOk) r = next->table->SetCallbacks(next, document->output.callbackCopy);
  if (r == kResultOk && data->redraw) r = data->redraw(data, document->output.width);
  return r;
}

// The apply reads the view's own picture: the canvas's reduced copies are
// dropped and none is made while the hook runs. The former on/off state
// comes back afterwards.
class ZoomCacheOff {
 public:
  explicit ZoomCacheOff(ImxSessionData* data)
      : canvas_(data->document ? data->document->canvas : nullptr),
        wasOn_(canvas_ ? DisplayCanvas_IsZoomCacheEnabled(canvas_) : 0) {
    if (!canvas_) return;
    DisplayCanvas_ClearZoomCache(canvas_, kZoomClearKeep);
    DisplayCanvas_EnableZoomCache(canvas_, 0);
  }
  ~ZoomCacheOff() {
    if (canvas_) DisplayCanvas_EnableZoomCache(canvas_, wasOn_);
  }
  ZoomCacheOff(const ZoomCacheOff&) = delete;
  ZoomCacheOff& operator=(const ZoomCacheOff&) = delete;

 private:
  // Must stay declared before wasOn_: members are initialized in declaration order, and wasOn_ is
  // read through this pointer.
  DisplayCanvas* canvas_;
  int32_t wasOn_;
};

// The guard restores the zoom cache when the hook returns, on failure as well as success.
ResultCode RunHook(ImxSession* session, ImxApplyHook hook) {
  ZoomCacheOff off(session->data);
  return hook(session, 0);
}

}  // namespace

// *released settles who owns what after an error: while it is 0 the caller's session is still
// usable, once it is 1 that pointer is dead and *out is the only session left, if any.
ResultCode ImxSession_MakeTarget(ImxSession* session, uint32_t targetId, ImxSession** out, int32_t* released) {
  *released = 0;
  if (!IsTargetId(targetId)) return kResultBadArgument;
  if (!out || targetId == 0) {
    session->table->Release(session);
    *released = 1;
    return kResultOk;
  }
  // Data and manager are read out now because the session may not be touched after its Release
  // below.
  ImxSessionData* data = session->data;
  ComponentManager* manager = session->manager;
  if (!data || !ImxEngine_Get(manager)) return kResultBadArgument;
  ComponentObject* object = nullptr;
  // The new session is created before the old one is released, so a failure here costs the caller
  // nothing.
  ResultCode r = ComponentManager_CreateComponent(manager, targetId, &object);
  if (r != kResultOk) return r;
  auto* next = reinterpret_cast<ImxSession*>(object);
  // The extra reference keeps the data alive between the old session's
  // release and the new one's joining; it is dropped whatever happens.
  ImxSessionData_AddRef(data);
  session->table->Release(session);
  *released = 1;
  r = JoinHandedData(next, data, targetId);
  const bool joined = r == kResultOk;
  // With one session the count runs 1, 2 (AddRef), 1 (old session released), 2 (new one joined), 1
  // (here). If joining failed it reaches 0 here and the document is freed, which is why
  // SettleNewOwner runs only when joined.
  ImxSessionData_Release(manager, data);
  if (joined) r = SettleNewOwner(next, data, targetId);
  // The old session is gone by now, so releasing the new one leaves the caller with none.
  if (r != kResultOk) {
    next->table->Release(next);
    *out = nullptr;
    return r;
  }
  *out = next;
  return kResultOk;
}

ResultCode ImxSessionApply(ImxSession* session, int32_t targetType, void* target, const int32_t* options,
                           uint32_t targetId, StatusCallback status, void* statusUser, ImxSession** out) {
  if (targetType == kImxTargetUnsupported) return kResultNotSupported;
  if (!out || !session) return kResultBadArgument;
  *out = session;
  ImxApplyHook hook = session->data ? session->data->applySync : nullptr;
  ResultCode r = PrepareApply(session, hook, targetType, target, options, targetId, status, statusUser, nullptr, nullptr);
  // A refusal leaves *out at the caller's session, which stays valid.
  if (r != kResultOk) return r;
  ImxSessionData* data = session->data;
  r = RunHook(session, hook);
  // Must come before the hand-over: MakeTarget may free the data, and busy would otherwise pass on
  // to the new owner.
  EndApply(data);
  // When the hook fails there is no hand-over, and *out still names the old session.
  if (r != kResultOk) return r;
  *out = nullptr;
  int32_t released = 0;
  // With target id 0 a successful apply ends here with the session released and *out NULL.
  r = ImxSession_MakeTarget(session, data->targetId, out, &released);
  if (r != kResultOk && !released) *out = session;
  return r;
}

ResultCode ImxSessionApplyAsync(ImxSession* session, int32_t targetType, void* target, const int32_t* options,
                                uint32_t targetId, ImxCompletionFn completion, void* completionUser) {
  if (targetType == kImxTargetUnsupported) return kResultNotSupported;
  if (!session) return kResultBadArgument;
  ImxApplyHook hook = session->data ? session->data->applyAsync : nullptr;
  // No status callback is stored, so an EndApply on this data only clears busy.
  ResultCode r = PrepareApply(session, hook, targetType, target, options, targetId, nullptr, nullptr, completion,
                              completionUser);
  if (r != kResultOk) return r;
  r = RunHook(session, hook);
  // Only a failed start ends the apply here. After a good start busy stays set on return, and
  // targetId waits in the data.
  if (r != kResultOk) EndApply(session->data);
  return r;
}

ResultCode ImxSessionConvertTo(ImxSession* session, uint32_t targetId, ImxSession** out) {
  if (!out || !session) return kResultBadArgument;
  *out = session;
  ImxSessionData* data = session->data;
  if (data && data->busy) return kResultSessionBusy;
  // The refusals up to here come before BeginUpdate, so they have no hold to give back.
  if (!ImxEngine_Get(session->manager)) return kResultBadArgument;
  // View and canvas hold updates across the hand-over; the session that
  // survives gives the hold back.
  int32_t hold = 0;
  ImxSession_BeginUpdate(session, &hold);
  if (data && data->beforeConversion) {
    // The kind can still refuse at this point; the document has not moved and *out already names
    // the old session.
    const ResultCode refused = data->beforeConversion(session);
    if (refused != kResultOk) {
      ImxSession_EndUpdate(session, hold);
      return refused;
    }
  }
  *out = nullptr;
  int32_t released = 0;
  const ResultCode r = ImxSession_MakeTarget(session, targetId, out, &released);
  if (r != kResultOk && !released) *out = session;
  // *out is the new session, or the old one if it was never released. When neither survives there
  // is nothing to give the hold back to.
  if (*out) ImxSession_EndUpdate(*out, hold);
  return r;
}
