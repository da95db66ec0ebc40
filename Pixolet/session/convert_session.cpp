// The convert session: its slot table, settings and hooks, the output
// geometry and the conversion through an EncodeJob.
#include "Pixolet/session/convert_session.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Pixolet/imaging/display_canvas.h"
#include "Pixolet/imaging/encode_job.h"
#include "Pixolet/imaging/image_view.h"
#include "Pixolet/imaging/image_view_nav.h"
#include "Pixolet/imaging/zoom_cache.h"
#include "Pixolet/session/imx_session.h"

namespace {

// One allocation holds the session and its slot table. head must stay the first member, because
// the create function turns the ImxSession pointer into a pointer to this object, and
// session->table points into slots, which therefore lives as long as the session.
struct ImxConvertSessionObject {
  ImxSession head;
  ImxSessionTable slots;
};

// What the job's progress function works from: the job keeps a copy of
// these bytes and hands it back on every report.
struct ConvertProgressBlock {
  StatusCallback status;
  void* user;
  int32_t state;
  // Reported values run from lo to hi, so one job can fill just a part of a longer progress range;
  // the conversion uses 0 to 100.
  int32_t lo;
  int32_t hi;
  int32_t last;  // the value last passed on; -1 before the first
};
// The block is copied into a byte array of that fixed size, and a larger block would be written
// past its end.
static_assert(sizeof(ConvertProgressBlock) <= kEncodeProgressBlockBytes);

// NULL until ImxConvertInit has made the settings record and again after its release, so the
// callers' NULL check also catches a session that is not initialised.
ImxConvertSettings* SettingsOf(const ImxSessionData* data) {
  return data ? static_cast<ImxConvertSettings*>(data->variant) : nullptr;
}

// A budget that runs short during a conversion gives nothing back.
int IgnoreLowMemory(int, void*) { return 0; }
ResultCode NoConversionCheck(ImxSession*) { return kResultOk; }
ResultCode LocateNotSupported(ImxSession*, int32_t, int32_t) { return kResultNotSupported; }

// Called as the last step of ImxConvertInit: several of these hooks go through Gather, which fails
// without settings. The hooks sit in the session data, so a second session sharing the data
// installs the same ones again.
void InstallHooks(ImxSessionData* data) {
  data->decodeEvent = ImxConvert_OnDecodeDone;
  data->applyAsync = ImxConvert_ProcessAsync;
  data->applySync = ImxConvert_ProcessSync;
  data->beforeConversion = NoConversionCheck;
  data->variantRelease = ImxConvert_ReleaseVariant;
  data->geometry = ImxConvert_NotifySize;
  data->locate = LocateNotSupported;
  data->redraw = nullptr;
}

// Progress p of the job mapped onto lo..hi; a new value goes to the status
// callback.
int32_t ReportProgress(int32_t percent, void* block) {
  auto* b = static_cast<ConvertProgressBlock*>(block);
  if (!b || !b->status) return 0;
  // For whole percentages the rounding changes nothing: 37 gives 3750 / 100 = 37.
  const int32_t p = (percent * 100 + 50) / 100;
  // Multiplies before dividing to keep the precision: with lo 50 and hi 100, 37 percent gives 50 +
  // 1850 / 100 = 68.
  const int32_t value = b->lo + p * (b->hi - b->lo) / 100;
  if (value != b->last) {
    b->last = value;
    b->status(value, b->state, b->user);
  }
  return 0;
}

// The nearest integer of a Q15 value held in 64 bits, halves away from
// zero, kept within the 32-bit range.
int32_t RoundQ15(int64_t x) {
  // Negative values are negated before the shift, so that both signs round alike: 2.5 (0x14000)
  // gives 3 and -2.5 gives -3. A bare right shift would round negative values downwards.
  const int64_t r = x >= 0 ? (x + 0x4000) >> kQ15FractionBits : -((0x4000 - x) >> kQ15FractionBits);
  return static_cast<int32_t>(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}

// Largest picture side whose Q15 coordinates fit in 32 bits.
constexpr int32_t kMaxSourceSide = 65535;

// Everything the conversion works on; false when a part is missing.
struct Conversion {
  ImxSessionData* data;
  ImxDocument* document;
  ImageView* view;
  ImxConvertSettings* settings;
};
bool Gather(ImxSession* session, Conversion* c) {
  // Each step passes a NULL on to the next, so the final test of view and settings also covers
  // session, data and document.
  c->data = session ? session->data : nullptr;
  c->document = c->data ? c->data->document : nullptr;
  c->view = c->document ? c->document->view : nullptr;
  c->settings = SettingsOf(c->data);
  return c->view && c->settings;
}

// After a conversion: the view placed again as before (fit about the
// output's centre), or, after a failure, decoded again so that the session
// stays usable.
void Settle(const Conversion& c, bool failed) {
  if (failed) {
    // The reduced levels were made from the picture that is about to be decoded again, so they go
    // first.
    if (c.document->canvas) DisplayCanvas_ClearZoomCache(c.document->canvas, kZoomClearKeep);
    ImageView_Reopen(c.view);
    return;
  }
  int32_t fit = kViewFitNone;
  ImageView_GetFitMode(c.view, &fit);
  // A view without a fit mode is given kViewFitFit, any other mode is set again as it was. Halving
  // the output size gives the centre point.
  ImageView_SetFitMode(c.view, c.document->output.width >> 1, c.document->output.height >> 1,
                       fit == kViewFitNone ? kViewFitFit : fit);
}

void DropJob(ImxSessionData* data) {
  EncodeJob_Destroy(data->applyJob);
  // Cleared so that nobody finds the destroyed job through the session data.
  data->applyJob = nullptr;
}

// Steps 2-8 of the conversion: the job begun and run.
ResultCode StartJob(ImxSession* session, const Conversion& c, int32_t asynchronous) {
  ImxSessionData* data = c.data;
  const ImxConvertSettings& s = *c.settings;
  int32_t sw = 0, sh = 0;
  ImageView_GetSize(c.view, &sw, &sh);
  // ComputeSize takes the picture size in w and h and replaces it with the output size; sw and sh
  // keep the uncropped size for the step computation below.
  int32_t w = sw, h = sh, scaledW = 0, scaledH = 0;
  Rect keep{};
  Q15 scale = 0;
  ResultCode r = ImxConvert_ComputeSize(&w, &h, &scaledW, &scaledH, &keep, s.boxWidth, s.boxHeight, s.scaleMode,
                                        &scale);
  if (r != kResultOk) return r;
  // Rounding can bring a side down to 0: a 10 x 4000 picture fitted into 100 x 100 has the Q15
  // aspect 81, and 100 * 81 = 8100 rounds to a width of 0.
  if (w < 1 || h < 1 || scaledW < 1 || scaledH < 1) return kResultBadArgument;
  FileType outType = kFileTypeUnknown;
  ImxSession_GetOutputType(data, &outType);
  // Planar rendering is asked for only when source and output are both JPEG.
  const bool jpegToJpeg = outType == kFileTypeJpeg && ImageView_GetFileType(c.view) == kFileTypeJpeg;
  EncodeTarget target{};
  target.fileName = data->outputPath;
  target.stream = data->outputStream;
  target.fileType = static_cast<int32_t>(data->outputFileType);
  target.width = w;
  target.height = h;
  target.bits = 24;
  r = EncodeJob_Create(c.document->budget, &data->applyJob);
  if (r != kResultOk) return r;
  EncodeJob_SetStatusCallback(data->applyJob, data->status, data->statusUser);
  if (s.scaleMode == kConvertCrop) {
    // A crop changes the view itself before the job begins, so the picture has to be decoded by
    // now. When a step from here on fails, ImxConvert_Process decodes the view again through
    // Settle.
    r = ImageView_EnsureDecoded(c.view);
    const Rect pixels{RoundQ15(keep.left), RoundQ15(keep.top), RoundQ15(keep.right), RoundQ15(keep.bottom)};
    if (r == kResultOk) r = ImageView_Crop(c.view, &pixels);
    if (r != kResultOk) return r;
  }
  // The steps are Q15 source pixels per output pixel. They divide the uncropped size by the scaled
  // size of the whole picture, not by w x h: cropping 4000 x 3000 to 600 x 600 has a scaled size
  // of 800 x 600, so both steps are 5.0 (163840).
  EncodeCrop crop{{0, 0, w, h},
                  static_cast<int32_t>(static_cast<double>(sw) / scaledW * 32768.0),
                  static_cast<int32_t>(static_cast<double>(sh) / scaledH * 32768.0),
                  0};
  r = EncodeJob_Begin(data->applyJob, c.view, data->quality, &target, kImxConvertReserved,
                      jpegToJpeg ? kEncodeFlagsPlanar : kEncodeFlagsPacked, nullptr, &data->exif, &crop);
  // The thumbnail from the preview is needed only until Begin returns, so it is freed before the
  // result is looked at, on failure too.
  ExifOutput_FreeThumbnail(&data->exif);
  if (r != kResultOk) return r;
  EncodeJob_SetBandOption(data->applyJob,
                          s.kind == kConvertKindBilinear ? kEncodeRenderBilinear : kEncodeRenderNearest);
  // Starting last at -1 lets a first report of 0 through, since it differs from each value in the
  // range.
  const ConvertProgressBlock block{data->status, data->statusUser, data->progressState, 0, 100, -1};
  uint8_t bytes[kEncodeProgressBlockBytes] = {};
  std::memcpy(bytes, &block, sizeof block);
  // bytes is a local array, which is enough because the job copies it. The session goes along as
  // the user pointer of the event function, so it must outlive a timed run.
  const EncodeJobCallbacks callbacks{nullptr,        nullptr, data->status ? ReportProgress : nullptr,
                                     bytes,          ImxConvert_OnDecodeEvent,
                                     session};
  return EncodeJob_Run(data->applyJob, &callbacks, kImxConvertTickMs, kImxConvertRowsPerTick,
                       asynchronous ? kEncodeRunTimed : kEncodeRunAtOnce);
}

}  // namespace

// ---- component and slots -----------------------------------------------------

ResultCode ImxConvertSession_Create(ComponentManager* manager, ComponentObject** out) {
  if (!out) return kResultBadArgument;
  ImxSession* session = nullptr;
  const ResultCode r =
      ImxSession_Allocate(manager, kComponentConvertSession, sizeof(ImxConvertSessionObject), &session);
  if (r != kResultOk) return r;
  auto* object = reinterpret_cast<ImxConvertSessionObject*>(session);
  ImxSessionTable* t = &object->slots;
  // The shared entries come first and the convert session's own replace some of them; in the other
  // order they would be lost.
  ImxSession_FillSharedTable(t);
  t->GetId = ImxConvertGetId;
  t->HandleInput = ImxSlot_NotSupported;
  t->Redraw = [](ImxSession*, intptr_t) -> ResultCode { return kResultOk; };
  t->GetInfo = ImxConvertGetInfo;
  t->ImageToDisplay = ImxSlot_NotSupported;
  t->DisplayToImage = ImxSlot_NotSupported;
  t->SetFitMode = ImxSlot_NotSupported;
  t->Zoom = ImxSlot_NotSupported;
  t->Init = ImxConvertInit;
  t->GetZero = ImxSlot_NotSupported;
  // Stored under a general function type, so a caller must cast it back to the signature of
  // ImxConvertSetOutputSize before calling it.
  t->slot40 = reinterpret_cast<ImxAnySlotFn>(ImxConvertSetOutputSize);
  session->table = t;
  *out = reinterpret_cast<ComponentObject*>(session);
  return kResultOk;
}

ResultCode ImxConvertGetId(ImxSession* session, uint32_t* id) {
  if (!session || !id) return kResultBadArgument;
  *id = kComponentConvertSession;
  return kResultOk;
}

// Copies the whole settings record, so out needs room for an ImxConvertSettings. Refused before
// ImxConvertInit has run.
ResultCode ImxConvertGetInfo(ImxSession* session, void* out) {
  const ImxConvertSettings* s = session ? SettingsOf(session->data) : nullptr;
  if (!s || !out) return kResultBadArgument;
  std::memcpy(out, s, sizeof *s);
  return kResultOk;
}

ResultCode ImxConvertInit(ImxSession* session) {
  ImxSessionData* data = session ? session->data : nullptr;
  ImxDocument* document = data ? data->document : nullptr;
  if (!document || !document->view) return kResultBadArgument;
  ImageView* view = document->view;
  int32_t hold = 0;
  ImageView_GetHold(view, &hold);
  // The view is held while it loads. The former hold value is put back before the result is
  // checked, so a failed load does not leave the view held.
  ImageView_SetHold(view, 1);
  ResultCode r = ImageView_LoadFile(view, nullptr, 0);
  // A stream source has no path to load from: it is decoded from the stream.
  if (r == kResultOk && !view->image && view->stream) r = ImageView_EnsureDecoded(view);
  ImageView_SetHold(view, hold);
  if (r != kResultOk) return r;
  MemBudget* budget = document->budget;
  // One settings record (and one reserve) per document: a second session
  // that joins the data finds them; the first release takes both away.
  if (!SettingsOf(data)) {
    auto* settings = static_cast<ImxConvertSettings*>(MemBudget_Alloc(budget, sizeof(ImxConvertSettings), 0));
    if (!settings) return kResultNoMemory;
    // The zeroed box sides make ImxConvert_ComputeSize refuse, so a conversion fails with
    // kResultBadArgument until ImxConvertSetOutputSize has been called.
    std::memset(settings, 0, sizeof *settings);
    // Added only together with a new record, and ImxConvert_ReleaseVariant takes it back together
    // with that record, so the two must stay paired.
    MemBudget_AddReserve(budget, kImxConvertReserveBytes);
    data->variant = settings;
  }
  MemBudget_SetLowMemoryHandler(budget, IgnoreLowMemory, nullptr, session);
  InstallHooks(data);
  return kResultOk;
}

// Checks everything before it writes, so a refused call leaves the former settings in place. A
// running conversion refuses new settings.
ResultCode ImxConvertSetOutputSize(ImxSession* session, int32_t mode, int32_t kind, const int32_t* size) {
  ImxConvertSettings* s = session ? SettingsOf(session->data) : nullptr;
  if (!s) return kResultBadArgument;
  if (session->data->busy) return kResultSessionBusy;
  if (!size || (kind != kConvertKindNearest && kind != kConvertKindBilinear)) return kResultBadArgument;
  const int32_t w = size[0], h = size[1];
  if (w <= 0 || h <= 0 || mode < kConvertFit || mode > kConvertCrop) return kResultBadArgument;
  // Fitting keeps the picture inside the box, so one very long side merely means that the other
  // one decides the size. The remaining modes can produce both box sides in full, so both must
  // stay within the limit.
  const bool fits = mode == kConvertFit ? (w <= kImxConvertMaxBoxSide || h <= kImxConvertMaxBoxSide)
                                        : (w <= kImxConvertMaxBoxSide && h <= kImxConvertMaxBoxSide);
  if (!fits) return kResultBadArgument;
  s->scaleMode = mode;
  s->kind = kind;
  s->boxWidth = w;
  s->boxHeight = h;
  return kResultOk;
}

// ---- geometry ------------------------------------------------------------------

ResultCode ImxConvert_ComputeSize(int32_t* width, int32_t* height, int32_t* scaledWidth, int32_t* scaledHeight,
                                  Rect* source, int32_t boxWidth, int32_t boxHeight, int32_t mode, Q15* scale) {
  if (!width || !height || !scaledWidth || !scaledHeight || !source || !scale) return kResultBadArgument;
  const int32_t sw = *width, sh = *height, bw = boxWidth, bh = boxHeight;
  if (sw < 1 || sh < 1 || bw < 1 || bh < 1 || mode < kConvertFit || mode > kConvertCrop) return kResultBadArgument;
  // 65535 << 15 is 2147450880 and still fits in 32 bits, while 65536 << 15 would overflow the
  // source rectangle.
  if (sw > kMaxSourceSide || sh > kMaxSourceSide) return kResultBadArgument;
  // Aspects as Q15 quotients (truncated, in 64 bits: a box of mode 1 may
  // be very long on one side); heights of a given width and widths of a
  // given height rounded from Q15.
  const int64_t a = (int64_t{sw} << kQ15FractionBits) / sh, b = (int64_t{bw} << kQ15FractionBits) / bh;
  const int64_t widthForBoxHeight = int64_t{bh} * a;                                    // Q15
  const int64_t heightForBoxWidth = int64_t{bw} * ((int64_t{sh} << kQ15FractionBits) / sw);  // Q15
  *source = Rect{0, 0, sw << kQ15FractionBits, sh << kQ15FractionBits};
  // Fit takes the side that reaches the box first, cover the one that reaches it last. For 4000 x
  // 3000 in a box of 800 x 800, a is 43690 and b is 32768: fit goes by width and gives 800 x 600,
  // cover goes by height and gives 1067 x 800.
  const bool byHeight = mode == kConvertFit ? b >= a : b < a;
  switch (mode) {
    case kConvertFit:
    case kConvertCover:
      *width = byHeight ? RoundQ15(widthForBoxHeight) : bw;
      *height = byHeight ? bh : RoundQ15(heightForBoxWidth);
      *scaledWidth = *width;
      *scaledHeight = *height;
      *scale = Fixed_Div(sh, *height);
      return kResultOk;
    case kConvertStretch:
      *width = *scaledWidth = bw;
      *height = *scaledHeight = bh;
      *scale = Fixed_Div(sh, bh);
      // Width and height scale independently here, and the single scale value describes the height
      // only.
      return kResultOk;
    default: break;
  }
  *width = bw;
  *height = bh;
  // The picture is wider than the box in proportion: its full height is used and the surplus width
  // is cut off.
  if (b < a) {
    *scaledWidth = RoundQ15(widthForBoxHeight);
    *scaledHeight = bh;
    *scale = Fixed_Div(sh, bh);
    // Half the surplus in output pixels, turned into source pixels by the scale. For 4000 x 3000
    // cropped to 600 x 600, the scaled width is just under 800, so about 100 output pixels go from
    // each side; times 5.0 that is about 500, and the columns 500 to 3500 are kept.
    const int64_t cut = ((widthForBoxHeight - (int64_t{bw} << kQ15FractionBits)) / 2 * *scale) >> kQ15FractionBits;
    // A cut of half the width or more would leave no picture between left and right.
    if (cut < 0 || cut >= source->right / 2) return kResultBadArgument;
    source->left += static_cast<int32_t>(cut);
    source->right -= static_cast<int32_t>(cut);
  } else {
    *scaledWidth = bw;
    *scaledHeight = RoundQ15(heightForBoxWidth);
    *scale = Fixed_Div(sw, bw);
    const int64_t cut = ((heightForBoxWidth - (int64_t{bh} << kQ15FractionBits)) / 2 * *scale) >> kQ15FractionBits;
    if (cut < 0 || cut >= source->bottom / 2) return kResultBadArgument;
    source->top += static_cast<int32_t>(cut);
    source->bottom -= static_cast<int32_t>(cut);
  }
  return kResultOk;
}

// A known extension of the output path decides, before the type set for an output stream. Without
// a stream, a missing path or an unknown extension means JPEG.
ResultCode ImxSession_GetOutputType(const ImxSessionData* data, FileType* type) {
  if (!data || !type) return kResultBadArgument;
  const FileType byName = data->outputPath ? FileType_FromExtension(data->outputPath) : kFileTypeUnknown;
  if (byName != kFileTypeUnknown) {
    *type = byName;
  } else if (data->outputStream) {
    *type = static_cast<FileType>(data->outputFileType);
  } else {
    *type = kFileTypeJpeg;
  }
  return kResultOk;
}

// ---- the conversion ------------------------------------------------------------

ResultCode ImxConvert_Process(ImxSession* session, int32_t asynchronous) {
  Conversion c{};
  if (!Gather(session, &c)) return kResultBadArgument;
  // Must run before StartJob: it makes the EXIF thumbnail that Begin receives, and it reads the
  // view before a crop changes it.
  ImxConvert_PreparePreview(c.data);
  ResultCode r = StartJob(session, c, asynchronous);
  // A synchronous job is committed here. A timed one is still running at this point and is
  // committed by ImxConvert_OnDecodeDone.
  if (!asynchronous && r == kResultOk) r = EncodeJob_End(c.data->applyJob, 1);
  // Cleans up after a synchronous run and after an asynchronous one that did not start. When the
  // timed job did start, job and EXIF data must stay until its final event.
  if (!asynchronous || r != kResultOk) {
    // A job that did not commit leaves the target as it was: its output
    // went to the temporary file, which goes with the job.
    DropJob(c.data);
    ExifOutput_Release(c.document->budget, &c.data->exif);
    Settle(c, r != kResultOk);
  }
  return r;
}

ResultCode ImxConvert_ProcessSync(ImxSession* session, intptr_t) { return ImxConvert_Process(session, 0); }

ResultCode ImxConvert_ProcessAsync(ImxSession* session, intptr_t) { return ImxConvert_Process(session, 1); }

// The end of a timed conversion, called through the decodeEvent hook; event carries a result code.
// The return value speaks only for the commit: a job that failed by itself still answers kResultOk
// here, and the caller reports the event's own code.
ResultCode ImxConvert_OnDecodeDone(intptr_t event, intptr_t, ImxSession* session) {
  Conversion c{};
  if (!Gather(session, &c)) return kResultBadArgument;
  // A paused job is kept so that it can go on later.
  if (event == kResultPaused) return kResultOk;
  ResultCode committed = kResultOk;
  if (event == kResultOk) committed = EncodeJob_End(c.data->applyJob, 1);
  DropJob(c.data);
  // A failed commit counts as a failed conversion, so the view is decoded again in that case too.
  Settle(c, event != kResultOk || committed != kResultOk);
  return committed != kResultOk ? kResultFailed : kResultOk;
}

void ImxConvert_OnDecodeEvent(ResultCode event, int32_t, void* user) {
  auto* session = static_cast<ImxSession*>(user);
  ImxSessionData* data = session ? session->data : nullptr;
  if (!data) return;
  const ResultCode done =
      data->decodeEvent ? data->decodeEvent(event, 0, session) : kResultFailed;
  // Copied to locals because the hand-over below can free data, and the completion function is
  // still called after it.
  const ImxCompletionFn completion = data->completion;
  void* completionUser = data->completionUser;
  // A pause is only passed on: the session stays busy and keeps its EXIF data.
  if (event == kResultPaused) {
    if (completion) completion(kResultPaused, completionUser);
    return;
  }
  ExifOutput_Release(data->document ? data->document->budget : nullptr, &data->exif);
  // Cleared before the callbacks, so that they no longer find the session marked as busy.
  data->busy = 0;
  if (data->status) data->status(100, kStatusApplyEnded, data->statusUser);
  // The job's own error goes before the result of the hook.
  ResultCode result = event == kResultOk ? done : event;
  if (event == kResultOk && done == kResultOk) {
    // The hand-over may release this session (target id 0) and its data.
    ImxSession* survivor = nullptr;
    int32_t released = 0;
    // A failed hand-over becomes the result of the conversion. After this call session and data
    // may be gone, so only locals are used.
    result = ImxSession_MakeTarget(session, data->targetId, &survivor, &released);
  }
  if (completion) completion(result, completionUser);
}

// ---- hooks -----------------------------------------------------------------------

ResultCode ImxConvert_NotifySize(ImxSession* session, ImxOutputWords*, int32_t, ImxDocument*) {
  Conversion c{};
  if (!Gather(session, &c)) return kResultBadArgument;
  int32_t hold = 0;
  ImageView_GetHold(c.view, &hold);
  // Held only while the size is read into the settings, from where ImxConvertGetInfo hands it out;
  // the former hold value is then put back.
  ImageView_SetHold(c.view, 1);
  ImageView_GetSize(c.view, &c.settings->imageWidth, &c.settings->imageHeight);
  ImageView_SetHold(c.view, hold);
  return kResultOk;
}

// Undoes what ImxConvertInit set up. Clearing variant makes a second call return at once, so the
// reserve is not taken back twice.
void ImxConvert_ReleaseVariant(ImxSessionData* data) {
  if (!data || !data->variant || !data->document) return;
  MemBudget* budget = data->document->budget;
  // The handler was registered with a session pointer, so it is removed before that session can go
  // away.
  MemBudget_SetLowMemoryHandler(budget, nullptr, nullptr, nullptr);
  MemBudget_SubReserve(budget, kImxConvertReserveBytes);
  MemBudget_Free(budget, data->variant);
  data->variant = nullptr;
}
