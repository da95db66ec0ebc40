// LoadMenuW and LoadMenuIndirectW: menus made from the documented standard
// menu template. The template is read with a bound on every read; a popup
// item has no id and is followed by its own items, and MF_END ends a level.
#include <cstring>
#include <string>

#include "platform/kernel/kernel.h"
#include "platform/resource/menu_model.h"
#include "platform/resource/resource.h"
#include "platform/resource/resource_dir.h"

namespace pl {

namespace {

constexpr WORD kStandardTemplate = 0;
// Bits of an item's option word that become its flags.
constexpr UINT kTemplateStates = MF_CHECKED | MF_GRAYED | MF_DISABLED | MF_MENUBARBREAK | MF_MENUBREAK | MF_HELP;

class Reader {
 public:
  Reader(const BYTE* data, size_t size) : data_(data), size_(size) {}

  bool Word(WORD* w) {
    if (size_ - pos_ < sizeof(WORD)) return false;
    std::memcpy(w, data_ + pos_, sizeof(WORD));
    pos_ += sizeof(WORD);
    return true;
  }
  bool Skip(size_t n) {
    if (size_ - pos_ < n) return false;
    pos_ += n;
    return true;
  }
  // A terminated UTF-16 string.
  bool Sz(std::u16string* s) {
    s->clear();
    for (WORD c = 0;;) {
      if (!Word(&c)) return false;
      if (c == 0) return true;
      s->push_back(static_cast<char16_t>(c));
    }
  }

 private:
  const BYTE* data_;
  size_t size_;
  size_t pos_ = 0;
};

bool ReadLevel(Reader& r, HMENU menu, int level);

bool ReadPopup(Reader& r, HMENU menu, WORD option, int level) {
  std::u16string text;
  if (!r.Sz(&text)) return false;
  HMENU sub = CreatePopupMenu();
  if (!sub) return false;
  // Appended first, so that it is destroyed with `menu` if its items fail.
  if (!AppendMenuW(menu, MF_POPUP | (option & kTemplateStates), reinterpret_cast<UINT_PTR>(sub), text.c_str())) {
    DestroyMenu(sub);
    return false;
  }
  return ReadLevel(r, sub, level + 1);
}

bool ReadCommand(Reader& r, HMENU menu, WORD option) {
  WORD id = 0;
  std::u16string text;
  if (!r.Word(&id) || !r.Sz(&text)) return false;
  // A separator may also be written as an item with no id and no text.
  const bool separator = (option & MF_SEPARATOR) || (id == 0 && text.empty());
  const UINT flags = separator ? MF_SEPARATOR : (MF_STRING | (option & kTemplateStates));
  return AppendMenuW(menu, flags, id, text.c_str()) != FALSE;
}

bool ReadLevel(Reader& r, HMENU menu, int level) {
  if (level > kMaxMenuLevels) return false;
  for (;;) {
    WORD option = 0;
    if (!r.Word(&option)) return false;
    const bool ok = (option & MF_POPUP) ? ReadPopup(r, menu, option, level) : ReadCommand(r, menu, option);
    if (!ok) return false;
    if (option & MF_END) return true;
  }
}

}  // namespace

HMENU MenuTemplate_Load(const BYTE* data, size_t size) {
  Reader r(data, size);
  WORD version = 0;
  WORD offset = 0;
  if (!data || !r.Word(&version) || !r.Word(&offset) || version != kStandardTemplate || !r.Skip(offset)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  HMENU bar = CreateMenu();
  if (!ReadLevel(r, bar, 1)) {
    DestroyMenu(bar);
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return bar;
}

}  // namespace pl

HMENU LoadMenuW(HINSTANCE module, LPCWSTR name) {
  const WORD id = pl::ResourceDir_Number(name);
  pl::ResourceBytes bytes;
  if (id == 0) {
    if (pl::ResourceDir_Of(module)) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  if (!pl::Resource_Get(module, pl::kResMenu, id, &bytes)) return nullptr;
  return pl::MenuTemplate_Load(bytes.data, bytes.size);
}

HMENU LoadMenuIndirectW(const MENUTEMPLATEW* menuTemplate) {
  // The caller vouches for a complete template: it comes without a size.
  return pl::MenuTemplate_Load(static_cast<const BYTE*>(menuTemplate), SIZE_MAX);
}
