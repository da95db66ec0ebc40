/*
 * Turns the screen profile into the rectangles and measures of the shell's bars and supplies the
 * painting helpers used with them. Shell_Layout is worked out anew at each call, so a font height
 * taken from it follows the profile in force, while the fonts themselves are made on first use and
 * then shared. The text helper puts back the font, mode and colour it changes on the device
 * context.
 */
#include "platform/shell/shell_draw.h"

#include <map>
#include <mutex>

#include "platform/display/screen.h"

namespace pl {

namespace {

// The shell's text is this share of a bar's height (in tenths).
constexpr int kTextTenthsOfBar = 6;

}  // namespace

ShellLayout Shell_Layout() {
  const ScreenProfile& p = Screen_Profile();
  ShellLayout l{};
  l.screen = RECT{0, 0, p.width, p.height};
  l.titleBar = RECT{0, 0, p.width, p.titleBar};
  l.softKeys = RECT{0, p.height - p.softKeys, p.width, p.height};
  l.work = RECT{0, p.titleBar, p.width, p.height - p.softKeys};
  l.rowHeight = p.softKeys;
  // Integer division rounds down: a bar of 36 pixels gives 36 * 6 / 10 = 21.
  l.textPixels = p.softKeys * kTextTenthsOfBar / 10;
  return l;
}

HFONT Shell_Font(int pixels, bool bold) {
  static std::mutex lock;
  static auto* fonts = new std::map<std::pair<int, bool>, HFONT>;  // never freed: shared by every window
  std::lock_guard<std::mutex> g(lock);
  // A new size and weight adds a null entry here, so a font that could not be made is tried again
  // at the next call.
  HFONT& font = (*fonts)[{pixels, bold}];
  if (!font) {
    LOGFONTW log{};
    log.lfHeight = -pixels;
    log.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    log.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    font = CreateFontIndirectW(&log);
  }
  return font;
}

HFONT Shell_TextFont() { return Shell_Font(Shell_Layout().textPixels, false); }

void Draw_Fill(HDC hdc, const RECT& rect, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(hdc, &rect, brush);
  DeleteObject(brush);
}

void Draw_Frame(HDC hdc, const RECT& r, COLORREF color, int t) {
  Draw_Fill(hdc, RECT{r.left, r.top, r.right, r.top + t}, color);
  Draw_Fill(hdc, RECT{r.left, r.bottom - t, r.right, r.bottom}, color);
  // The side strips start below the top strip and end above the bottom one, so no corner is filled
  // twice.
  Draw_Fill(hdc, RECT{r.left, r.top + t, r.left + t, r.bottom - t}, color);
  Draw_Fill(hdc, RECT{r.right - t, r.top + t, r.right, r.bottom - t}, color);
}

void Draw_Text(HDC hdc, std::u16string_view text, RECT rect, UINT format, COLORREF color, HFONT font) {
  if (text.empty()) return;
  HGDIOBJ oldFont = SelectObject(hdc, font);
  const int oldMode = SetBkMode(hdc, TRANSPARENT);
  const COLORREF oldColor = SetTextColor(hdc, color);
  DrawTextW(hdc, text.data(), static_cast<int>(text.size()), &rect, format | DT_NOPREFIX);
  SetTextColor(hdc, oldColor);
  SetBkMode(hdc, oldMode);
  if (oldFont) SelectObject(hdc, oldFont);
}

// "&Save\tF2" gives "Save" and "A&&B" gives "A&B"; a single '&' at the end is dropped.
std::u16string Menu_Label(std::u16string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size() && text[i] != u'\t'; ++i) {
    if (text[i] == u'&') {
      if (i + 1 < text.size() && text[i + 1] == u'&') out += u'&', ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace pl
