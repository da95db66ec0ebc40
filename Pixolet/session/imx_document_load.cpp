/*
 * Gives a document its view and canvas and points the view at a file, a stream or a blank picture.
 * A blank picture is really encoded: an EncodeJob asks ImxSession_FillColorRows for its bands and
 * writes a JPEG to a memory stream, whose bytes are copied to a budget block and loaded into the
 * view like any encoded image. Both loads end by fitting the view's geometry to the output size,
 * so the output words should be set beforehand if they are to count.
 */
#include "Pixolet/session/imx_document_load.h"

#include <cstring>

#include "Pixolet/framework/file.h"
#include "Pixolet/imaging/display_canvas.h"
#include "Pixolet/imaging/image_view.h"
#include "Pixolet/imaging/image_view_nav.h"

namespace {

// Fills one plane in the layout of its format. A plane without pixels, or with a size or stride
// below 1, is left untouched.
void FillPlane(const PixelBuffer& plane, ColorWord colour) {
  if (!plane.pixels || plane.width < 1 || plane.height < 1 || plane.stride < 1) return;
  const uint8_t blue = Color_Blue(colour), green = Color_Green(colour), red = Color_Red(colour);
  for (int32_t y = 0; y < plane.height; ++y) {
    // The offset is computed in 64 bits, since y times stride can pass the 32-bit range on a large
    // plane.
    uint8_t* row = plane.pixels + static_cast<int64_t>(y) * plane.stride;
    if (plane.pixelFormat == kPixelFormatBgr24) {
      for (int32_t x = 0; x < plane.width; ++x) {
        // Bytes are stored blue first: the colour 0x00FF8000 has blue FF, green 80 and red 00 and
        // is written as FF 80 00.
        row[3 * x] = blue;
        row[3 * x + 1] = green;
        row[3 * x + 2] = red;
      }
    } else if (plane.pixelFormat == kPixelFormatGrey8) {
      // With the weights given in the header, 0x00FF8000 becomes (128 x 150 + 0 x 76 + 255 x 29) /
      // 255 = 104.
      std::memset(row, Color_Grey(colour), static_cast<size_t>(plane.width));
    } else {
      std::memset(row, 0, static_cast<size_t>(plane.stride));
    }
  }
}

// Runs a job without source rows into the caller's stream `output`.
ResultCode EncodeBlank(EncodeJob* job, BlockPool* pool, Stream* output, int32_t width, int32_t height,
                       ColorWord* colour) {
  EncodeTarget target{};
  target.stream = output;
  target.fileType = kFileTypeJpeg;
  target.width = width;
  target.height = height;
  target.bits = 24;
  target.outputMode = kEncodeOutputCallersStream;
  ResultCode r = EncodeJob_Begin(job, nullptr, kImxBlankQuality, &target, 0, kEncodeFlagsBlank, pool, nullptr,
                                 nullptr);
  // The job gets the address of the colour, not its value, so the variable must outlive the run.
  const EncodeJobCallbacks callbacks{ImxSession_FillColorRows, colour, nullptr, nullptr, nullptr, nullptr};
  if (r == kResultOk) r = EncodeJob_Run(job, &callbacks, 0, kEncodeBandRows, kEncodeRunAtOnce);
  if (r == kResultOk) r = EncodeJob_End(job, 1);
  return r;
}

// The whole content of a memory stream as a budget block.
ResultCode CopyOut(MemBudget* budget, Stream* stream, uint8_t** bytes, int32_t* length) {
  // An empty stream counts as a failure, so a success always comes with at least one byte.
  const int32_t size = Stream_GetSize(stream);
  if (size <= 0) return kResultFailed;
  auto* block = static_cast<uint8_t*>(MemBudget_Alloc(budget, size, 0));
  if (!block) return kResultNoMemory;
  // The encoder has left the position behind its output, so reading starts with a seek to the
  // beginning. A short read frees the block and leaves the outputs unset.
  if (Stream_Seek(stream, kSeekBegin, 0) != 0 || Stream_Read(stream, block, size) != size) {
    MemBudget_Free(budget, block);
    return kResultReadFailed;
  }
  *bytes = block;
  *length = size;
  return kResultOk;
}

// View and canvas are checked separately, so a document that has one gets just the other. If the
// canvas fails, a view made here stays in the document and is found again by the next call.
ResultCode MakeImageSide(ImxEngine* engine, ImxDocument* document) {
  if (!document->view) {
    const ResultCode r = ImageView_Create(document->budget, document->pool, &document->view);
    if (r != kResultOk) return r;
    // The relay has no receiver: every load goes on to its end.
    engine->progressRelay = ProgressRange{nullptr, nullptr, 0, 100};
    // The view is given the address of the engine's relay, so the engine has to outlive the view.
    ImageView_SetProgressCallback(document->view, Progress_SubRange, &engine->progressRelay);
  }
  if (!document->canvas) return DisplayCanvas_Create(document->budget, &document->canvas);
  return kResultOk;
}

}  // namespace

ResultCode ImxDocument_Load(ImxEngine* engine, const WCHAR* path, Stream* stream, ImxDocument* document,
                            int32_t streamSource, int32_t load) {
  if (!engine || !document) return kResultBadArgument;
  // Made before the source is looked at: a missing file or NULL source fails the call but leaves
  // the view and canvas in the document.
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

// Both pointers are cleared so that a later ImxDocument_Load makes a new pair instead of using
// destroyed ones.
void ImxDocument_DropImageSide(ImxDocument* document) {
  if (!document) return;
  if (document->canvas) DisplayCanvas_Destroy(document->canvas);
  document->canvas = nullptr;
  ImageView_Destroy(document->view);
  document->view = nullptr;
}

int32_t ImxSession_FillColorRows(void*, EncodeBandPlanes* planes, int32_t, int32_t, void*, void* colourWord) {
  if (!planes || !colourWord) return kResultBadArgument;
  const ColorWord colour = *static_cast<const ColorWord*>(colourWord);
  // Limits the count to the three planes read here: -1 becomes 0 and 4 becomes 3.
  const int32_t count = planes->planeCount < 0 ? 0 : planes->planeCount > 3 ? 3 : planes->planeCount;
  for (int32_t i = 0; i < count; ++i) FillPlane(planes->planes[i], colour);
  return kResultOk;
}

ResultCode ImxSession_MakeBlankImage(ImxDocument* document, int32_t width, int32_t height, ColorWord colour,
                                     uint8_t** bytes, int32_t* length) {
  if (!bytes || !length) return kResultBadArgument;
  *bytes = nullptr;
  *length = 0;
  if (!document || width < 1 || height < 1 || width > kEncodeMaxSide || height > kEncodeMaxSide)
    return kResultBadArgument;
  Stream* memory = Stream_OpenMemory(nullptr, kEncodeMemoryStreamBytes);
  if (!memory) return kResultNoMemory;
  EncodeJob* job = nullptr;
  ResultCode r = EncodeJob_Create(document->budget, &job);
  if (r == kResultOk) r = EncodeBlank(job, document->pool, memory, width, height, &colour);
  // Runs after a failed encode too, and before the memory stream that the job writes to is closed.
  EncodeJob_Destroy(job);
  // Copies the bytes out while the stream is still open; closing it ends the life of the encoded
  // data.
  if (r == kResultOk) r = CopyOut(document->budget, memory, bytes, length);
  Stream_Close(memory);
  return r;
}

ResultCode ImxDocument_LoadBlank(ImxEngine* engine, ImxDocument* document, int32_t width, int32_t height,
                                 ColorWord colour) {
  // With load 0 no source is needed; this just makes sure there is a view to take the picture.
  ResultCode r = ImxDocument_Load(engine, nullptr, nullptr, document, 0, 0);
  uint8_t* bytes = nullptr;
  int32_t length = 0;
  if (r == kResultOk) r = ImxSession_MakeBlankImage(document, width, height, colour, &bytes, &length);
  // The view owns the block from here on, also when decoding fails.
  if (r == kResultOk) r = ImageView_LoadEncoded(document->view, bytes, length, width, height);
  if (r != kResultOk) return r;
  return ImageView_ResetGeometry(document->view, document->output.width, document->output.height);
}
