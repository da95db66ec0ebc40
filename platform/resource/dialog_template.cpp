// Standard dialog templates: an 18-byte DLGTEMPLATE, the menu, class and
// title arrays, the font when DS_SETFONT is set, then per control a
// DWORD-aligned 18-byte DLGITEMTEMPLATE with its class, title and
// creation-data arrays. An array starting with 0xFFFF holds a number; a
// non-zero creation-data word counts its bytes including itself.
#include "platform/resource/dialog_template.h"

#include <cstring>
#include <utility>

#include "platform/resource/resource.h"

namespace pl {

namespace {

constexpr WORD kOrdinalMark = 0xFFFF;
constexpr WORD kExtendedSignature = 0xFFFF;
constexpr size_t kItemAlign = 4;

class Reader {
 public:
  Reader(const BYTE* data, size_t size) : data_(data), size_(size) {}

  template <class T>
  bool Read(T* v) {
    if (size_ - pos_ < sizeof(T)) return false;
    std::memcpy(v, data_ + pos_, sizeof(T));
    pos_ += sizeof(T);
    return true;
  }
  bool Sz(std::u16string* s) {
    s->clear();
    for (WORD c = 0;;) {
      if (!Read(&c)) return false;
      if (c == 0) return true;
      s->push_back(static_cast<char16_t>(c));
    }
  }
  bool SzOrOrd(SzOrOrdinal* v) {
    WORD first = 0;
    if (!Read(&first)) return false;
    if (first == kOrdinalMark) return Read(&v->ordinal);
    if (first == 0) return true;
    v->text.assign(1, static_cast<char16_t>(first));
    std::u16string rest;
    if (!Sz(&rest)) return false;
    v->text += rest;
    return true;
  }
  bool Align(size_t n) {
    const size_t pad = (n - pos_ % n) % n;
    if (size_ - pos_ < pad) return false;
    pos_ += pad;
    return true;
  }
  bool Take(size_t n, const BYTE** p) {
    if (size_ - pos_ < n) return false;
    *p = data_ + pos_;
    pos_ += n;
    return true;
  }

 private:
  const BYTE* data_;
  size_t size_;
  size_t pos_ = 0;
};

bool ReadControl(Reader& r, DialogControlInfo* c) {
  DLGITEMTEMPLATE t{};
  if (!r.Align(kItemAlign) || !r.Read(&t)) return false;
  c->style = t.style;
  c->exStyle = t.dwExtendedStyle;
  c->x = t.x;
  c->y = t.y;
  c->cx = t.cx;
  c->cy = t.cy;
  c->id = t.id;
  WORD extra = 0;
  if (!r.SzOrOrd(&c->cls) || !r.SzOrOrd(&c->title) || !r.Read(&extra)) return false;
  if (extra == 0) return true;
  if (extra < sizeof(WORD)) return false;
  c->creationSize = extra - sizeof(WORD);
  return r.Take(c->creationSize, &c->creationData);
}

}  // namespace

bool DialogTemplate_Parse(const void* data, size_t size, DialogTemplateInfo* out) {
  if (!data || reinterpret_cast<uintptr_t>(data) % kItemAlign != 0) return false;
  Reader r(static_cast<const BYTE*>(data), size);
  DLGTEMPLATE t{};
  if (!r.Read(&t)) return false;
  // The extended form starts with version 1 and the signature 0xFFFF.
  if (HIWORD(t.style) == kExtendedSignature && LOWORD(t.style) == 1) return false;
  *out = DialogTemplateInfo{};
  out->style = t.style;
  out->exStyle = t.dwExtendedStyle;
  out->x = t.x;
  out->y = t.y;
  out->cx = t.cx;
  out->cy = t.cy;
  if (!r.SzOrOrd(&out->menu) || !r.SzOrOrd(&out->cls) || !r.Sz(&out->title)) return false;
  if ((t.style & DS_SETFONT) && (!r.Read(&out->pointSize) || !r.Sz(&out->font))) return false;
  // Grown one control at a time: the count is not trusted before the
  // controls are there.
  for (WORD i = 0; i < t.cdit; ++i) {
    DialogControlInfo c;
    if (!ReadControl(r, &c)) return false;
    out->controls.push_back(std::move(c));
  }
  return true;
}

const DialogControlInfo* DialogTemplate_Control(const DialogTemplateInfo& dialog, WORD id) {
  for (const DialogControlInfo& c : dialog.controls)
    if (c.id == id) return &c;
  return nullptr;
}

}  // namespace pl
