// GUIDs in their braced registry form, both ways.
#include <gtest/gtest.h>

#include <string>

#include "platform/com/com.h"

namespace {

// Every nibble position differs, so a swapped byte or group shows.
constexpr GUID kSample{0x93FAF72C, 0x18A9, 0x4743, {0xBF, 0xE2, 0x8E, 0x79, 0x75, 0xC2, 0x23, 0xCB}};
constexpr char16_t kSampleText[] = u"{93FAF72C-18A9-4743-BFE2-8E7975C223CB}";

TEST(GuidString, WritesTheBracedUpperCaseForm) {
  WCHAR text[GUID_STRING_CHARS];
  // The answer includes the terminator: 38 characters of text plus one.
  ASSERT_EQ(StringFromGUID2(kSample, text, GUID_STRING_CHARS), GUID_STRING_CHARS);
  EXPECT_EQ(std::u16string(text), kSampleText);
  // This id is mostly zeros, so it shows that each group is padded to its full width.
  ASSERT_EQ(StringFromGUID2(IID_IClassFactory, text, GUID_STRING_CHARS), GUID_STRING_CHARS);
  EXPECT_EQ(std::u16string(text), u"{00000001-0000-0000-C000-000000000046}");
}

TEST(GuidString, RefusesABufferWithoutRoomForTheTerminator) {
  // The marker shows that a refused call leaves the buffer alone and writes no partial text.
  WCHAR text[GUID_STRING_CHARS] = {u'x'};
  EXPECT_EQ(StringFromGUID2(kSample, text, GUID_STRING_CHARS - 1), 0);
  EXPECT_EQ(text[0], u'x');
}

TEST(GuidString, ReadsTheBracedFormInEitherCase) {
  CLSID parsed{};
  ASSERT_EQ(CLSIDFromString(kSampleText, &parsed), S_OK);
  EXPECT_TRUE(IsEqualGUID(parsed, kSample));
  ASSERT_EQ(CLSIDFromString(u"{93faf72c-18a9-4743-bfe2-8e7975c223cb}", &parsed), S_OK);
  EXPECT_TRUE(IsEqualGUID(parsed, kSample));
  // Null text is not an error but stands for the null id. The variable still holds kSample from
  // above, so the zeros must really have been written.
  ASSERT_EQ(CLSIDFromString(nullptr, &parsed), S_OK);
  EXPECT_TRUE(IsEqualGUID(parsed, CLSID_NULL));
}

TEST(GuidString, RefusesTextOutOfForm) {
  const char16_t* bad[] = {
      u"",
      u"93FAF72C-18A9-4743-BFE2-8E7975C223CB",     // no braces
      u"{93FAF72C-18A9-4743-BFE2-8E7975C223CB",    // unclosed
      u"{93FAF72C-18A9-4743-BFE2-8E7975C223C}",    // a digit short
      u"{93FAF72C-18A9-4743-BFE2-8E7975C223CB}x",  // trailing text
      u"{93FAF72C18A9-4743-BFE2-8E7975C223CBB}",   // dash moved
      u"{93FAF72G-18A9-4743-BFE2-8E7975C223CB}",   // not hexadecimal
      u"Camera.StillSink",                         // a name, not a GUID
  };
  for (const char16_t* text : bad) {
    // Preset to a known id, so a parser that stores fields before it has checked the whole text is
    // caught.
    CLSID parsed = kSample;
    // The message gives the length of the text, which tells most rows apart.
    EXPECT_EQ(CLSIDFromString(text, &parsed), CO_E_CLASSSTRING) << std::u16string(text).size();
    EXPECT_TRUE(IsEqualGUID(parsed, kSample));
  }
  EXPECT_EQ(CLSIDFromString(kSampleText, nullptr), E_INVALIDARG);
}

TEST(GuidString, StringFromClsidGivesTaskMemory) {
  // StringFromCLSID allocates the string itself and hands it over; the caller must return it with
  // CoTaskMemFree, not free or delete.
  LPOLESTR text = nullptr;
  ASSERT_EQ(StringFromCLSID(kSample, &text), S_OK);
  EXPECT_EQ(std::u16string(text), kSampleText);
  CoTaskMemFree(text);
}

}  // namespace
