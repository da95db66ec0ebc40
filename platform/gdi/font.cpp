// Fonts: the DejaVu faces of the device's font package, chosen by face
// name, pitch, family, weight and italic, rendered with FreeType.
#include "platform/gdi/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <tuple>

#include "platform/base/utf.h"

namespace pl {

namespace {

// The trailing slash matters, since file names are appended to this as they stand.
constexpr char kFontDir[] = "/usr/share/fonts/truetype/dejavu/";
// Character height of a font that asks for none (lfHeight 0).
constexpr int kDefaultEmPixels = 12;
// Larger sizes are drawn at this size.
constexpr long long kMaxFontPixels = 512;
// On reaching this count a face drops its whole glyph map and starts filling it again.
constexpr size_t kMaxGlyphsPerFace = 2048;
// A soft limit: faces that fonts still hold survive trimming, so the cache can grow past it.
constexpr size_t kMaxCachedFaces = 32;
// Weights from this on are drawn with the bold face.
constexpr LONG kBoldFromWeight = FW_SEMIBOLD;
constexpr BYTE kPitchMask = 0x03;
constexpr BYTE kFamilyMask = 0xF0;

enum class Family : uint8_t { kSans, kSerif, kMono };

struct FaceFile {
  Family family;
  bool bold;
  bool italic;
  const char* file;
};

// The index into this table is the file number in the cache key. The regular sans face must stay
// first, because FileIndex answers 0 when nothing matches.
constexpr FaceFile kFaceFiles[] = {
    {Family::kSans, false, false, "DejaVuSans.ttf"},
    {Family::kSans, true, false, "DejaVuSans-Bold.ttf"},
    {Family::kSans, false, true, "DejaVuSans-Oblique.ttf"},
    {Family::kSans, true, true, "DejaVuSans-BoldOblique.ttf"},
    {Family::kSerif, false, false, "DejaVuSerif.ttf"},
    {Family::kSerif, true, false, "DejaVuSerif-Bold.ttf"},
    {Family::kSerif, false, true, "DejaVuSerif-Italic.ttf"},
    {Family::kSerif, true, true, "DejaVuSerif-BoldItalic.ttf"},
    {Family::kMono, false, false, "DejaVuSansMono.ttf"},
    {Family::kMono, true, false, "DejaVuSansMono-Bold.ttf"},
    {Family::kMono, false, true, "DejaVuSansMono-Oblique.ttf"},
    {Family::kMono, true, true, "DejaVuSansMono-BoldOblique.ttf"},
};

struct NamedFace {
  const char16_t* name;
  Family family;
};

// Face names programs ask for, and the face of the device that stands in.
constexpr NamedFace kNamedFaces[] = {
    {u"Courier New", Family::kMono},       {u"Courier", Family::kMono},
    {u"Lucida Console", Family::kMono},    {u"DejaVu Sans Mono", Family::kMono},
    {u"Times New Roman", Family::kSerif},  {u"Times", Family::kSerif},
    {u"Georgia", Family::kSerif},          {u"DejaVu Serif", Family::kSerif},
    {u"Tahoma", Family::kSans},            {u"Arial", Family::kSans},
    {u"Helvetica", Family::kSans},         {u"Verdana", Family::kSans},
    {u"Segoe UI", Family::kSans},          {u"MS Sans Serif", Family::kSans},
    {u"DejaVu Sans", Family::kSans},       {u"System", Family::kSans},
};

// FreeType is started on the first call only. A failed start is remembered as nullptr, so each
// later FontFace::Open fails too.
FT_Library Library() {
  static FT_Library library = [] {
    FT_Library l = nullptr;
    return FT_Init_FreeType(&l) == 0 ? l : nullptr;
  }();
  return library;
}

// A known face name wins over the pitch, and fixed pitch wins over the family bits: "Arial" with
// FIXED_PITCH still gives sans, while an unknown name with FIXED_PITCH and FF_ROMAN gives mono.
Family FamilyOf(const LOGFONTW& log) {
  // The search is bounded by the array, so a name that fills all LF_FACESIZE units without a NUL
  // is not read past its end.
  const size_t n = std::find(log.lfFaceName, log.lfFaceName + LF_FACESIZE, u'\0') - log.lfFaceName;
  const std::u16string_view name(log.lfFaceName, n);
  for (const NamedFace& f : kNamedFaces)
    if (EqualsNoCase(name, f.name)) return f.family;
  if ((log.lfPitchAndFamily & kPitchMask) == FIXED_PITCH) return Family::kMono;
  switch (log.lfPitchAndFamily & kFamilyMask) {
    case FF_MODERN: return Family::kMono;
    case FF_ROMAN: return Family::kSerif;
    default: return Family::kSans;
  }
}

int FileIndex(Family family, bool bold, bool italic) {
  for (size_t i = 0; i < std::size(kFaceFiles); ++i) {
    const FaceFile& f = kFaceFiles[i];
    if (f.family == family && f.bold == bold && f.italic == italic) return static_cast<int>(i);
  }
  return 0;
}

// (file, character height, cell height): one cached face each.
using FaceKey = std::tuple<int, int, int>;

// Allocated once and never destroyed, so cached faces are not closed by static destructors at
// exit.
std::map<FaceKey, std::shared_ptr<FontFace>>& FaceCache() {
  static auto* cache = new std::map<FaceKey, std::shared_ptr<FontFace>>;
  return *cache;
}

// Drops faces that no font uses any more once the cache is full.
void TrimCache() {
  auto& cache = FaceCache();
  if (cache.size() < kMaxCachedFaces) return;
  // A count of 1 means the cache holds the only reference. The GDI lock keeps another thread from
  // taking a new one meanwhile.
  std::erase_if(cache, [](const auto& entry) { return entry.second.use_count() == 1; });
}

// Fonts that resolve to the same file and sizes share one face, along with its rendered glyphs.
// Failures are not cached, so a file that could not be opened is tried again next time.
std::shared_ptr<FontFace> OpenCached(int file, int em, int cell) {
  auto& cache = FaceCache();
  const FaceKey key{file, em, cell};
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  const std::string path = std::string(kFontDir) + kFaceFiles[file].file;
  std::shared_ptr<FontFace> face = FontFace::Open(path.c_str(), em, cell);
  if (!face) return nullptr;
  TrimCache();
  cache[key] = face;
  return face;
}

}  // namespace

FontFace::~FontFace() { FT_Done_Face(static_cast<FT_Face>(m_face)); }

// With ascent 1900, descent 500 and 2000 units per em, a cell of 24 pixels gives 24 * 2000 / 2400
// = 20 pixels per em, an ascent of 19 and a descent of 5. Without a cell, 12 pixels per em give an
// ascent of 11.4 rounded up to 12 and a descent of 3.
std::unique_ptr<FontFace> FontFace::Open(const char* path, int emPixels, int cellPixels) {
  FT_Library library = Library();
  FT_Face face = nullptr;
  if (!library || FT_New_Face(library, path, 0, &face) != 0) return nullptr;
  // The object owns the FreeType face from here on, so the early return below closes it as well.
  std::unique_ptr<FontFace> f(new FontFace(face));
  // The cell is the font's Windows ascent plus descent.
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const long long ascentUnits = os2 ? os2->usWinAscent : face->ascender;
  // FreeType's descender is negative below the baseline, hence the sign change in the fallback.
  const long long descentUnits = os2 ? os2->usWinDescent : -face->descender;
  const long long cellUnits = std::max(1LL, ascentUnits + descentUnits);
  const long long upem = std::max<long long>(1, face->units_per_EM);
  long long pixels = emPixels;
  if (cellPixels > 0) pixels = std::max(1LL, cellPixels * upem / cellUnits);
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels)) != 0) return nullptr;
  if (cellPixels > 0) {
    f->m_ascent = static_cast<int>((cellPixels * ascentUnits + cellUnits / 2) / cellUnits);
    // Taking the remainder, not rounding separately, makes ascent plus descent exactly the
    // requested cell.
    f->m_descent = cellPixels - f->m_ascent;
  } else {
    f->m_ascent = static_cast<int>((ascentUnits * pixels + upem - 1) / upem);
    f->m_descent = static_cast<int>((descentUnits * pixels + upem - 1) / upem);
  }
  return f;
}

// The answered pointer stays valid while the map grows, but not across a call that finds the map
// full and clears it.
const Glyph* FontFace::GlyphOf(char32_t c) {
  if (auto it = m_glyphs.find(c); it != m_glyphs.end()) return &it->second;
  // Callers use one glyph at a time, so dropping the cache here is safe.
  if (m_glyphs.size() >= kMaxGlyphsPerFace) m_glyphs.clear();
  FT_Face face = static_cast<FT_Face>(m_face);
  if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) return nullptr;
  const FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bm = slot->bitmap;
  // An image without rows, such as a space, passes whatever its pixel mode, because its advance is
  // still needed.
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY && bm.rows > 0) return nullptr;
  Glyph g;
  g.width = static_cast<int>(bm.width);
  g.height = static_cast<int>(bm.rows);
  g.left = slot->bitmap_left;
  g.top = slot->bitmap_top;
  // The advance is in 64ths of a pixel, rounded to the nearest: 600 gives 9 and 610 gives 10.
  g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
  g.coverage.resize(static_cast<size_t>(g.width) * g.height);
  for (int y = 0; y < g.height; ++y) {
    // Rows in FreeType's buffer lie pitch bytes apart, which can exceed the width, so they are
    // copied singly into the tightly packed image. The copy is needed because the next load reuses
    // the slot.
    const unsigned char* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
    std::memcpy(&g.coverage[static_cast<size_t>(y) * g.width], row, static_cast<size_t>(g.width));
  }
  return &m_glyphs.emplace(c, std::move(g)).first->second;
}

// Only the record is stored here; a face that cannot be opened shows up at the first
// Font_FaceLocked, not at creation.
std::shared_ptr<Font> Font_Make(const LOGFONTW& log) {
  auto f = std::make_shared<Font>();
  f->log = log;
  return f;
}

// The sign of lfHeight picks the measure: -16 gives em 16 and cell 0, 20 gives a cell of 20, and 0
// gives em 12. The resolved face is kept in the font, so later calls return at once.
FontFace* Font_FaceLocked(Font& font) {
  if (font.face) return font.face.get();
  const LOGFONTW& log = font.log;
  // Widened before taking the absolute value, since the lowest LONG has no positive counterpart.
  const long long height = std::min(kMaxFontPixels, std::llabs(static_cast<long long>(log.lfHeight)));
  const int em = log.lfHeight == 0 ? kDefaultEmPixels : static_cast<int>(height);
  const int cell = log.lfHeight > 0 ? static_cast<int>(height) : 0;
  const Family family = FamilyOf(log);
  const bool bold = log.lfWeight >= kBoldFromWeight;
  const bool italic = log.lfItalic != 0;
  // A face the package lacks falls back to the upright, then the regular
  // face of the family, then the regular sans face.
  const int candidates[] = {FileIndex(family, bold, italic), FileIndex(family, bold, false),
                            FileIndex(family, false, false), FileIndex(Family::kSans, false, false)};
  for (int file : candidates) {
    if ((font.face = OpenCached(file, em, cell))) return font.face.get();
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

}  // namespace pl

using namespace pl;

HFONT CreateFontIndirectW(const LOGFONTW* font) {
  if (!font) return Gdi_Fail(ERROR_INVALID_PARAMETER, HFONT{nullptr});
  GdiLock g(Gdi_Mutex());
  HGDIOBJ h = Gdi_InsertLocked(Font_Make(*font));
  return h ? static_cast<HFONT>(h) : Gdi_Fail(ERROR_NOT_ENOUGH_MEMORY, HFONT{nullptr});
}
