// Keys from device control: where they go, their parameters, and the
// characters TranslateMessage makes of them.
#include <gtest/gtest.h>

#include "tests/platform/window/window_test_util.h"

using namespace wtest;

namespace {

// Bit 30 of a key message's lParam says the key was already down, bit 31 that it is being
// released, and the low word is the repeat count, 1 in all three. The tests compare whole values,
// so the scan code bits have to be zero too.
constexpr LPARAM kDownFirst = 0x00000001;
constexpr LPARAM kDownRepeat = 0x40000001;
constexpr LPARAM kUp = static_cast<LPARAM>(0xC0000001u);

std::vector<Seen> KeysOf(HWND hwnd) { return Log::Get().Of(hwnd, {WM_KEYDOWN, WM_KEYUP, WM_CHAR}); }

}  // namespace

TEST(WindowKeys, GoToTheFocusWindowOrElseTheForegroundWindow) {
  EXPECT_FALSE(DevCtl_PressKey(VK_RETURN));  // nothing has the foreground
  HWND top = MakeWindow(WS_VISIBLE);
  HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, top);
  SetFocus(child);

  ASSERT_TRUE(DevCtl_KeyDown(VK_UP));
  ASSERT_TRUE(DevCtl_KeyDown(VK_UP));  // held: a repeat
  ASSERT_TRUE(DevCtl_KeyUp(VK_UP));
  PumpReady();
  const std::vector<Seen> keys = KeysOf(child);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].message, WM_KEYDOWN);
  EXPECT_EQ(keys[0].wParam, VK_UP);
  EXPECT_EQ(keys[0].lParam, kDownFirst);
  EXPECT_EQ(keys[1].lParam, kDownRepeat);
  EXPECT_EQ(keys[2].message, WM_KEYUP);
  EXPECT_EQ(keys[2].lParam, kUp);
  EXPECT_TRUE(KeysOf(top).empty());

  SetFocus(nullptr);
  ASSERT_TRUE(DevCtl_PressKey(195));
  PumpReady();
  // The log is not cleared after the first half, so this relies on the check above that the top
  // window had received no keys while its child had the focus.
  EXPECT_EQ(Log::Get().MessagesOf(top, {WM_KEYDOWN, WM_KEYUP}), (std::vector<UINT>{WM_KEYDOWN, WM_KEYUP}));
  EXPECT_FALSE(DevCtl_KeyDown(0));
  EXPECT_FALSE(DevCtl_KeyDown(255));
  DestroyWindow(top);
}

TEST(WindowKeys, TranslateMessageMakesCharactersOfCharacterKeys) {
  HWND w = MakeWindow(WS_VISIBLE);
  struct Case {
    UINT vk;
    bool shift;
    WCHAR expected;  // 0: no WM_CHAR
  };
  const Case cases[] = {
      {'A', false, u'a'},       {'A', true, u'A'},      {'7', false, u'7'},    {VK_NUMPAD3, false, u'3'},
      {VK_TSTAR, false, u'*'},  {VK_TPOUND, false, u'#'}, {VK_RETURN, false, u'\r'}, {VK_SPACE, false, u' '},
      {VK_OEM_2, true, u'?'},   {VK_UP, false, 0},      {VK_F6, false, 0},     {VK_TSOFT1, false, 0},
  };
  for (const Case& c : cases) {
    if (c.shift) DevCtl_KeyDown(VK_SHIFT);
    DevCtl_PressKey(c.vk);
    if (c.shift) DevCtl_KeyUp(VK_SHIFT);
    // Shift is already up again before anything is translated. An upper-case 'A' therefore needs
    // the shift state as it was at that point in the queue, not as it is now.
    Log::Get().Clear();
    PumpReady();  // translates and dispatches
    const std::vector<Seen> chars = Log::Get().Of(w, {WM_CHAR});
    if (!c.expected) {
      EXPECT_TRUE(chars.empty()) << "key " << c.vk;
      continue;
    }
    ASSERT_EQ(chars.size(), 1u) << "key " << c.vk;
    EXPECT_EQ(chars[0].wParam, static_cast<WPARAM>(c.expected)) << "key " << c.vk;
    // WM_CHAR comes between the key's down and up.
    std::vector<UINT> order;
    // WM_CHAR carries a character, not a key code ('A' without shift is key 0x41 but character
    // 0x61), so it is kept whatever its wParam. Comparing wParam for the others drops the down and
    // up of the shift key.
    for (const Seen& s : Log::Get().Of(w, {WM_KEYDOWN, WM_CHAR, WM_KEYUP}))
      if (s.message == WM_CHAR || s.wParam == c.vk) order.push_back(s.message);
    EXPECT_EQ(order, (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_KEYUP})) << "key " << c.vk;
  }
  DestroyWindow(w);
}

TEST(WindowKeys, QueuedKeysCanBeRemovedByRangeLeavingOtherMessages) {
  HWND w = MakeWindow(WS_VISIBLE);
  // Takes the first paint, which would otherwise turn up in the final check for an empty queue.
  PumpReady();
  DevCtl_PressKey(VK_RETURN);
  PostMessageW(w, WM_USER, 0, 0);
  DevCtl_PressKey(VK_DOWN);
  MSG msg;
  int removed = 0;
  while (PeekMessageW(&msg, w, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) ++removed;
  // Two presses, each a down and an up. WM_CHAR lies in this range as well, but nothing here calls
  // TranslateMessage to make one.
  EXPECT_EQ(removed, 4);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(w);
}
