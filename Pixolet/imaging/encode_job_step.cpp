// EncodeJob: running, the timed ticks with pause, resume and cancel, and
// the reading and writing of bands.
#include <algorithm>
#include <climits>
#include <cstring>

#include "Pixolet/imaging/encode_job.h"
#include "Pixolet/imaging/encode_job_internal.h"
#include "Pixolet/imaging/fixed.h"
#include "Pixolet/imaging/image_io.h"
#include "Pixolet/imaging/image_view.h"

namespace {

// Encodes a begun job in bands from top to bottom: a band is read from the source unless the flags
// rule that out, offered to the caller's band function and written to the encoder. EncodeJob_Run
// resets the progress and calls EncodeJob_Schedule, which encodes everything at once or, in timed
// mode, arms a timer for one tick; FinishTick then arms the next. rowsDone tells a tick where to
// start, and pause and cancel requests are looked at between bands. EncodeJob_Begin has to have
// made the reader and the encoder first.
constexpr uint8_t kWhite = 0xFF;
// Chroma of white in the YCbCr planes.
constexpr uint8_t kNeutralChroma = 0x80;
constexpr int32_t kPercentAll = 100;

uint32_t RowKind(const EncodeJob* job) { return job->flags & kEncodeRowKindMask; }
int32_t Stride(int32_t width, int32_t bits) { return static_cast<int32_t>(Image_RowStride(width, bits)); }

// Ticks encode whole bands on the band grid, so that a region decoder is
// always asked for aligned rows: rows per tick is taken down to a multiple
// of the band height.
int32_t TickRows(const EncodeJob* job) {
  // Rounds down, but to one band at least. If kEncodeBandRows were 16, 40 rows per tick would
  // become 40 / 16 * 16 = 32, while 10 would give 0 and be raised to 16.
  return std::max(kEncodeBandRows, job->rowsPerTick / kEncodeBandRows * kEncodeBandRows);
}

// Rows a band buffer holds: a halved direction rounds up, so that odd sizes
// keep their last sample.
int32_t BufferRows(int32_t verticalShift) { return verticalShift ? (kEncodeBandRows + 1) >> 1 : kEncodeBandRows; }
// 101 pixels halved give (101 + 1) >> 1 = 51 samples.
int32_t BufferWidth(int32_t width, int32_t horizontalShift) { return horizontalShift ? (width + 1) >> 1 : width; }
void FillPlane(const PixelBuffer& plane, int32_t verticalShift, uint8_t value) {
  // Takes the rows from the shift and not from plane.height, which EncodeBand cuts to the rows of
  // the current band. The whole buffer is filled, stride padding included.
  std::memset(plane.pixels, value, static_cast<size_t>(plane.stride) * BufferRows(verticalShift));
}

// ---- Band buffers --------------------------------------------------------------

ResultCode AllocPlane(EncodeEncoderState* state, PixelBuffer* plane, int32_t width, int32_t rows, int32_t bits) {
  plane->left = plane->top = 0;
  plane->width = width;
  plane->height = rows;
  plane->pixelFormat = state->rowFormat;
  plane->stride = Stride(width, bits);
  const int32_t bytes = plane->stride * rows;
  plane->pixels = static_cast<uint8_t*>(MemBudget_Alloc(state->budget, bytes, 0));
  if (!plane->pixels) return kResultNoMemory;
  // Under kEncodeNoSourceRows nothing is read into the band, so the band function first meets
  // these zeros.
  std::memset(plane->pixels, 0, static_cast<size_t>(bytes));
  return kResultOk;
}

// Buffers are made at the first tick and kept until the job ends (a pause
// keeps them).
ResultCode PrepareBuffers(EncodeJob* job) {
  EncodeEncoderState* state = job->encoder;
  const uint32_t kind = RowKind(job);
  if (kind != kEncodeRowsPacked && kind != kEncodeRowsPlanar) return kResultNotSupported;
  // Plane 0 stands for the whole set: if it has pixels, the buffers are taken as complete. That is
  // why a failure below frees everything; otherwise the next tick could use a half-made set.
  if (state->band.planes[0].pixels) return kResultOk;
  ResultCode r = kResultOk;
  if (kind == kEncodeRowsPacked) {
    r = AllocPlane(state, &state->band.planes[0], state->width, kEncodeBandRows, state->bits);
    if (r == kResultOk && state->rowConverter) {
      state->indexStride = Stride(state->width, 8);
      state->indexRow = static_cast<uint8_t*>(MemBudget_Alloc(state->budget, state->indexStride * kEncodeBandRows, 0));
      if (!state->indexRow) r = kResultNoMemory;
    }
  } else {
    EncodeBandPlanes& band = state->band;
    for (int32_t i = 0; i < band.planeCount && r == kResultOk; ++i) {
      r = AllocPlane(state, &band.planes[i], BufferWidth(state->width, band.horizontalShift[i]),
                     BufferRows(band.verticalShift[i]), 8);
    }
  }
  if (r != kResultOk) encode_job::FreeBandBuffers(state);
  return r;
}

// ---- Reading bands -------------------------------------------------------------

bool OutsidePlacement(const EncodeBandReader* reader, int32_t first, int32_t rows) {
  // Edges are half open: with a placement from row 20 to 100, a band of rows 0 to 15 ends at 16
  // and is outside, one starting at 96 is inside, and one starting at 100 is not.
  return first + rows <= reader->placement.top || first >= reader->placement.bottom;
}

// The part of a band inside the placement rendered from the view.
ResultCode ReadPlacedBand(EncodeJob* job, int32_t first, int32_t rows) {
  const EncodeBandReader* reader = job->reader;
  const PixelBuffer& plane = job->encoder->band.planes[0];
  // White comes first, so the early returns below and the margins around the placement leave a
  // white band.
  FillPlane(plane, 0, kWhite);
  if (OutsidePlacement(reader, first, rows)) return kResultOk;
  const Rect& p = reader->placement;
  // Columns are output columns, but rows count from the top of the band. With the placement's top
  // at 20 and first at 16, part.top is max(20, 16) - 16 = 4.
  Rect part{std::max(0, p.left), std::max(p.top, first) - first, std::min(p.right, job->encoder->width),
            std::min(p.bottom, first + rows) - first};
  if (part.right <= part.left || part.bottom <= part.top) return kResultOk;
  // The distance from the placement's corner times the Q15 scale gives the source position, in 64
  // bits because the products can pass INT32_MAX. With the placement's top at 20, first at 32 and
  // a scale of 65536 (2.0), top is (0 + 32 - 20) * 65536 = 786432, which is source row 24.
  const int64_t left = int64_t{part.left - p.left} * reader->scaleX;
  const int64_t top = int64_t{part.top + first - p.top} * reader->scaleY;
  const int64_t right = left + int64_t{part.right - part.left} * reader->scaleX;
  const int64_t bottom = top + int64_t{part.bottom - part.top} * reader->scaleY;
  const ImageView* view = reader->view;
  if (left >= int64_t{view->width} << kQ15FractionBits || top >= int64_t{view->height} << kQ15FractionBits ||
      right <= 0 || bottom <= 0)
    return kResultOk;
  Rect source{static_cast<int32_t>(left), static_cast<int32_t>(top),
              static_cast<int32_t>(std::min<int64_t>(right, INT32_MAX)),
              static_cast<int32_t>(std::min<int64_t>(bottom, INT32_MAX))};
  // A copy of the descriptor over the same pixels. Its origin is zeroed because part counts from
  // the top of the band, while plane.top may still hold the first row of the band before.
  PixelBuffer target = plane;
  target.left = target.top = 0;
  target.height = rows;
  return reader->renderOption == kEncodeRenderNearest
             ? ImageView_RenderRegionAlt(reader->view, &source, &part, 1, &target)
             : ImageView_RenderRegion(reader->view, &source, &part, 1, &target);
}

ResultCode ReadPackedBand(EncodeJob* job, int32_t first, int32_t rows) {
  if (job->reader->hasPlacement) return ReadPlacedBand(job, first, rows);
  uint8_t* buffers[3] = {job->encoder->band.planes[0].pixels, nullptr, nullptr};
  int32_t y = first, read = 0;
  return Image_ReadRows(job->reader->view->image, buffers, job->encoder->rowFormat, rows, &y, &read);
}

// The decoder delivers the band's planes at its output size.
ResultCode ReadPlanarBand(EncodeJob* job, int32_t first) {
  const EncodeBandReader* reader = job->reader;
  EncodeBandPlanes& band = job->encoder->band;
  if (reader->hasPlacement) {
    // With a placement the decoder may not cover the whole band, so what it leaves has to be white
    // already: full luma and neutral chroma.
    for (int32_t i = 0; i < band.planeCount; ++i)
      FillPlane(band.planes[i], band.verticalShift[i], i == 0 ? kWhite : kNeutralChroma);
    if (OutsidePlacement(reader, first, kEncodeBandRows)) return kResultOk;
  }
  // Planar scaling works in whole steps: 65536 gives 2, while 16384 (0.5) gives 0 and is raised to
  // 1. With s = 2, a band starting at row 16 reads from source row 32.
  const int32_t s = std::max(1, reader->scaleX >> kQ15FractionBits);
  Rect source{0, first * s, job->encoder->width * s, (first + kEncodeBandRows) * s};
  ResultCode r = CodecSession_SetProperty(reader->decoder, kCodecPropSourceRect, &source, kCodecSizeRect);
  int32_t size[2] = {0, 0};
  if (r == kResultOk) r = CodecSession_GetProperty(reader->decoder, kCodecPropOutputSize, size, kCodecSizeSize);
  if (r != kResultOk) return r;
  // The decoder writes its whole output; it has to fit the band.
  if (size[0] > band.planes[0].width || size[1] > kEncodeBandRows) return kResultNotSupported;
  uint8_t* planes[3] = {band.planes[0].pixels, band.planes[1].pixels, band.planes[2].pixels};
  const int32_t strides[3] = {band.planes[0].stride, band.planes[1].stride, band.planes[2].stride};
  int32_t row = first, count = kEncodeBandRows;
  return CodecSession_ReadRows(reader->decoder, planes, strides, &row, &count);
}

// ---- Writing bands -------------------------------------------------------------

ResultCode WriteRows(EncodeEncoderState* state, const uint8_t* const* planes, const int32_t* strides, int32_t count) {
  // Goes in as the rows offered and comes back as the rows taken; a short count is an error, not a
  // reason to offer the rest again.
  int32_t taken = count;
  const ResultCode r = CodecSession_WriteRows(state->encoder, planes, strides, &taken);
  if (r != kResultOk) return r;
  return taken < count ? kResultWriteFailed : kResultOk;
}

ResultCode WriteBand(EncodeJob* job, int32_t first, int32_t rows) {
  EncodeEncoderState* state = job->encoder;
  const EncodeBandPlanes& band = state->band;
  if (RowKind(job) == kEncodeRowsPlanar) {
    const uint8_t* planes[3] = {band.planes[0].pixels, band.planes[1].pixels, band.planes[2].pixels};
    const int32_t strides[3] = {band.planes[0].stride, band.planes[1].stride, band.planes[2].stride};
    // EncodeBand has cut this height to the rows of the band, so a short last band does not write
    // leftover rows of the one before.
    return WriteRows(state, planes, strides, band.planes[0].height);
  }
  const int32_t count = std::min(rows, state->height - first);
  const uint8_t* source = band.planes[0].pixels;
  int32_t stride = band.planes[0].stride;
  if (state->rowConverter) {
    for (int32_t y = 0; y < count; ++y)
      RowConverter_Run(source + int64_t{y} * stride, state->indexRow + int64_t{y} * state->indexStride, state->width,
                       state->rowConverter);
    source = state->indexRow;
    stride = state->indexStride;
  }
  const uint8_t* planes[3] = {source, nullptr, nullptr};
  const int32_t strides[3] = {stride, 0, 0};
  return WriteRows(state, planes, strides, count);
}

// ---- Bands and ticks -------------------------------------------------------------

ResultCode EncodeBand(EncodeJob* job, int32_t first, int32_t rows) {
  EncodeBandPlanes& band = job->encoder->band;
  ResultCode r = kResultOk;
  if (!(job->flags & kEncodeNoSourceRows))
    r = RowKind(job) == kEncodeRowsPlanar ? ReadPlanarBand(job, first) : ReadPackedBand(job, first, rows);
  if (r != kResultOk) return r;
  for (int32_t i = 0; i < band.planeCount; ++i) {
    band.planes[i].top = first;
    band.planes[i].height = rows >> band.verticalShift[i];
  }
  if (job->bandFn) {
    r = job->bandFn(nullptr, &band, static_cast<int32_t>(RowKind(job)), 0, nullptr, job->bandUser);
    // An answer other than kResultOk ends the run before this band is written or counted in
    // rowsDone.
    if (r != kResultOk) return r;
  }
  return WriteBand(job, first, rows);
}

// 0 to go on; else what ends the tick (the state is set).
ResultCode ReportProgress(EncodeJob* job, int32_t rowsEncoded) {
  if (!job->progressFn) return kResultOk;
  // Whole percents, rounded down: 300 of 1200 rows give 25. Only a changed value is reported, and
  // as EncodeJob_Run starts lastPercent at -1, a first 0 is reported too.
  const int32_t percent = static_cast<int32_t>(int64_t{rowsEncoded} * kPercentAll / job->encoder->height);
  if (percent == job->lastPercent) return kResultOk;
  job->lastPercent = percent;
  const int32_t answer = job->progressFn(percent, job->progressBlock);
  if (answer == kResultOk) return kResultOk;
  // kResultPaused from the callback pauses the job; another answer stops it for good, as
  // EncodeJob_Resume refuses a stopped job.
  job->state = answer == kResultPaused ? kEncodeStatePaused : kEncodeStateStopped;
  return answer;
}

ResultCode LookAtRequest(EncodeJob* job) {
  // Pause and cancel share one field, so a later request replaces an earlier one not yet seen. The
  // field is not cleared here; EncodeJob_Resume does that.
  if (job->request == kEncodeRequestCancel) {
    job->state = kEncodeStateStopped;
    return kResultCancelled;
  }
  if (job->request == kEncodeRequestPause) {
    job->state = kEncodeStatePaused;
    return kResultPaused;
  }
  return kResultOk;
}

ResultCode RunBands(EncodeJob* job) {
  if (!job->reader || !job->encoder) return kResultBadArgument;
  ResultCode r = PrepareBuffers(job);
  if (r != kResultOk) return r;
  const int32_t height = job->encoder->height;
  // With 100 rows, 64 of them done and a tick of 32, this tick ends at min(100, 96) = 96 and the
  // next one at 100, with 4 rows.
  const int32_t end = job->runMode == kEncodeRunTimed ? std::min(height, job->rowsDone + TickRows(job)) : height;
  for (int32_t first = job->rowsDone; first < end && r == kResultOk; first += kEncodeBandRows) {
    const int32_t rows = std::min(kEncodeBandRows, end - first);
    r = EncodeBand(job, first, rows);
    if (r != kResultOk) break;
    // Counted before the callback and the request are looked at, so a resumed job goes on with the
    // next band. After a pause at the last band, the resumed tick finds no rows, encodes nothing
    // and marks the job finished.
    job->rowsDone += rows;
    r = ReportProgress(job, first + rows);
    if (r == kResultOk) r = LookAtRequest(job);
  }
  return r;
}

// Arms the next tick while rows remain; otherwise reports the end. The
// completion function may end or destroy the job, so it comes last.
ResultCode FinishTick(EncodeJob* job, ResultCode r) {
  job->lastResult = r;
  const bool rowsLeft = job->encoder && job->rowsDone < job->encoder->height;
  if (r == kResultOk && !rowsLeft) job->finished = 1;
  // An untimed run answers through the return value alone: there is no completion call, and the
  // band buffers stay until the job ends.
  if (job->runMode != kEncodeRunTimed) return r;
  if (r == kResultOk && rowsLeft) {
    // If the next tick cannot be armed, no later tick could report the failure, so it falls
    // through to the completion call.
    r = EncodeJob_Schedule(job);
    if (r == kResultOk) return r;
    job->lastResult = r;
  }
  // A pause is reported to the completion function too, but keeps the buffers for the resumed
  // tick.
  if (r != kResultPaused) encode_job::FreeBandBuffers(job->encoder);
  if (job->completionFn) job->completionFn(r, 0, job->completionUser);
  return r;
}

ResultCode ArmTimer(EncodeJob* job) {
  if (job->timer) WndTimer_Destroy(job->timer);
  job->timer = nullptr;
  ResultCode r = WndTimer_Create(&job->timer);
  if (r != kResultOk) return r;
  r = WndTimer_Start(job->timer, static_cast<uint32_t>(job->interval), EncodeJob_OnTimerReencode, job);
  if (r != kResultOk) {
    WndTimer_Destroy(job->timer);
    job->timer = nullptr;
  }
  return r;
}

}  // namespace

ResultCode EncodeJob_Run(EncodeJob* job, const EncodeJobCallbacks* callbacks, int32_t interval, int32_t rowsPerTick,
                         int32_t runMode) {
  if (!job) return kResultBadArgument;
  if (runMode == kEncodeRunTimed && (rowsPerTick < 1 || interval < 0)) return kResultBadArgument;
  // Passing no callbacks keeps those of an earlier run, and a null progressBlock keeps the earlier
  // block. The block is copied, so the caller's need not outlive the call.
  if (callbacks) {
    job->bandFn = callbacks->band;
    job->bandUser = callbacks->bandUser;
    job->progressFn = callbacks->progress;
    if (callbacks->progressBlock) std::memcpy(job->progressBlock, callbacks->progressBlock, kEncodeProgressBlockBytes);
    job->completionFn = callbacks->completion;
    job->completionUser = callbacks->completionUser;
  }
  job->interval = interval;
  job->rowsPerTick = rowsPerTick;
  job->runMode = runMode;
  job->request = kEncodeRequestNone;
  job->rowsDone = 0;
  job->lastPercent = -1;
  job->state = kEncodeStateRunning;
  job->finished = 0;
  // In untimed mode this encodes the whole picture before returning, so the fields above have to
  // be set first.
  return EncodeJob_Schedule(job);
}

ResultCode EncodeJob_Schedule(EncodeJob* job) {
  if (!job) return kResultBadArgument;
  if (job->runMode == kEncodeRunTimed) return ArmTimer(job);
  if (job->runMode == kEncodeRunRefused) return kResultNotSupported;
  return EncodeJob_StepReencode(job);
}

ResultCode EncodeJob_Rearm(EncodeJob* job) {
  if (!job) return kResultBadArgument;
  job->state = kEncodeStateRunning;
  return ArmTimer(job);
}

ResultCode EncodeJob_StepReencode(EncodeJob* job) {
  if (!job) return kResultBadArgument;
  // The timer that fired goes away before any band is encoded. FinishTick arms a new one only if
  // rows remain, so no tick follows the last.
  if (job->runMode == kEncodeRunTimed && job->timer) {
    WndTimer_Destroy(job->timer);
    job->timer = nullptr;
  }
  return FinishTick(job, RunBands(job));
}

int EncodeJob_OnTimerReencode(void* job) {
  // The completion function may have destroyed the job by the time this returns, so job is not
  // touched afterwards.
  EncodeJob_StepReencode(static_cast<EncodeJob*>(job));
  return 0;
}

ResultCode EncodeJob_Pause(EncodeJob* job) {
  if (!job || job->state == kEncodeStateStopped) return kResultBadArgument;
  if (job->runMode != kEncodeRunTimed) return kResultNotSupported;
  if (job->state == kEncodeStatePaused) return kResultOk;
  // Just a note for the ticks: the job pauses once the next band has been encoded, not at once.
  job->request = kEncodeRequestPause;
  return kResultOk;
}

ResultCode EncodeJob_Cancel(EncodeJob* job) {
  if (!job) return kResultBadArgument;
  if (job->runMode != kEncodeRunTimed) return kResultNotSupported;
  if (job->state == kEncodeStateStopped) return kResultOk;
  // A running job sees the request after its next band. A paused one has no timer and so no tick
  // to see it, so the cancel is carried out here, completion call included.
  if (job->state != kEncodeStatePaused) {
    job->request = kEncodeRequestCancel;
    return kResultOk;
  }
  // A cancelled pause is over: it cannot be resumed into a second end.
  job->state = kEncodeStateStopped;
  job->lastResult = kResultCancelled;
  encode_job::FreeBandBuffers(job->encoder);
  if (job->completionFn) job->completionFn(kResultCancelled, 0, job->completionUser);
  return kResultOk;
}

ResultCode EncodeJob_Resume(EncodeJob* job) {
  if (!job || job->state == kEncodeStateStopped) return kResultBadArgument;
  if (job->runMode != kEncodeRunTimed) return kResultNotSupported;
  if (job->state == kEncodeStateRunning) return kResultOk;
  // A pause request left standing would pause the job again after one band. rowsDone is kept, so
  // encoding goes on where it paused.
  job->request = kEncodeRequestNone;
  return EncodeJob_Rearm(job);
}
