// List views with image lists: columns, items with image, text and data,
// sub-item texts, and the selection moved by keys with its notifications.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/modules/modules.h"
#include "platform/resource/resource.h"
#include "tests/platform/shell/shell_test_util.h"
#include "tests/platform/shell/shelltest_ids.h"

namespace shtest {
namespace {

// The image list and the bitmap share this side, so one image covers the bitmap exactly.
constexpr int kImageSide = 16;

HWND MakeListView(HWND parent) {
  // Must come before CreateWindowExW, since it registers the list view's window class.
  InitCommonControls();
  // For a child window the menu argument carries the control's id, which comes back as idFrom in
  // its notifications.
  return CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL, 0, 0,
                         200, 150, parent, reinterpret_cast<HMENU>(kCtlDevices), nullptr, nullptr);
}

// Returns the index where the item landed, which can differ from `at`. The const_cast is needed
// because the same structure also serves for reading text; an insert only reads it.
int Insert(HWND lv, int at, LPCWSTR text, int image, LPARAM data) {
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
  item.iItem = at;
  item.pszText = const_cast<LPWSTR>(text);
  item.iImage = image;
  item.lParam = data;
  return ListView_InsertItem(lv, &item);
}

std::u16string TextOf(HWND lv, int index, int sub) {
  WCHAR text[32] = {};
  ListView_GetItemText(lv, index, sub, text, 32);
  return text;
}

// -1 stands for a failed lookup, so no item in these tests may carry -1 as its data.
LPARAM DataOf(HWND lv, int index) {
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = index;
  return ListView_GetItem(lv, &item) ? item.lParam : -1;
}

TEST(ListViewTest, ItemsKeepImageTextDataAndSubItemsInOrder) {
  HWND main = MakeMainWindow();
  HWND lv = MakeListView(main);
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH | LVCF_TEXT;
  column.cx = 126;
  column.pszText = const_cast<LPWSTR>(u"Name");
  EXPECT_EQ(ListView_InsertColumn(lv, 0, &column), 0);
  column.cx = 50;
  column.pszText = const_cast<LPWSTR>(u"Status");
  EXPECT_EQ(ListView_InsertColumn(lv, 1, &column), 1);
  EXPECT_EQ(Insert(lv, 0, u"End", 2, 0), 0);
  EXPECT_EQ(Insert(lv, 0, u"Phone", 1, 1001), 0);  // the first place: above the end item
  // Inserting at 0 moved "End" to index 1, so an index past the end appends at 2 and the order is
  // Phone, End, Laptop.
  EXPECT_EQ(Insert(lv, 99, u"Laptop", 1, 1002), 2);  // past the end: appended
  ListView_SetItemText(lv, 0, 1, u"Waiting");
  EXPECT_EQ(ListView_GetItemCount(lv), 3);
  EXPECT_EQ(TextOf(lv, 0, 0), u"Phone");
  EXPECT_EQ(TextOf(lv, 0, 1), u"Waiting");
  EXPECT_EQ(TextOf(lv, 1, 0), u"End");
  EXPECT_EQ(TextOf(lv, 1, 1), u"");
  EXPECT_EQ(DataOf(lv, 2), 1002);
  LVITEMW image{};
  // The mask chooses which fields are filled in; without LVIF_IMAGE the image index would not be
  // fetched.
  image.mask = LVIF_IMAGE;
  image.iItem = 1;
  ASSERT_TRUE(ListView_GetItem(lv, &image));
  EXPECT_EQ(image.iImage, 2);
  EXPECT_TRUE(ListView_DeleteItem(lv, 0));
  // Deleting item 0 moves the others up: End is now 0 and Laptop 1.
  EXPECT_EQ(TextOf(lv, 0, 0), u"End");
  EXPECT_FALSE(ListView_DeleteItem(lv, 5));
  EXPECT_EQ(DataOf(lv, 7), -1) << "an item out of range";
  DestroyWindow(main);
}

TEST(ListViewTest, KeysMoveTheSelectionAndTellTheParent) {
  std::vector<std::pair<int, UINT>> changes;  // item, new state
  int returns = 0;
  // The notification structures are valid only while the message is being handled, so the values
  // are copied out. Returning false lets the window go on with its normal handling.
  HWND main = MakeMainWindow(u"Main", [&](HWND, UINT m, WPARAM, LPARAM l, LRESULT*) {
    if (m != WM_NOTIFY) return false;
    const auto* header = reinterpret_cast<const NMHDR*>(l);
    if (header->code == LVN_ITEMCHANGED) {
      const auto* nm = reinterpret_cast<const NMLISTVIEW*>(l);
      changes.emplace_back(nm->iItem, nm->uNewState);
    }
    if (header->code == NM_RETURN && header->idFrom == kCtlDevices) ++returns;
    return false;
  });
  HWND lv = MakeListView(main);
  for (int i = 0; i < 3; ++i) Insert(lv, i, u"Device", 0, i);
  // Keys go to the focused window, so the list needs the focus first. Focusing it selects nothing;
  // the first Down picks item 0.
  SetFocus(lv);
  Press({VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_UP, VK_RETURN});
  Pump();
  EXPECT_EQ(ListView_GetSelectionMark(lv), 1);
  EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_SELECTED), 1);
  // The search begins after the given index: -1 covers the whole list, while 1 looks at item 2
  // alone and finds nothing.
  EXPECT_EQ(ListView_GetNextItem(lv, 1, LVNI_SELECTED), -1);
  EXPECT_EQ(ListView_GetItemState(lv, 2, LVIS_SELECTED), 0u);
  EXPECT_EQ(returns, 1);
  // Down selects 0, 1, 2 (then stops at the last), Up goes back to 1: each
  // move takes the state from one item and gives it to the next.
  const UINT both = LVIS_SELECTED | LVIS_FOCUSED;
  // The two items of a move are reported in index order, not old before new: Down from 0 to 1
  // gives {0, 0} and then {1, both}, but Up from 2 to 1 gives {1, both} and then {2, 0}. The
  // fourth Down adds nothing.
  const std::vector<std::pair<int, UINT>> expected = {{0, both}, {0, 0}, {1, both}, {1, 0}, {2, both}, {1, both}, {2, 0}};
  EXPECT_EQ(changes, expected);
  DestroyWindow(main);
}

TEST(ListViewTest, ImageListKeepsItsOwnScaledCopiesWithTheirMask) {
  HIMAGELIST list = ImageList_Create(kImageSide, kImageSide, ILC_COLOR8 | ILC_MASK, 4, 4);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(ImageList_AddIcon(list, LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconDot))), 0);
  EXPECT_EQ(ImageList_AddIcon(list, LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconSquare))), 1);
  EXPECT_EQ(ImageList_AddIcon(list, nullptr), -1);
  EXPECT_EQ(ImageList_GetImageCount(list), 2);

  BITMAPINFO info{};
  // The negative height makes the rows run from the top down, and 32 bits per pixel need no row
  // padding, so px[8 * 16 + 8] is the pixel at x 8, y 8.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), kImageSide, -kImageSide, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  const RECT all{0, 0, kImageSide, kImageSide};
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  FillRect(dc, &all, green);
  ASSERT_TRUE(ImageList_Draw(list, 0, dc, 0, 0, ILD_NORMAL));
  const auto* px = static_cast<const uint32_t*>(bits);
  // Green reads the same in a COLORREF and in the bitmap's 0xRRGGBB order. The top byte is not a
  // colour and is masked off.
  EXPECT_EQ(px[0] & 0xFFFFFFu, 0x00FF00u) << "the dot's corner is masked out";
  EXPECT_EQ(px[8 * kImageSide + 8] & 0xFFFFFFu, kDotColour & 0xFFFFFFu) << "the dot's middle, scaled up";
  // Drawn over the dot without clearing, so the green corner has to turn into the square's colour.
  ASSERT_TRUE(ImageList_Draw(list, 1, dc, 0, 0, ILD_NORMAL));
  EXPECT_EQ(px[0] & 0xFFFFFFu, kSquareColour & 0xFFFFFFu);
  EXPECT_FALSE(ImageList_Draw(list, 2, dc, 0, 0, ILD_NORMAL));
  // The bitmap must be out of the device context before it is deleted, because GDI does not delete
  // a selected bitmap.
  SelectObject(dc, old);
  DeleteObject(green);
  DeleteObject(bitmap);
  DeleteDC(dc);
  EXPECT_TRUE(ImageList_Destroy(list));
  // The handle is dead after the first destroy, and a second one must be refused.
  EXPECT_FALSE(ImageList_Destroy(list));
  EXPECT_EQ(ImageList_Create(0, 16, ILC_COLOR8, 1, 1), nullptr);
}

}  // namespace
}  // namespace shtest
