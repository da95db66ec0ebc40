// LoadStringW: copies, truncation, the read-only pointer form, missing
// texts and damaged string blocks.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/utf.h"
#include "tests/platform/resource/resource_test_support.h"
#include "tests/platform/resource/restest_ids.h"

namespace {

using restest::ResourceModule;

constexpr char16_t kUntouched[] = u"untouched";

}  // namespace

TEST_F(ResourceModule, TextIsCopiedTerminatedAndCutToTheBuffer) {
  // bufferMax counts the terminator, so "Photo" needs 6 and a buffer of 5 holds "Phot". In text
  // 163, "Camera " is 7 units and the pair 2 more: 10 just fits them with the terminator, while 9
  // would split the pair and so stops at 7.
  struct Case {
    UINT id;
    int bufferMax;
    std::u16string text;
  } cases[] = {
      {9, MAX_PATH, u"Photo"},
      {9, 6, u"Photo"},
      {9, 5, u"Phot"},
      {9, 1, u""},
      {15, MAX_PATH, u"Last text of the first block"},
      {16, MAX_PATH, u"First text of the second block"},
      {163, MAX_PATH, u"Camera \U0001F4F7 ready"},
      {163, 10, u"Camera \U0001F4F7"},
      {163, 9, u"Camera "},  // never half of the surrogate pair
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "text " << c.id << " into " << c.bufferMax);
    // One unit more than MAX_PATH keeps the check at index bufferMax inside the string even for
    // the largest case.
    std::u16string buffer(MAX_PATH + 1, u'#');
    EXPECT_EQ(LoadStringW(module_, c.id, buffer.data(), c.bufferMax), static_cast<int>(c.text.size()));
    EXPECT_EQ(std::u16string(buffer.c_str()), c.text);
    EXPECT_EQ(buffer[static_cast<size_t>(c.bufferMax)], u'#');  // nothing written past the buffer
  }
}

TEST_F(ResourceModule, BufferSizeZeroAnswersTheTextInTheModule) {
  const WCHAR* text = nullptr;
  // With size 0 the buffer argument is taken as the place to store a pointer, hence the cast of
  // its address. The text is followed directly by the next slot's count, not by a terminator, so
  // the returned length must be used.
  ASSERT_EQ(LoadStringW(module_, 10, reinterpret_cast<LPWSTR>(&text), 0), 5);
  EXPECT_EQ(std::u16string_view(text, 5), u"Video");
  // It points into string block 1 of the module itself.
  const pl::ResourceBytes block = restest::ResourceOf(module_, MAKEINTRESOURCEW(1), RT_STRING);
  const auto* p = reinterpret_cast<const BYTE*>(text);
  EXPECT_GE(p, block.data);
  EXPECT_LE(p + 5 * sizeof(WCHAR), block.data + block.size);
}

TEST_F(ResourceModule, MissingTextLeavesTheBufferAlone) {
  // Text 11 has a slot in block 1 but no length. 0x10009 is 65536 + 9, which would find "Photo" if
  // cut to 16 bits.
  struct Case {
    const char* what;
    UINT id;
  } cases[] = {
      {"empty slot of a block", 11},
      {"block that is not there", 500},
      {"beyond the numbers", 0x10009},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::u16string buffer(kUntouched);
    EXPECT_EQ(LoadStringW(module_, c.id, buffer.data(), static_cast<int>(buffer.size() + 1)), 0);
    EXPECT_EQ(buffer, kUntouched);
  }
  SetLastError(0);
  EXPECT_EQ(LoadStringW(module_, 9, nullptr, 10), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  WCHAR one[1] = {u'x'};
  EXPECT_EQ(LoadStringW(module_, 9, one, -1), 0);
  EXPECT_EQ(one[0], u'x');
}

TEST(DamagedTable, TextsOfACutBlockAreRefused) {
  HMODULE module = LoadLibraryW(restest::kDamagedModule);
  ASSERT_NE(module, nullptr) << GetLastError();
  WCHAR buffer[MAX_PATH] = u"kept";
  // Text 0 lies before the cut and stays readable.
  ASSERT_EQ(LoadStringW(module, 0, buffer, MAX_PATH), 1);
  EXPECT_EQ(std::u16string(buffer), u"A");
  // Slots are reached by stepping over the counts before them. Text 1 claims 500 units where 2
  // remain, so text 2 cannot be reached either.
  for (UINT id : {1u, 2u}) {  // the one cut short, and one behind it
    std::u16string kept(kUntouched);
    SetLastError(0);
    EXPECT_EQ(LoadStringW(module, id, kept.data(), static_cast<int>(kept.size() + 1)), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    EXPECT_EQ(kept, kUntouched);
  }
  FreeLibrary(module);
}
