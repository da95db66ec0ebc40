// The convert session's preview: the picture as the conversion will shape
// it, drawn centred into the canvas's back buffer, and the EXIF thumbnail
// made from it.
#include <algorithm>
#include <cstring>

#include "Pixolet/imaging/display_canvas.h"
#include "Pixolet/imaging/encode_job.h"
#include "Pixolet/imaging/exif_thumbnail.h"
#include "Pixolet/imaging/image_view.h"
#include "Pixolet/imaging/image_view_nav.h"
#include "Pixolet/imaging/imaging.h"
#include "Pixolet/imaging/line_scaler.h"
#include "Pixolet/imaging/size_fit.h"
#include "Pixolet/session/convert_session.h"

namespace {

// The copies below count three bytes per pixel (x * 3), so they hold for a 24-bit format only.
constexpr PixelFormat kPreviewFormat = kPixelFormatBgr24;

int32_t Stride24(int32_t width) { return static_cast<int32_t>(Image_RowStride(width, 24)); }

// A top-down 24-bit block of rect (window rows) of the bottom-up buffer.
struct TopDown {
  // The budget that pixels is allocated from and freed to. The destructor returns the block on
  // each way out of a function, so a TopDown must not be copied: both copies would free the same
  // pixels.
  MemBudget* budget;
  uint8_t* pixels = nullptr;
  int32_t width = 0, height = 0, stride = 0;
  ~TopDown() { MemBudget_Free(budget, pixels); }
  // Allocates a block just large enough for rect and copies it row by row. Nothing is clipped, so
  // rect must lie inside the buffer. False means that the budget refused the block and nothing was
  // copied.
  bool Fill(const PixelBuffer& from, const Rect& rect) {
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
    stride = Stride24(width);
    pixels = static_cast<uint8_t*>(MemBudget_Alloc(budget, stride * height, 0));
    if (!pixels) return false;
    for (int32_t y = 0; y < height; ++y) {
      // Stored rows run from the bottom of the window upwards: with a buffer 600 rows high and
      // rect.top 10, the first row copied is stored row 600 - 1 - 10 = 589.
      const uint8_t* row = from.pixels + static_cast<size_t>(from.height - 1 - (rect.top + y)) * from.stride;
      std::memcpy(pixels + static_cast<size_t>(y) * stride, row + rect.left * 3, static_cast<size_t>(width) * 3);
    }
    return true;
  }
  // Only borrows pixels, so the result must not be used after this object is gone.
  PixelBuffer Buffer() const { return PixelBuffer{0, 0, pixels, width, height, kPreviewFormat, stride}; }
};

// The EXIF thumbnail of rect (window rows) of the bottom-up back buffer.
ResultCode ThumbnailOf(ImxSessionData* data, const PixelBuffer& back, const Rect& rect) {
  ImxDocument* document = data->document;
  TopDown part{document->budget};
  if (!part.Fill(back, rect)) return kResultNoMemory;
  const PixelBuffer region = part.Buffer();
  // The region was already cut to rect by Fill, so the thumbnail takes all of it.
  const Rect all{0, 0, region.width, region.height};
  return Exif_MakeThumbnail(document->budget, document->pool, &data->exif, &region, &all);
}

// The visible rectangle narrowed to the part that a mode-4 crop keeps.
Rect Narrowed(const Rect& visible, const Rect& keep, int32_t sw, int32_t sh) {
  // Canvas pixels per picture pixel, which is right when visible shows the whole picture. A
  // picture 4000 wide shown 800 wide gives fx 0.2, so a kept range of 500 to 3500 becomes 100 to
  // 700, counted from the left edge of visible.
  const double fx = static_cast<double>(visible.right - visible.left) / sw;
  const double fy = static_cast<double>(visible.bottom - visible.top) / sh;
  const double left = keep.left / 32768.0, top = keep.top / 32768.0;
  const double w = (keep.right - keep.left) / 32768.0, h = (keep.bottom - keep.top) / 32768.0;
  Rect r;
  r.left = visible.left + static_cast<int32_t>(left * fx);
  r.top = visible.top + static_cast<int32_t>(top * fy);
  // At least one column and row stay, however small the product, and the result never reaches
  // beyond visible.
  r.right = std::min(visible.right, r.left + std::max(1, static_cast<int32_t>(w * fx)));
  r.bottom = std::min(visible.bottom, r.top + std::max(1, static_cast<int32_t>(h * fy)));
  return r;
}

// The visible part scaled (bilinear) to pw x ph and drawn centred into the
// back buffer over the owner's background; the thumbnail comes from it when
// the output needs EXIF.
ResultCode DrawScaled(ImxSessionData* data, PixelBuffer* back, const Rect& visible, int32_t pw, int32_t ph) {
  ImxDocument* document = data->document;
  MemBudget* budget = document->budget;
  TopDown source{budget}, scaled{budget};
  // Copied out first, because the back buffer is both the source and the destination: the
  // background painted further down overwrites these pixels.
  if (!source.Fill(*back, visible)) return kResultNoMemory;
  scaled.width = pw;
  scaled.height = ph;
  scaled.stride = Stride24(pw);
  scaled.pixels = static_cast<uint8_t*>(MemBudget_Alloc(budget, scaled.stride * ph, 0));
  if (!scaled.pixels) return kResultNoMemory;
  LineScaler* scaler = nullptr;
  ResultCode r = LineScaler_Create(source.width, source.height, source.stride, pw, ph, scaled.stride, 24,
                                   scaled.pixels, ph, nullptr, nullptr, kStretchSmooth, &scaler);
  if (r != kResultOk) return r;
  r = LineScaler_PushRows(scaler, source.pixels, source.height);
  LineScaler_Destroy(scaler);
  if (r != kResultOk) return r;
  const ImxOutputWords& out = document->output;
  // The background is painted only once scaling has succeeded, so an earlier failure leaves the
  // back buffer as it was. Without both members the pixels around the new picture keep their old
  // content.
  if (out.prepare && out.outputCopy) {
    const int32_t size[2] = {back->width, back->height};
    const Rect all{0, 0, back->width, back->height};
    out.prepare(back->pixels, size, kPreviewFormat, back->stride, &all, out.outputCopy);
  }
  // An odd remainder goes to the right and bottom: 601 pixels in a width of 800 start at 99 and
  // leave 100 on the right. The row copy does not clip, so pw x ph must fit the back buffer.
  const int32_t x0 = (back->width - pw) / 2, y0 = (back->height - ph) / 2;
  for (int32_t y = 0; y < ph; ++y) {
    uint8_t* row = back->pixels + static_cast<size_t>(back->height - 1 - (y0 + y)) * back->stride;
    std::memcpy(row + x0 * 3, scaled.pixels + static_cast<size_t>(y) * scaled.stride, static_cast<size_t>(pw) * 3);
  }
  FileType type = kFileTypeUnknown;
  ImxSession_GetOutputType(data, &type);
  const ExifOutput* exif = data->exif.output;
  if (EncodeJob_NeedsExif(data->outputPath, data->outputStream, type, exif, document->view)) {
    // Made from the scaled block and not from the back buffer, so no background gets into the
    // thumbnail.
    const PixelBuffer region = scaled.Buffer();
    const Rect all{0, 0, pw, ph};
    r = Exif_MakeThumbnail(budget, document->pool, &data->exif, &region, &all);
  }
  return r;
}

}  // namespace

// Works on a back buffer borrowed from the canvas and leaves the EXIF thumbnail in data->exif,
// where the encode job picks it up. ImxConvert_Process calls it before the job and ignores its
// result, so a failed preview does not stop a conversion.
ResultCode ImxConvert_PreparePreview(ImxSessionData* data) {
  ImxDocument* document = data ? data->document : nullptr;
  const auto* settings = data ? static_cast<const ImxConvertSettings*>(data->variant) : nullptr;
  if (!document || !document->view || !document->canvas || !settings) return kResultBadArgument;
  DisplayCanvas* canvas = document->canvas;
  ImageView* view = document->view;
  FileType type = kFileTypeUnknown;
  ImxSession_GetOutputType(data, &type);
  int32_t fit = kViewFitNone;
  ImageView_GetFitMode(view, &fit);
  // No preview for GIF output or for a view that is not in fit mode; the canvas gives up its
  // buffers instead.
  if (type == kFileTypeGif || fit != kViewFitFit) return DisplayCanvas_FreeBuffers(canvas);
  PixelBuffer back{};
  back.pixelFormat = kPreviewFormat;
  // Having no back buffer to draw into counts as success: the preview is simply left out.
  if (DisplayCanvas_TakeBackBuffer(canvas, &back) != kResultOk || !back.pixels) return kResultOk;
  Rect visible{};
  ImageView_GetVisibleRect(view, &visible);
  // Fill copies without bounds checks, so the rectangle is cut to the buffer here. The result can
  // be empty, which is refused below.
  visible = Rect{std::max(visible.left, 0), std::max(visible.top, 0), std::min(visible.right, back.width),
                 std::min(visible.bottom, back.height)};
  int32_t sw = 0, sh = 0;
  ImageView_GetSize(view, &sw, &sh);
  int32_t w = sw, h = sh, scaledW = 0, scaledH = 0, pw = 0, ph = 0;
  Rect keep{};
  Q15 scale = 0;
  ResultCode r = ImxConvert_ComputeSize(&w, &h, &scaledW, &scaledH, &keep, settings->boxWidth, settings->boxHeight,
                                        settings->scaleMode, &scale);
  // From here w x h is the size of the output file, and pw x ph is that size brought within the
  // window.
  if (r == kResultOk) r = Size_FitWithin(w, h, &pw, &ph, document->output.width, document->output.height);
  if (r == kResultOk && (visible.right <= visible.left || visible.bottom <= visible.top)) r = kResultBadArgument;
  // A crop cuts the same amount from both opposite sides, so a look at left and top is enough. The
  // other modes leave both at 0.
  const bool cropped = keep.left != 0 || keep.top != 0;
  if (r == kResultOk) {
    // The window already shows the picture at the right size and uncut, so the drawing is skipped
    // and only the thumbnail is made.
    if (pw == visible.right - visible.left && ph == visible.bottom - visible.top && !cropped) {
      r = ThumbnailOf(data, back, visible);
    } else {
      r = DrawScaled(data, &back, cropped ? Narrowed(visible, keep, sw, sh) : visible, pw, ph);
    }
  }
  // Reached after success and failure alike, so that the canvas gets its buffer back.
  DisplayCanvas_PutBackBuffer(canvas, &back);
  return r;
}
