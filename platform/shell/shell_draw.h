// The look of the phone: colours, fonts and the measures of the screen's
// bars, for the shell's windows and for the standard controls.
//
// Internal to the platform library.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/types.h"
#include "platform/gdi/gdi.h"

namespace pl {

inline constexpr COLORREF kBarBack = RGB(16, 40, 96);
inline constexpr COLORREF kBarText = RGB(255, 255, 255);
inline constexpr COLORREF kBarGrayText = RGB(128, 140, 170);
inline constexpr COLORREF kPaperBack = RGB(255, 255, 255);
inline constexpr COLORREF kInkText = RGB(0, 0, 0);
inline constexpr COLORREF kGrayText = RGB(136, 136, 136);
inline constexpr COLORREF kHighlightBack = RGB(0, 96, 200);
inline constexpr COLORREF kHighlightText = RGB(255, 255, 255);
inline constexpr COLORREF kFrameColor = RGB(72, 72, 72);
inline constexpr COLORREF kFocusColor = RGB(0, 96, 200);

// Where the shell draws, in screen pixels, for the screen profile in force.
struct ShellLayout {
  RECT screen;
  RECT titleBar;  // top rows
  RECT softKeys;  // bottom rows
  RECT work;      // between the two
  int rowHeight;  // of a menu item or a control row
  int textPixels; // character height of the shell's text
};
ShellLayout Shell_Layout();

// Fonts of the shell by character height; made once, kept for the
// process's life.
HFONT Shell_Font(int pixels, bool bold);
// The normal text font of the layout in force.
HFONT Shell_TextFont();

void Draw_Fill(HDC hdc, const RECT& rect, COLORREF color);
// A frame of `thickness` pixels inside `rect`.
void Draw_Frame(HDC hdc, const RECT& rect, COLORREF color, int thickness);
// Transparent text in `rect` (DrawTextW formats).
void Draw_Text(HDC hdc, std::u16string_view text, RECT rect, UINT format, COLORREF color, HFONT font);

// The text a menu item shows: '&' marks dropped ("&&" is one '&'), and
// nothing from a tab on.
std::u16string Menu_Label(std::u16string_view text);

}  // namespace pl
