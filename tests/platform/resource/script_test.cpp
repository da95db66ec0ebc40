// The bytes that resource_script.h compiles into a module follow the
// documented layouts: string blocks, menu templates, dialog templates, and
// this device's icon groups.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/resource/icon_group.h"
#include "platform/resource/resource_script.h"
#include "platform/window/window.h"
#include "tests/platform/resource/resource_test_support.h"
#include "tests/platform/resource/restest_ids.h"

namespace {

using restest::ResourceModule;

// The resource's bytes as little-endian words.
std::vector<WORD> Words(const pl::ResourceBytes& b) {
  std::vector<WORD> w(b.size / sizeof(WORD));
  if (!w.empty()) std::memcpy(w.data(), b.data, w.size() * sizeof(WORD));
  return w;
}

void Append(std::vector<WORD>& w, std::u16string_view s) { w.insert(w.end(), s.begin(), s.end()); }

}  // namespace

TEST_F(ResourceModule, StringBlockHoldsSixteenCountedTexts) {
  // Block 1: texts 0-15; 4 "Camera", 9 "Photo", 10 "Video", 15 last.
  std::vector<WORD> want;
  for (UINT slot = 0; slot < 16; ++slot) {
    const std::u16string_view texts[16] = {
        u"", u"",      u"",      u"", u"Camera", u"", u"", u"",
        u"", u"Photo", u"Video", u"", u"",       u"", u"", u"Last text of the first block"};
    want.push_back(static_cast<WORD>(texts[slot].size()));
    Append(want, texts[slot]);
  }
  EXPECT_EQ(Words(restest::ResourceOf(module_, MAKEINTRESOURCEW(1), RT_STRING)), want);
}

TEST_F(ResourceModule, MenuTemplateIsTheStandardOne) {
  std::vector<WORD> want = {0, 0, MF_END, 2};
  Append(want, u"Cancel");
  want.push_back(0);
  EXPECT_EQ(Words(restest::ResourceOf(module_, MAKEINTRESOURCEW(146), RT_MENU)), want);
}

TEST_F(ResourceModule, DialogTemplateIsTheStandardOne) {
  const DWORD kChild = WS_CHILD | WS_VISIBLE;
  std::vector<WORD> want = {LOWORD(WS_POPUP),
                            HIWORD(WS_POPUP),
                            0,
                            0,  // style, extended style
                            1,  // one control
                            2,
                            static_cast<WORD>(-3),
                            100,
                            50,  // x, y, cx, cy
                            0,
                            0};  // no menu, the dialog class
  Append(want, u"Properties");
  want.push_back(0);
  while (want.size() % 2) want.push_back(0);  // the control starts on a DWORD boundary
  const WORD control[] = {LOWORD(kChild), HIWORD(kChild), 0, 0, 0, 0, 40, 12, 1, 0xFFFF, 0x0080};
  want.insert(want.end(), std::begin(control), std::end(control));
  Append(want, u"OK");
  want.push_back(0);
  want.push_back(0);  // no creation data
  EXPECT_EQ(Words(restest::ResourceOf(module_, MAKEINTRESOURCEW(147), RT_DIALOG)), want);
}

TEST_F(ResourceModule, IconPictureBecomesItsPixelsAndScalesUp) {
  const pl::ResourceBytes group = restest::ResourceOf(module_, MAKEINTRESOURCEW(168), RT_GROUP_ICON);
  pl::IconImage small, large;
  int index = -1;
  ASSERT_TRUE(pl::IconGroup_Pick(group.data, group.size, 16, &small, &index));
  EXPECT_EQ(index, 0);
  ASSERT_TRUE(pl::IconGroup_Pick(group.data, group.size, 32, &large, &index));
  EXPECT_EQ(index, 1);
  ASSERT_EQ(small.width, 16);
  ASSERT_EQ(small.height, 16);
  ASSERT_EQ(large.width, 32);
  ASSERT_EQ(large.height, 32);
  // Row 3 of the picture is "...#oooooo#.....".
  const DWORD row3[16] = {restest::kClear, restest::kClear, restest::kClear, restest::kInk,
                          restest::kPaper, restest::kPaper, restest::kPaper, restest::kPaper,
                          restest::kPaper, restest::kPaper, restest::kInk,   restest::kClear,
                          restest::kClear, restest::kClear, restest::kClear, restest::kClear};
  for (int x = 0; x < 16; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(small.argb[3 * 16 + x], row3[x]);
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx) EXPECT_EQ(large.argb[(6 + dy) * 32 + 2 * x + dx], row3[x]);
  }
}

// Texts of several groups land in their blocks, one block per 16 numbers
// that are used, each holding only its own texts.
struct TwoTextGroups {
  constexpr pl::res::Compiled operator()(DWORD* words) const {
    return pl::res::Compile(words, pl::res::Strings{{17, u"b"}, {1, u"a"}}, pl::res::Strings{{31, u"c"}, {48, u"d"}});
  }
};

TEST(ResourceScript, TextsOfSeveralGroupsShareTheirBlocks) {
  static constexpr auto kBaked = pl::res::Bake<TwoTextGroups>();
  ASSERT_EQ(kBaked.entries.size(), 3u);  // blocks 1, 2 and 4
  const WORD blocks[] = {1, 2, 4};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(kBaked.entries[i].type, pl::kResString);
    EXPECT_EQ(kBaked.entries[i].id, blocks[i]);
    EXPECT_EQ(kBaked.entries[i].offset % pl::kResourceAlign, 0u);
  }
  // Block 2 holds texts 16-31: 17 "b" and 31 "c", the other slots empty.
  std::vector<WORD> want = {0, 1, u'b'};
  want.insert(want.end(), 13, 0);
  want.insert(want.end(), {1, u'c'});
  const pl::ResourceEntry& e = kBaked.entries[1];
  std::vector<WORD> got(e.size / 2);
  std::memcpy(got.data(), reinterpret_cast<const BYTE*>(kBaked.words.data()) + e.offset, e.size);
  EXPECT_EQ(got, want);
}
