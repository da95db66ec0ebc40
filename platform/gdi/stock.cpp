// The stock objects, and the object calls that work on every kind:
// GetStockObject, DeleteObject, GetObjectW.
#include "platform/gdi/stock.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/brush.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/font.h"

namespace pl {

namespace {

// Not a GetStockObject index: the bitmap of a new memory device context.
constexpr int kDefaultBitmapIndex = -1;
// Character height of the stock fonts (pixels).
constexpr LONG kStockFontPixels = 12;

std::shared_ptr<GdiObject> MakeStock(int index) {
  switch (index) {
    case WHITE_BRUSH: return Brush_Make(BS_SOLID, RGB(0xFF, 0xFF, 0xFF));
    case LTGRAY_BRUSH: return Brush_Make(BS_SOLID, RGB(0xC0, 0xC0, 0xC0));
    case GRAY_BRUSH: return Brush_Make(BS_SOLID, RGB(0x80, 0x80, 0x80));
    case DKGRAY_BRUSH: return Brush_Make(BS_SOLID, RGB(0x40, 0x40, 0x40));
    case BLACK_BRUSH: return Brush_Make(BS_SOLID, RGB(0, 0, 0));
    case NULL_BRUSH: return Brush_Make(BS_NULL, 0);
    case SYSTEM_FONT:
    case DEFAULT_GUI_FONT: {
      LOGFONTW log{};
      // A negative lfHeight asks for a character height rather than a cell height, so the 12
      // pixels leave out the internal leading.
      log.lfHeight = -kStockFontPixels;
      log.lfWeight = FW_NORMAL;
      log.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
      return Font_Make(log);
    }
    case kDefaultBitmapIndex: return Bitmap_Make(kScreenLayout, 1, 1, false);
    default: return nullptr;
  }
}

// Makes each index at most once and then returns the same object, so its handle stays the same
// between calls. The map is on the heap and never freed, so it outlives the destruction of statics
// at exit. The caller holds Gdi_Mutex, which is what guards the map.
std::shared_ptr<GdiObject> StockLocked(int index) {
  static auto* made = new std::map<int, std::shared_ptr<GdiObject>>;
  if (auto it = made->find(index); it != made->end()) return it->second;
  std::shared_ptr<GdiObject> o = MakeStock(index);
  if (!o) return nullptr;
  o->stock = true;
  // An object goes into the map only after it has been inserted, so a failed insert is tried again
  // on the next call.
  if (!Gdi_InsertLocked(o)) return nullptr;
  (*made)[index] = o;
  return o;
}

// A null buffer asks for the size needed. A buffer that is too small gets nothing and the result
// is 0, never a partial record.
template <class T>
int CopyOut(const T& record, int size, LPVOID buffer) {
  if (!buffer) return static_cast<int>(sizeof(T));
  if (size < static_cast<int>(sizeof(T))) return 0;
  std::memcpy(buffer, &record, sizeof(T));
  return static_cast<int>(sizeof(T));
}

BITMAP BitmapRecord(const Bitmap& b) {
  const Surface& s = b.surface;
  BITMAP bm{};
  bm.bmWidth = s.width;
  bm.bmHeight = s.height;
  bm.bmWidthBytes = static_cast<LONG>(s.stride);
  bm.bmPlanes = 1;
  bm.bmBitsPixel = static_cast<WORD>(Layout_Bits(s.layout));
  // Only a DIB section gives out the address of its pixels; other bitmaps report null.
  bm.bmBits = b.isDibSection ? s.bits : nullptr;
  return bm;
}

// A DIB section has two answers: the full DIBSECTION when `size` has room for it, otherwise the
// plain BITMAP. The choice goes by `size` even when the buffer is null, so a size query with
// `size` 0 gets sizeof(BITMAP).
int BitmapObject(const Bitmap& b, int size, LPVOID buffer) {
  if (!b.isDibSection || size < static_cast<int>(sizeof(DIBSECTION)))
    return CopyOut(BitmapRecord(b), size, buffer);
  DIBSECTION ds{};
  ds.dsBm = BitmapRecord(b);
  ds.dsBmih = b.header;
  std::copy(std::begin(b.masks), std::end(b.masks), ds.dsBitfields);
  return CopyOut(ds, size, buffer);
}

}  // namespace

// The private index -1 is refused here, so GetStockObject cannot hand out the default bitmap.
std::shared_ptr<GdiObject> Stock_GetLocked(int index) {
  return index == kDefaultBitmapIndex ? nullptr : StockLocked(index);
}

std::shared_ptr<Brush> Stock_DefaultBrushLocked() {
  // The static cast holds only while MakeStock answers WHITE_BRUSH with a brush; a null result
  // passes through it as null.
  return std::static_pointer_cast<Brush>(StockLocked(WHITE_BRUSH));
}

std::shared_ptr<Font> Stock_DefaultFontLocked() {
  return std::static_pointer_cast<Font>(StockLocked(SYSTEM_FONT));
}

std::shared_ptr<Bitmap> Stock_DefaultBitmapLocked() {
  return std::static_pointer_cast<Bitmap>(StockLocked(kDefaultBitmapIndex));
}

}  // namespace pl

using namespace pl;

HGDIOBJ GetStockObject(int index) {
  GdiLock g(Gdi_Mutex());
  std::shared_ptr<GdiObject> o = Stock_GetLocked(index);
  return o ? o->handle : Gdi_Fail(ERROR_INVALID_PARAMETER, HGDIOBJ{nullptr});
}

BOOL DeleteObject(HGDIOBJ object) {
  GdiLock g(Gdi_Mutex());
  std::shared_ptr<GdiObject> o = Gdi_LookupLocked(object);
  if (!o || o->kind == GdiKind::kDc || o->kind == GdiKind::kIcon) return Gdi_Fail(ERROR_INVALID_HANDLE, FALSE);
  // This test comes before the selection count, so deleting a stock object succeeds and does
  // nothing, even while it is selected.
  if (o->stock) return TRUE;
  // An object still selected into a device context stays in place; the caller has to select
  // another one first.
  if (o->selections > 0) return Gdi_Fail(ERROR_BUSY, FALSE);
  Gdi_RemoveLocked(object);
  return TRUE;
}

int GetObjectW(HGDIOBJ object, int size, LPVOID buffer) {
  GdiLock g(Gdi_Mutex());
  std::shared_ptr<GdiObject> o = Gdi_LookupLocked(object);
  if (!o) return Gdi_Fail(ERROR_INVALID_HANDLE, 0);
  switch (o->kind) {
    case GdiKind::kBitmap: return BitmapObject(static_cast<const Bitmap&>(*o), size, buffer);
    case GdiKind::kBrush: {
      const auto& b = static_cast<const Brush&>(*o);
      return CopyOut(LOGBRUSH{b.style, b.color, 0}, size, buffer);
    }
    case GdiKind::kFont: return CopyOut(static_cast<const Font&>(*o).log, size, buffer);
    default: return Gdi_Fail(ERROR_INVALID_HANDLE, 0);
  }
}
