#include "Pixolet/session/imx_document_load.h"

#include "Pixolet/framework/file.h"
#include "Pixolet/imaging/display_canvas.h"
#include "Pixolet/imaging/image_view.h"
#include "Pixolet/imaging/image_view_nav.h"

namespace {

ResultCode MakeImageSide(ImxEngine* engine, ImxDocument* document) {
  if (!document->view) {
    const ResultCode r = ImageView_Create(document->budget, document->pool, &document->view);
    if (r != kResultOk) return r;
    // The relay has no receiver: every load goes on to its end.
    engine->progressRelay = ProgressRange{nullptr, nullptr, 0, 100};
    ImageView_SetProgressCallback(document->view, Progress_SubRange, &engine->progressRelay);
  }
  if (!document->canvas) return DisplayCanvas_Create(document->budget, &document->canvas);
  return kResultOk;
}

}  // namespace

ResultCode ImxDocument_Load(ImxEngine* engine, const WCHAR* path, Stream* stream, ImxDocument* document,
                            int32_t streamSource, int32_t load) {
  if (!engine || !document) return kResultBadArgument;
  ResultCode r = MakeImageSide(engine, document);
  if (r != kResultOk || !load) return r;
  if (streamSource) {
    if (!stream) return kResultBadArgument;
    r = ImageView_AttachStream(document->view, stream);
  } else {
    if (!path) return kResultBadArgument;
    if (!File_Exists(path)) return kResultFileMissing;
    r = ImageView_SetPath(document->view, path);
  }
  if (r != kResultOk) return r;
  return ImageView_ResetGeometry(document->view, document->output.width, document->output.height);
}

void ImxDocument_DropImageSide(ImxDocument* document) {
  if (!document) return;
  if (document->canvas) DisplayCanvas_Destroy(document->canvas);
  document->canvas = nullptr;
  ImageView_Destroy(document->view);
  document->view = nullptr;
}
