/*
 * Implements the operations that the session kinds share and puts them into a session's function
 * table. The sessions of one manager work on one ImxSessionData with one document: an open finds
 * or makes both, joins them by a counted reference and then runs the kind's Init. Most later calls
 * pass through Editable, which refuses changes during an apply, while pause, resume and cancel
 * need one to be running. Changes reach the kind through the geometry, redraw and locate hooks in
 * the data. Release runs the kind's variantRelease hook, drops the reference and frees the
 * session.
 */
#include "Pixolet/session/imx_session.h"

#include <cstring>

#include "Pixolet/framework/component_manager.h"
#include "Pixolet/framework/version.h"
#include "Pixolet/codec/exif_reader.h"
#include "Pixolet/framework/stream.h"
#include "Pixolet/imaging/display_canvas.h"
#include "Pixolet/imaging/encode_job.h"
#include "Pixolet/imaging/fixed.h"
#include "Pixolet/imaging/image_view.h"
#include "Pixolet/imaging/image_view_nav.h"
#include "Pixolet/imaging/zoom_cache.h"
#include "Pixolet/session/imx_document.h"
#include "Pixolet/session/imx_document_load.h"
#include "Pixolet/session/imx_engine.h"
#include "Pixolet/session/imx_session_data.h"

namespace {

constexpr int32_t kBackgroundWords = 5;

// The session's data and document under the not-busy rule: 2 without
// either, 0x42002 while an apply runs.
ResultCode Editable(ImxSession* session, ImxSessionData** data, ImxDocument** document) {
  // The outputs are set on success alone, so a caller has to check the result before touching
  // them.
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
    // With a view session as owner and the convert kind in handOverId, view and convert sessions
    // may join, while a camera session is answered with kResultSessionBusy.
    if ((*data)->ownerId != id && (*data)->handOverId != id) return kResultSessionBusy;
    return kResultOk;
  }
  ImxEngine* engine = ImxEngine_Get(session->manager);
  // Making data needs an engine that ImxEngine_Configure has given settings and a budget. The
  // stream is checked on this path only; found data returned above without looking at it.
  if (!engine || !engine->settings || !engine->budget || (streamOpen && !stream)) return kResultBadArgument;
  *made = true;
  return ImxSessionData_Create(session->manager, engine->budget, data);
}

bool HasImageSide(uint32_t id) { return id == kComponentViewSession || id == kComponentConvertSession; }

// The session joins the data it opened with.
void JoinData(ImxSession* session, ImxSessionData* data, const ImxEngine* engine) {
  // The joining kind becomes the owner, which is how a handover takes effect. The document must
  // exist by now, because its budget is read below for the EXIF output.
  data->ownerId = session->componentId;
  data->viewInput.keyStep = engine->settings->viewStep;
  ImxSessionData_AddRef(data);
  data->exif.budget = data->document->budget;
  session->data = data;
}

// A failing open leaves no data of its own making behind.
void DropMadeData(ImxSession* session, ImxSessionData* data) {
  // The hook runs while the data still exists. Callers get here before JoinData, so session->data
  // has not been set to what is released.
  if (data->variantRelease) data->variantRelease(data);
  ImxSessionData_Release(session->manager, data);
}

// Opens from a file or a stream in steps that can be undone: find or make the data, make a
// document if there is none, load the source where the kind needs it, and join last. A failure
// takes back what this call made and leaves data shared with other sessions in place.
ResultCode OpenSource(ImxSession* session, bool streamOpen, Stream* stream, const WCHAR* path) {
  ImxSessionData* data = nullptr;
  bool made = false;
  ResultCode r = FindOrMakeData(session, streamOpen, stream, &data, &made);
  if (r != kResultOk) return r;
  ImxEngine* engine = ImxEngine_Get(session->manager);
  // Remembered before the document is made, since afterwards the pointer no longer tells whether
  // this call made it.
  const bool newDocument = !data->document;
  if (newDocument) r = ImxDocument_Create(session->manager, engine, session->componentId, &data->document);
  // A new view or convert document is loaded from the source; one that is
  // handed over keeps its picture, and only a file open completes it.
  ImxDocument* document = data->document;
  // A camera session never loads here. A view or convert session loads a new document from either
  // source, but an existing document only on a file open that finds its view or canvas missing.
  if (r == kResultOk && HasImageSide(session->componentId) &&
      (newDocument || (!streamOpen && (!document->view || !document->canvas))))
    r = ImxDocument_Load(engine, path, stream, document, streamOpen ? 1 : 0, 1);
  if (r != kResultOk && newDocument && data->document) {
    ImxDocument_Free(data->document);
    // Cleared so that neither the data's release nor another session meets the freed document.
    data->document = nullptr;
  }
  if (r != kResultOk) {
    if (made) DropMadeData(session, data);
    return r;
  }
  JoinData(session, data, engine);
  return kResultOk;
}

// A blank picture makes data and document of its own: a manager whose
// sessions already share a document keeps it as it is (5; 0x42002 while an
// apply runs), rather than have its picture replaced under them.
ResultCode OpenBlank(ImxSession* session, const ImxOpenRecord* record) {
  const int32_t width = record->blank.width, height = record->blank.height;
  // Of the three kinds ImxDocument_Create accepts, this leaves the convert session. The upper
  // limit of the sides is checked later, in ImxSession_MakeBlankImage.
  if (session->componentId == kComponentViewSession || session->componentId == kComponentCameraSession ||
      width < 1 || height < 1) {
    return kResultBadArgument;
  }
  if (const ImxSessionData* existing = ImxSessionData_Get(session->manager))
    return existing->busy ? kResultSessionBusy : kResultDuplicate;
  ImxEngine* engine = ImxEngine_Get(session->manager);
  if (!engine || !engine->settings || !engine->budget) return kResultBadArgument;
  ImxSessionData* data = nullptr;
  ResultCode r = ImxSessionData_Create(session->manager, engine->budget, &data);
  if (r != kResultOk) return r;
  r = ImxDocument_Create(session->manager, engine, session->componentId, &data->document);
  if (r == kResultOk) r = ImxDocument_LoadBlank(engine, data->document, width, height, record->blank.colour);
  if (r != kResultOk) {
    DropMadeData(session, data);
    return r;
  }
  JoinData(session, data, engine);
  return kResultOk;
}

// A coordinate of slot 22: -1 (none) or 0 ... size.
bool LocatableCoordinate(int32_t value, int32_t size) { return value == -1 || (value >= 0 && value <= size); }

// Slot 26's rotation code: 90 -> 1, 180 -> 2, 270 -> 3, else 0.
uint8_t RotationCode(int32_t degrees) {
  switch (degrees) {
    case 90: return 1;
    case 180: return 2;
    case 270: return 3;
    default: return 0;
  }
}

// After a load: the former rotation again, then the kind's hooks see the
// new picture.
ResultCode SettleLoaded(ImxSession* session, ImxDocument* document, int32_t rotation) {
  ResultCode r = kResultOk;
  // Whole turns need no work: 0, 360 and -360 are skipped, 90 and -90 are applied again.
  if (rotation % 360 != 0) {
    r = ImageView_Rotate(document->view, rotation);
    // The canvas's zoom cache has to follow the view once its rotation has changed.
    if (r == kResultOk && document->canvas) r = DisplayCanvas_SyncZoomCache(document->canvas);
  }
  ImxSessionData* data = session->data;
  // The changed flag is 1 although the output size is the same, because the picture behind it is
  // new.
  if (r == kResultOk && data->geometry) r = data->geometry(session, &document->output, 1, document);
  if (r == kResultOk && data->redraw) r = data->redraw(data, 0);
  return r;
}

// Slot 28 for a path or a stream (exactly one is given), updates held.
ResultCode LoadSource(ImxSession* session, ImxDocument* document, const WCHAR* path, Stream* stream) {
  ImageView* view = document->view;
  DisplayCanvas* canvas = document->canvas;
  // A path load frees the canvas buffers first; a stream load only once the
  // stream held a picture, so that a failed one leaves the frame shown.
  if (path && canvas) DisplayCanvas_FreeBuffers(canvas);
  // Read before the load, which may replace the view's rotation; SettleLoaded applies it to the
  // new picture.
  const int32_t rotation = view->rotation;
  int32_t hold = 0;
  // The former hold state is kept in `hold`, so a load inside an update that is already held does
  // not end that hold early.
  ImxSession_BeginUpdate(session, &hold);
  if (canvas) DisplayCanvas_ClearZoomCache(canvas, kZoomClearKeep);
  ResultCode r = path ? ImageView_LoadFile(view, path, 0) : ImageView_LoadStream(view, stream, 1);
  // The canvas is used unchecked because ImxSessionLoad refuses a stream load without one.
  if (r == kResultOk && stream) DisplayCanvas_FreeBuffers(canvas);
  if (r == kResultOk) r = SettleLoaded(session, document, rotation);
  // Reached after a failed load as well; otherwise the view and canvas would stay held.
  ImxSession_EndUpdate(session, hold);
  return r;
}

// Slots 31-33: the job of a running apply, or 0x42002 when nothing runs.
ResultCode ForwardToJob(ImxSession* session, ResultCode (*operation)(EncodeJob*)) {
  if (!session || !session->data) return kResultBadArgument;
  ImxSessionData* data = session->data;
  // The reverse of Editable's rule: here the busy code means that there is no running job to act
  // on.
  if (!data->busy || !data->applyJob) return kResultSessionBusy;
  return operation(data->applyJob);
}

// Reads the EXIF from the start of stream and puts the stream back where
// it stood, when that was known.
ResultCode ReadExifKeepingPosition(Stream* stream, ExifInfo** out) {
  // A negative position means the place is unknown, and the stream is then not moved back.
  const int32_t position = Stream_Tell(stream);
  const ResultCode r =
      Stream_Seek(stream, kSeekBegin, 0) == 0 ? Exif_ReadFromJpeg(stream, out, 1) : kResultSeekFailed;
  // Done after a failed read too, since the stream is still in use by the view. The result of this
  // seek does not change the answer.
  if (position >= 0) Stream_Seek(stream, kSeekBegin, position);
  return r;
}

// Stores a copy of `desc` in the document (made at the first call).
ResultCode KeepOutputCopy(ImxDocument* document, const OutputDesc* desc) {
  ImxOutputWords& words = document->output;
  // Later calls overwrite the same block, so a pointer to the copy that was handed out earlier
  // stays valid and sees the new values.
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

// Allocates `bytes` bytes, so a kind can append fields of its own; the size must be at least that
// of ImxSession. The table is still NULL afterwards and must be set before ImxSessionOpen, which
// calls Init through it.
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
  // Init runs once the session has joined its data. If it fails, the session stays joined, so
  // ImxSessionRelease is still due.
  return session->table->Init(session);
}

ResultCode ImxSessionRelease(ImxSession* session) {
  if (!session) return kResultBadArgument;
  // Fetched before the data is released, because the session's own memory goes back to this budget
  // at the end.
  MemBudget* budget = ImxSessionData_Budget(session->manager);
  if (!budget) return kResultBadArgument;
  ImxSessionData* data = session->data;
  if (!data) {
    // A session that was never opened is freed all the same, although the answer is
    // kResultBadArgument; the caller must not use or release it again.
    MemBudget_Free(budget, session);
    return kResultBadArgument;
  }
  // The hook needs the data, so it runs before the reference is dropped, which may end the data's
  // life.
  if (data->variantRelease) data->variantRelease(data);
  ImxSessionData_Release(session->manager, data);
  MemBudget_Free(budget, session);
  return kResultOk;
}

// Each output is optional. Without a text buffer the call ends early with success and textChars is
// ignored.
ResultCode ImxSessionGetVersion(ImxSession* session, uint32_t* major, uint32_t* minor, uint32_t* build, WCHAR* text,
                                uint32_t textChars) {
  if (!session) return kResultBadArgument;
  if (major) *major = kImxVersionMajor;
  if (minor) *minor = kImxVersionMinor;
  if (build) *build = kImxVersionBuild;
  if (!text) return kResultOk;
  return Version_Format(kImxVersionMajor, kImxVersionMinor, kImxVersionBuild, kImxVersionText, text, textChars);
}

// Stores the owner's output description, binds the thunks to it and lets the kind adapt. A refused
// description or a lack of memory leaves the former output words as they were.
ResultCode ImxSessionSetOutput(ImxSession* session, const OutputDesc* desc) {
  ImxSessionData* data;
  ImxDocument* document;
  ResultCode r = Editable(session, &data, &document);
  if (r != kResultOk) return r;
  if (!desc || desc->width < kImxMinOutputSide || desc->height < kImxMinOutputSide) return kResultBadArgument;
  if (!ImxEngine_Get(session->manager)) return kResultBadArgument;
  ImxOutputWords& words = document->output;
  // Compared before the words are overwritten. Setting 800 x 600 again in the same format gives 0;
  // 800 x 601 or another format gives 1.
  const int32_t changed =
      desc->width != words.width || desc->height != words.height || desc->pixelFormat != words.pixelFormat;
  r = KeepOutputCopy(document, desc);
  if (r != kResultOk) return r;
  words.width = desc->width;
  words.height = desc->height;
  words.pixelFormat = desc->pixelFormat;
  words.ownerWord = desc->ownerWord;
  // Bound after the copy exists, since the thunks read the owner's functions from it.
  ImxDocument_BindOutputThunks(document);
  if (data->geometry) {
    // The canvas learns the new size before the hook runs, so the hook finds it up to date.
    // Without a geometry hook the canvas is not told.
    if (document->canvas) DisplayCanvas_SetGeometry(document->canvas, &words);
    r = data->geometry(session, &words, changed, document);
    if (r != kResultOk) return r;
  }
  return data->redraw ? data->redraw(data, 0) : kResultOk;
}

ResultCode ImxSessionRedraw(ImxSession* session, intptr_t argument) {
  ImxSessionData* data;
  ImxDocument* document;
  ResultCode r = Editable(session, &data, &document);
  if (r != kResultOk) return r;
  // Drawn and presented in mode 1 for this call whatever the owner chose.
  DisplayCanvas* canvas = document->canvas;
  const int32_t documentMode = document->canvasMode;
  const int32_t canvasMode = canvas ? canvas->presentMode : 0;
  document->canvasMode = 1;
  if (canvas) {
    DisplayCanvas_SetPresentMode(canvas, 1);
    // If drawing fails, the hook is skipped, but the modes are still put back below.
    r = DisplayCanvas_EnsureDrawn(canvas);
  }
  // A missing redraw hook is an error here, where drawing is the whole purpose;
  // ImxSessionSetOutput takes it as nothing to do.
  if (r == kResultOk) r = data->redraw ? data->redraw(data, argument) : kResultBadArgument;
  // Both modes are restored separately, as the document's and the canvas's may have differed
  // before the call.
  document->canvasMode = documentMode;
  if (canvas) DisplayCanvas_SetPresentMode(canvas, canvasMode);
  return r;
}

ResultCode ImxSessionSetCallbacks(ImxSession* session, const ImxCallbackRecord* record) {
  ImxSessionData* data;
  ImxDocument* document;
  const ResultCode r = Editable(session, &data, &document);
  // A NULL record is accepted and changes nothing: callbacks set earlier stay in force.
  if (r != kResultOk || !record) return r;
  ImxOutputWords& words = document->output;
  if (!words.callbackCopy) {
    words.callbackCopy =
        static_cast<ImxCallbackRecord*>(MemBudget_Alloc(document->budget, sizeof(ImxCallbackRecord), 0));
    if (!words.callbackCopy) return kResultNoMemory;
  }
  *words.callbackCopy = *record;
  // The copy is filled by now, so a notification through the thunks finds the owner's functions in
  // it.
  ImxDocument_BindNotifyThunks(document);
  return kResultOk;
}

ResultCode ImxSessionSetOptions(ImxSession* session, const int32_t* words) {
  ImxSessionData* data;
  ImxDocument* document;
  const ResultCode r = Editable(session, &data, &document);
  // NULL words keep the present options and count as success.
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
  // Ready means the canvas holds its front copy; no canvas is never ready.
  *flag = document->canvas ? DisplayCanvas_IsReady(document->canvas) : 0;
  return kResultOk;
}

// Turns a position into a scroll distance and hands it to the kind's locate hook. useImageSize
// chooses whether the point is measured against the picture or against the output; the same flag
// must reach ImageView_PositionToScroll so that both use one scale.
ResultCode ImxSessionLocatePoint(ImxSession* session, const POINT* point, int32_t useImageSize) {
  ImxSessionData* data;
  ImxDocument* document;
  ResultCode r = Editable(session, &data, &document);
  if (r != kResultOk) return r;
  const ImageView* view = document->view;
  if (!point || !view) return kResultBadArgument;
  const int32_t width = useImageSize ? view->width : document->output.width;
  const int32_t height = useImageSize ? view->height : document->output.height;
  if (!LocatableCoordinate(point->x, width) || !LocatableCoordinate(point->y, height)) return kResultBadArgument;
  int32_t dx = 0, dy = 0;
  r = ImageView_PositionToScroll(view, point, &dx, &dy, useImageSize);
  if (r != kResultOk) return r;
  // Without a locate hook nothing can move, so the call fails even though the distance was found.
  return data->locate ? data->locate(session, dx, dy) : kResultFailed;
}

ResultCode ImxSessionSetCanvasMode(ImxSession* session, intptr_t mode) {
  ImxSessionData* data;
  ImxDocument* document;
  const ResultCode r = Editable(session, &data, &document);
  if (r != kResultOk) return r;
  // Stored in the document even when there is no canvas, and read back by ImxSessionRedraw as the
  // mode to restore.
  document->canvasMode = static_cast<int32_t>(mode);
  return document->canvas ? DisplayCanvas_ChangePresentMode(document->canvas, static_cast<int32_t>(mode)) : kResultOk;
}

ResultCode ImxSessionSetBackground(ImxSession* session, const uint32_t* words) {
  ImxSessionData* data;
  ImxDocument* document;
  const ResultCode r = Editable(session, &data, &document);
  if (r != kResultOk) return r;
  if (!words) return kResultBadArgument;
  // Ties the number of words read from the caller to the layout of ImxBackground; a new field
  // there stops the build until the count is adapted.
  static_assert(sizeof(ImxBackground) == kBackgroundWords * sizeof(uint32_t));
  // The caller's top byte is overruled: 0x00102030 is stored as 0xFF102030.
  document->background.colour = words[0] | kImxBackgroundOpaque;
  // The caller's words 1 to 4 land in words[0] to words[3], because the colour has a field of its
  // own.
  for (int32_t i = 1; i < kBackgroundWords; ++i) document->background.words[i - 1] = words[i];
  return kResultOk;
}

ResultCode ImxSessionGetImageInfo(ImxSession* session, ImxImageInfo* out) {
  // Editable is not used, so the information can also be read while an apply runs.
  if (!session || !session->data || !session->data->document || !out) return kResultBadArgument;
  const ImageView* view = session->data->document->view;
  if (!view) return kResultBadArgument;
  int32_t zoom = 0;
  ImageView_GetZoom(view, &zoom, nullptr);
  const Rect& s = view->sourceRect;
  *out = ImxImageInfo{};
  out->imageWidth = view->width;
  out->imageHeight = view->height;
  // The view keeps its source rectangle in fixed point; the caller gets whole pixels, each edge
  // rounded on its own.
  out->source = Rect{Fixed_Round(s.left), Fixed_Round(s.top), Fixed_Round(s.right), Fixed_Round(s.bottom)};
  out->zoom = zoom;
  out->fitMode = view->fitMode;
  out->rotation = RotationCode(view->rotation);
  return kResultOk;
}

ResultCode ImxSessionLoad(ImxSession* session, int32_t type, void* argument) {
  // Tested before the session, so an unknown type gives kResultNotSupported even for a NULL or
  // busy session.
  if (type != kImxLoadPath && type != kImxLoadStream) return kResultNotSupported;
  ImxSessionData* data;
  ImxDocument* document;
  const ResultCode r = Editable(session, &data, &document);
  if (r != kResultOk) return r;
  ImageView* view = document->view;
  if (!view) return kResultBadArgument;
  if (type == kImxLoadPath) {
    // A NULL path unloads: the image and the stream are dropped, while the view itself stays for a
    // later load.
    if (!argument) {
      ImageView_DropImage(view);
      ImageView_DropStream(view);
      return kResultOk;
    }
    return LoadSource(session, document, static_cast<const WCHAR*>(argument), nullptr);
  }
  const auto* record = static_cast<const ImxStreamLoad*>(argument);
  // The canvas is required here because LoadSource frees its buffers after a stream load without
  // testing for one.
  if (!record || !record->stream || !document->canvas) return kResultBadArgument;
  return LoadSource(session, document, nullptr, record->stream);
}

ResultCode ImxSessionPause(ImxSession* session) { return ForwardToJob(session, EncodeJob_Pause); }

// The second argument belongs to the slot's signature and is not read.
ResultCode ImxSessionCancel(ImxSession* session, int32_t*) { return ForwardToJob(session, EncodeJob_Cancel); }

ResultCode ImxSessionResume(ImxSession* session) { return ForwardToJob(session, EncodeJob_Resume); }

ResultCode ImxSessionSetDocParams(ImxSession* session, const int32_t* words) {
  ImxSessionData* data;
  ImxDocument* document;
  const ResultCode r = Editable(session, &data, &document);
  if (r != kResultOk) return r;
  if (!words) return kResultBadArgument;
  // The size comes from the document's array, so the caller must supply at least that many bytes.
  // The copy stays in the document whether or not a canvas exists.
  std::memcpy(document->output.docParams, words, sizeof document->output.docParams);
  return document->canvas ? DisplayCanvas_SetDocParams(document->canvas, words) : kResultOk;
}

ResultCode ImxSessionDropDecoders(ImxSession* session) {
  ImxSessionData* data;
  ImxDocument* document;
  const ResultCode r = Editable(session, &data, &document);
  if (r != kResultOk) return r;
  // The cache lies in the engine record, so this empties it for every document of that engine, not
  // just for this session's.
  ImxEngine_DropDecoderCache(document->decoderCache);
  return kResultOk;
}

ResultCode ImxSessionSetWord34(ImxSession* session, intptr_t word) {
  // There is no busy test, so the word can be changed during an apply. It is kept in the shared
  // data, so sessions on the same data share one value.
  if (!session || !session->data) return kResultBadArgument;
  session->data->callerWord = word;
  return kResultOk;
}

ResultCode ImxSessionGetExif(ImxSession* session, ExifInfo** out) {
  if (!out) return kResultBadArgument;
  *out = nullptr;
  if (!session || !session->data || !session->data->document) return kResultBadArgument;
  const ImageView* view = session->data->document->view;
  if (!view) return kResultBadArgument;
  // The view goes on using this stream, so its position has to survive the read.
  if (view->stream) return ReadExifKeepingPosition(view->stream, out);
  // A view that let its stream go keeps the path to reopen the file by.
  if (!view->path) return kResultBadArgument;
  Stream* file = Stream_OpenFile(view->path, kOpenRead);
  if (!file) return kResultOpenFailed;
  const ResultCode r = Exif_ReadFromJpeg(file, out, 1);
  // Opened for this read alone, so it is closed here whatever the result and no position needs
  // restoring.
  Stream_Close(file);
  return r;
}

ResultCode ImxSessionSetExif(ImxSession* session, const ExifInfo* record, int32_t flag, int32_t width,
                             int32_t height) {
  if (!session || !session->data) return kResultBadArgument;
  ExifOutputState& exif = session->data->exif;
  // The former output goes first, so a NULL record serves to clear it, and it is gone even when
  // making the new one fails.
  ExifOutput_Free(exif.budget, exif.output);
  exif.output = nullptr;
  if (!record) return kResultOk;
  return ExifOutput_Create(exif.budget, record, flag, width, height, &exif.output);
}

void ImxSession_FillSharedTable(ImxSessionTable* t) {
  // The table is treated as an array of equal slots, which requires it to consist of function
  // pointers alone, in slot order.
  ImxSlotFn* slots = reinterpret_cast<ImxSlotFn*>(t);
  // Filled before the named slots are set, so a slot that nobody overrides answers
  // kResultNotSupported instead of being a NULL call. A kind must add its own slots after this
  // function, or they would be overwritten.
  for (int32_t i = 0; i < kImxSharedSlotCount - 1; ++i) slots[i] = ImxSlot_NotSupported;
  // The loop stops one slot short; this one has its own function type and is set by name.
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
  // Answers success without doing anything, unlike the default of the unset slots.
  t->slot16 = ImxSlot_Zero;
  t->LocatePoint = ImxSessionLocatePoint;
  t->SetCanvasMode = ImxSessionSetCanvasMode;
  t->SetBackground = ImxSessionSetBackground;
  t->GetImageInfo = ImxSessionGetImageInfo;
  t->Load = ImxSessionLoad;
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

// Holds the view and canvas and hands out the former state for ImxSession_EndUpdate. Pairs can be
// nested: the outer call gets 0, the inner one gets 1, the inner end puts 1 back and the outer end
// puts 0 back, which lifts the hold.
ResultCode ImxSession_BeginUpdate(ImxSession* session, int32_t* previous) {
  if (!session || !previous) return kResultBadArgument;
  *previous = 0;
  ImxDocument* document = session->data ? session->data->document : nullptr;
  // Without a view there is nothing to hold. That counts as success, with 0 as the former state.
  if (!document || !document->view) return kResultOk;
  ImageView_GetHold(document->view, previous);
  ImageView_SetHold(document->view, 1);
  return DisplayCanvas_SetHold(document->canvas, 1);
}

// Needs the value that the matching ImxSession_BeginUpdate gave out; a constant 0 would end an
// outer hold too early.
ResultCode ImxSession_EndUpdate(ImxSession* session, int32_t previous) {
  if (!session) return kResultBadArgument;
  ImxDocument* document = session->data ? session->data->document : nullptr;
  if (!document || !document->view) return kResultOk;
  ImageView_SetHold(document->view, previous);
  return DisplayCanvas_SetHold(document->canvas, previous);
}
