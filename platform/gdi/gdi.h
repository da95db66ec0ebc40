// Drawing: device contexts of windows, of the screen and of memory,
// bitmaps (DIB sections among them), brushes, fonts, text, icons and
// blits.
//
// A window's device context draws on the device's screen (16-bit RGB565)
// at the window's place, clipped to the window, its parents, and the
// children and sibling windows of this process above it; coordinates are
// the window's client coordinates. GDI handles are not kernel handles:
// CloseHandle refuses them. Objects are usable from any thread of the
// process.
#pragma once

#include "platform/base/types.h"

#define LF_FACESIZE 32

// DeleteObject of an object that a device context has selected.
#define ERROR_BUSY 170L

typedef struct tagBITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;  // bytes per row, a multiple of 4
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;  // NULL except for DIB sections
} BITMAP, *PBITMAP, *LPBITMAP;

typedef struct tagDIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  DWORD dsBitfields[3];
  HANDLE dshSection;
  DWORD dsOffset;
} DIBSECTION, *PDIBSECTION, *LPDIBSECTION;

typedef struct tagLOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  ULONG_PTR lbHatch;
} LOGBRUSH, *PLOGBRUSH, *LPLOGBRUSH;

typedef struct tagLOGFONTW {
  LONG lfHeight;  // < 0: character height in pixels; > 0: cell height; 0: default
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW, *PLOGFONTW, *LPLOGFONTW;

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define SYSTEM_FONT 13
#define DEFAULT_GUI_FONT 17

// Brush styles.
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL

// Background modes.
#define TRANSPARENT 1
#define OPAQUE 2

#define CLR_INVALID 0xFFFFFFFFu
#define GDI_ERROR 0xFFFFFFFFu

// Raster operations (only SRCCOPY is carried out).
#define SRCCOPY 0x00CC0020u

// DIB colour tables.
#define DIB_RGB_COLORS 0u
#define DIB_PAL_COLORS 1u

// DrawTextW formats.
#define DT_TOP 0x00000000u
#define DT_LEFT 0x00000000u
#define DT_CENTER 0x00000001u
#define DT_RIGHT 0x00000002u
#define DT_VCENTER 0x00000004u
#define DT_BOTTOM 0x00000008u
#define DT_WORDBREAK 0x00000010u
#define DT_SINGLELINE 0x00000020u
#define DT_NOCLIP 0x00000100u
#define DT_CALCRECT 0x00000400u
#define DT_NOPREFIX 0x00000800u

// ExtTextOutW options.
#define ETO_OPAQUE 0x0002u
#define ETO_CLIPPED 0x0004u

// DrawIconEx flags.
#define DI_MASK 0x0001u
#define DI_IMAGE 0x0002u
#define DI_NORMAL 0x0003u
#define DI_DEFAULTSIZE 0x0008u

// GetDeviceCaps indexes. Every device context answers for the screen.
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define LOGPIXELSX 88
#define LOGPIXELSY 90

// Font weights, character sets, pitches and families.
#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_EXTRALIGHT 200
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_EXTRABOLD 800
#define FW_HEAVY 900
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define DEFAULT_PITCH 0x00
#define FIXED_PITCH 0x01
#define VARIABLE_PITCH 0x02
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30
#define FF_SCRIPT 0x40
#define FF_DECORATIVE 0x50
#define DEFAULT_QUALITY 0
#define ANTIALIASED_QUALITY 4

// System colours (GetSysColor). FillRect and window class backgrounds take
// (HBRUSH)(COLOR_x + 1) for the colour's brush.
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_DESKTOP COLOR_BACKGROUND

// Device contexts. GetDC(NULL) draws on the whole screen. A memory device
// context starts with a 1 x 1 bitmap of the screen's format selected.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
int GetDeviceCaps(HDC hdc, int index);

// Objects. SelectObject answers the object of the same kind selected
// before (NULL on failure); a bitmap is selected into one memory device
// context at a time. DeleteObject refuses an object while it is selected.
// Stock objects are never deleted.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
HGDIOBJ GetStockObject(int index);
// BITMAP or DIBSECTION for bitmaps, LOGBRUSH for brushes, LOGFONTW for
// fonts; answers the bytes written, or the bytes needed for a NULL buffer.
int GetObjectW(HGDIOBJ object, int size, LPVOID buffer);

// Bitmaps. CreateDIBSection takes 16-bit (BI_RGB = 5:5:5, BI_BITFIELDS
// 5:5:5 or 5:6:5), 24-bit (BI_RGB) and 32-bit (BI_RGB, BI_BITFIELDS
// 8:8:8) pictures, bottom-up (biHeight > 0) or top-down; rows are padded
// to 4 bytes and start zeroed. A file mapping section is not supported.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
// A bitmap of the format of the device context's surface.
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);

// Blits (SRCCOPY), converting between 16-, 24- and 32-bit formats.
// StretchBlt samples the nearest source pixel; a negative width or height
// on one side mirrors. Parts of the source outside its bitmap leave the
// destination as it is.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop);
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, int sourceWidth,
                int sourceHeight, DWORD rop);
// Draws a rectangle of a DIB held by the caller (formats as for
// CreateDIBSection; sourceY counts from the picture's bottom row, as DIB
// coordinates do). Answers the number of rows of the picture, 0 on failure.
int StretchDIBits(HDC dest, int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth,
                  int sourceHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);

// Brushes and filling. FillRect answers non-zero on success.
HBRUSH CreateSolidBrush(COLORREF color);
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
DWORD GetSysColor(int index);

// Text. Fonts are drawn anti-aliased; the face name chooses between the
// sans, serif and monospaced faces of the device, as do pitch and family.
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF GetBkColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);
HFONT CreateFontIndirectW(const LOGFONTW* font);
// DT_CENTER, DT_RIGHT, DT_VCENTER, DT_BOTTOM (with DT_SINGLELINE),
// DT_WORDBREAK, DT_NOCLIP, DT_CALCRECT, DT_NOPREFIX; a count of -1 takes the
// text up to its NUL. Answers the height of the text (for DT_VCENTER and
// DT_BOTTOM the offset of its bottom from rect->top), 0 on failure.
int DrawTextW(HDC hdc, LPCWSTR text, int count, LPRECT rect, UINT format);
// The text's cell has its top left corner at (x, y).
BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const int* dx);
BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, LPSIZE size);

// Icons, drawn with their mask. A width or height of 0 takes the icon's
// own (or with DI_DEFAULTSIZE the standard 32 pixels); other sizes scale.
BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH flickerFreeBrush,
                UINT flags);
BOOL DrawIcon(HDC hdc, int x, int y, HICON icon);
BOOL DestroyIcon(HICON icon);
