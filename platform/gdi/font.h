// Fonts: LOGFONTW records resolved to a face of the device's font package
// at a pixel size, rendered by FreeType into anti-aliased glyph images.
//
// Internal to the platform library; every call runs under the GDI lock.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_objects.h"

namespace pl {

struct Glyph {
  int width = 0;  // of the coverage image
  int height = 0;
  int left = 0;     // from the pen position to the image's left column
  int top = 0;      // from the baseline up to the image's top row
  int advance = 0;  // pixels the pen moves on
  std::vector<uint8_t> coverage;  // width x height, 0-255, rows top first
};

// One font file at one pixel size.
class FontFace {
 public:
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  // Opens `path` for glyphs of `emPixels` (character height); when
  // `cellPixels` is above 0 the size is chosen so that the cell (ascent +
  // descent) is that high instead. nullptr when the file cannot be used.
  static std::unique_ptr<FontFace> Open(const char* path, int emPixels, int cellPixels);

  int Ascent() const { return m_ascent; }
  int Descent() const { return m_descent; }
  int Height() const { return m_ascent + m_descent; }
  // The image of a character (the font's missing-glyph box when it has no
  // glyph for it); nullptr when FreeType fails.
  const Glyph* GlyphOf(char32_t c);

 private:
  explicit FontFace(void* face) : m_face(face) {}
  void* m_face;  // FT_Face
  int m_ascent = 0;
  int m_descent = 0;
  std::unordered_map<char32_t, Glyph> m_glyphs;
};

struct Font : GdiObject {
  static constexpr GdiKind kKind = GdiKind::kFont;
  Font() : GdiObject(kKind) {}
  LOGFONTW log{};
  std::shared_ptr<FontFace> face;  // resolved on first use
};

std::shared_ptr<Font> Font_Make(const LOGFONTW& log);
// The face the font draws with; nullptr (last error set) when no font file
// of the device can be opened.
FontFace* Font_FaceLocked(Font& font);

}  // namespace pl
