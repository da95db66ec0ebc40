/*
 * Gives the drawing tests surfaces they can read back without relying on the drawing code for the
 * reading. A Dib draws through its device context, while Raw and At decode the pixel bytes
 * straight from the section's memory, and the screen is read through the device control calls.
 * Windows share one procedure that looks up a handler by window handle in a map guarded by g_lock,
 * and falls back to DefWindowProcW. Posted messages reach those handlers once a test calls Pump.
 */
#include "tests/platform/gdi/gdi_test_util.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace gtestgdi {

namespace {

// Before any test touches the screen: never a window on the host.
[[maybe_unused]] const int kHeadless = setenv("DEVICE_DISPLAY", "headless", 1);

int BitsOf(Format f) {
  switch (f) {
    case Format::k555:
    case Format::k565: return 16;
    case Format::k24: return 24;
    case Format::k32: return 32;
  }
  return 32;
}

// Repeats each channel's top bits in the freed low bits, so that 0 stays 0 and the maximum becomes
// 255. A 6-bit green of 38 gives (38 << 2) | (38 >> 4) = 154, or 0x9A. A plain shift would turn
// white into 0xF8FCF8.
Rgb Widen16(uint32_t w, bool is565) {
  const unsigned r = is565 ? (w >> 11) & 0x1F : (w >> 10) & 0x1F;
  const unsigned g = is565 ? (w >> 5) & 0x3F : (w >> 5) & 0x1F;
  const unsigned b = w & 0x1F;
  const unsigned g8 = is565 ? (g << 2) | (g >> 4) : (g << 3) | (g >> 2);
  return (((r << 3) | (r >> 2)) << 16) | (g8 << 8) | ((b << 3) | (b >> 2));
}

std::mutex g_lock;
// Callers must hold g_lock. The map is deliberately not destroyed, so a message handled while the
// process exits still finds it.
std::map<HWND, Handler>& Handlers() {
  static auto* h = new std::map<HWND, Handler>;
  return *h;
}

LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The handler is copied under the lock and called after its release. It may create windows or
  // send messages, which come back to this lock, and std::mutex can't be taken twice by one
  // thread.
  Handler handler;
  {
    std::lock_guard<std::mutex> g(g_lock);
    if (auto it = Handlers().find(hwnd); it != Handlers().end()) handler = it->second;
  }
  LRESULT result = 0;
  if (handler && handler(hwnd, message, wParam, lParam, &result)) return result;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// One class per background brush.
LPCWSTR ClassFor(HBRUSH background) {
  static auto* names = new std::map<HBRUSH, std::u16string>;
  std::lock_guard<std::mutex> g(g_lock);
  auto it = names->find(background);
  if (it != names->end()) return it->second.c_str();
  // The map's size supplies the last letter, so the first brush gets GdiTestA and the next
  // GdiTestB.
  std::u16string name = u"GdiTest" + std::u16string(1, static_cast<char16_t>(u'A' + names->size()));
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.hbrBackground = background;
  wc.lpszClassName = name.c_str();
  EXPECT_NE(RegisterClassW(&wc), 0);
  // The pointer is taken from the string stored in the map, not from the local one. Map entries
  // don't move when others are added, so it stays valid for later callers.
  return names->emplace(background, std::move(name)).first->second.c_str();
}

}  // namespace

DibInfo MakeInfo(Format format, int width, int height, bool topDown) {
  DibInfo info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = width;
  info.header.biHeight = topDown ? -height : height;
  info.header.biPlanes = 1;
  info.header.biBitCount = static_cast<WORD>(BitsOf(format));
  // 16 bits with BI_RGB means 555, so 565 has to be spelled out with masks.
  info.header.biCompression = format == Format::k565 ? BI_BITFIELDS : BI_RGB;
  if (format == Format::k565) {
    info.masks[0] = 0xF800;
    info.masks[1] = 0x07E0;
    info.masks[2] = 0x001F;
  }
  return info;
}

Dib::Dib(Format format, int width, int height, bool topDown)
    : m_format(format), m_width(width), m_height(height), m_topDown(topDown) {
  const DibInfo info = MakeInfo(format, width, height, topDown);
  void* bits = nullptr;
  m_bitmap = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
  m_bits = static_cast<uint8_t*>(bits);
  // Rounds the row up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
  // words, 12 bytes.
  m_stride = ((width * BitsOf(format) + 31) / 32) * 4;
  m_dc = CreateCompatibleDC(nullptr);
  m_old = SelectObject(m_dc, m_bitmap);
  // EXPECT instead of ASSERT, because ASSERT returns from the function and a constructor can't do
  // that.
  EXPECT_NE(m_bitmap, nullptr);
  EXPECT_NE(m_old, nullptr);
}

Dib::~Dib() {
  // The order matters: a bitmap can't be deleted while it is selected, so the original one goes
  // back first.
  SelectObject(m_dc, m_old);
  DeleteDC(m_dc);
  DeleteObject(m_bitmap);
}

// A bottom-up bitmap stores its last row first: with a height of 3, y = 0 lies in memory row 2.
uint8_t* Dib::Row(int y) const { return m_bits + static_cast<size_t>(m_topDown ? y : m_height - 1 - y) * m_stride; }

uint32_t Dib::Raw(int x, int y) const {
  const uint8_t* p = Row(y) + x * (BitsOf(m_format) / 8);
  switch (m_format) {
    case Format::k555:
    case Format::k565: return static_cast<uint32_t>(p[0] | (p[1] << 8));
    case Format::k24: return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
    case Format::k32: return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24));
  }
  return 0;
}

Rgb Dib::At(int x, int y) const {
  const uint32_t raw = Raw(x, y);
  switch (m_format) {
    case Format::k555: return Widen16(raw, false);
    case Format::k565: return Widen16(raw, true);
    default: return raw & 0x00FFFFFF;
  }
}

void Dib::Fill(Rgb color) {
  HBRUSH brush = CreateSolidBrush(Ref(color));
  const RECT all{0, 0, m_width, m_height};
  FillRect(m_dc, &all, brush);
  DeleteObject(brush);
}

std::vector<uint16_t> Screen() {
  UINT w = 0, h = 0;
  DevCtl_GetScreenSize(&w, &h);
  std::vector<uint16_t> pixels(static_cast<size_t>(w) * h);
  EXPECT_TRUE(DevCtl_ReadScreen(pixels.data(), pixels.size()));
  return pixels;
}

// Copies the whole screen on every call, which suits a few probes; for scanning an area, call
// Screen once. The position must lie on the screen, since it indexes the copy directly.
uint16_t ScreenAt(int x, int y) {
  UINT w = 0, h = 0;
  DevCtl_GetScreenSize(&w, &h);
  return Screen()[static_cast<size_t>(y) * w + x];
}

RECT InkBox(const std::function<Rgb(int, int)>& pixel, const RECT& area, Rgb background) {
  // Starts inside out, so that the first differing pixel sets all four edges. Right and bottom are
  // exclusive: a lone pixel at (5, 7) gives {5, 7, 6, 8}. With no such pixel the box stays
  // inverted and is replaced by zeros below.
  RECT box{area.right, area.bottom, area.left, area.top};
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      if (pixel(x, y) == background) continue;
      box.left = std::min<LONG>(box.left, x);
      box.top = std::min<LONG>(box.top, y);
      box.right = std::max<LONG>(box.right, x + 1);
      box.bottom = std::max<LONG>(box.bottom, y + 1);
    }
  }
  if (box.right <= box.left) box = RECT{0, 0, 0, 0};
  return box;
}

HWND MakeWindow(DWORD style, HWND parent, int x, int y, int w, int h, Handler handler, HBRUSH background) {
  LPCWSTR cls = ClassFor(background);
  HWND hwnd = CreateWindowExW(0, cls, u"", style, x, y, w, h, parent, nullptr, nullptr, nullptr);
  EXPECT_NE(hwnd, nullptr);
  // The handle exists only after creation, so messages sent during CreateWindowExW, such as
  // WM_CREATE, don't reach this handler.
  if (handler) {
    std::lock_guard<std::mutex> g(g_lock);
    Handlers()[hwnd] = std::move(handler);
  }
  return hwnd;
}

void Pump() {
  MSG msg;
  // PeekMessageW doesn't wait, so the loop ends as soon as the queue is empty.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace gtestgdi
