// ImageView: life cycle, the release steps every loader builds on, and the
// read-only queries.
#include "Pixolet/imaging/image_view.h"

#include <cstring>
#include <string>

#include "Pixolet/codec/file_type.h"
#include "Pixolet/imaging/deferred_image.h"
#include "Pixolet/imaging/image_io.h"
#include "Pixolet/imaging/image_view_internal.h"

// ---- Life cycle --------------------------------------------------------------

ResultCode ImageView_Create(MemBudget* budget, BlockPool* pool, ImageView** view) {
  if (!view) return kResultBadArgument;
  *view = nullptr;
  if (!pool) return kResultBadArgument;
  auto* made = static_cast<ImageView*>(MemBudget_Alloc(budget, sizeof(ImageView), 0));
  if (!made) return kResultNoMemory;
  std::memset(made, 0, sizeof *made);
  made->budget = budget;
  made->pool = pool;
  std::memcpy(made->zoomSteps, kViewZoomSteps, sizeof made->zoomSteps);
  made->layoutMode = kViewLayoutCentred;
  made->sourceKind = kViewSourceNone;
  made->streamIsCallers = 0;
  *view = made;
  return kResultOk;
}

ResultCode ImageView_Clear(ImageView* view) {
  if (!view) return kResultBadArgument;
  pl::View_FreeOverlay(view);
  ImageView_DropImage(view);
  ImageView_CloseStream(view);
  // A caller's stream is not closed but no longer the source either: a
  // cleared view must not report or decode the previous picture's stream.
  view->stream = nullptr;
  view->streamIsCallers = 0;
  pl::View_FreePath(view);
  pl::View_FreeBytes(view);
  return kResultOk;
}

void ImageView_Destroy(ImageView* view) {
  if (!view) return;
  ImageView_Clear(view);
  MemBudget_Free(view->budget, view);
}

ResultCode ImageView_Close(ImageView* view) {
  if (!view) return kResultBadArgument;
  ImageView_DropImage(view);
  ImageView_CloseStream(view);
  pl::View_FreeBytes(view);
  return kResultOk;
}

ResultCode ImageView_CloseStream(ImageView* view) {
  if (!view) return kResultBadArgument;
  if (view->stream && !view->streamIsCallers) {
    Stream_Close(view->stream);
    view->stream = nullptr;
  }
  return kResultOk;
}

ResultCode ImageView_DropImage(ImageView* view) {
  if (!view) return kResultBadArgument;
  if (view->image) {
    Image_Release(view->budget, view->image);
    view->image = nullptr;
  }
  return kResultOk;
}

ResultCode ImageView_DropStream(ImageView* view) { return ImageView_CloseStream(view); }

ResultCode Image_Release(MemBudget*, Image image) {
  Image_Destroy(image);
  return kResultOk;
}

ResultCode ImageView_ReleaseDeferred(ImageView* view) {
  if (!view) return kResultBadArgument;
  if (Image_IsDeferred(view->image)) ImageView_DropImage(view);
  // A file stream holds a handle; it goes when the path can open the file
  // again. A stream that is the only way back to the picture stays.
  if (!view->inMemory && view->path) ImageView_CloseStream(view);
  return kResultOk;
}

// ---- Internal helpers --------------------------------------------------------

namespace pl {

void View_FreeOverlayParts(ImageView* view, ViewOverlay* overlay) {
  MemBudget_Free(view->budget, overlay->palette);
  MemBudget_Free(view->budget, overlay->pixels);
  overlay->palette = nullptr;
  overlay->pixels = nullptr;
  overlay->pixelBytes = 0;
}

void View_FreeOverlay(ImageView* view) {
  if (!view->overlay) return;
  View_FreeOverlayParts(view, view->overlay);
  MemBudget_Free(view->budget, view->overlay);
  view->overlay = nullptr;
}

void View_FreePath(ImageView* view) {
  MemBudget_Free(view->budget, view->path);
  view->path = nullptr;
}

void View_FreeBytes(ImageView* view) {
  // A memory stream over the bytes, and a deferred image reading it, must
  // not outlive them.
  if (view->fileBytes && view->stream && view->inMemory && !view->streamIsCallers) {
    if (Image_IsDeferred(view->image)) ImageView_DropImage(view);
    ImageView_CloseStream(view);
  }
  MemBudget_Free(view->budget, view->fileBytes);
  view->fileBytes = nullptr;
  view->fileBytesLength = 0;
}

ResultCode View_CopyPath(ImageView* view, const WCHAR* path) {
  const size_t units = std::char_traits<WCHAR>::length(path) + 1;
  if (units > static_cast<size_t>(INT32_MAX) / sizeof(WCHAR)) return kResultNoMemory;
  auto* copy = static_cast<WCHAR*>(MemBudget_Alloc(view->budget, static_cast<int32_t>(units * sizeof(WCHAR)), 0));
  if (!copy) return kResultNoMemory;
  std::memcpy(copy, path, units * sizeof(WCHAR));
  View_FreePath(view);
  view->path = copy;
  return kResultOk;
}

FileType View_ProbeType(Stream* stream) {
  const int32_t position = Stream_Tell(stream);
  FileType type = kFileTypeUnknown;
  if (position < 0 || Stream_Seek(stream, kSeekBegin, 0) != 0 ||
      FileType_GetInfo(stream, &type, nullptr, nullptr) != kResultOk)
    type = kFileTypeUnknown;
  if (position >= 0) Stream_Seek(stream, kSeekBegin, position);
  return type;
}

}  // namespace pl

// ---- Queries -----------------------------------------------------------------

ResultCode ImageView_GetSize(const ImageView* view, int32_t* width, int32_t* height) {
  if (!view || !width || !height) return kResultBadArgument;
  *width = view->width;
  *height = view->height;
  return kResultOk;
}

ResultCode ImageView_GetBitsPerPixel(const ImageView* view, int32_t* bitsPerPixel) {
  if (!view || !bitsPerPixel) return kResultBadArgument;
  return Image_GetSize(view->image, nullptr, nullptr, bitsPerPixel);
}

int32_t ImageView_IsDeferred(const ImageView* view) {
  if (!view) return kResultBadArgument;
  return Image_IsDeferred(view->image);
}

int32_t ImageView_HasImage(const ImageView* view) {
  if (!view) return kResultBadArgument;
  return view->image ? 1 : 0;
}

ResultCode ImageView_GetImage(const ImageView* view, Image* image) {
  if (!view || !image) return kResultBadArgument;
  *image = view->image;
  return kResultOk;
}

ResultCode ImageView_GetStream(const ImageView* view, Stream** stream) {
  if (!view || !stream) return kResultBadArgument;
  *stream = view->stream;
  return kResultOk;
}

ResultCode ImageView_GetPool(const ImageView* view, BlockPool** pool) {
  if (!view || !pool) return kResultBadArgument;
  *pool = view->pool;
  return kResultOk;
}

int32_t ImageView_IsFileInMemory(const ImageView* view) { return view ? view->inMemory : 0; }

ResultCode ImageView_GetRotation(const ImageView* view, int32_t* rotation) {
  if (!view || !rotation) return kResultBadArgument;
  *rotation = view->rotation;
  return kResultOk;
}

ResultCode ImageView_GetMirror(const ImageView* view, int32_t* mirror) {
  if (!view || !mirror) return kResultBadArgument;
  *mirror = view->mirror;
  return kResultOk;
}

ResultCode ImageView_GetFitMode(const ImageView* view, int32_t* fitMode) {
  if (!view || !fitMode) return kResultBadArgument;
  *fitMode = view->fitMode;
  return kResultOk;
}

ResultCode ImageView_GetProgressCallback(const ImageView* view, ImageProgress* progressFn, void** progressUser) {
  if (!view || !progressFn || !progressUser) return kResultBadArgument;
  *progressFn = view->progressFn;
  *progressUser = view->progressUser;
  return kResultOk;
}

ResultCode ImageView_SetProgressCallback(ImageView* view, ImageProgress progressFn, void* progressUser) {
  if (!view) return kResultBadArgument;
  view->progressFn = progressFn;
  view->progressUser = progressUser;
  return kResultOk;
}

ResultCode ImageView_SetHold(ImageView* view, int32_t hold) {
  if (!view) return kResultBadArgument;
  view->hold = hold;
  return kResultOk;
}

ResultCode ImageView_GetHold(const ImageView* view, int32_t* hold) {
  if (!view || !hold) return kResultBadArgument;
  *hold = view->hold;
  return kResultOk;
}

ResultCode ImageView_SetLayoutMode(ImageView* view, int32_t layoutMode) {
  if (!view) return kResultBadArgument;
  view->layoutMode = layoutMode;
  return kResultOk;
}

ResultCode ImageView_GetSourceInfo(ImageView* view, ImageSourceInfo* info) {
  if (!view || !info) return kResultBadArgument;
  info->path = view->path;
  info->fileType = ImageView_GetFileType(view);
  info->stream = view->stream;
  info->image = view->image;
  info->fileBytes = view->fileBytes;
  info->fileBytesLength = view->fileBytesLength;
  info->inMemory = view->inMemory;
  return kResultOk;
}

FileType ImageView_GetFileType(ImageView* view) {
  if (!view) return kFileTypeUnknown;
  if (view->stream) return pl::View_ProbeType(view->stream);
  return FileType_FromExtension(view->path);
}
