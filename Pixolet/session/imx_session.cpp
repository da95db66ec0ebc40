#include "Pixolet/session/imx_session.h"

#include <cstring>

#include "Pixolet/framework/component_manager.h"
#include "Pixolet/framework/version.h"
#include "Pixolet/imaging/display_canvas.h"
#include "Pixolet/session/imx_document.h"
#include "Pixolet/session/imx_document_load.h"
#include "Pixolet/session/imx_engine.h"
#include "Pixolet/session/imx_session_data.h"

namespace {

constexpr int32_t kBackgroundWords = 5;

// The session's data and document under the not-busy rule: 2 without
// either, 0x42002 while an apply runs.
ResultCode Editable(ImxSession* session, ImxSessionData** data, ImxDocument** document) {
  if (!session || !session->data || !session->data->document) return kResultBadArgument;
  if (session->data->busy) return kResultSessionBusy;
  *data = session->data;
  *document = session->data->document;
  return kResultOk;
}

// Data for a file or stream open, found or made; *made tells which.
ResultCode FindOrMakeData(ImxSession* session, bool streamOpen, Stream* stream, ImxSessionData** data, bool* made) {
  *made = false;
  *data = ImxSessionData_Get(session->manager);
  if (*data) {
    if ((*data)->busy) return kResultSessionBusy;
    // Live data belongs to one kind; another kind joins only when the data
    // is handed over to it.
    const uint32_t id = session->componentId;
    if ((*data)->ownerId != id && (*data)->handOverId != id) return kResultSessionBusy;
    return kResultOk;
  }
  ImxEngine* engine = ImxEngine_Get(session->manager);
  if (!engine || !engine->settings || !engine->budget || (streamOpen && !stream)) return kResultBadArgument;
  *made = true;
  return ImxSessionData_Create(session->manager, engine->budget, data);
}

bool HasImageSide(uint32_t id) { return id == kComponentViewSession || id == kComponentConvertSession; }

ResultCode OpenSource(ImxSession* session, bool streamOpen, Stream* stream, const WCHAR* path) {
  ImxSessionData* data = nullptr;
  bool made = false;
  ResultCode r = FindOrMakeData(session, streamOpen, stream, &data, &made);
  if (r != kResultOk) return r;
  ImxEngine* engine = ImxEngine_Get(session->manager);
  const bool newDocument = !data->document;
  if (newDocument) r = ImxDocument_Create(session->manager, engine, session->componentId, &data->document);
  // A new view or convert document is loaded from the source; one that is
  // handed over keeps its picture, and only a file open completes it.
  ImxDocument* document = data->document;
  if (r == kResultOk && HasImageSide(session->componentId) &&
      (newDocument || (!streamOpen && (!document->view || !document->canvas))))
    r = ImxDocument_Load(engine, path, stream, document, streamOpen ? 1 : 0, 1);
  if (r != kResultOk && newDocument && data->document) {
    ImxDocument_Free(data->document);
    data->document = nullptr;
  }
  if (r != kResultOk) {
    if (made) {
      if (data->variantRelease) data->variantRelease(data);
      ImxSessionData_Release(session->manager, data);
    }
    return r;
  }
  data->ownerId = session->componentId;
  data->viewInput.keyStep = engine->settings->viewStep;
  ImxSessionData_AddRef(data);
  data->exif.budget = data->document->budget;
  session->data = data;
  return kResultOk;
}

ResultCode OpenBlank(ImxSession* session, const ImxOpenRecord* record) {
  if (session->componentId == kComponentViewSession || session->componentId == kComponentCameraSession ||
      record->blank.width < 1 || record->blank.height < 1) {
    return kResultBadArgument;
  }
  // A blank picture is encoded through an encode job, which this build
  // does not have.
  return kResultNotSupported;
}

// Stores a copy of `desc` in the document (made at the first call).
ResultCode KeepOutputCopy(ImxDocument* document, const OutputDesc* desc) {
  ImxOutputWords& words = document->output;
  if (!words.outputCopy) {
    words.outputCopy = static_cast<OutputDesc*>(MemBudget_Alloc(document->budget, sizeof(OutputDesc), 0));
    if (!words.outputCopy) return kResultNoMemory;
  }
  *words.outputCopy = *desc;
  return kResultOk;
}

}  // namespace

ResultCode ImxSlot_NotSupported(ImxSession*) { return kResultNotSupported; }
ResultCode ImxSlot_Zero(ImxSession*) { return kResultOk; }

ResultCode ImxSession_Allocate(ComponentManager* manager, uint32_t componentId, int32_t bytes, ImxSession** out) {
  if (!out) return kResultBadArgument;
  *out = nullptr;
  MemBudget* budget = ImxSessionData_Budget(manager);
  if (!manager || !budget) return kResultBadArgument;
  auto* session = static_cast<ImxSession*>(MemBudget_Alloc(budget, bytes, 0));
  if (!session) return kResultNoMemory;
  std::memset(session, 0, bytes);
  session->componentId = componentId;
  session->manager = manager;
  *out = session;
  return kResultOk;
}

ResultCode ImxSessionOpen(ImxSession* session, const ImxOpenRecord* record) {
  if (!session || !record) return kResultBadArgument;
  ResultCode r;
  switch (record->type) {
    case kImxOpenBlank: r = OpenBlank(session, record); break;
    case kImxOpenPath: r = OpenSource(session, false, nullptr, record->path); break;
    case kImxOpenStream: r = OpenSource(session, true, record->stream, nullptr); break;
    default: return kResultNotSupported;
  }
  if (r != kResultOk) return r;
  return session->table->Init(session);
}

ResultCode ImxSessionRelease(ImxSession* session) {
  if (!session) return kResultBadArgument;
  MemBudget* budget = ImxSessionData_Budget(session->manager);
  if (!budget) return kResultBadArgument;
  ImxSessionData* data = session->data;
  if (!data) {
    MemBudget_Free(budget, session);
    return kResultBadArgument;
  }
  if (data->variantRelease) data->variantRelease(data);
  ImxSessionData_Release(session->manager, data);
  MemBudget_Free(budget, session);
  return kResultOk;
}

ResultCode ImxSessionGetVersion(ImxSession* session, uint32_t* major, uint32_t* minor, uint32_t* build, WCHAR* text,
                                uint32_t textChars) {
  if (!session) return kResultBadArgument;
  if (major) *major = kImxVersionMajor;
  if (minor) *minor = kImxVersionMinor;
  if (build) *build = kImxVersionBuild;
  if (!text) return kResultOk;
  return Version_Format(kImxVersionMajor, kImxVersionMinor, kImxVersionBuild, kImxVersionText, text, textChars);
}

ResultCode ImxSessionSetOutput(ImxSession* session, const OutputDesc* desc) {
  ImxSessionData* data;
  ImxDocument* document;
  ResultCode r = Editable(session, &data, &document);
  if (r != kResultOk) return r;
  if (!desc || desc->width < kImxMinOutputSide || desc->height < kImxMinOutputSide) return kResultBadArgument;
  if (!ImxEngine_Get(session->manager)) return kResultBadArgument;
  ImxOutputWords& words = document->output;
  const int32_t changed =
      desc->width != words.width || desc->height != words.height || desc->pixelFormat != words.pixelFormat;
  r = KeepOutputCopy(document, desc);
  if (r != kResultOk) return r;
  words.width = desc->width;
  words.height = desc->height;
  words.pixelFormat = desc->pixelFormat;
  words.ownerWord = desc->ownerWord;
  ImxDocument_BindOutputThunks(document);
  if (data->geometry) {
    if (document->canvas) DisplayCanvas_SetGeometry(document->canvas, &words);
    r = data->geometry(session, &words, changed, document);
    if (r != kResultOk) return r;
  }
  return data->redraw ? data->redraw(data, 0) : kResultOk;
}

ResultCode ImxSessionRedraw(ImxSession* session, intptr_t argument) {
  ImxSessionData* data;
  ImxDocument* document;
  const ResultCode r = Editable(session, &data, &document);
  if (r != kResultOk) return r;
  if (!data->redraw) return kResultBadArgument;
  const int32_t previousMode = document->canvasMode;
  document->canvasMode = 1;
  const ResultCode drawn = data->redraw(data, argument);
  document->canvasMode = previousMode;
  return drawn;
}

ResultCode ImxSessionSetCallbacks(ImxSession* session, const ImxCallbackRecord* record) {
  ImxSessionData* data;
  ImxDocument* document;
  const ResultCode r = Editable(session, &data, &document);
  if (r != kResultOk || !record) return r;
  ImxOutputWords& words = document->output;
  if (!words.callbackCopy) {
    words.callbackCopy =
        static_cast<ImxCallbackRecord*>(MemBudget_Alloc(document->budget, sizeof(ImxCallbackRecord), 0));
    if (!words.callbackCopy) return kResultNoMemory;
  }
  *words.callbackCopy = *record;
  ImxDocument_BindNotifyThunks(document);
  return kResultOk;
}

ResultCode ImxSessionSetOptions(ImxSession* session, const int32_t* words) {
  ImxSessionData* data;
  ImxDocument* document;
  const ResultCode r = Editable(session, &data, &document);
  if (r != kResultOk || !words) return r;
  data->options[0] = words[0];
  data->options[1] = words[1];
  return kResultOk;
}

ResultCode ImxSessionIsCanvasReady(ImxSession* session, int32_t* flag) {
  ImxSessionData* data;
  ImxDocument* document;
  const ResultCode r = Editable(session, &data, &document);
  if (r != kResultOk) return r;
  if (!flag) return kResultBadArgument;
  // Only a display canvas can hold its front copy; a document without one
  // is never ready.
  *flag = 0;
  return kResultOk;
}

ResultCode ImxSessionLocatePoint(ImxSession* session, const POINT* point, int32_t useImageSize) {
  ImxSessionData* data;
  ImxDocument* document;
  const ResultCode r = Editable(session, &data, &document);
  if (r != kResultOk) return r;
  if (!point || useImageSize) return kResultBadArgument;  // image sizes come from the view model
  const bool xOk = point->x == -1 || (point->x >= 0 && point->x <= document->output.width);
  const bool yOk = point->y == -1 || (point->y >= 0 && point->y <= document->output.height);
  if (!xOk || !yOk) return kResultBadArgument;
  // The scroll offset of a point is the view model's to compute.
  return document->view ? kResultNotSupported : kResultBadArgument;
}

ResultCode ImxSessionSetCanvasMode(ImxSession* session, intptr_t mode) {
  ImxSessionData* data;
  ImxDocument* document;
  const ResultCode r = Editable(session, &data, &document);
  if (r != kResultOk) return r;
  document->canvasMode = static_cast<int32_t>(mode);
  return kResultOk;
}

ResultCode ImxSessionSetBackground(ImxSession* session, const uint32_t* words) {
  ImxSessionData* data;
  ImxDocument* document;
  const ResultCode r = Editable(session, &data, &document);
  if (r != kResultOk) return r;
  if (!words) return kResultBadArgument;
  static_assert(sizeof(ImxBackground) == kBackgroundWords * sizeof(uint32_t));
  document->background.colour = words[0] | kImxBackgroundOpaque;
  for (int32_t i = 1; i < kBackgroundWords; ++i) document->background.words[i - 1] = words[i];
  return kResultOk;
}

ResultCode ImxSessionGetImageInfo(ImxSession* session, ImxImageInfo* out) {
  if (!session || !session->data || !session->data->document || !out) return kResultBadArgument;
  return session->data->document->view ? kResultNotSupported : kResultBadArgument;
}

// Pause, cancel and resume act on the job of a running apply; without one
// there is nothing to act on.
ResultCode ImxSessionPause(ImxSession* session) {
  if (!session || !session->data) return kResultBadArgument;
  return kResultSessionBusy;
}

ResultCode ImxSessionCancel(ImxSession* session, int32_t*) { return ImxSessionPause(session); }

ResultCode ImxSessionResume(ImxSession* session) { return ImxSessionPause(session); }

ResultCode ImxSessionSetDocParams(ImxSession* session, const int32_t* words) {
  ImxSessionData* data;
  ImxDocument* document;
  const ResultCode r = Editable(session, &data, &document);
  if (r != kResultOk) return r;
  if (!words) return kResultBadArgument;
  std::memcpy(document->output.docParams, words, sizeof document->output.docParams);
  return kResultOk;
}

ResultCode ImxSessionDropDecoders(ImxSession* session) {
  ImxSessionData* data;
  ImxDocument* document;
  const ResultCode r = Editable(session, &data, &document);
  if (r != kResultOk) return r;
  ImxEngine_DropDecoderCache(document->decoderCache);
  return kResultOk;
}

ResultCode ImxSessionSetWord34(ImxSession* session, intptr_t word) {
  if (!session || !session->data) return kResultBadArgument;
  session->data->callerWord = word;
  return kResultOk;
}

ResultCode ImxSessionGetExif(ImxSession* session, ExifInfo** out) {
  if (!session || !session->data || !session->data->document || !out) return kResultBadArgument;
  // The EXIF comes from the image view's source stream.
  return session->data->document->view ? kResultNotSupported : kResultBadArgument;
}

ResultCode ImxSessionSetExif(ImxSession* session, const ExifInfo* record, int32_t flag, int32_t width,
                             int32_t height) {
  if (!session || !session->data) return kResultBadArgument;
  ExifOutputState& exif = session->data->exif;
  ExifOutput_Free(exif.budget, exif.output);
  exif.output = nullptr;
  if (!record) return kResultOk;
  return ExifOutput_Create(exif.budget, record, flag, width, height, &exif.output);
}

void ImxSession_FillSharedTable(ImxSessionTable* t) {
  ImxSlotFn* slots = reinterpret_cast<ImxSlotFn*>(t);
  for (int32_t i = 0; i < kImxSharedSlotCount - 1; ++i) slots[i] = ImxSlot_NotSupported;
  t->slot40 = reinterpret_cast<ImxAnySlotFn>(ImxSlot_NotSupported);
  t->Open = ImxSessionOpen;
  t->Release = ImxSessionRelease;
  t->GetVersion = ImxSessionGetVersion;
  t->SetOutput = ImxSessionSetOutput;
  t->Redraw = ImxSessionRedraw;
  t->SetCallbacks = ImxSessionSetCallbacks;
  t->SetOptions = ImxSessionSetOptions;
  t->IsCanvasReady = ImxSessionIsCanvasReady;
  t->Apply = ImxSessionApply;
  t->ConvertTo = ImxSessionConvertTo;
  t->slot16 = ImxSlot_Zero;
  t->LocatePoint = ImxSessionLocatePoint;
  t->SetCanvasMode = ImxSessionSetCanvasMode;
  t->SetBackground = ImxSessionSetBackground;
  t->GetImageInfo = ImxSessionGetImageInfo;
  t->ApplyAsync = ImxSessionApplyAsync;
  t->Pause = ImxSessionPause;
  t->Cancel = ImxSessionCancel;
  t->Resume = ImxSessionResume;
  t->SetDocParams = ImxSessionSetDocParams;
  t->DropDecoders = ImxSessionDropDecoders;
  t->SetWord34 = ImxSessionSetWord34;
  t->GetExif = ImxSessionGetExif;
  t->SetExif = ImxSessionSetExif;
}
