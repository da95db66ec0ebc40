// Helpers of the drawing tests: DIB sections to draw on and read back, the
// screen's pixels, and windows with a paint handler. Every process that
// links these stays headless, whatever display the host has.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/devctl/devctl.h"
#include "platform/kernel/kernel.h"
#include "platform/gdi/gdi.h"
#include "platform/window/window.h"

namespace gtestgdi {

// 0x00RRGGBB, the way the tests state colours.
using Rgb = uint32_t;

inline COLORREF Ref(Rgb c) { return RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }
inline uint16_t To565(Rgb c) {
  return static_cast<uint16_t>((((c >> 19) & 0x1F) << 11) | (((c >> 10) & 0x3F) << 5) | ((c >> 3) & 0x1F));
}

enum class Format { k555, k565, k24, k32 };

// A DIB section selected into its own memory device context.
class Dib {
 public:
  Dib(Format format, int width, int height, bool topDown = false);
  ~Dib();
  Dib(const Dib&) = delete;
  Dib& operator=(const Dib&) = delete;

  HDC Dc() const { return m_dc; }
  HBITMAP Bitmap() const { return m_bitmap; }
  uint8_t* Bits() const { return m_bits; }
  int Stride() const { return m_stride; }
  // The pixel at (x, y), y = 0 the top row, as 0x00RRGGBB widened from its
  // format; the raw word of 16-bit formats by Raw.
  Rgb At(int x, int y) const;
  uint32_t Raw(int x, int y) const;
  void Fill(Rgb color);
  // Where row y (top = 0) lies in memory.
  uint8_t* Row(int y) const;

 private:
  Format m_format;
  int m_width, m_height;
  bool m_topDown;
  int m_stride = 0;
  HDC m_dc = nullptr;
  HBITMAP m_bitmap = nullptr;
  HGDIOBJ m_old = nullptr;
  uint8_t* m_bits = nullptr;
};

// A BITMAPINFO with room for the three masks of BI_BITFIELDS.
struct DibInfo {
  BITMAPINFOHEADER header;
  DWORD masks[3];
};
DibInfo MakeInfo(Format format, int width, int height, bool topDown);

// The screen, rows top first.
std::vector<uint16_t> Screen();
uint16_t ScreenAt(int x, int y);
// Bounding box of the pixels of `pixels` (width w) that differ from
// `background`, inside [area]; empty when none.
RECT InkBox(const std::function<Rgb(int, int)>& pixel, const RECT& area, Rgb background);

// Windows of the test class, with an optional handler that answers true
// when it handled the message.
using Handler = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>;
HWND MakeWindow(DWORD style, HWND parent, int x, int y, int w, int h, Handler handler = nullptr,
                HBRUSH background = nullptr);
// Dispatches every message that is ready.
void Pump();

}  // namespace gtestgdi
