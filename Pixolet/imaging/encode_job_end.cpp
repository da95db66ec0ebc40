// EncodeJob_End: finishing the output, its EXIF, and the hand-over - the
// temporary file moved onto the target, or the stream given to the view.
#include "Pixolet/framework/file.h"
#include "Pixolet/imaging/encode_job.h"
#include "Pixolet/imaging/encode_job_internal.h"
#include "Pixolet/imaging/image_view.h"

namespace {

using namespace encode_job;

ResultCode FinishExif(EncodeJob* job) {
  if (!job->exif || !job->output) return kResultOk;
  if (!job->callersStream && job->fileType != kFileTypeJpeg) return kResultOk;
  return ExifWriter_Finish(job->exif, job->output);
}

// Replaces the target by the temporary file. The temporary file is closed
// first (a file that did not close properly is not handed over) and the
// view lets go of the target, which may be its own source.
ResultCode CommitFile(EncodeJob* job) {
  Stream* output = job->output;
  job->output = nullptr;
  if (Stream_Close(output) == 0) return kResultWriteFailed;
  if (job->view) ImageView_ReleaseDeferred(job->view);
  const WCHAR* target = job->target.fileName;
  if (File_Exists(target) && !File_Delete(target)) return kResultRenameFailed;
  if (!File_Move(job->tempName, target)) {
    // The old target is gone: the complete output stays as the temporary
    // file rather than being deleted with it.
    MemBudget_Free(job->budget, job->tempName);
    job->tempName = nullptr;
    return kResultRenameFailed;
  }
  return job->view ? ImageView_LoadFile(job->view, target, 0) : kResultOk;
}

ResultCode HandOver(EncodeJob* job) {
  if (job->callersStream) {
    if (job->view) ImageView_LoadStream(job->view, job->output, 1);
    job->output = nullptr;
    job->callersStream = 0;
    return kResultOk;
  }
  if (job->tempName) return CommitFile(job);
  if (!job->view) return kResultOk;
  ImageView_Close(job->view);
  Stream* memory = job->output;
  job->output = nullptr;
  return ImageView_LoadStreamAlt(job->view, memory, 0);
}

}  // namespace

ResultCode EncodeJob_End(EncodeJob* job, int32_t commit) {
  if (!job) return kResultBadArgument;
  if (job->statusFn) job->statusFn(kEncodeStatusPercent, kEncodeStatusEnded, job->statusUser);
  // A tick still armed would find nothing to encode.
  if (job->timer) WndTimer_Destroy(job->timer);
  job->timer = nullptr;
  // Destroying the encoder finishes the file; its failure only counts for
  // an output that is complete (an unfinished one is discarded anyway).
  const ResultCode finished = FreeEncoderState(job);
  ResultCode r = job->finished ? finished : kResultOk;
  if (r == kResultOk && job->finished) r = FinishExif(job);
  // Only a job that encoded every row hands its output over.
  if (r == kResultOk && commit)
    r = job->finished ? HandOver(job) : (job->lastResult != kResultOk ? job->lastResult : kResultFailed);
  FreeReader(job);
  DropOutput(job);
  DeleteTempFile(job);
  return r;
}
