// Bitmaps: DIB sections and bitmaps compatible with a device context.
#include "platform/gdi/bitmap.h"

#include <cstdlib>
#include <cstring>

#include "platform/gdi/dc.h"
#include "platform/gdi/gdi.h"

namespace pl {

namespace {

// Limits of one bitmap: a side and the bytes of its pixels.
constexpr LONG kMaxBitmapSide = 32767;
// The side limit alone is not enough: 32767 x 32767 pixels of 4 bytes would need almost 4 GiB. A
// 32-bit picture of 8192 x 8192 is exactly 256 MiB and still passes, since the checks refuse only
// larger ones.
constexpr size_t kMaxBitmapBytes = size_t{256} << 20;
constexpr DWORD kMinInfoHeaderBytes = sizeof(BITMAPINFOHEADER);
// BI_BITFIELDS masks sit right after a 40-byte header, and inside the
// larger headers at the same offset.
constexpr size_t kMasksOffset = sizeof(BITMAPINFOHEADER);

struct MaskSet {
  DWORD red, green, blue;
  PixelLayout layout;
  WORD bits;
};
constexpr MaskSet kMaskSets[] = {
    {0x7C00, 0x03E0, 0x001F, PixelLayout::kRgb555, 16},
    {0xF800, 0x07E0, 0x001F, PixelLayout::kRgb565, 16},
    {0x00FF0000, 0x0000FF00, 0x000000FF, PixelLayout::kBgrx32, 32},
};

bool Invalid() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

// Fills in the layout and the masks only; the zero sizes are placeholders that Dib_Describe
// overwrites. A 16-bit BI_RGB picture is 5-5-5, so 5-6-5 can only be asked for through
// BI_BITFIELDS.
bool DescribeLayout(const BITMAPINFO* info, DibFormat* out) {
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biCompression == BI_RGB) {
    switch (h.biBitCount) {
      case 16: *out = DibFormat{PixelLayout::kRgb555, 0, 0, true, {0x7C00, 0x03E0, 0x001F}}; return true;
      case 24: *out = DibFormat{PixelLayout::kBgr24, 0, 0, true, {}}; return true;
      case 32: *out = DibFormat{PixelLayout::kBgrx32, 0, 0, true, {0x00FF0000, 0x0000FF00, 0x000000FF}}; return true;
      default: return Invalid();
    }
  }
  if (h.biCompression != BI_BITFIELDS) return Invalid();
  DWORD masks[3];
  // The offset does not depend on biSize, so with a 40-byte header the caller must supply 12 more
  // bytes after it.
  std::memcpy(masks, reinterpret_cast<const uint8_t*>(info) + kMasksOffset, sizeof(masks));
  for (const MaskSet& m : kMaskSets) {
    // The depth has to agree as well as the masks: 0xF800, 0x07E0, 0x001F with biBitCount 32 is
    // refused.
    if (m.bits == h.biBitCount && m.red == masks[0] && m.green == masks[1] && m.blue == masks[2]) {
      *out = DibFormat{m.layout, 0, 0, true, {masks[0], masks[1], masks[2]}};
      return true;
    }
  }
  return Invalid();
}

}  // namespace

// Frees what Bitmap_Make allocated. Copies of the surface share this pointer without owning it, so
// they must not outlive the bitmap.
Bitmap::~Bitmap() { std::free(surface.bits); }

bool Dib_Describe(const BITMAPINFO* info, DibFormat* out) {
  if (!info) return Invalid();
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < kMinInfoHeaderBytes || h.biPlanes != 1) return Invalid();
  // The lower limit on the height also keeps the negation further down from overflowing, which the
  // smallest LONG would do.
  if (h.biWidth <= 0 || h.biWidth > kMaxBitmapSide || h.biHeight == 0 || h.biHeight < -kMaxBitmapSide ||
      h.biHeight > kMaxBitmapSide)
    return Invalid();
  if (!DescribeLayout(info, out)) return false;
  out->width = h.biWidth;
  // The sign of biHeight gives the row order: -480 becomes 480 rows stored from the top, 480 the
  // same rows stored from the bottom.
  out->height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  out->bottomUp = h.biHeight > 0;
  // Needs the width and height stored above. A failure here leaves the output filled in, so
  // callers may use it only after true.
  if (Dib_ImageBytes(*out) > kMaxBitmapBytes) return Invalid();
  return true;
}

size_t Dib_ImageBytes(const DibFormat& f) { return Layout_Stride(f.layout, f.width) * static_cast<size_t>(f.height); }

// The const is cast away because Surface holds a writable pointer; a surface made from const
// pixels may serve only as a source, as in StretchDIBits.
Surface Dib_Surface(const DibFormat& f, const void* bits) {
  Surface s;
  s.bits = static_cast<uint8_t*>(const_cast<void*>(bits));
  s.width = f.width;
  s.height = f.height;
  s.stride = Layout_Stride(f.layout, f.width);
  s.bottomUp = f.bottomUp;
  s.layout = f.layout;
  return s;
}

std::shared_ptr<Bitmap> Bitmap_Make(PixelLayout layout, LONG width, LONG height, bool bottomUp) {
  if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) {
    Invalid();
    return nullptr;
  }
  const size_t stride = Layout_Stride(layout, width);
  const size_t bytes = stride * static_cast<size_t>(height);
  if (bytes > kMaxBitmapBytes) {
    Invalid();
    return nullptr;
  }
  // Must come from the malloc family, because the destructor releases it with free.
  auto* bits = static_cast<uint8_t*>(std::calloc(bytes, 1));
  if (!bits) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto b = std::make_shared<Bitmap>();
  b->surface = Surface{bits, width, height, stride, bottomUp, layout};
  return b;
}

}  // namespace pl

using namespace pl;

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
  // Cleared first, so that each failing return below leaves the caller with a null pointer.
  if (bits) *bits = nullptr;
  if (usage != DIB_RGB_COLORS) return Gdi_Fail(ERROR_INVALID_PARAMETER, HBITMAP{nullptr});
  if (section) return Gdi_Fail(ERROR_NOT_SUPPORTED, HBITMAP{nullptr});
  DibFormat f;
  if (!Dib_Describe(info, &f)) return nullptr;
  std::shared_ptr<Bitmap> b = Bitmap_Make(f.layout, f.width, f.height, f.bottomUp);
  if (!b) return nullptr;
  b->isDibSection = true;
  b->header = info->bmiHeader;
  // Only the 40-byte part of the header is kept, so a larger size given by the caller would be
  // wrong here.
  b->header.biSize = sizeof(BITMAPINFOHEADER);
  // Computed afresh rather than taken from the caller, as BI_RGB headers may hold 0. The cast
  // cannot truncate, because Dib_Describe has capped the size.
  b->header.biSizeImage = static_cast<DWORD>(Dib_ImageBytes(f));
  std::memcpy(b->masks, f.masks, sizeof(b->masks));
  // Read before the bitmap is moved into the handle table, after which b is empty.
  void* pixels = b->surface.bits;
  GdiLock g(Gdi_Mutex());
  HGDIOBJ h = Gdi_InsertLocked(std::move(b));
  if (!h) return Gdi_Fail(ERROR_NOT_ENOUGH_MEMORY, HBITMAP{nullptr});
  if (bits) *bits = pixels;
  return static_cast<HBITMAP>(h);
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
  if (width < 0 || height < 0) return Gdi_Fail(ERROR_INVALID_PARAMETER, HBITMAP{nullptr});
  GdiLock g(Gdi_Mutex());
  std::shared_ptr<DeviceContext> dc = Dc_GetLocked(hdc);
  if (!dc) return Gdi_Fail(ERROR_INVALID_HANDLE, HBITMAP{nullptr});
  // An empty size gives a 1 x 1 bitmap, as a device does.
  if (width == 0 || height == 0) width = height = 1;
  // A device context without a bitmap gets the screen's layout; a memory one passes on the layout
  // of whatever bitmap is selected at the moment.
  const PixelLayout layout = dc->bitmap ? dc->bitmap->surface.layout : kScreenLayout;
  std::shared_ptr<Bitmap> b = Bitmap_Make(layout, width, height, false);
  if (!b) return nullptr;
  HGDIOBJ h = Gdi_InsertLocked(std::move(b));
  return h ? static_cast<HBITMAP>(h) : Gdi_Fail(ERROR_NOT_ENOUGH_MEMORY, HBITMAP{nullptr});
}
