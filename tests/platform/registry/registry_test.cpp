// Keys, values, names and enumeration of the registry, in one process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tests/platform/registry/registry_test_util.h"

using regtest::Key;

namespace {

// Checks the registry calls within one process: data round trips, sizes, names, access,
// enumeration and deletion. Tests create their keys below a predefined root, act on them and
// compare return codes and contents, often through a table of cases. Query, SubKeys and ValueNames
// wrap the calls that need a size or an index and return vectors that can be compared whole.
// Several tests expect a full list of names or a newly made key, so they rely on finding nothing
// left by another test.
constexpr char16_t kCameraKey[] = u"\\SoftWare\\MorVane\\Camera";
// The longest value name accepted, in UTF-16 units without the terminator.
constexpr size_t kMaxValueNameChars = 16383;

std::vector<BYTE> Bytes(const void* p, size_t n) {
  const auto* b = static_cast<const BYTE*>(p);
  return std::vector<BYTE>(b, b + n);
}

// The registry counts bytes, not characters: "Image_" gives 14 bytes with its terminator and 12
// without.
std::vector<BYTE> TextBytes(const std::u16string& text, bool withTerminator) {
  return Bytes(text.c_str(), (text.size() + (withTerminator ? 1 : 0)) * sizeof(char16_t));
}

// Asks for the size with no buffer first, then fetches the data into a buffer of just that size.
// The result is empty both for a failure and for a value without data, so a caller that must tell
// them apart also checks the type.
std::vector<BYTE> Query(HKEY key, const char16_t* name, DWORD* type) {
  DWORD size = 0;
  if (RegQueryValueExW(key, name, nullptr, type, nullptr, &size) != ERROR_SUCCESS) return {};
  std::vector<BYTE> data(size);
  EXPECT_EQ(RegQueryValueExW(key, name, nullptr, type, data.data(), &size), ERROR_SUCCESS);
  EXPECT_EQ(size, data.size());
  return data;
}

std::vector<std::u16string> SubKeys(HKEY key) {
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[64];
    // Set anew in each round, because the call replaces the buffer size with the length of the
    // name. The 64 includes the terminator, so names of up to 63 characters fit.
    DWORD cch = 64;
    const LONG rc = RegEnumKeyExW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    EXPECT_EQ(rc, ERROR_SUCCESS);
    // Another error would come back for each further index, so the loop has to stop here or it
    // might never end.
    if (rc != ERROR_SUCCESS) break;
    // On success cch is the length without the terminator.
    names.emplace_back(name, cch);
  }
  return names;
}

// Works like SubKeys, but over values; the default value appears as an empty name.
std::vector<std::u16string> ValueNames(HKEY key) {
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[64];
    DWORD cch = 64;
    const LONG rc = RegEnumValueW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    EXPECT_EQ(rc, ERROR_SUCCESS);
    if (rc != ERROR_SUCCESS) break;
    names.emplace_back(name, cch);
  }
  return names;
}

struct RoundTripCase {
  const char* label;
  DWORD type;
  std::vector<BYTE> data;
};

TEST(RegistryValues, EachTypeComesBackWithItsExactBytes) {
  const DWORD number = 0x12345678;
  const BYTE binary[] = {0x00, 0xFF, 0x00, 0x7F, 0x80};
  // The literal adds one more zero of its own, which is the closing empty string: 6 + 7 + 1 units,
  // 28 bytes by sizeof.
  const char16_t multi[] = u"first\0second\0";  // two strings and the closing empty one
  // The registry must not add, drop or repair anything. Text without a terminator comes back
  // without one, and zero bytes inside binary data do not end it.
  const RoundTripCase cases[] = {
      {"text with its terminator counted", REG_SZ, TextBytes(u"Image_", true)},
      {"text stored as given, no terminator", REG_SZ, TextBytes(u"Video_", false)},
      {"empty text", REG_SZ, TextBytes(u"", true)},
      {"latin-1 text", REG_SZ, TextBytes(u"Cam\u00E9ra \u00C9t\u00E9", true)},
      {"expandable text", REG_EXPAND_SZ, TextBytes(u"%windir%\\x", true)},
      {"dword", REG_DWORD, Bytes(&number, sizeof(number))},
      {"binary with zero bytes", REG_BINARY, Bytes(binary, sizeof(binary))},
      {"empty binary", REG_BINARY, {}},
      {"multi-string", REG_MULTI_SZ, Bytes(multi, sizeof(multi))},
  };
  Key key;
  ASSERT_EQ(regtest::Create(HKEY_LOCAL_MACHINE, kCameraKey, &key), ERROR_SUCCESS);
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Widens the label one character at a time, which is enough for ASCII, and gives each case a
    // value of its own.
    const std::u16string name = u"v " + std::u16string(c.label, c.label + std::strlen(c.label));
    ASSERT_EQ(RegSetValueExW(key.get(), name.c_str(), 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())),
              ERROR_SUCCESS);
    // No type used here, so a match below shows that the query filled it in. For the empty binary
    // this is what tells success from failure.
    DWORD type = 0xDEAD;
    EXPECT_EQ(Query(key.get(), name.c_str(), &type), c.data);
    EXPECT_EQ(type, c.type);
  }
}

TEST(RegistryValues, OverwritingChangesTypeAndSize) {
  Key key;
  ASSERT_EQ(regtest::Create(HKEY_CURRENT_USER, u"ControlPanel\\Home", &key), ERROR_SUCCESS);
  // Much longer than the DWORD that replaces it, so leftover bytes or a kept type would show.
  ASSERT_EQ(regtest::SetText(key.get(), u"BgImage", u"\\My Documents\\My Pictures\\long name.jpg"), ERROR_SUCCESS);
  ASSERT_EQ(regtest::SetDword(key.get(), u"BgImage", 7), ERROR_SUCCESS);
  DWORD type = 0;
  const std::vector<BYTE> data = Query(key.get(), u"BgImage", &type);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(regtest::BytesToDword(data), 7u);
}

struct SizeCase {
  const char* label;
  bool withBuffer;
  DWORD bufferBytes;
  LONG result;
  // Whether the data must have reached the buffer.
  bool written;
};

TEST(RegistryValues, SizeQueriesAndSmallBuffers) {
  const std::u16string text = u"Image_";
  // Six characters and the terminator at two bytes each: 14.
  const DWORD needed = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
  // With 14 bytes needed, "one byte short" offers 13 and "larger" 24. Without a buffer the given
  // size is ignored, so 3 succeeds like 0.
  const SizeCase cases[] = {
      {"no buffer asks for the size", false, 0, ERROR_SUCCESS, false},
      {"no buffer, any size given", false, 3, ERROR_SUCCESS, false},
      {"empty buffer", true, 0, ERROR_MORE_DATA, false},
      {"one byte short", true, needed - 1, ERROR_MORE_DATA, false},
      {"exact", true, needed, ERROR_SUCCESS, true},
      {"larger", true, needed + 10, ERROR_SUCCESS, true},
  };
  Key key;
  ASSERT_EQ(regtest::Create(HKEY_LOCAL_MACHINE, kCameraKey, &key), ERROR_SUCCESS);
  ASSERT_EQ(regtest::SetText(key.get(), u"photo prefix", text), ERROR_SUCCESS);
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The filler shows which bytes the call wrote. The 16 extra bytes leave room for the larger
    // case and for the check behind the data.
    std::vector<BYTE> buffer(needed + 16, 0xCC);
    // Goes in as the room offered and comes back as the bytes needed.
    DWORD size = c.bufferBytes;
    DWORD type = 0xDEAD;
    EXPECT_EQ(RegQueryValueExW(key.get(), u"photo prefix", nullptr, &type, c.withBuffer ? buffer.data() : nullptr,
                               &size),
              c.result);
    // Holds for all cases: 14 is reported on success, on ERROR_MORE_DATA and also when 24 were
    // offered. The type is filled in even when the data does not fit.
    EXPECT_EQ(size, needed);
    EXPECT_EQ(type, REG_SZ);
    const std::vector<BYTE> expected = TextBytes(text, true);
    if (c.written) {
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()));
      // The first byte behind the data keeps its filler although the larger case allowed writing
      // there.
      EXPECT_EQ(buffer[needed], 0xCC);
    } else {
      EXPECT_EQ(buffer, std::vector<BYTE>(needed + 16, 0xCC)) << "a small buffer stays untouched";
    }
  }
}

TEST(RegistryValues, DefaultValueIsTheNullAndTheEmptyName) {
  Key key;
  ASSERT_EQ(regtest::Create(HKEY_CLASSES_ROOT, u"CLSID\\{93FAF72C-18A9-4743-BFE2-8E7975C223CB}", &key),
            ERROR_SUCCESS);
  // The key exists, but it has no default value until one is set.
  EXPECT_EQ(RegQueryValueExW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(regtest::SetText(key.get(), nullptr, u"Dump"), ERROR_SUCCESS);
  DWORD type = 0;
  // Set through the null name, read through the empty one: both mean the same value.
  EXPECT_EQ(Query(key.get(), u"", &type), TextBytes(u"Dump", true));
  EXPECT_EQ(ValueNames(key.get()), std::vector<std::u16string>{u""});
  // Deleted through the empty name, after which the null name no longer finds it either.
  EXPECT_EQ(RegDeleteValueW(key.get(), u""), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
}

struct BadSetCase {
  const char* label;
  DWORD type;
  bool withData;
  DWORD bytes;
  LONG result;
};

TEST(RegistryValues, MalformedDataIsRefusedAndNothingIsStored) {
  // Eight bytes, so the longest size in the table stays within the array.
  const BYTE data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // A DWORD must be exactly 4 bytes, and a size above 0 needs data to go with it.
  const BadSetCase cases[] = {
      {"dword of 3 bytes", REG_DWORD, true, 3, ERROR_INVALID_PARAMETER},
      {"dword of 8 bytes", REG_DWORD, true, 8, ERROR_INVALID_PARAMETER},
      {"dword without data", REG_DWORD, false, 0, ERROR_INVALID_PARAMETER},
      {"size without data", REG_BINARY, false, 4, ERROR_INVALID_PARAMETER},
  };
  Key key;
  ASSERT_EQ(regtest::Create(HKEY_LOCAL_MACHINE, kCameraKey, &key), ERROR_SUCCESS);
  for (const BadSetCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(RegSetValueExW(key.get(), u"bad", 0, c.type, c.withData ? data : nullptr, c.bytes), c.result);
    // A refused write must not leave an empty or partial value behind.
    EXPECT_EQ(RegQueryValueExW(key.get(), u"bad", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  }
  // One character over the limit: 16384.
  const std::u16string longName(kMaxValueNameChars + 1, u'x');
  EXPECT_EQ(regtest::SetDword(key.get(), longName.c_str(), 1), ERROR_INVALID_PARAMETER);
}

TEST(RegistryValues, ValueNamesIgnoreCaseAndKeepTheirFirstSpelling) {
  Key key;
  ASSERT_EQ(regtest::Create(HKEY_LOCAL_MACHINE, kCameraKey, &key), ERROR_SUCCESS);
  ASSERT_EQ(regtest::SetDword(key.get(), u"Photo Quality", 1), ERROR_SUCCESS);
  // Finds the value made above and overwrites it rather than adding a second.
  ASSERT_EQ(regtest::SetDword(key.get(), u"PHOTO QUALITY", 3), ERROR_SUCCESS);
  DWORD v = 0;
  EXPECT_EQ(regtest::GetDword(key.get(), u"photo quality", &v), ERROR_SUCCESS);
  EXPECT_EQ(v, 3u);
  // One entry, spelled as in the first write, though the second used capitals.
  EXPECT_EQ(ValueNames(key.get()), std::vector<std::u16string>{u"Photo Quality"});
  EXPECT_EQ(RegDeleteValueW(key.get(), u"pHoTo QuAlItY"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key.get(), u"photo quality"), ERROR_FILE_NOT_FOUND);
}

struct SpellingCase {
  const char16_t* path;
  // False means that the path must not be found at all.
  bool sameKey;
};

TEST(RegistryKeys, NamesIgnoreCaseAndStrayBackslashes) {
  const SpellingCase cases[] = {
      {u"\\SoftWare\\MorVane\\Camera", true},
      {u"SOFTWARE\\Morvane\\Camera\\", true},
      {u"software\\morvane\\camera", true},
      {u"\\\\SoftWare\\\\MorVane\\\\\\Camera\\\\", true},
      {u"SoftWare\\MorVane\\Camera\\\u00C9t\u00C9", true},
      {u"SoftWare\\MorVane\\Camera2", false},
      {u"SoftWare\\MorVane\\Camer", false},
      {u"SoftWare\\MorVaneCamera", false},
  };
  Key created;
  ASSERT_EQ(regtest::Create(HKEY_LOCAL_MACHINE, kCameraKey, &created), ERROR_SUCCESS);
  ASSERT_EQ(regtest::SetDword(created.get(), u"marker", 42), ERROR_SUCCESS);
  // A key below Camera with the same marker, so the accented row can go through the same checks as
  // the others.
  Key accented;
  ASSERT_EQ(regtest::Create(created.get(), u"\u00E9t\u00E9", &accented), ERROR_SUCCESS);
  ASSERT_EQ(regtest::SetDword(accented.get(), u"marker", 42), ERROR_SUCCESS);
  for (const SpellingCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(c.path)));
    Key opened;
    const LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, c.path, 0, KEY_READ, opened.out());
    if (!c.sameKey) {
      EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND);
      EXPECT_EQ(opened.get(), nullptr);
      // Nothing is created for these rows, which would add a key beside the expected ones.
      continue;
    }
    ASSERT_EQ(rc, ERROR_SUCCESS);
    DWORD v = 0;
    EXPECT_EQ(regtest::GetDword(opened.get(), u"MARKER", &v), ERROR_SUCCESS);
    EXPECT_EQ(v, 42u);
    Key again;
    DWORD disposition = 0;
    // Creating under another spelling must open the existing key, not make a twin.
    EXPECT_EQ(regtest::Create(HKEY_LOCAL_MACHINE, c.path, &again, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  }
  Key software;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software", 0, 0, software.out()), ERROR_SUCCESS);
  // After all those creates there is still one subkey, with the spelling it was first given.
  EXPECT_EQ(SubKeys(software.get()), std::vector<std::u16string>{u"MorVane"});
}

TEST(RegistryKeys, CreateMakesTheMissingKeysOnTheWay) {
  Key deep;
  DWORD disposition = 0;
  ASSERT_EQ(regtest::Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\MorVane\\product\\zolt\\plug_in\\", &deep, &disposition),
            ERROR_SUCCESS);
  // Tells of the last key in the path; the keys made on the way are not reported separately.
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  Key middle;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\morvane\\product", 0, 0, middle.out()), ERROR_SUCCESS);
  // The keys on the way are real ones that can be opened and enumerated.
  EXPECT_EQ(SubKeys(middle.get()), std::vector<std::u16string>{u"zolt"});
  Key self;
  // An empty path means the key of the handle itself, so nothing new is made.
  EXPECT_EQ(regtest::Create(deep.get(), u"", &self, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
}

TEST(RegistryKeys, BadHandlesAndArguments) {
  Key key;
  ASSERT_EQ(regtest::Create(HKEY_LOCAL_MACHINE, u"A", &key), ERROR_SUCCESS);
  HKEY closed = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"A", 0, 0, &closed), ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
  // Non-null at first, to show that a failed open clears it.
  HKEY out = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyExW(closed, nullptr, 0, 0, &out), ERROR_INVALID_HANDLE);
  EXPECT_EQ(out, nullptr);
  // A second close of the same handle is an error, not ignored.
  EXPECT_EQ(RegCloseKey(closed), ERROR_INVALID_HANDLE);
  EXPECT_EQ(regtest::SetDword(nullptr, u"x", 1), ERROR_INVALID_HANDLE);
  // Closing a predefined root succeeds and changes nothing: the root is used again right below.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  // Unlike create, open does not make a missing key on the way.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"missing\\A", 0, 0, &out), ERROR_FILE_NOT_FOUND);
  // Create insists on a path; the empty string, not null, names the key itself.
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, nullptr, 0, 0, nullptr, &out, nullptr),
            ERROR_INVALID_PARAMETER);
  // A single name of 256 characters, one more than a key name may have.
  const std::u16string longName(256, u'k');
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, longName.c_str(), 0, nullptr, 0, 0, nullptr, &out, nullptr),
            ERROR_INVALID_PARAMETER);
  // The reserved argument must be null, even if it points to a zero.
  DWORD reserved = 0;
  EXPECT_EQ(RegQueryValueExW(key.get(), u"x", &reserved, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
  BYTE data[4];
  // A buffer without a size is refused, since the call could not know how much fits.
  EXPECT_EQ(RegQueryValueExW(key.get(), u"x", nullptr, nullptr, data, nullptr), ERROR_INVALID_PARAMETER);
}

TEST(RegistryKeys, ReadOnlyHandlesRefuseChanges) {
  Key writer;
  ASSERT_EQ(regtest::Create(HKEY_LOCAL_MACHINE, kCameraKey, &writer), ERROR_SUCCESS);
  ASSERT_EQ(regtest::SetDword(writer.get(), u"kept", 1), ERROR_SUCCESS);
  Key reader;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCameraKey, 0, KEY_READ, reader.out()), ERROR_SUCCESS);
  // Writing, deleting a value, making a subkey and deleting the key are all refused, each with
  // ERROR_ACCESS_DENIED.
  EXPECT_EQ(regtest::SetDword(reader.get(), u"kept", 2), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueW(reader.get(), u"kept"), ERROR_ACCESS_DENIED);
  Key child;
  EXPECT_EQ(regtest::Create(reader.get(), u"new", &child), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(reader.get(), u""), ERROR_ACCESS_DENIED);
  DWORD v = 0;
  // Reading still works through this handle, and the refused write left the 1 in place.
  EXPECT_EQ(regtest::GetDword(reader.get(), u"kept", &v), ERROR_SUCCESS);
  EXPECT_EQ(v, 1u);
  // The right belongs to the handle and not to the key: another handle of the same key may write.
  Key full;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCameraKey, 0, KEY_ALL_ACCESS, full.out()), ERROR_SUCCESS);
  EXPECT_EQ(regtest::SetDword(full.get(), u"kept", 2), ERROR_SUCCESS);
}

TEST(RegistryEnum, KeysAndValuesComeInCreationOrderAlsoAfterADelete) {
  Key parent;
  ASSERT_EQ(regtest::Create(HKEY_LOCAL_MACHINE, u"Order", &parent), ERROR_SUCCESS);
  // Neither alphabetical nor in reverse, so a sorted enumeration would be noticed. Keys and values
  // share the names, so one expected list serves both.
  for (const char16_t* name : {u"Zeta", u"alpha", u"Mid"}) {
    Key k;
    ASSERT_EQ(regtest::Create(parent.get(), name, &k), ERROR_SUCCESS);
    ASSERT_EQ(regtest::SetDword(parent.get(), name, 1), ERROR_SUCCESS);
  }
  ASSERT_EQ(RegDeleteKeyW(parent.get(), u"ALPHA"), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteValueW(parent.get(), u"ALPHA"), ERROR_SUCCESS);
  {
    Key k;
    // The deleted name comes back as a new entry: it goes to the end and takes its new spelling.
    ASSERT_EQ(regtest::Create(parent.get(), u"Alpha", &k), ERROR_SUCCESS);
    ASSERT_EQ(regtest::SetDword(parent.get(), u"Alpha", 1), ERROR_SUCCESS);
  }
  ASSERT_EQ(regtest::SetDword(parent.get(), u"ZETA", 2), ERROR_SUCCESS);  // rewrite keeps its place
  // "Zeta" stays first and keeps its spelling after the rewrite as "ZETA"; "Alpha" has moved from
  // second place to last.
  const std::vector<std::u16string> expected = {u"Zeta", u"Mid", u"Alpha"};
  EXPECT_EQ(SubKeys(parent.get()), expected);
  EXPECT_EQ(ValueNames(parent.get()), expected);
}

TEST(RegistryEnum, SmallBuffersAnswerMoreDataWithTheNeededLengths) {
  Key parent;
  ASSERT_EQ(regtest::Create(HKEY_LOCAL_MACHINE, u"Enum", &parent), ERROR_SUCCESS);
  Key child;
  WCHAR cls[] = u"folder";
  ASSERT_EQ(RegCreateKeyExW(parent.get(), u"Child", 0, cls, 0, 0, nullptr, child.out(), nullptr), ERROR_SUCCESS);
  ASSERT_EQ(regtest::SetText(parent.get(), u"Name", u"abc"), ERROR_SUCCESS);

  // The filler shows whether a failed call wrote into the buffer.
  WCHAR name[16] = {u'#', u'#', u'#', u'#', u'#', u'#'};
  DWORD cch = 5;  // "Child" needs 6 with its terminator
  EXPECT_EQ(RegEnumKeyExW(parent.get(), 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  // The length is reported without the terminator, so a caller has to offer one more than this: 5
  // fails and 6 succeeds.
  EXPECT_EQ(cch, 5u);
  EXPECT_EQ(name[0], u'#');
  cch = 6;
  WCHAR className[16];
  DWORD cchClass = 16;
  FILETIME written{};
  EXPECT_EQ(RegEnumKeyExW(parent.get(), 0, name, &cch, nullptr, className, &cchClass, &written), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"Child");
  EXPECT_EQ(cch, 5u);
  EXPECT_EQ(std::u16string(className), u"folder");
  EXPECT_EQ(cchClass, 6u);
  // The high half of a file time is non-zero for any present-day date, so this shows that a time
  // was filled in.
  EXPECT_NE(written.dwHighDateTime, 0u);
  cch = 16;
  // Index 1 is just past the single subkey.
  EXPECT_EQ(RegEnumKeyExW(parent.get(), 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  BYTE data[16];
  DWORD cb = 4;  // "abc" needs 8 bytes
  DWORD type = 0;
  cch = 16;
  // Name and data are judged apart: the data does not fit, yet name and type are still delivered
  // with the needed size.
  EXPECT_EQ(RegEnumValueW(parent.get(), 0, name, &cch, nullptr, &type, data, &cb), ERROR_MORE_DATA);
  EXPECT_EQ(cb, 8u);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(std::u16string(name), u"Name");
  // Now the name is too small and the data fits. Both sizes are set again because the last call
  // overwrote them.
  cch = 2;
  cb = 16;
  EXPECT_EQ(RegEnumValueW(parent.get(), 0, name, &cch, nullptr, &type, data, &cb), ERROR_MORE_DATA);
  // The length of "Name" without its terminator, as for keys.
  EXPECT_EQ(cch, 4u);
  cch = 16;
  EXPECT_EQ(RegEnumValueW(parent.get(), 1, name, &cch, nullptr, &type, data, &cb), ERROR_NO_MORE_ITEMS);
}

TEST(RegistryEnum, InfoCountsAndLongestLengths) {
  Key parent;
  WCHAR cls[] = u"store";
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Info", 0, cls, 0, 0, nullptr, parent.out(), nullptr),
            ERROR_SUCCESS);
  for (const char16_t* name : {u"a", u"longest key", u"bb"}) {
    Key k;
    ASSERT_EQ(regtest::Create(parent.get(), name, &k), ERROR_SUCCESS);
  }
  ASSERT_EQ(regtest::SetText(parent.get(), u"longer value name", u"x"), ERROR_SUCCESS);
  const BYTE blob[40] = {};
  ASSERT_EQ(RegSetValueExW(parent.get(), u"v", 0, REG_BINARY, blob, sizeof(blob)), ERROR_SUCCESS);
  // maxClass starts at 99, so the 0 expected below has to come from the call.
  DWORD subKeys = 0, maxSub = 0, maxClass = 99, values = 0, maxValueName = 0, maxValue = 0, cchClass = 16;
  WCHAR className[16];
  ASSERT_EQ(RegQueryInfoKeyW(parent.get(), className, &cchClass, nullptr, &subKeys, &maxSub, &maxClass, &values,
                             &maxValueName, &maxValue, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(className), u"store");
  EXPECT_EQ(subKeys, 3u);
  // The length of "longest key" in characters, without a terminator.
  EXPECT_EQ(maxSub, 11u);
  // The subkeys have no class, and the class "store" of the key itself does not count.
  EXPECT_EQ(maxClass, 0u);
  EXPECT_EQ(values, 2u);
  // The length of "longer value name", again in characters.
  EXPECT_EQ(maxValueName, 17u);
  // In bytes: the 40 of the binary value outweigh the 4 of the text "x" with its terminator.
  EXPECT_EQ(maxValue, 40u);
}

TEST(RegistryDelete, DeletingAKeyTakesItsSubkeysAndValues) {
  Key leaf;
  ASSERT_EQ(regtest::Create(HKEY_CLASSES_ROOT, u"CLSID\\{X}\\InprocServer32", &leaf), ERROR_SUCCESS);
  ASSERT_EQ(regtest::SetText(leaf.get(), u"ThreadingModel", u"Both"), ERROR_SUCCESS);
  // Shares the parent with the key to be deleted and must survive.
  Key sibling;
  ASSERT_EQ(regtest::Create(HKEY_CLASSES_ROOT, u"CLSID\\{Y}", &sibling), ERROR_SUCCESS);

  // The key still has a subkey with a value; the delete takes all of it and does not ask for an
  // empty key.
  ASSERT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"clsid\\{x}"), ERROR_SUCCESS);
  Key gone;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{X}", 0, 0, gone.out()), ERROR_FILE_NOT_FOUND);
  Key clsid;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID", 0, 0, clsid.out()), ERROR_SUCCESS);
  EXPECT_EQ(SubKeys(clsid.get()), std::vector<std::u16string>{u"{Y}"});
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"CLSID\\{X}"), ERROR_FILE_NOT_FOUND);

  // A handle of a deleted key says so, also after the key is made again.
  Key again;
  // The same path now leads to a new key, while leaf still holds the handle of the old one.
  ASSERT_EQ(regtest::Create(HKEY_CLASSES_ROOT, u"CLSID\\{X}\\InprocServer32", &again), ERROR_SUCCESS);
  DWORD v = 0;
  // The old handle is tied to the key it was opened on and not to the path, so it does not come to
  // life again. Reading, writing, creating below it and enumerating all answer ERROR_KEY_DELETED.
  EXPECT_EQ(regtest::GetDword(leaf.get(), u"ThreadingModel", &v), ERROR_KEY_DELETED);
  EXPECT_EQ(regtest::SetDword(leaf.get(), u"x", 1), ERROR_KEY_DELETED);
  Key below;
  EXPECT_EQ(regtest::Create(leaf.get(), u"below", &below), ERROR_KEY_DELETED);
  WCHAR name[8];
  DWORD cch = 8;
  EXPECT_EQ(RegEnumValueW(leaf.get(), 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  // The key made again starts empty; the old value does not return with it.
  EXPECT_EQ(RegQueryValueExW(again.get(), u"ThreadingModel", nullptr, nullptr, nullptr, nullptr),
            ERROR_FILE_NOT_FOUND);
}

TEST(RegistryDelete, RootsCannotBeDeletedAndAKeyCanDeleteItself) {
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u""), ERROR_ACCESS_DENIED);
  // A lone backslash is dropped like other stray ones, so this names the root just as the empty
  // path does.
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"\\"), ERROR_ACCESS_DENIED);
  // A null path is a wrong argument, not a name for the key itself.
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, nullptr), ERROR_INVALID_PARAMETER);
  Key key;
  ASSERT_EQ(regtest::Create(HKEY_LOCAL_MACHINE, u"Temp\\Self", &key), ERROR_SUCCESS);
  // The empty path deletes the key of the handle.
  EXPECT_EQ(RegDeleteKeyW(key.get(), u""), ERROR_SUCCESS);
  Key gone;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Temp\\Self", 0, 0, gone.out()), ERROR_FILE_NOT_FOUND);
  // The handle outlives its key and reports the deletion instead of counting as invalid.
  EXPECT_EQ(RegFlushKey(key.get()), ERROR_KEY_DELETED);
  EXPECT_EQ(RegFlushKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

}  // namespace
