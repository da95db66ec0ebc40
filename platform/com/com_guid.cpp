// GUIDs in their registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#include <cstring>

#include "platform/com/com.h"

namespace pl {

namespace {

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

// Hex digits of each dash-separated group, in reading order.
constexpr int kGroupDigits[] = {8, 4, 4, 4, 12};
constexpr size_t kGroups = sizeof(kGroupDigits) / sizeof(kGroupDigits[0]);

// The GUID's 16 bytes in the order the text shows them: Data1 to Data3 as
// numbers (most significant digit first), then Data4 byte by byte.
void ToTextBytes(const GUID& g, uint8_t out[16]) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(g.Data1 >> (24 - 8 * i));
  out[4] = static_cast<uint8_t>(g.Data2 >> 8);
  out[5] = static_cast<uint8_t>(g.Data2);
  out[6] = static_cast<uint8_t>(g.Data3 >> 8);
  out[7] = static_cast<uint8_t>(g.Data3);
  std::memcpy(out + 8, g.Data4, 8);
}

GUID FromTextBytes(const uint8_t in[16]) {
  GUID g{};
  for (int i = 0; i < 4; ++i) g.Data1 = (g.Data1 << 8) | in[i];
  g.Data2 = static_cast<uint16_t>((in[4] << 8) | in[5]);
  g.Data3 = static_cast<uint16_t>((in[6] << 8) | in[7]);
  std::memcpy(g.Data4, in + 8, 8);
  return g;
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Reads the 38 characters of the form and its terminator; false at the
// first character that does not belong there.
bool ParseGuid(const char16_t* text, GUID* out) {
  if (text[0] != u'{') return false;
  uint8_t bytes[16] = {};
  int pos = 1;
  int nibble = 0;
  for (size_t group = 0; group < kGroups; ++group) {
    for (int d = 0; d < kGroupDigits[group]; ++d, ++pos, ++nibble) {
      const int v = HexValue(text[pos]);
      if (v < 0) return false;
      bytes[nibble / 2] = static_cast<uint8_t>((bytes[nibble / 2] << 4) | v);
    }
    const char16_t separator = group + 1 < kGroups ? u'-' : u'}';
    if (text[pos++] != separator) return false;
  }
  if (text[pos] != 0) return false;
  *out = FromTextBytes(bytes);
  return true;
}

void FormatGuid(const GUID& g, char16_t* out) {
  uint8_t bytes[16];
  ToTextBytes(g, bytes);
  int pos = 0;
  int nibble = 0;
  out[pos++] = u'{';
  for (size_t group = 0; group < kGroups; ++group) {
    if (group > 0) out[pos++] = u'-';
    for (int d = 0; d < kGroupDigits[group]; ++d, ++nibble) {
      const uint8_t b = bytes[nibble / 2];
      out[pos++] = kHexDigits[nibble % 2 == 0 ? b >> 4 : b & 0xF];
    }
  }
  out[pos++] = u'}';
  out[pos] = 0;
}

}  // namespace

}  // namespace pl

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID classId) {
  if (!classId) return E_INVALIDARG;
  if (!text) {
    *classId = CLSID_NULL;
    return S_OK;
  }
  // The parser stops at the first character out of place, so it never
  // reads past the terminator of a shorter text.
  return pl::ParseGuid(text, classId) ? S_OK : CO_E_CLASSSTRING;
}

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cchMax) {
  if (!buffer || cchMax < GUID_STRING_CHARS) return 0;
  pl::FormatGuid(guid, buffer);
  return GUID_STRING_CHARS;
}

HRESULT StringFromCLSID(REFCLSID classId, LPOLESTR* text) {
  if (!text) return E_INVALIDARG;
  *text = static_cast<LPOLESTR>(CoTaskMemAlloc(GUID_STRING_CHARS * sizeof(OLECHAR)));
  if (!*text) return E_OUTOFMEMORY;
  pl::FormatGuid(classId, *text);
  return S_OK;
}
