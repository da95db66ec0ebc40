// ImageView: drawing a region of the view's picture through the renderer.
#include <algorithm>

#include "Pixolet/imaging/image_view.h"
#include "Pixolet/imaging/palette.h"
#include "Pixolet/imaging/view_render.h"

namespace {

typedef ResultCode (*DrawFn)(Image, const Rect*, const Rect*, uint8_t*, int32_t, int32_t, PixelFormat, int32_t,
                             ImageProgress, void*);

ResultCode RenderWith(DrawFn draw, ImageView* view, Rect* source, const Rect* target, int32_t topDown,
                      PixelBuffer* buffer) {
  if (!view || !source || !target || !buffer || !buffer->pixels || buffer->width <= 0 || buffer->height <= 0)
    return kResultBadArgument;
  // The renderer writes rows of its own stride; a buffer whose rows are
  // shorter would be overrun.
  const int32_t rowBytes = BlockPool_Stride(view->pool, buffer->width, Format_Bits(buffer->pixelFormat));
  if (buffer->stride > 0 && buffer->stride < rowBytes) return kResultBadArgument;
  if (!view->image) {
    const ResultCode r = ImageView_EnsureDecoded(view);
    if (r != kResultOk) return r;
    if (!view->image) return kResultBadArgument;  // a source kind that cannot be decoded again
  }
  const int64_t pictureRight = int64_t{view->width} << kQ15FractionBits;
  const int64_t pictureBottom = int64_t{view->height} << kQ15FractionBits;
  if (source->top >= pictureBottom || source->bottom <= 0) return kResultBadArgument;
  // Clamped in place: the caller learns the region that was drawn.
  source->left = std::max(source->left, 0);
  source->top = std::max(source->top, 0);
  source->right = static_cast<int32_t>(std::min<int64_t>(source->right, pictureRight));
  source->bottom = static_cast<int32_t>(std::min<int64_t>(source->bottom, pictureBottom));
  return draw(view->image, source, target, buffer->pixels, buffer->width, buffer->height, buffer->pixelFormat, topDown,
              view->hold ? view->progressFn : nullptr, view->progressUser);
}

}  // namespace

ResultCode ImageView_RenderRegion(ImageView* view, Rect* source, const Rect* target, int32_t topDown,
                                  PixelBuffer* buffer) {
  return RenderWith(View_DrawSmooth, view, source, target, topDown, buffer);
}

ResultCode ImageView_RenderRegionAlt(ImageView* view, Rect* source, const Rect* target, int32_t topDown,
                                     PixelBuffer* buffer) {
  return RenderWith(View_Draw, view, source, target, topDown, buffer);
}
