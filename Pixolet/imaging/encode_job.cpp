// EncodeJob: life cycle and the release of its parts.
#include "Pixolet/imaging/encode_job.h"

#include <cstring>

#include "Pixolet/framework/file.h"
#include "Pixolet/imaging/encode_job_internal.h"

namespace encode_job {

// Goes through all three plane slots whatever planeCount says, and clears each pointer so that a
// second call cannot free the same block twice.
void FreeBandBuffers(EncodeEncoderState* state) {
  if (!state) return;
  for (PixelBuffer& plane : state->band.planes) {
    MemBudget_Free(state->budget, plane.pixels);
    plane.pixels = nullptr;
  }
  MemBudget_Free(state->budget, state->indexRow);
  state->indexRow = nullptr;
}

// The result is that of closing the encoder session; a failure there does not stop the remaining
// parts from being freed.
ResultCode FreeEncoderState(EncodeJob* job) {
  EncodeEncoderState* state = job->encoder;
  if (!state) return kResultOk;
  job->encoder = nullptr;
  const ResultCode finished = state->encoder ? CodecSession_Destroy(state->encoder) : kResultOk;
  RowConverter_Destroy(state->rowConverter);
  FreeBandBuffers(state);
  MemBudget_Free(state->budget, state->palette);
  // Last, because the palette, band buffers and budget pointer are all reached through this block.
  MemBudget_Free(state->budget, state);
  return finished;
}

void FreeReader(EncodeJob* job) {
  MemBudget_Free(job->budget, job->reader);
  job->reader = nullptr;
}

// A caller's stream is only forgotten, never closed here.
void DropOutput(EncodeJob* job) {
  if (job->output && !job->callersStream) Stream_Close(job->output);
  job->output = nullptr;
  job->callersStream = 0;
}

void DeleteTempFile(EncodeJob* job) {
  if (job->tempName && File_Exists(job->tempName)) File_Delete(job->tempName);
}

// Order matters: the encoder goes while its output is still open, the output is closed before its
// temporary file is deleted, and the deletion needs tempName, which is freed after it. The
// encoder's closing result is dropped.
void ReleaseBegun(EncodeJob* job) {
  FreeEncoderState(job);
  FreeReader(job);
  DropOutput(job);
  DeleteTempFile(job);
  MemBudget_Free(job->budget, job->tempName);
  job->tempName = nullptr;
  MemBudget_Free(job->budget, job->targetName);
  job->targetName = nullptr;
  // Pointed at the targetName block just freed.
  job->target.fileName = nullptr;
  ExifWriter_Destroy(job->exif);
  job->exif = nullptr;
}

}  // namespace encode_job

ResultCode EncodeJob_Create(MemBudget* budget, EncodeJob** job) {
  if (!budget || !job) return kResultBadArgument;
  *job = static_cast<EncodeJob*>(MemBudget_Alloc(budget, sizeof(EncodeJob), 0));
  if (!*job) return kResultNoMemory;
  // The null pointers let EncodeJob_Destroy take a job that was never begun.
  std::memset(*job, 0, sizeof(EncodeJob));
  (*job)->budget = budget;
  (*job)->lastPercent = -1;
  (*job)->lastResult = kResultFailed;  // nothing encoded yet
  return kResultOk;
}

ResultCode EncodeJob_SetStatusCallback(EncodeJob* job, EncodeStatusFn fn, void* user) {
  if (!job) return kResultBadArgument;
  // A NULL fn turns the notification off.
  job->statusFn = fn;
  job->statusUser = user;
  return kResultOk;
}

ResultCode EncodeJob_SetBandOption(EncodeJob* job, int32_t option) {
  if (!job || !job->reader) return kResultBadArgument;
  job->reader->renderOption = option == kEncodeRenderNearest ? kEncodeRenderNearest : kEncodeRenderBilinear;
  return kResultOk;
}

ResultCode EncodeJob_Destroy(EncodeJob* job) {
  if (!job) return kResultOk;
  if (job->statusFn) job->statusFn(kEncodeStatusPercent, kEncodeStatusEnded, job->statusUser);
  // Stopped before the parts go, so that no tick can reach a freed encoder or reader.
  if (job->timer) WndTimer_Destroy(job->timer);
  job->timer = nullptr;
  encode_job::ReleaseBegun(job);
  MemBudget_Free(job->budget, job);
  return kResultOk;
}
