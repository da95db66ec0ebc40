// Text: DrawTextW, ExtTextOutW and GetTextExtentPoint32W over the selected
// font's glyphs.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/gdi/dc.h"
#include "platform/gdi/font.h"
#include "platform/gdi/gdi.h"

namespace pl {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char16_t kPrefix = u'&';

// Characters that take no space of their own and are not drawn.
bool IsControl(char32_t c) { return c < 0x20 || c == 0x7F; }

// UTF-16 to code points; `units`, when given, gets each code point's
// first UTF-16 index. A lone surrogate becomes U+FFFD.
std::u32string Decode(const WCHAR* text, size_t n, std::vector<size_t>* units = nullptr) {
  std::u32string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // Recorded once per code point, before a low surrogate is skipped, so `units` and the result
    // have the same length.
    if (units) units->push_back(i);
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      out.push_back(0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out.push_back(kReplacement);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// "&x" shows as "x" and "&&" as "&" (the mnemonic is not underlined).
std::u32string StripPrefixes(const std::u32string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Steps over the prefix and keeps what follows without looking at it again, so the second '&'
    // of a pair is plain text. A '&' at the very end has nothing to mark and is kept.
    if (s[i] == kPrefix && i + 1 < s.size()) ++i;
    out.push_back(s[i]);
  }
  return out;
}

// A character without a glyph counts as 0 wide, just as DrawLine leaves its pen in place for one,
// so measured and drawn widths agree.
int Advance(FontFace& face, char32_t c) {
  if (IsControl(c)) return 0;
  const Glyph* g = face.GlyphOf(c);
  return g ? g->advance : 0;
}

long long Width(FontFace& face, std::u32string_view s) {
  long long w = 0;
  for (char32_t c : s) w += Advance(face, c);
  return w;
}

struct TextStyle {
  Rgb color;
  bool opaque;  // fill the text's cells with the background first
  Rgb background;
};

// Blends the glyph's coverage, one byte per pixel in rows of g.width, into each clip rectangle.
// The rectangles in `clip` must not overlap, or the shared pixels would be blended twice.
void DrawGlyph(const Target& t, const std::vector<RECT>& clip, const Glyph& g, long long x, long long y, Rgb color) {
  const RECT box = Rect_Make(x, y, x + g.width, y + g.height);
  for (const RECT& c : clip) {
    // The area lies inside the glyph's box, which keeps the indexes py - y and px - x within the
    // coverage table.
    const RECT area = Rect_And(box, c);
    for (LONG py = area.top; py < area.bottom; ++py) {
      const uint8_t* row = &g.coverage[static_cast<size_t>(py - y) * g.width];
      for (LONG px = area.left; px < area.right; ++px) Surface_Blend(t.surface, px, py, color, row[px - x]);
    }
  }
}

// Draws one line with its cell's top left corner at (x, y), surface
// coordinates. `advances`, when given, holds each character's advance.
void DrawLine(const Target& t, const std::vector<RECT>& clip, FontFace& face, long long x, long long y,
              std::u32string_view s, const TextStyle& style, const std::vector<long long>* advances = nullptr) {
  // The background of the whole line is filled before the first glyph. Filling cell by cell would
  // wipe out the parts of a glyph that reach into its neighbour's cell.
  if (style.opaque) {
    long long width = 0;
    for (size_t i = 0; i < s.size(); ++i) width += advances ? (*advances)[i] : Advance(face, s[i]);
    const RECT cell = Rect_Make(x, y, x + width, y + face.Height());
    for (const RECT& c : clip) Surface_Fill(t.surface, Rect_And(cell, c), style.background);
  }
  // Glyphs hang from the baseline, not from the top of the cell: with y 10, ascent 9 and a glyph
  // top of 7, the baseline is 19 and the first row is drawn at 12.
  const long long baseline = y + face.Ascent();
  long long pen = x;
  for (size_t i = 0; i < s.size(); ++i) {
    const char32_t c = s[i];
    if (!IsControl(c)) {
      if (const Glyph* g = face.GlyphOf(c)) {
        DrawGlyph(t, clip, *g, pen + g->left, baseline - g->top, style.color);
        pen += advances ? (*advances)[i] : g->advance;
        continue;
      }
    }
    // A control character or one without a glyph draws nothing, but the caller's own advance for
    // it still moves the pen.
    if (advances) pen += (*advances)[i];
  }
}

// Splits text into lines: at CR, LF and CR LF; with `wrapWidth` >= 0 also
// between words, so that no line is wider than that unless one word is.
std::vector<std::u32string> BreakLines(FontFace& face, const std::u32string& s, long long wrapWidth) {
  // Starting with one paragraph means that empty text still gives one line, and a line break at
  // the end adds an empty one.
  std::vector<std::u32string> paragraphs(1);
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == U'\r' || s[i] == U'\n') {
      if (s[i] == U'\r' && i + 1 < s.size() && s[i + 1] == U'\n') ++i;
      paragraphs.emplace_back();
    } else {
      paragraphs.back().push_back(s[i]);
    }
  }
  if (wrapWidth < 0) return paragraphs;
  std::vector<std::u32string> lines;
  for (const std::u32string& p : paragraphs) {
    std::u32string line;
    size_t pos = 0;
    // The body runs at least once, so an empty paragraph keeps its empty line. For "ab cd" the
    // words end at 2 and 5; `pos` becomes 3 and then 6, which is past the size and ends the loop.
    do {
      const size_t end = std::min(p.find(U' ', pos), p.size());
      const std::u32string word = p.substr(pos, end - pos);
      const std::u32string joined = line.empty() ? word : line + U' ' + word;
      // An empty line takes any word, however wide, so a word wider than the limit gets a line to
      // itself and the loop moves on. The width is taken of the joined text, so the space between
      // the words counts too.
      if (!line.empty() && Width(face, joined) > wrapWidth) {
        lines.push_back(line);
        line = word;
      } else {
        line = joined;
      }
      pos = end + 1;
    } while (pos <= p.size());
    lines.push_back(line);
  }
  return lines;
}

size_t Length(const WCHAR* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

long long AlignX(const RECT& r, long long width, UINT format) {
  if (format & DT_CENTER) return r.left + (r.right - r.left - width) / 2;
  if (format & DT_RIGHT) return r.right - width;
  return r.left;
}

// The top of the first line; DT_VCENTER and DT_BOTTOM only place a
// single line.
long long AlignY(const RECT& r, int lineHeight, UINT format) {
  if (!(format & DT_SINGLELINE)) return r.top;
  // Vertical centring wins over DT_BOTTOM. A line taller than the rectangle starts above its top.
  if (format & DT_VCENTER) return r.top + (static_cast<long long>(r.bottom) - r.top - lineHeight) / 2;
  if (format & DT_BOTTOM) return static_cast<long long>(r.bottom) - lineHeight;
  return r.top;
}

// Works in the coordinates of the device context and adds the target's origin only when a line is
// drawn. Each line is aligned by its own width. The caller holds Gdi_Mutex.
int DrawLines(DeviceContext& dc, FontFace& face, const std::vector<std::u32string>& lines, const RECT& rect,
              UINT format) {
  const int lineHeight = face.Height();
  const long long top = AlignY(rect, lineHeight, format);
  DrawScope scope(dc);
  if (!scope.Ok()) return Gdi_Fail(ERROR_INVALID_HANDLE, 0);
  const Target& t = scope.Dest();
  // DT_NOCLIP lifts only the limit of the text rectangle; the target's own clip still applies.
  const std::vector<RECT> clip = (format & DT_NOCLIP) ? t.clip : t.Clipped(t.ToSurface(rect));
  const TextStyle style{Rgb_FromColorRef(dc.textColor), dc.bkMode == OPAQUE, Rgb_FromColorRef(dc.bkColor)};
  for (size_t i = 0; i < lines.size(); ++i) {
    const long long x = AlignX(rect, Width(face, lines[i]), format);
    const long long y = top + static_cast<long long>(i) * lineHeight;
    DrawLine(t, clip, face, x + t.origin.x, y + t.origin.y, lines[i], style);
  }
  scope.Changed();
  const long long height = static_cast<long long>(lines.size()) * lineHeight;
  // For a line placed in the middle or at the bottom, the result runs from the rectangle's top to
  // the line's lower edge: a 20 pixel line centred in 100 starts at 40 and returns 60.
  if ((format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM))) return static_cast<int>(top - rect.top + lineHeight);
  return static_cast<int>(height);
}

}  // namespace

}  // namespace pl

using namespace pl;

int DrawTextW(HDC hdc, LPCWSTR text, int count, LPRECT rect, UINT format) {
  // A count of -1 means that the text ends at its null character; other negative counts are
  // refused.
  if (!text || !rect || count < -1) return Gdi_Fail(ERROR_INVALID_PARAMETER, 0);
  const size_t n = count == -1 ? Length(text) : static_cast<size_t>(count);
  GdiLock g(Gdi_Mutex());
  std::shared_ptr<DeviceContext> dc = Dc_GetLocked(hdc);
  if (!dc) return Gdi_Fail(ERROR_INVALID_HANDLE, 0);
  FontFace* face = Font_FaceLocked(*dc->font);
  if (!face) return 0;
  std::u32string s = Decode(text, n);
  // Prefixes go before the text is split or measured, so a hidden '&' adds no width.
  if (!(format & DT_NOPREFIX)) s = StripPrefixes(s);
  std::vector<std::u32string> lines;
  // On a single line CR and LF stay in the text, where they count as control characters: no width,
  // nothing drawn.
  if (format & DT_SINGLELINE)
    lines.push_back(s);
  else
    lines = BreakLines(*face, s, (format & DT_WORDBREAK) ? static_cast<long long>(rect->right) - rect->left : -1);
  // Only measures: nothing is drawn, and the rectangle keeps its left and top while right and
  // bottom move to fit the text. Alignment flags play no part here.
  if (format & DT_CALCRECT) {
    long long widest = 0;
    for (const std::u32string& line : lines) widest = std::max(widest, Width(*face, line));
    const long long height = static_cast<long long>(lines.size()) * face->Height();
    const RECT fitted = Rect_Make(rect->left, rect->top, rect->left + widest, rect->top + height);
    rect->right = fitted.right;
    rect->bottom = fitted.bottom;
    return static_cast<int>(height);
  }
  return DrawLines(*dc, *face, lines, *rect, format);
}

BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const int* dx) {
  // Null text is fine with a count of 0, which lets a caller use ETO_OPAQUE just to fill a
  // rectangle.
  if (count > 0 && !text) return Gdi_Fail(ERROR_INVALID_PARAMETER, FALSE);
  GdiLock g(Gdi_Mutex());
  std::shared_ptr<DeviceContext> dc = Dc_GetLocked(hdc);
  if (!dc) return Gdi_Fail(ERROR_INVALID_HANDLE, FALSE);
  FontFace* face = Font_FaceLocked(*dc->font);
  if (!face) return FALSE;
  std::vector<size_t> units;
  const std::u32string s = Decode(text, count, &units);
  std::vector<long long> advances;
  if (dx) {
    // A character made of two UTF-16 units moves by both their advances.
    for (size_t i = 0; i < s.size(); ++i) {
      // A character's units end where the next one starts, and the last one's at `count`. With dx
      // {4, 3, 6} and a surrogate pair first, `units` is {0, 2} and the advances are 7 and 6.
      const size_t end = i + 1 < s.size() ? units[i + 1] : count;
      long long a = 0;
      for (size_t u = units[i]; u < end; ++u) a += dx[u];
      advances.push_back(a);
    }
  }
  DrawScope scope(*dc);
  if (!scope.Ok()) return Gdi_Fail(ERROR_INVALID_HANDLE, FALSE);
  const Target& t = scope.Dest();
  // When the rectangle is filled, the text's own cells are not, even in OPAQUE mode, so text
  // reaching past the rectangle is drawn over what was there.
  const bool fillRect = (options & ETO_OPAQUE) && rect;
  if (fillRect)
    for (const RECT& piece : t.Clipped(t.ToSurface(*rect))) Surface_Fill(t.surface, piece, Rgb_FromColorRef(dc->bkColor));
  const std::vector<RECT> clip = ((options & ETO_CLIPPED) && rect) ? t.Clipped(t.ToSurface(*rect)) : t.clip;
  const TextStyle style{Rgb_FromColorRef(dc->textColor), dc->bkMode == OPAQUE && !fillRect,
                        Rgb_FromColorRef(dc->bkColor)};
  DrawLine(t, clip, *face, static_cast<long long>(x) + t.origin.x, static_cast<long long>(y) + t.origin.y, s, style,
           dx ? &advances : nullptr);
  scope.Changed();
  return TRUE;
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, LPSIZE size) {
  if (!size || count < 0 || (count > 0 && !text)) return Gdi_Fail(ERROR_INVALID_PARAMETER, FALSE);
  GdiLock g(Gdi_Mutex());
  std::shared_ptr<DeviceContext> dc = Dc_GetLocked(hdc);
  if (!dc) return Gdi_Fail(ERROR_INVALID_HANDLE, FALSE);
  FontFace* face = Font_FaceLocked(*dc->font);
  if (!face) return FALSE;
  // Measures the text as one line: '&' counts as a character, and CR and LF have no width.
  const long long width = Width(*face, Decode(text, static_cast<size_t>(count)));
  size->cx = static_cast<LONG>(std::min<long long>(width, 0x7FFFFFFF));
  // The height is that of the font, also for empty text.
  size->cy = face->Height();
  return TRUE;
}
