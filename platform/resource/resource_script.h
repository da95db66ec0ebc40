// The resources a module carries, written as C++ and turned into the
// module's resource table (resource_format.h) while it is compiled.
//
// A module (or program) lists its resources once, at file scope:
//
//   #include "platform/resource/resource_script.h"
//   using namespace pl::res;
//
//   constexpr Palette kInk = {{'.', 0x00000000}, {'#', 0xFF000000}};
//   constexpr std::string_view kDot[] = {"....", ".##.", ".##.", "...."};
//
//   PL_MODULE_RESOURCES(
//       Strings{{9, u"Photo"}, {10, u"Video"}},
//       Menu(129, {Item(u"Capture", 32779),
//                  Popup(u"Menu", {Item(u"Settings", 32778), Separator(), Item(u"Exit", 32780)})}),
//       Dialog(130, {.style = WS_POPUP, .cx = 160, .cy = 140, .title = u"Settings",
//                    .pointSize = 8, .font = u"Sans"},
//              {{.id = 1015, .cls = u"LISTBOX", .style = WS_CHILD | WS_VISIBLE, .cx = 100, .cy = 12}}),
//       Icon(168, kInk, {Image(kDot), Image(kDot, 2)}))
//
// Texts: one or more Strings groups; each id once, never empty, at most
// 65535 units. Menus: items, separators and popups (a popup has at least
// one item), nested at most kMaxMenuLevels levels (the bar is one), states MF_CHECKED,
// MF_GRAYED and MF_DISABLED. Dialogs: the frame's fields and each
// control's fields in the order declared below; a face name sets
// DS_SETFONT; a control's class "BUTTON", "EDIT", "STATIC", "LISTBOX",
// "SCROLLBAR" or "COMBOBOX" (any case) is written as its ordinal; a
// non-zero textId makes the title a resource ordinal (an icon of a static).
// Icons: pictures drawn with one ASCII character per pixel, each
// character named in the palette; Image(rows, n) scales a picture up n
// times (up to kMaxIconScale); every image of an icon has its own size.
// Resources of a few hundred kilobytes compile within the compiler's
// default limits of constant evaluation.
//
// A definition that breaks these rules does not compile: the compiler
// stops at one of the functions named after the rule (TextIsEmpty, ...).
// A program (NAME.exe) that carries resources must export its symbols
// (CMake: set_target_properties(prog PROPERTIES ENABLE_EXPORTS ON)) so
// that the loader can find the table; a module exports it as it is.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/resource/resource.h"
#include "platform/resource/resource_format.h"

namespace pl::res {

// The rules. None is constexpr: a definition that reaches one stops the
// compilation there, with the rule's name in the message.
inline void ResourceDefinedTwice() {}
inline void TextDefinedTwice() {}
inline void TextIsEmpty() {}
inline void TextTooLong() {}
inline void MenuIsEmpty() {}
inline void PopupIsEmpty() {}
inline void MenuNestedTooDeep() {}
inline void MenuStateNotAllowed() {}
inline void ControlHasNoClass() {}
inline void TooManyControls() {}
inline void DialogFontMissing() {}
inline void IconHasNoImage() {}
inline void IconImageEmpty() {}
inline void IconRowsUneven() {}
inline void IconTooLarge() {}
inline void IconScaleOutOfRange() {}
inline void IconSizeGivenTwice() {}
inline void PaletteColourUnknown() {}
inline void PaletteKeyGivenTwice() {}
inline void PaletteTooLarge() {}
inline void ResourcesTooLarge() {}

constexpr int kMaxIconScale = 8;
constexpr size_t kMaxPaletteColours = 64;

// ---- definitions -----------------------------------------------------

struct Text {
  WORD id;
  std::u16string_view text;
};

struct Strings {
  std::vector<Text> texts;
  constexpr Strings(std::initializer_list<Text> t) : texts(t) {}
};

struct MenuNode {
  enum Kind : uint8_t { kCommand, kSeparator, kPopup };
  Kind kind = kCommand;
  std::u16string_view text{};
  WORD id = 0;
  WORD state = 0;
  std::vector<MenuNode> items{};  // the popup's items
};

constexpr MenuNode Item(std::u16string_view text, WORD id, WORD state = 0) {
  return MenuNode{MenuNode::kCommand, text, id, state, {}};
}
constexpr MenuNode Separator() { return MenuNode{MenuNode::kSeparator, {}, 0, 0, {}}; }
constexpr MenuNode Popup(std::u16string_view text, std::initializer_list<MenuNode> items, WORD state = 0) {
  return MenuNode{MenuNode::kPopup, text, 0, state, std::vector<MenuNode>(items)};
}

struct Menu {
  WORD id;
  std::vector<MenuNode> items;
  constexpr Menu(WORD menuId, std::initializer_list<MenuNode> menuItems) : id(menuId), items(menuItems) {}
};

struct DialogFrame {
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0;
  short y = 0;
  short cx = 0;
  short cy = 0;
  WORD menu = 0;              // menu resource id; 0: none
  std::u16string_view cls{};  // empty: the dialog class
  std::u16string_view title{};
  WORD pointSize = 0;
  std::u16string_view font{};  // non-empty: DS_SETFONT
};

struct Control {
  WORD id = 0;
  std::u16string_view cls{};
  std::u16string_view text{};
  WORD textId = 0;  // non-zero: the title is this resource ordinal
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0;
  short y = 0;
  short cx = 0;
  short cy = 0;
};

struct Dialog {
  WORD id;
  DialogFrame frame;
  std::vector<Control> controls;
  constexpr Dialog(WORD dialogId, const DialogFrame& f, std::initializer_list<Control> c)
      : id(dialogId), frame(f), controls(c) {}
};

struct Colour {
  char key;
  DWORD argb;  // 0xAARRGGBB; alpha 0 is transparent
};

class Palette {
 public:
  constexpr Palette(std::initializer_list<Colour> colours) {
    if (colours.size() > kMaxPaletteColours) PaletteTooLarge();
    for (const Colour& c : colours) {
      const auto key = static_cast<unsigned char>(c.key);
      if (key >= kKeys) PaletteColourUnknown();
      if (known_[key]) PaletteKeyGivenTwice();
      known_[key] = true;
      argb_[key] = c.argb;
    }
  }
  constexpr DWORD ArgbOf(char key) const {
    const auto k = static_cast<unsigned char>(key);
    if (k >= kKeys || !known_[k]) PaletteColourUnknown();
    return argb_[k];
  }

 private:
  static constexpr size_t kKeys = 128;  // keys are ASCII characters
  std::array<DWORD, kKeys> argb_{};
  std::array<bool, kKeys> known_{};
};

struct Image {
  std::vector<std::string_view> rows;
  int scale = 1;
  constexpr Image(std::initializer_list<std::string_view> r, int s = 1) : rows(r), scale(s) {}
  template <size_t N>
  constexpr Image(const std::string_view (&r)[N], int s = 1) : rows(r, r + N), scale(s) {}
};

struct Icon {
  WORD id;
  Palette palette;
  std::vector<Image> images;
  constexpr Icon(WORD iconId, const Palette& p, std::initializer_list<Image> i) : id(iconId), palette(p), images(i) {}
};

// ---- compilation -----------------------------------------------------
//
// The compiler's evaluation of constant expressions is slow per byte, so
// the table is made in two runs of the script: one that only counts bytes
// and checks every rule, then one that writes each byte once, straight
// into the module's array of words.

// Where the bytes of the resources go: little-endian into zeroed words,
// or, while counting, nowhere.
class Sink {
 public:
  constexpr explicit Sink(DWORD* words) : words_(words) {}

  constexpr size_t Pos() const { return pos_; }
  constexpr void Byte(BYTE b) {
    if (words_) words_[pos_ / 4] |= DWORD{b} << (8 * (pos_ % 4));
    ++pos_;
  }
  constexpr void Word(unsigned w) {
    if (pos_ % 2 == 0) {
      if (words_) words_[pos_ / 4] |= DWORD{w & 0xFFFFu} << (8 * (pos_ % 4));
      pos_ += 2;
      return;
    }
    Byte(static_cast<BYTE>(w & 0xFF));
    Byte(static_cast<BYTE>((w >> 8) & 0xFF));
  }
  constexpr void Dword(DWORD d) { Dwords(d, 1); }
  // `n` copies of a DWORD.
  constexpr void Dwords(DWORD d, size_t n) {
    if (pos_ % 4 != 0) {
      for (size_t i = 0; i < n; ++i) {
        Word(d & 0xFFFF);
        Word(d >> 16);
      }
      return;
    }
    if (words_)
      for (size_t i = 0; i < n; ++i) words_[pos_ / 4 + i] = d;
    pos_ += n * sizeof(DWORD);
  }
  constexpr void Short(short s) { Word(static_cast<uint16_t>(s)); }
  constexpr void Units(std::u16string_view s) {
    for (char16_t c : s) Word(c);
  }
  // A terminated UTF-16 string.
  constexpr void Sz(std::u16string_view s) {
    Units(s);
    Word(0);
  }
  // Padding is already zero.
  constexpr void Align(size_t n) { pos_ = (pos_ + n - 1) / n * n; }

 private:
  DWORD* words_;
  size_t pos_ = 0;
};

struct Compiled {
  explicit constexpr Compiled(DWORD* words) : out(words) {}
  Sink out;
  std::vector<ResourceEntry> entries;
  std::vector<Text> texts;  // of every Strings group, made into blocks at the end

  // Starts a resource at the next aligned place; answers its offset.
  constexpr size_t Begin() {
    out.Align(kResourceAlign);
    return out.Pos();
  }
  // Ends the resource that Begin started at `offset`.
  constexpr void End(WORD type, WORD id, size_t offset) {
    for (const ResourceEntry& e : entries)
      if (e.type == type && e.id == id) ResourceDefinedTwice();
    if (out.Pos() > 0x7FFFFFFF) ResourcesTooLarge();
    entries.push_back(ResourceEntry{type, id, static_cast<DWORD>(offset), static_cast<DWORD>(out.Pos() - offset)});
  }
};

constexpr void Add(Compiled& c, const Strings& s) { c.texts.insert(c.texts.end(), s.texts.begin(), s.texts.end()); }

constexpr void AddStringBlocks(Compiled& c) {
  std::vector<Text> texts = c.texts;
  std::sort(texts.begin(), texts.end(), [](const Text& a, const Text& b) { return a.id < b.id; });
  size_t i = 0;
  while (i < texts.size()) {
    const UINT block = texts[i].id / kTextsPerBlock;
    const size_t offset = c.Begin();
    for (UINT slot = 0; slot < kTextsPerBlock; ++slot) {
      const UINT id = block * kTextsPerBlock + slot;
      if (i < texts.size() && texts[i].id == id) {
        const Text& t = texts[i++];
        if (i < texts.size() && texts[i].id == id) TextDefinedTwice();
        if (t.text.empty()) TextIsEmpty();
        if (t.text.size() > 0xFFFF) TextTooLong();
        c.out.Word(static_cast<unsigned>(t.text.size()));
        c.out.Units(t.text);
      } else {
        c.out.Word(0);
      }
    }
    c.End(kResString, static_cast<WORD>(block + 1), offset);
  }
}

constexpr void MenuLevel(Sink& out, const std::vector<MenuNode>& items, int depth) {
  if (depth > kMaxMenuLevels) MenuNestedTooDeep();
  for (size_t i = 0; i < items.size(); ++i) {
    const MenuNode& n = items[i];
    if (n.state & ~(MF_CHECKED | MF_GRAYED | MF_DISABLED)) MenuStateNotAllowed();
    WORD option = n.state;
    if (i + 1 == items.size()) option |= MF_END;
    if (n.kind == MenuNode::kPopup) {
      if (n.items.empty()) PopupIsEmpty();
      out.Word(option | MF_POPUP);
      out.Sz(n.text);
      MenuLevel(out, n.items, depth + 1);
    } else {
      out.Word(n.kind == MenuNode::kSeparator ? (option | MF_SEPARATOR) : option);
      out.Word(n.id);
      out.Sz(n.text);
    }
  }
}

constexpr void Add(Compiled& c, const Menu& m) {
  if (m.items.empty()) MenuIsEmpty();
  const size_t offset = c.Begin();
  c.out.Word(0);  // MENUITEMTEMPLATEHEADER: version 0, items right after it
  c.out.Word(0);
  MenuLevel(c.out, m.items, 1);
  c.End(kResMenu, m.id, offset);
}

constexpr bool SameLetters(std::u16string_view a, std::u16string_view upper) {
  if (a.size() != upper.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char16_t ch = (a[i] >= u'a' && a[i] <= u'z') ? static_cast<char16_t>(a[i] - u'a' + u'A') : a[i];
    if (ch != upper[i]) return false;
  }
  return true;
}

// The ordinal of a predefined control class, 0 for any other class.
constexpr WORD ClassOrdinal(std::u16string_view cls) {
  constexpr std::u16string_view kNames[] = {u"BUTTON", u"EDIT", u"STATIC", u"LISTBOX", u"SCROLLBAR", u"COMBOBOX"};
  for (WORD i = 0; i < 6; ++i)
    if (SameLetters(cls, kNames[i])) return static_cast<WORD>(0x0080 + i);
  return 0;
}

constexpr void SzOrOrdinal(Sink& out, std::u16string_view text, WORD ordinal) {
  if (ordinal) {
    out.Word(0xFFFF);
    out.Word(ordinal);
  } else {
    out.Sz(text);
  }
}

constexpr void DialogControl(Sink& out, const Control& ctl) {
  if (ctl.cls.empty()) ControlHasNoClass();
  out.Align(4);
  out.Dword(ctl.style);
  out.Dword(ctl.exStyle);
  out.Short(ctl.x);
  out.Short(ctl.y);
  out.Short(ctl.cx);
  out.Short(ctl.cy);
  out.Word(ctl.id);
  SzOrOrdinal(out, ctl.cls, ClassOrdinal(ctl.cls));
  SzOrOrdinal(out, ctl.text, ctl.textId);
  out.Word(0);  // no creation data
}

constexpr void Add(Compiled& c, const Dialog& d) {
  const DialogFrame& f = d.frame;
  const DWORD style = f.font.empty() ? f.style : (f.style | DS_SETFONT);
  if ((style & DS_SETFONT) && f.font.empty()) DialogFontMissing();
  if (d.controls.size() > 0xFFFF) TooManyControls();
  const size_t offset = c.Begin();
  Sink& out = c.out;
  out.Dword(style);
  out.Dword(f.exStyle);
  out.Word(static_cast<unsigned>(d.controls.size()));
  out.Short(f.x);
  out.Short(f.y);
  out.Short(f.cx);
  out.Short(f.cy);
  if (f.menu) {
    SzOrOrdinal(out, {}, f.menu);
  } else {
    out.Word(0);
  }
  if (f.cls.empty()) {
    out.Word(0);
  } else {
    out.Sz(f.cls);
  }
  out.Sz(f.title);
  if (style & DS_SETFONT) {
    out.Word(f.pointSize);
    out.Sz(f.font);
  }
  for (const Control& ctl : d.controls) DialogControl(out, ctl);
  c.End(kResDialog, d.id, offset);
}

constexpr size_t ImageWidth(const Image& img) {
  return img.rows.empty() ? 0 : img.rows[0].size() * static_cast<size_t>(img.scale);
}
constexpr size_t ImageHeight(const Image& img) { return img.rows.size() * static_cast<size_t>(img.scale); }

constexpr void IconImage(Sink& out, const Palette& palette, const Image& img) {
  if (ImageWidth(img) == 0) IconImageEmpty();
  if (img.scale < 1 || img.scale > kMaxIconScale) IconScaleOutOfRange();
  if (ImageWidth(img) > kMaxIconSide || ImageHeight(img) > kMaxIconSide) IconTooLarge();
  out.Word(static_cast<unsigned>(ImageWidth(img)));
  out.Word(static_cast<unsigned>(ImageHeight(img)));
  const size_t scale = static_cast<size_t>(img.scale);
  for (std::string_view row : img.rows) {
    if (row.size() != img.rows[0].size()) IconRowsUneven();
    for (size_t sy = 0; sy < scale; ++sy)
      for (char key : row) out.Dwords(palette.ArgbOf(key), scale);
  }
}

constexpr void Add(Compiled& c, const Icon& icon) {
  if (icon.images.empty()) IconHasNoImage();
  for (size_t i = 0; i < icon.images.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (ImageWidth(icon.images[i]) == ImageWidth(icon.images[j]) &&
          ImageHeight(icon.images[i]) == ImageHeight(icon.images[j]))
        IconSizeGivenTwice();
  const size_t offset = c.Begin();
  c.out.Word(0);  // IconGroupHeader
  c.out.Word(static_cast<unsigned>(icon.images.size()));
  for (const Image& img : icon.images) IconImage(c.out, icon.palette, img);
  c.End(kResGroupIcon, icon.id, offset);
}

// Compiles the definitions into `words` (nullptr: only counts and checks).
template <class... Definitions>
constexpr Compiled Compile(DWORD* words, const Definitions&... definitions) {
  Compiled c(words);
  (Add(c, definitions), ...);
  AddStringBlocks(c);
  std::sort(c.entries.begin(), c.entries.end(), [](const ResourceEntry& a, const ResourceEntry& b) {
    return a.type != b.type ? a.type < b.type : a.id < b.id;
  });
  return c;
}

// ---- the table inside the module --------------------------------------

template <size_t DataWords, size_t EntryCount>
struct Baked {
  std::array<DWORD, DataWords> words{};
  std::array<ResourceEntry, EntryCount> entries{};
};

template <class Script>
consteval auto Bake() {
  constexpr std::pair<size_t, size_t> sizes = [] {
    const Compiled c = Script{}(nullptr);
    return std::pair<size_t, size_t>((c.out.Pos() + 3) / 4, c.entries.size());
  }();
  Baked<sizes.first, sizes.second> out{};
  const Compiled c = Script{}(out.words.data());
  for (size_t i = 0; i < sizes.second; ++i) out.entries[i] = c.entries[i];
  return out;
}

// The table's directory. Its data address is taken as bytes, which a
// constant expression may not do, so the module makes it when first asked.
template <size_t DataWords, size_t EntryCount>
ResourceDirectory DirectoryOf(const Baked<DataWords, EntryCount>& b) {
  return ResourceDirectory{kResourceMagic,
                           kResourceVersion,
                           static_cast<DWORD>(EntryCount),
                           static_cast<DWORD>(DataWords * sizeof(DWORD)),
                           EntryCount ? b.entries.data() : nullptr,
                           DataWords ? reinterpret_cast<const BYTE*>(b.words.data()) : nullptr};
}

}  // namespace pl::res

// The module's resources and the export through which the loader finds
// them; once per module, at file scope. The directory is a static of the
// export itself, not of a template that modules could end up sharing.
#define PL_MODULE_RESOURCES(...)                                                                                    \
  namespace {                                                                                                       \
  struct PlResourceScript {                                                                                         \
    constexpr ::pl::res::Compiled operator()(DWORD* words) const { return ::pl::res::Compile(words, __VA_ARGS__); } \
  };                                                                                                                \
  constexpr auto kPlResources = ::pl::res::Bake<PlResourceScript>();                                                \
  }                                                                                                                 \
  extern "C" __attribute__((visibility("default"))) const ::pl::ResourceDirectory* PlResourceDirectory() {          \
    static const ::pl::ResourceDirectory directory = ::pl::res::DirectoryOf(kPlResources);                          \
    return &directory;                                                                                              \
  }
