#include "Pixolet/framework/version.h"

namespace {

// Longest unsigned 32-bit number in decimal.
constexpr int kMaxDigits = 10;

class TextWriter {
 public:
  TextWriter(WCHAR* buffer, uint32_t chars) : buffer_(buffer), chars_(chars) {}

  uint32_t Left() const { return chars_ - used_; }

  // Appends `value` when it leaves at least one more character free.
  bool Number(uint32_t value) {
    WCHAR digits[kMaxDigits];
    uint32_t n = 0;
    do {
      digits[n++] = static_cast<WCHAR>(u'0' + value % 10);
      value /= 10;
    } while (value);
    if (n >= Left()) return false;
    while (n) buffer_[used_++] = digits[--n];
    return true;
  }

  // Appends one character when it leaves room for the terminator.
  void Char(WCHAR c) {
    if (Left() > 1) buffer_[used_++] = c;
  }

  // Appends as much of `text` as leaves room for the terminator.
  void Text(const WCHAR* text) {
    while (*text && Left() > 1) buffer_[used_++] = *text++;
  }

  void Terminate() { buffer_[used_] = 0; }

 private:
  WCHAR* buffer_;
  uint32_t chars_;
  uint32_t used_ = 0;
};

}  // namespace

ResultCode Version_Format(uint32_t major, uint32_t minor, uint32_t build, const WCHAR* text, WCHAR* buffer,
                          uint32_t bufferChars) {
  if (!text || !buffer || bufferChars == 0) return kResultBadArgument;
  TextWriter w(buffer, bufferChars);
  const bool fits = w.Number(major) && (w.Char(u'.'), w.Number(minor)) && (w.Char(u' '), w.Number(build));
  if (!fits) {
    buffer[0] = 0;
    return kResultBufferTooSmall;
  }
  if (*text) {
    w.Char(u'.');
    w.Text(text);
  }
  w.Terminate();
  return kResultOk;
}
