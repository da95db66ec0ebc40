// ImageView: attaching a source and decoding it.
//
// A DeferredImage reads from the view's stream and a memory stream reads
// the view's held bytes, so the release order is always image, stream,
// bytes. Decoding always starts at stream offset 0.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "Pixolet/codec/file_type.h"
#include "Pixolet/framework/file.h"
#include "Pixolet/imaging/deferred_image.h"
#include "Pixolet/imaging/image_io.h"
#include "Pixolet/imaging/image_view.h"
#include "Pixolet/imaging/image_view_internal.h"
#include "Pixolet/imaging/image_view_nav.h"

namespace {

// What a probe of a stream found.
struct Probe {
  FileType type;
  int32_t width;
  int32_t height;
};

// FileType_GetInfo from offset 0 (the picture starts there whatever the
// stream's position); the stream is left where the header reader left it.
ResultCode ProbeStream(Stream* stream, Probe* probe) {
  if (Stream_Seek(stream, kSeekBegin, 0) != 0) return kResultSeekFailed;
  int32_t size[2] = {0, 0};
  FileType type = kFileTypeUnknown;
  const ResultCode r = FileType_GetInfo(stream, &type, size, nullptr);
  if (r != kResultOk) return r;
  *probe = {type, size[0], size[1]};
  return kResultOk;
}

bool SameStrings(const WCHAR* a, const WCHAR* b) {
  if (!a || !b) return a == b;
  return std::char_traits<WCHAR>::compare(a, b, std::char_traits<WCHAR>::length(a) + 1) == 0;
}

// Forgets the stream: closes it when it is the view's own, and lets go of
// a caller's one that is about to be replaced.
void ReleaseStream(ImageView* view) {
  ImageView_CloseStream(view);
  view->stream = nullptr;
  view->streamIsCallers = 0;
}

// Image, stream and held bytes go; the path copy stays.
void DropSource(ImageView* view) {
  ImageView_DropImage(view);
  ReleaseStream(view);
  pl::View_FreeBytes(view);
}

// After a failed load the view keeps nothing of the source.
void DropAll(ImageView* view) {
  DropSource(view);
  pl::View_FreePath(view);
}

// Replaces the file stream by a memory stream over its bytes held in the
// view. 4 or 0x1008 (the file stream then stays the source) on failure;
// a read failure counts as 0x1006.
ResultCode HoldFileInMemory(ImageView* view, Stream* file) {
  const int32_t size = Stream_GetSize(file);
  if (size < 0) return kResultReadFailed;
  // An empty file still gets a block: a memory stream without a buffer
  // would be a growable one.
  auto* block = static_cast<uint8_t*>(MemBudget_Alloc(view->budget, size > 0 ? size : 1, 0));
  if (!block) return kResultNoMemory;
  if (Stream_Seek(file, kSeekBegin, 0) != 0 || Stream_Read(file, block, size) != size) {
    MemBudget_Free(view->budget, block);
    return kResultReadFailed;
  }
  Stream* memory = Stream_OpenMemory(block, size);
  if (!memory) {
    MemBudget_Free(view->budget, block);
    return kResultOpenFailed;
  }
  Stream_Close(file);
  view->fileBytes = block;
  view->fileBytesLength = size;
  view->stream = memory;
  view->inMemory = 1;
  return kResultOk;
}

ResultCode Decode(ImageView* view, int32_t* width, int32_t* height) {
  return ImageView_DecodeStream(view->pool, view->stream, width, height, view->progressFn, view->progressUser,
                                &view->image);
}

// Fit modes 1 and 2 follow a new picture size; any other mode becomes 1.
void RefitAfterResize(ImageView* view, int32_t oldWidth, int32_t oldHeight) {
  if (view->width == oldWidth && view->height == oldHeight) return;
  const int32_t mode = view->fitMode == kViewFitFill ? kViewFitFill : kViewFitFit;
  const int32_t cx = (view->windowRect.right - view->windowRect.left) >> 1;
  const int32_t cy = (view->windowRect.bottom - view->windowRect.top) >> 1;
  ImageView_SetFitMode(view, cx, cy, mode);
}

// The JPEG overlay of the current stream into the view's one record; a
// source without a valid block leaves it with NULL parts. A failure here
// never fails the decode.
void RefreshOverlay(ImageView* view, FileType type) {
  if (view->overlay) pl::View_FreeOverlayParts(view, view->overlay);
  if (type != kFileTypeJpeg) return;
  if (!view->overlay) {
    view->overlay = static_cast<ViewOverlay*>(MemBudget_Alloc(view->budget, sizeof(ViewOverlay), 0));
    if (!view->overlay) return;
  }
  std::memset(view->overlay, 0, sizeof *view->overlay);
  if (ImageView_ReadOverlay(view, view->stream, view->overlay) != kResultOk)
    std::memset(view->overlay, 0, sizeof *view->overlay);
}

// n x s of a pixel count and a Q15 factor, rounded halves away from zero.
int32_t ScaledLength(int32_t n, Q15 s) {
  const int64_t p = int64_t{n} * s;
  const int64_t r = p >= 0 ? (p + 0x4000) >> 15 : -((0x4000 - p) >> 15);
  return static_cast<int32_t>(std::clamp<int64_t>(r, INT32_MIN / 2, INT32_MAX / 2));
}

// A new probed size centres imageRect's changed axis on the window; the
// visible and source rectangles follow imageRect.
void RecentreOnNewSize(ImageView* view, const Probe& probe) {
  Rect& r = view->imageRect;
  const Rect& w = view->windowRect;
  const int32_t windowWidth = w.right - w.left, windowHeight = w.bottom - w.top;
  if (probe.width != view->width) {
    view->width = probe.width;
    const int32_t n = ScaledLength(view->width, view->scaleX);
    r.left = (windowWidth >> 1) - (n >> 1);
    r.right = r.left + n;
  }
  if (probe.height != view->height) {
    view->height = probe.height;
    const int32_t n = ScaledLength(view->height, view->scaleY);
    r.top = (windowHeight >> 1) - (n >> 1);
    r.bottom = r.top + n;
  }
  ImageView_ComputeVisible(view->scaleX, &view->imageRect, &view->sourceRect, &view->visibleRect, view->width,
                           view->height, windowWidth, windowHeight);
}

}  // namespace

// ---- Attaching ---------------------------------------------------------------

ResultCode ImageView_SetPath(ImageView* view, const WCHAR* path) {
  if (!view) return kResultBadArgument;
  if (!path) return kResultOk;
  // path may be the view's own copy, which Clear frees.
  WCHAR* copy = nullptr;
  if (path == view->path) std::swap(copy, view->path);
  ImageView_Clear(view);
  ResultCode r = copy ? kResultOk : pl::View_CopyPath(view, path);
  if (copy) view->path = copy;
  if (r != kResultOk) return r;
  view->sourceKind = kViewSourcePath;
  Stream* file = Stream_OpenFile(view->path, kOpenRead);
  if (!file) return kResultOk;
  Probe probe{};
  r = ProbeStream(file, &probe);
  Stream_Close(file);
  if (r != kResultOk) return r;
  view->width = probe.width;
  view->height = probe.height;
  return kResultOk;
}

ResultCode ImageView_AttachStream(ImageView* view, Stream* stream) {
  if (!view) return kResultBadArgument;
  if (!stream) return kResultFailed;
  Probe probe{};
  const ResultCode r = ProbeStream(stream, &probe);
  if (r != kResultOk) return r;
  // The stream is the caller's from now on, also when the view held it.
  if (stream == view->stream) view->streamIsCallers = 1;
  ImageView_Clear(view);
  view->stream = stream;
  view->streamIsCallers = 1;
  view->inMemory = 0;
  view->sourceKind = kViewSourceStream;
  view->width = probe.width;
  view->height = probe.height;
  return kResultOk;
}

// ---- Decoding ----------------------------------------------------------------

ResultCode ImageView_DecodeStream(BlockPool* pool, Stream* stream, int32_t* width, int32_t* height,
                                  ImageProgress progressFn, void* progressUser, Image* image) {
  if (!pool || !stream || !width || !height || !image) return kResultBadArgument;
  if (Stream_Seek(stream, kSeekBegin, 0) != 0) return kResultSeekFailed;
  return Image_Load(pool, stream, width, height, kViewTileSize, progressFn, progressUser, image);
}

ResultCode ImageView_LoadFile(ImageView* view, const WCHAR* path, int32_t keepInMemory) {
  if (!view) return kResultBadArgument;
  const WCHAR* target = path ? path : view->path;
  if (!target) return kResultOk;
  if (!File_Exists(target)) return kResultFileMissing;
  const int32_t keep = keepInMemory ? 1 : 0;
  if (view->image && !path && keep == (view->inMemory ? 1 : 0)) return kResultOk;
  view->sourceKind = kViewSourcePath;
  DropSource(view);
  ResultCode r = path && path != view->path ? pl::View_CopyPath(view, path) : kResultOk;
  Stream* file = r == kResultOk ? Stream_OpenFile(view->path, kOpenRead) : nullptr;
  if (r == kResultOk && !file) r = kResultOpenFailed;
  if (r == kResultOk && keep) {
    r = HoldFileInMemory(view, file);
    if (r != kResultOk) Stream_Close(file);
  } else if (r == kResultOk) {
    view->stream = file;
    view->inMemory = 0;
  }
  const int32_t oldWidth = view->width, oldHeight = view->height;
  if (r == kResultOk) {
    view->streamIsCallers = 0;
    view->width = view->height = 0;
    r = Decode(view, &view->width, &view->height);
  }
  if (r != kResultOk) {
    DropAll(view);
    return r;
  }
  view->rotation = 0;
  RefitAfterResize(view, oldWidth, oldHeight);
  return kResultOk;
}

ResultCode ImageView_LoadStream(ImageView* view, Stream* stream, int32_t streamIsCallers) {
  if (!view || !stream) return kResultBadArgument;
  if (view->stream == stream) view->streamIsCallers = 1;  // never close the stream about to be decoded
  ImageView_DropImage(view);
  pl::View_FreePath(view);
  pl::View_FreeBytes(view);
  ReleaseStream(view);
  view->inMemory = 0;
  int32_t width = 0, height = 0;
  Image image = nullptr;
  const ResultCode r =
      ImageView_DecodeStream(view->pool, stream, &width, &height, view->progressFn, view->progressUser, &image);
  if (r != kResultOk) return r;
  const int32_t oldWidth = view->width, oldHeight = view->height;
  view->image = image;
  view->rotation = 0;
  view->stream = stream;
  view->streamIsCallers = streamIsCallers ? 1 : 0;
  view->sourceKind = kViewSourceStream;
  view->width = width;
  view->height = height;
  RefitAfterResize(view, oldWidth, oldHeight);
  return kResultOk;
}

ResultCode ImageView_LoadStreamAlt(ImageView* view, Stream* stream, int32_t streamIsCallers) {
  if (!view || !stream) return kResultBadArgument;
  if (view->stream == stream) view->streamIsCallers = 1;
  DropSource(view);
  pl::View_FreePath(view);
  view->inMemory = 1;
  view->fileBytesLength = 0;
  view->stream = stream;
  view->streamIsCallers = streamIsCallers ? 1 : 0;
  Probe probe{};
  ResultCode r = ProbeStream(stream, &probe);
  if (r != kResultOk) return r;
  RecentreOnNewSize(view, probe);
  int32_t width = probe.width, height = probe.height;
  r = Decode(view, &width, &height);
  if (r != kResultOk) {
    ImageView_DropImage(view);
    return r;
  }
  view->rotation = 0;
  return kResultOk;
}

ResultCode ImageView_LoadEncoded(ImageView* view, uint8_t* bytes, int32_t length, int32_t width, int32_t height) {
  if (!view || !bytes) return kResultBadArgument;
  view->sourceKind = kViewSourceEncoded;
  DropSource(view);
  pl::View_FreePath(view);
  view->fileBytes = bytes;  // the view frees the block from now on
  view->fileBytesLength = length > 0 ? length : 0;
  view->stream = Stream_OpenMemory(bytes, view->fileBytesLength);
  if (!view->stream) return kResultOpenFailed;
  view->streamIsCallers = 0;
  view->inMemory = 1;
  Probe probe{};
  ResultCode r = ProbeStream(view->stream, &probe);
  if (r == kResultOk) {
    view->width = probe.width;
    view->height = probe.height;
    r = Decode(view, &width, &height);
  }
  if (r != kResultOk) {
    ImageView_DropImage(view);
    ReleaseStream(view);
  }
  return r;
}

ResultCode ImageView_SetPixels(ImageView* view, const uint8_t* pixels, int32_t stride, PixelFormat pixelFormat,
                               int32_t width, int32_t height) {
  if (!view || !pixels) return kResultBadArgument;
  view->sourceKind = kViewSourcePixels;
  DropSource(view);
  pl::View_FreePath(view);
  Image image = nullptr;
  const ResultCode r = Image_CreateFromPixels(view->pool, pixels, width, height, pixelFormat, stride, 1, &image);
  if (r != kResultOk) {
    Image_Release(view->budget, image);
    return r;
  }
  view->image = image;
  view->width = width;
  view->height = height;
  return kResultOk;
}

ResultCode ImageView_DecodeFromPath(ImageView* view, const WCHAR* path, int32_t width, int32_t height,
                                    int32_t keepInMemory) {
  if (!view || !path) return kResultBadArgument;
  view->sourceKind = kViewSourcePath;
  DropSource(view);
  ResultCode r = SameStrings(path, view->path) ? kResultOk : pl::View_CopyPath(view, path);
  Stream* file = r == kResultOk ? Stream_OpenFile(view->path, kOpenRead) : nullptr;
  if (r == kResultOk && !file) r = kResultOpenFailed;
  Probe probe{};
  if (r == kResultOk) {
    view->streamIsCallers = 0;
    view->inMemory = 0;
    // Without memory for the copy the file itself stays the source.
    if (!keepInMemory || HoldFileInMemory(view, file) != kResultOk) view->stream = file;
    r = ProbeStream(view->stream, &probe);
  }
  if (r == kResultOk) {
    RefreshOverlay(view, probe.type);
    view->width = probe.width;
    view->height = probe.height;
    r = Decode(view, &width, &height);
  }
  if (r != kResultOk) DropAll(view);
  return r;
}

ResultCode ImageView_DecodeFromStream(ImageView* view, Stream* stream, int32_t width, int32_t height) {
  if (!view || !stream) return kResultBadArgument;
  view->sourceKind = kViewSourceStream;
  ImageView_DropImage(view);
  if (view->stream != stream) ImageView_CloseStream(view);
  view->stream = stream;
  view->inMemory = 0;
  Probe probe{};
  ResultCode r = ProbeStream(stream, &probe);
  if (r == kResultOk) {
    RefreshOverlay(view, probe.type);
    view->width = probe.width;
    view->height = probe.height;
    r = Decode(view, &width, &height);
  }
  if (r != kResultOk) ImageView_DropImage(view);
  return r;
}

ResultCode ImageView_EnsureDecoded(ImageView* view) {
  if (!view) return kResultBadArgument;
  if (view->image) return kResultOk;
  switch (view->sourceKind) {
    case kViewSourcePath:
      return ImageView_DecodeFromPath(view, view->path, 0, 0, view->inMemory);
    case kViewSourceStream:
      return ImageView_DecodeFromStream(view, view->stream, 0, 0);
    default:
      return kResultOk;
  }
}

ResultCode ImageView_Reopen(ImageView* view) {
  if (!view) return kResultBadArgument;
  ImageView_DropImage(view);
  if (!view->stream) {
    if (view->fileBytes) {
      view->stream = Stream_OpenMemory(view->fileBytes, view->fileBytesLength);
      view->inMemory = 1;
    } else if (view->path) {
      view->stream = Stream_OpenFile(view->path, kOpenRead);
      view->inMemory = 0;
    }
    if (!view->stream) return kResultOpenFailed;
    view->streamIsCallers = 0;
  }
  view->width = view->height = 0;
  const ResultCode r = Decode(view, &view->width, &view->height);
  if (r != kResultOk) {
    ImageView_DropImage(view);
    return r;
  }
  view->rotation = 0;
  return kResultOk;
}

ResultCode ImageView_PrepareDecoder(ImageView* view, int32_t materialize) {
  if (!view) return kResultBadArgument;
  if (!view->image) {
    const ResultCode r = ImageView_Reopen(view);
    if (r != kResultOk) return r;
  }
  if (!materialize || !Image_IsDeferred(view->image)) return kResultOk;
  const ResultCode r = Image_Materialize(view->image, kViewTileSize, nullptr, view->hold ? view->progressFn : nullptr,
                                         view->progressUser);
  if (r != kResultOk) return r;
  ImageView_CloseStream(view);
  return kResultOk;
}
