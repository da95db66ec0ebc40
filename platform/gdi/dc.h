// Device contexts and the access to what they draw on.
//
// A window or screen device context draws on the screen: `origin` is where
// its logical (0, 0) lies on the screen and `clip` the screen rectangles it
// may touch, both fixed when it is made. A memory device context draws on
// its selected bitmap, whole.
//
// Internal to the platform library.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/display/screen.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_objects.h"
#include "platform/gdi/surface.h"

namespace pl {

struct Brush;
struct Font;

inline constexpr PixelLayout kScreenLayout = PixelLayout::kRgb565;

enum class DcKind : uint8_t { kWindow, kScreen, kMemory };

struct DeviceContext : GdiObject {
  static constexpr GdiKind kKind = GdiKind::kDc;
  DeviceContext() : GdiObject(kKind) {}
  ~DeviceContext() override;

  DcKind dcKind = DcKind::kMemory;
  HWND hwnd = nullptr;  // window device contexts
  bool fromPaint = false;  // made by BeginPaint, given back by EndPaint
  POINT origin{0, 0};
  std::vector<RECT> clip;  // screen coordinates
  std::shared_ptr<Bitmap> bitmap;  // memory device contexts
  std::shared_ptr<Brush> brush;
  std::shared_ptr<Font> font;
  COLORREF textColor = RGB(0, 0, 0);
  COLORREF bkColor = RGB(0xFF, 0xFF, 0xFF);
  int bkMode = OPAQUE;

  bool OnScreen() const { return dcKind != DcKind::kMemory; }
};

std::shared_ptr<DeviceContext> Dc_GetLocked(const void* hdc);
// A device context for the screen with its default objects selected, put
// into the table; NULL (last error set) on failure.
HDC Dc_MakeScreenLocked(HWND hwnd, POINT origin, std::vector<RECT> clip, bool fromPaint);
// Takes a device context out of the table, releasing what it had selected.
void Dc_DestroyLocked(const std::shared_ptr<DeviceContext>& dc);

// Pixels a device context draws on, with its clip in surface coordinates
// (never outside the surface) and its origin.
struct Target {
  Surface surface;
  std::vector<RECT> clip;
  POINT origin{0, 0};

  // Surface rectangles from logical ones.
  RECT ToSurface(const RECT& logical) const { return Rect_Offset(logical, origin.x, origin.y); }
  // The parts of `area` (surface coordinates) that may be drawn.
  std::vector<RECT> Clipped(const RECT& area) const;
};

// Access to the pixels of one or two device contexts for one drawing
// call: holds the screen's lock while either of them is on the screen.
class DrawScope {
 public:
  explicit DrawScope(const DeviceContext& dest, const DeviceContext* source = nullptr);
  DrawScope(const DrawScope&) = delete;
  DrawScope& operator=(const DrawScope&) = delete;

  bool Ok() const { return m_ok; }
  const Target& Dest() const { return m_dest; }
  const Target& Source() const { return m_source; }
  // Tells the display that the destination changed (screen only).
  void Changed();

 private:
  bool Fill(const DeviceContext& dc, Target* t);
  std::optional<ScreenAccess> m_screen;
  Target m_dest;
  Target m_source;
  bool m_destOnScreen = false;
  bool m_ok = false;
};

}  // namespace pl
