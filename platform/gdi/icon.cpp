// Icons: an image and its mask (pixels with alpha 0 are outside the
// icon), drawn at their own size or scaled by nearest pixels.
#include <vector>

#include "platform/gdi/brush.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icon_create.h"

namespace pl {

namespace {

constexpr int kMaxIconSide = 1024;
// The size DI_DEFAULTSIZE asks for.
constexpr int kStandardIconSide = 32;
constexpr uint32_t kAlphaMask = 0xFF000000u;
constexpr Rgb kBlack = 0x000000;

struct Icon : GdiObject {
  static constexpr GdiKind kKind = GdiKind::kIcon;
  Icon() : GdiObject(kKind) {}
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;  // top row first
};

// What a pixel of the icon does to the destination: as the device draws an
// icon, the mask clears the icon's shape to black and the image is then
// added in, so DI_MASK alone leaves a black shape and DI_IMAGE alone
// shows the image with black outside the shape.
bool Paint(uint32_t pixel, UINT flags, Rgb* out) {
  const bool inside = (pixel & kAlphaMask) != 0;
  const Rgb image = inside ? (pixel & 0x00FFFFFF) : kBlack;
  switch (flags & DI_NORMAL) {
    case DI_NORMAL:
      *out = image;
      return inside;
    case DI_IMAGE:
      *out = image;
      return true;
    case DI_MASK:
      *out = kBlack;
      return inside;
    default:
      return false;
  }
}

void DrawScaled(const Target& t, const Icon& icon, const RECT& dest, UINT flags) {
  const long long w = dest.right - dest.left;
  const long long h = dest.bottom - dest.top;
  for (const RECT& piece : t.Clipped(dest)) {
    for (LONG y = piece.top; y < piece.bottom; ++y) {
      const long long iy = ((y - dest.top) * 2 + 1) * icon.height / (2 * h);
      for (LONG x = piece.left; x < piece.right; ++x) {
        const long long ix = ((x - dest.left) * 2 + 1) * icon.width / (2 * w);
        Rgb c;
        if (Paint(icon.argb[static_cast<size_t>(iy * icon.width + ix)], flags, &c)) Surface_Put(t.surface, x, y, c);
      }
    }
  }
}

}  // namespace

HICON Icon_Create(int width, int height, const uint32_t* argb) {
  if (width <= 0 || height <= 0 || width > kMaxIconSide || height > kMaxIconSide || !argb)
    return Gdi_Fail(ERROR_INVALID_PARAMETER, HICON{nullptr});
  try {
    auto icon = std::make_shared<Icon>();
    icon->width = width;
    icon->height = height;
    icon->argb.assign(argb, argb + static_cast<size_t>(width) * height);
    GdiLock g(Gdi_Mutex());
    HGDIOBJ h = Gdi_InsertLocked(std::move(icon));
    return h ? static_cast<HICON>(h) : Gdi_Fail(ERROR_NOT_ENOUGH_MEMORY, HICON{nullptr});
  } catch (const std::bad_alloc&) {
    return Gdi_Fail(ERROR_NOT_ENOUGH_MEMORY, HICON{nullptr});
  }
}

}  // namespace pl

using namespace pl;

BOOL DrawIconEx(HDC hdc, int x, int y, HICON hicon, int width, int height, UINT, HBRUSH flickerFreeBrush, UINT flags) {
  if (width < 0 || height < 0) return Gdi_Fail(ERROR_INVALID_PARAMETER, FALSE);
  GdiLock g(Gdi_Mutex());
  std::shared_ptr<DeviceContext> dc = Dc_GetLocked(hdc);
  std::shared_ptr<Icon> icon = Gdi_GetLocked<Icon>(hicon);
  if (!dc || !icon) return Gdi_Fail(ERROR_INVALID_HANDLE, FALSE);
  BrushFill background;
  if (flickerFreeBrush && !Brush_ResolveLocked(flickerFreeBrush, &background))
    return Gdi_Fail(ERROR_INVALID_HANDLE, FALSE);
  if (width == 0) width = (flags & DI_DEFAULTSIZE) ? kStandardIconSide : icon->width;
  if (height == 0) height = (flags & DI_DEFAULTSIZE) ? kStandardIconSide : icon->height;
  DrawScope scope(*dc);
  if (!scope.Ok()) return Gdi_Fail(ERROR_INVALID_HANDLE, FALSE);
  const Target& t = scope.Dest();
  const RECT dest = t.ToSurface(Rect_Make(x, y, static_cast<long long>(x) + width, static_cast<long long>(y) + height));
  if (Rect_Empty(dest)) return TRUE;
  // With a brush the icon is drawn over the brush's colour, in one go.
  if (flickerFreeBrush && !background.hollow)
    for (const RECT& piece : t.Clipped(dest)) Surface_Fill(t.surface, piece, Rgb_FromColorRef(background.color));
  DrawScaled(t, *icon, dest, flags);
  scope.Changed();
  return TRUE;
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) { return DrawIconEx(hdc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL); }

BOOL DestroyIcon(HICON icon) {
  GdiLock g(Gdi_Mutex());
  if (!Gdi_GetLocked<Icon>(icon)) return Gdi_Fail(ERROR_INVALID_HANDLE, FALSE);
  Gdi_RemoveLocked(icon);
  return TRUE;
}
