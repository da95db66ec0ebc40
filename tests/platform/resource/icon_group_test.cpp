// Choosing the image of an icon group for a wanted size, and refusing
// damaged groups.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/resource/icon_group.h"
#include "platform/resource/resource_format.h"
#include "tests/platform/resource/resource_test_support.h"

namespace {

using restest::ResourceModule;

// A group of `count` claimed images; `sides` are the images really there,
// square and filled with their side as pixel value.
restest::Bytes Group(WORD count, std::initializer_list<WORD> sides) {
  // The layout is a zero word, the image count, then for each image its width, its height and side
  // * side DWORD pixels. `count` is written as given, so it can disagree with `sides`.
  restest::Bytes b;
  b.Word(0);
  b.Word(count);
  for (WORD side : sides) {
    b.Word(side);
    b.Word(side);
    for (int i = 0; i < side * side; ++i) b.Dword(side);
  }
  return b;
}

}  // namespace

TEST_F(ResourceModule, IconImageClosestToTheWantedSideIsChosen) {
  // The smaller distance wins: 20 is 4 away from 16 but 12 from 32, so 16 is chosen. A wanted side
  // beyond all images gets the nearest one there is, as 64 gets 32.
  struct Case {
    WORD icon;
    int want;
    int width;
  } cases[] = {
      {168, 16, 16}, {168, 32, 32}, {168, 20, 16}, {168, 24, 32},  // as far from both: the larger
      {168, 64, 32}, {169, 32, 8},  {193, 16, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "icon " << c.icon << " at " << c.want);
    const pl::ResourceBytes b = restest::ResourceOf(module_, MAKEINTRESOURCEW(c.icon), RT_GROUP_ICON);
    pl::IconImage image;
    int index = 0;
    ASSERT_TRUE(pl::IconGroup_Pick(b.data, b.size, c.want, &image, &index));
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.width);
    // The image keeps its own size and is not scaled to `c.want`, so its pixel count is its own
    // width squared.
    EXPECT_EQ(image.argb.size(), static_cast<size_t>(c.width * c.width));
  }
}

TEST(IconGroup, DamagedGroupsAreRefused) {
  // One complete image followed by an extra word: a group must end exactly with its last pixel.
  restest::Bytes trailing = Group(1, {2});
  trailing.Word(0);
  restest::Bytes reserved = Group(1, {2});
  // The low byte of the leading word, which must be 0.
  reserved.v[0] = 1;
  restest::Bytes cut = Group(1, {4});
  // Takes away just the last of the sixteen pixels.
  cut.v.resize(cut.v.size() - 4);
  restest::Bytes oversized;
  oversized.Word(0);
  oversized.Word(1);
  // The width is one past the limit and the height is 1. The whole row of pixels is supplied
  // below, so the group is not short of data.
  oversized.Word(pl::kMaxIconSide + 1);
  oversized.Word(1);
  oversized.v.resize(oversized.v.size() + (pl::kMaxIconSide + 1) * 4);
  struct Case {
    const char* what;
    restest::Bytes bytes;
  } cases[] = {
      {"no images", Group(0, {})},        {"fewer images than counted", Group(2, {4})},
      {"image of side 0", Group(1, {0})}, {"image wider than allowed", oversized},
      {"pixels cut short", cut},          {"bytes left over", trailing},
      {"reserved word set", reserved},    {"not even a header", restest::Bytes{{0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pl::IconImage image;
    int index = 0;
    EXPECT_FALSE(pl::IconGroup_Pick(c.bytes.v.data(), c.bytes.v.size(), 16, &image, &index));
  }
  const restest::Bytes good = Group(2, {4, 16});
  pl::IconImage image;
  int index = 0;
  ASSERT_TRUE(pl::IconGroup_Pick(good.v.data(), good.v.size(), 16, &image, &index));
  // The index counts from 0 in group order. The pixel value 16 confirms that the pixels came from
  // the second image too, since those of the first are 4.
  EXPECT_EQ(index, 1);
  EXPECT_EQ(image.argb.front(), 16u);
  EXPECT_EQ(image.argb.back(), 16u);
}
