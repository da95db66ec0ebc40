// Device contexts: making and releasing them, selecting objects, their
// colours and modes, the device's capabilities, and the access to their
// pixels.
#include "platform/gdi/dc.h"

#include "platform/gdi/brush.h"
#include "platform/gdi/font.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/stock.h"
#include "platform/window/paint_hooks.h"
#include "platform/window/window.h"

namespace pl {

namespace {

// A screen device context follows the screen's size, whatever it is.
constexpr LONG kWholeScreen = 0x3FFFFFFF;
constexpr double kMillimetresPerInch = 25.4;

// Puts `next` into a device context's slot, keeping the objects' counts
// of selections.
template <class T>
void Select(std::shared_ptr<T>& slot, std::shared_ptr<T> next) {
  // Counting the new object up before the old one down leaves the count unchanged when both are
  // the same object. A null `next` just empties the slot.
  if (next) ++next->selections;
  if (slot) --slot->selections;
  slot = std::move(next);
}

bool InitDefaultsLocked(DeviceContext& dc) {
  std::shared_ptr<Brush> brush = Stock_DefaultBrushLocked();
  std::shared_ptr<Font> font = Stock_DefaultFontLocked();
  if (!brush || !font) return false;
  Select(dc.brush, std::move(brush));
  Select(dc.font, std::move(font));
  // Only memory device contexts get a bitmap. The others draw on the screen's own pixels, which
  // DrawScope::Fill takes from ScreenAccess.
  if (dc.dcKind == DcKind::kMemory) {
    std::shared_ptr<Bitmap> bitmap = Stock_DefaultBitmapLocked();
    if (!bitmap) return false;
    Select(dc.bitmap, std::move(bitmap));
  }
  return true;
}

// Expects the GDI lock to be held, and selects the default objects before the handle exists, so no
// caller can see a half-made device context.
HDC InsertLocked(std::shared_ptr<DeviceContext> dc) {
  if (!InitDefaultsLocked(*dc)) return Gdi_Fail(ERROR_NOT_ENOUGH_MEMORY, HDC{nullptr});
  HGDIOBJ h = Gdi_InsertLocked(dc);
  if (!h) {
    // The defaults are already selected, so their counts have to be taken back when no handle
    // could be given.
    Dc_DestroyLocked(dc);
    return Gdi_Fail(ERROR_NOT_ENOUGH_MEMORY, HDC{nullptr});
  }
  return static_cast<HDC>(h);
}

// Returns the handle of the bitmap that was selected before, which callers pass back to
// SelectObject to restore it.
HGDIOBJ SelectBitmapLocked(DeviceContext& dc, std::shared_ptr<Bitmap> b) {
  if (dc.dcKind != DcKind::kMemory) return Gdi_Fail(ERROR_INVALID_PARAMETER, HGDIOBJ{nullptr});
  // Has to come before the count check: a bitmap already selected here has a count of at least 1
  // and would otherwise be refused.
  if (b == dc.bitmap) return b->handle;
  // A bitmap is drawn on through one device context at a time.
  if (b->selections > 0 && !b->stock) return Gdi_Fail(ERROR_INVALID_PARAMETER, HGDIOBJ{nullptr});
  HGDIOBJ previous = dc.bitmap ? dc.bitmap->handle : nullptr;
  Select(dc.bitmap, std::move(b));
  return previous;
}

// For brushes and fonts, which may be selected into several device contexts at once, so their
// counts are not checked.
template <class T>
HGDIOBJ SelectLocked(std::shared_ptr<T>& slot, std::shared_ptr<T> next) {
  HGDIOBJ previous = slot ? slot->handle : nullptr;
  Select(slot, std::move(next));
  return previous;
}

// A null window stands for the whole screen. The region is gathered before the GDI lock is taken,
// and it may end up empty, which gives a valid device context that draws nothing.
HDC MakeWindowDc(HWND hwnd, const RECT* clientClip, bool fromPaint) {
  POINT origin{0, 0};
  std::vector<RECT> region;
  if (!hwnd) {
    region.push_back(RECT{0, 0, kWholeScreen, kWholeScreen});
  } else if (!Paint_VisibleRegion(hwnd, &origin, &region)) {
    return Gdi_Fail(ERROR_INVALID_WINDOW_HANDLE, HDC{nullptr});
  }
  if (clientClip) {
    // The clip comes in client coordinates and the region is in the screen's: with the origin at
    // (100, 20), a clip of (10, 10, 50, 50) becomes (110, 30, 150, 70).
    const RECT limit = Rect_Offset(*clientClip, origin.x, origin.y);
    std::vector<RECT> kept;
    for (const RECT& r : region)
      if (const RECT i = Rect_And(r, limit); !Rect_Empty(i)) kept.push_back(i);
    region.swap(kept);
  }
  GdiLock g(Gdi_Mutex());
  return Dc_MakeScreenLocked(hwnd, origin, std::move(region), fromPaint);
}

// Paint hooks: BeginPaint's device context is clipped to the update
// region's bounds; the class brush erases the client area.
HDC HookBeginPaint(HWND hwnd, const RECT& paintRect) { return MakeWindowDc(hwnd, &paintRect, true); }

void HookEndPaint(HWND hwnd, HDC hdc) {
  GdiLock g(Gdi_Mutex());
  std::shared_ptr<DeviceContext> dc = Dc_GetLocked(hdc);
  // Ignores handles that came from GetDC or belong to another window, so a mismatched EndPaint
  // destroys nothing.
  if (dc && dc->fromPaint && dc->hwnd == hwnd) Dc_DestroyLocked(dc);
}

// Takes no lock, as FillRect does so itself. A hollow brush also yields TRUE, because FillRect
// returns 1 for it without painting.
BOOL HookErase(HWND hwnd, HDC hdc, HBRUSH brush) {
  RECT client;
  if (!hdc || !GetClientRect(hwnd, &client)) return FALSE;
  return FillRect(hdc, &client, brush) ? TRUE : FALSE;
}

// The variable exists only for its initialiser, which installs the hooks during static
// initialisation.
[[maybe_unused]] const bool kHooksInstalled = [] {
  PaintHooks hooks;
  hooks.beginPaint = HookBeginPaint;
  hooks.endPaint = HookEndPaint;
  hooks.eraseBackground = HookErase;
  Paint_SetHooks(hooks);
  return true;
}();

}  // namespace

// Does not lower the selection counts of the objects still in the slots; Dc_DestroyLocked has to
// run first for that.
DeviceContext::~DeviceContext() = default;

std::shared_ptr<DeviceContext> Dc_GetLocked(const void* hdc) { return Gdi_GetLocked<DeviceContext>(hdc); }

HDC Dc_MakeScreenLocked(HWND hwnd, POINT origin, std::vector<RECT> clip, bool fromPaint) {
  auto dc = std::make_shared<DeviceContext>();
  dc->dcKind = hwnd ? DcKind::kWindow : DcKind::kScreen;
  dc->hwnd = hwnd;
  dc->fromPaint = fromPaint;
  dc->origin = origin;
  dc->clip = std::move(clip);
  return InsertLocked(std::move(dc));
}

// Empties the slots first, so that the bitmap can be selected elsewhere again. It also serves a
// device context that never got a handle. The caller's shared_ptr keeps the object alive while the
// table lets go of it.
void Dc_DestroyLocked(const std::shared_ptr<DeviceContext>& dc) {
  Select(dc->bitmap, std::shared_ptr<Bitmap>());
  Select(dc->brush, std::shared_ptr<Brush>());
  Select(dc->font, std::shared_ptr<Font>());
  if (dc->handle) Gdi_RemoveLocked(dc->handle);
}

// Cuts the area by each clip rectangle and drops empty results: a clip of (0, 0, 100, 100) and an
// area of (90, 90, 120, 120) give (90, 90, 100, 100). No pieces means there is nothing to draw.
std::vector<RECT> Target::Clipped(const RECT& area) const {
  std::vector<RECT> pieces;
  for (const RECT& c : clip)
    if (const RECT i = Rect_And(c, area); !Rect_Empty(i)) pieces.push_back(i);
  return pieces;
}

// Source and destination share one ScreenAccess, opened if either is on the screen and kept as
// long as the scope. m_ok is set only after the last step, so callers must test Ok() before using
// the targets.
DrawScope::DrawScope(const DeviceContext& dest, const DeviceContext* source) {
  m_destOnScreen = dest.OnScreen();
  if (dest.OnScreen() || (source && source->OnScreen())) {
    m_screen.emplace();
    if (!m_screen->Ok()) return;
  }
  if (!Fill(dest, &m_dest)) return;
  if (source && !Fill(*source, &m_source)) return;
  m_ok = true;
}

bool DrawScope::Fill(const DeviceContext& dc, Target* t) {
  if (!dc.OnScreen()) {
    if (!dc.bitmap) return false;
    // Copies the description, not the pixels, so drawing on the target changes the bitmap itself.
    t->surface = dc.bitmap->surface;
    t->clip.assign(1, t->surface.Bounds());
    t->origin = POINT{0, 0};
    return true;
  }
  // Valid because the constructor opens the screen before it fills any target that is on it.
  const ScreenAccess& s = *m_screen;
  // Screen rows are 16-bit pixels without padding: 240 pixels take 480 bytes.
  t->surface = Surface{reinterpret_cast<uint8_t*>(s.Pixels()), s.Width(), s.Height(),
                       static_cast<size_t>(s.Width()) * sizeof(uint16_t), false, kScreenLayout};
  t->clip.clear();
  // Cuts the clip to the screen's present size; this is where a kWholeScreen rectangle shrinks to,
  // say, 240 x 320.
  for (const RECT& r : dc.clip)
    if (const RECT i = Rect_And(r, t->surface.Bounds()); !Rect_Empty(i)) t->clip.push_back(i);
  t->origin = dc.origin;
  return true;
}

void DrawScope::Changed() {
  // Copying from the screen into a bitmap opens the screen too, but leaves it unchanged and so
  // marks nothing.
  if (m_destOnScreen && m_screen) m_screen->MarkChanged();
}

}  // namespace pl

using namespace pl;

HDC GetDC(HWND hwnd) { return MakeWindowDc(hwnd, nullptr, false); }

int ReleaseDC(HWND hwnd, HDC hdc) {
  GdiLock g(Gdi_Mutex());
  std::shared_ptr<DeviceContext> dc = Dc_GetLocked(hdc);
  // The window must be the one given to GetDC, so a device context of the whole screen goes back
  // with a null window.
  if (!dc || !dc->OnScreen() || dc->fromPaint || dc->hwnd != hwnd) return 0;
  Dc_DestroyLocked(dc);
  return 1;
}

HDC CreateCompatibleDC(HDC hdc) {
  GdiLock g(Gdi_Mutex());
  // The given handle is only checked, and null is allowed; the new device context starts with the
  // default objects, not with copies of the given one's.
  if (hdc && !Dc_GetLocked(hdc)) return Gdi_Fail(ERROR_INVALID_HANDLE, HDC{nullptr});
  auto dc = std::make_shared<DeviceContext>();
  dc->dcKind = DcKind::kMemory;
  return InsertLocked(std::move(dc));
}

BOOL DeleteDC(HDC hdc) {
  GdiLock g(Gdi_Mutex());
  std::shared_ptr<DeviceContext> dc = Dc_GetLocked(hdc);
  // Window device contexts go back with ReleaseDC or EndPaint.
  if (!dc || dc->OnScreen()) return Gdi_Fail(ERROR_INVALID_HANDLE, FALSE);
  Dc_DestroyLocked(dc);
  return TRUE;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
  GdiLock g(Gdi_Mutex());
  std::shared_ptr<DeviceContext> dc = Dc_GetLocked(hdc);
  std::shared_ptr<GdiObject> o = Gdi_LookupLocked(object);
  if (!dc || !o) return Gdi_Fail(ERROR_INVALID_HANDLE, HGDIOBJ{nullptr});
  // The kind decides the cast, so each case must name the type whose kKind it tests.
  switch (o->kind) {
    case GdiKind::kBitmap: return SelectBitmapLocked(*dc, std::static_pointer_cast<Bitmap>(o));
    case GdiKind::kBrush: return SelectLocked(dc->brush, std::static_pointer_cast<Brush>(o));
    case GdiKind::kFont: return SelectLocked(dc->font, std::static_pointer_cast<Font>(o));
    default: return Gdi_Fail(ERROR_INVALID_PARAMETER, HGDIOBJ{nullptr});
  }
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
  GdiLock g(Gdi_Mutex());
  std::shared_ptr<DeviceContext> dc = Dc_GetLocked(hdc);
  if (!dc) return Gdi_Fail(ERROR_INVALID_HANDLE, COLORREF{CLR_INVALID});
  const COLORREF previous = dc->textColor;
  // Dropping the top byte keeps a stored colour from ever equalling CLR_INVALID, the failure
  // value: 0xFF112233 is kept as 0x00112233.
  dc->textColor = color & 0x00FFFFFF;
  return previous;
}

COLORREF GetTextColor(HDC hdc) {
  GdiLock g(Gdi_Mutex());
  std::shared_ptr<DeviceContext> dc = Dc_GetLocked(hdc);
  return dc ? dc->textColor : Gdi_Fail(ERROR_INVALID_HANDLE, COLORREF{CLR_INVALID});
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
  GdiLock g(Gdi_Mutex());
  std::shared_ptr<DeviceContext> dc = Dc_GetLocked(hdc);
  if (!dc) return Gdi_Fail(ERROR_INVALID_HANDLE, COLORREF{CLR_INVALID});
  const COLORREF previous = dc->bkColor;
  dc->bkColor = color & 0x00FFFFFF;
  return previous;
}

COLORREF GetBkColor(HDC hdc) {
  GdiLock g(Gdi_Mutex());
  std::shared_ptr<DeviceContext> dc = Dc_GetLocked(hdc);
  return dc ? dc->bkColor : Gdi_Fail(ERROR_INVALID_HANDLE, COLORREF{CLR_INVALID});
}

int SetBkMode(HDC hdc, int mode) {
  // Zero can report failure because it is neither of the two modes.
  if (mode != TRANSPARENT && mode != OPAQUE) return Gdi_Fail(ERROR_INVALID_PARAMETER, 0);
  GdiLock g(Gdi_Mutex());
  std::shared_ptr<DeviceContext> dc = Dc_GetLocked(hdc);
  if (!dc) return Gdi_Fail(ERROR_INVALID_HANDLE, 0);
  const int previous = dc->bkMode;
  dc->bkMode = mode;
  return previous;
}

int GetBkMode(HDC hdc) {
  GdiLock g(Gdi_Mutex());
  std::shared_ptr<DeviceContext> dc = Dc_GetLocked(hdc);
  return dc ? dc->bkMode : Gdi_Fail(ERROR_INVALID_HANDLE, 0);
}

int GetDeviceCaps(HDC hdc, int index) {
  {
    GdiLock g(Gdi_Mutex());
    // The handle is only validated; the answers below describe the screen, for memory device
    // contexts too.
    if (!Dc_GetLocked(hdc)) return Gdi_Fail(ERROR_INVALID_HANDLE, 0);
  }
  const ScreenProfile& p = Screen_Profile();
  switch (index) {
    case HORZRES: return p.width;
    case VERTRES: return p.height;
    case BITSPIXEL: return kScreenBitsPerPixel;
    case PLANES: return 1;
    case NUMCOLORS: return -1;  // more than a palette holds
    case LOGPIXELSX:
    case LOGPIXELSY: return p.dotsPerInch;
    // Adding 0.5 before the cast rounds to the nearest millimetre: 320 pixels at 96 dots per inch
    // are 84.67 mm, reported as 85.
    case HORZSIZE: return static_cast<int>(p.width * kMillimetresPerInch / p.dotsPerInch + 0.5);
    case VERTSIZE: return static_cast<int>(p.height * kMillimetresPerInch / p.dotsPerInch + 0.5);
    default: return 0;
  }
}
