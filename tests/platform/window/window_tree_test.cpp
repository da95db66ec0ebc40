// Classes, creation and destruction, relations, window longs, text,
// position and size.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>

#include "tests/platform/window/window_test_util.h"

using namespace wtest;

namespace {

// Logs through RecordingProc but discards its result. Answering WM_CREATE with -1 makes
// CreateWindowExW destroy the window and return null.
LRESULT CALLBACK RefusingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  RecordingProc(hwnd, message, wParam, lParam);
  return message == WM_CREATE ? -1 : 0;
}

// The expected values belong to the single CreateWindowExW call in the first test, so a window of
// this class made with another title or size would fail here. That call spells the class "param
// CLASS", yet CREATESTRUCTW must carry the registered spelling. Storing lpCreateParams in the user
// data lets the test read it back once creation has returned.
LRESULT CALLBACK CreateParamProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    EXPECT_EQ(std::u16string(cs->lpszClass), u"Param Class");
    EXPECT_EQ(std::u16string(cs->lpszName), u"titled");
    EXPECT_EQ(cs->cx, 40);
    EXPECT_EQ(cs->cy, 30);
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Everything except the procedure and the name stays zero, so these classes have no extra window
// bytes. Returns 0 on failure, with the reason in GetLastError.
ATOM Register(LPCWSTR name, WNDPROC proc) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  return RegisterClassW(&wc);
}

}  // namespace

TEST(WindowClass, NamesCompareWithoutCaseAndRegisterOnce) {
  ASSERT_NE(Register(u"Param Class", CreateParamProc), 0);
  EXPECT_EQ(Register(u"PARAM class", CreateParamProc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

  int record = 0;
  // Title and size must match what CreateParamProc expects, and &record must come out again as the
  // window's user data.
  HWND w = CreateWindowExW(0, u"param CLASS", u"titled", 0, 1, 2, 40, 30, nullptr, nullptr, nullptr, &record);
  ASSERT_TRUE(w);
  EXPECT_EQ(GetWindowLongPtrW(w, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&record));
  WCHAR name[32];
  EXPECT_EQ(GetClassNameW(w, name, 32), 11);
  EXPECT_EQ(std::u16string(name), u"Param Class");
  // The size counts the terminator: 6 leaves room for the five characters of "Param".
  EXPECT_EQ(GetClassNameW(w, name, 6), 5);  // cut short, still terminated
  EXPECT_EQ(std::u16string(name), u"Param");

  // A class can't go while one of its windows exists; destroying w is what lets the second
  // UnregisterClassW succeed.
  EXPECT_FALSE(UnregisterClassW(u"Param Class", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
  DestroyWindow(w);
  EXPECT_TRUE(UnregisterClassW(u"Param Class", nullptr));
  EXPECT_FALSE(CreateWindowExW(0, u"Param Class", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

// After the refusal the window gets its two destruction messages and nothing else, so neither
// WM_SIZE nor WM_MOVE may follow a failed WM_CREATE.
TEST(WindowCreate, MinusOneFromCreateFailsAndDestroysTheWindow) {
  ASSERT_NE(Register(u"Refusing", RefusingProc), 0);
  Log::Get().Clear();
  EXPECT_EQ(CreateWindowExW(0, u"Refusing", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
  const std::vector<Seen> seen = Log::Get().All();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].message, WM_CREATE);
  EXPECT_EQ(seen[1].message, WM_DESTROY);
  EXPECT_EQ(seen[2].message, WM_NCDESTROY);
  // CreateWindowExW returned null, so the handle can only be taken from the log.
  EXPECT_FALSE(IsWindow(seen[0].hwnd));
}

TEST(WindowCreate, SendsSizeAndMoveAndShowsWhenVisible) {
  HWND w = MakeWindow(WS_VISIBLE, nullptr, u"", 5, 6, 70, 50);
  EXPECT_EQ(Log::Get().MessagesOf(w, {WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW}),
            (std::vector<UINT>{WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW}));
  // MAKELPARAM puts the first value in the low word and the second in the high word: 50 * 65536 +
  // 70 = 3276870. The client size equals the full window size here, as this window has no frame.
  EXPECT_EQ(Log::Get().Of(w, {WM_SIZE})[0].lParam, MAKELPARAM(70, 50));
  EXPECT_EQ(Log::Get().Of(w, {WM_MOVE})[0].lParam, MAKELPARAM(5, 6));
  EXPECT_TRUE(IsWindowVisible(w));

  // CW_USEDEFAULT gives a top-level window the whole screen.
  HWND d = CreateWindowExW(0, RecordingClass(), u"", 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           nullptr, nullptr, nullptr, nullptr);
  RECT r;
  ASSERT_TRUE(GetWindowRect(d, &r));
  EXPECT_EQ(r.left, 0);
  // Loose bounds let the test hold on any screen larger than 100 by 100.
  EXPECT_GT(r.right, 100);
  EXPECT_GT(r.bottom, 100);
  DestroyWindow(d);
  DestroyWindow(w);
}

TEST(WindowCreate, ChildNeedsAParent) {
  EXPECT_EQ(MakeWindow(WS_CHILD), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TLW_WITH_WSCHILD));
}

TEST(WindowDestroy, OwnedFirstThenDestroyBeforeChildrenAndNcDestroyAfterThem) {
  HWND parent = MakeWindow();
  HWND child1 = MakeWindow(WS_CHILD, parent);
  HWND grandchild = MakeWindow(WS_CHILD, child1);
  HWND child2 = MakeWindow(WS_CHILD, parent);
  // With WS_POPUP the second argument becomes the owner, not the parent, so this window is
  // destroyed along with `parent` without being one of its children.
  HWND owned = MakeWindow(WS_POPUP, parent);
  bool childrenAliveAtDestroy = false;
  // The log shows only the order of messages. Whether the children's handles are still valid has
  // to be checked while the parent is handling WM_DESTROY, hence this handler.
  SetHandler(parent, [&](HWND, UINT m, WPARAM, LPARAM, LRESULT*) {
    if (m == WM_DESTROY) childrenAliveAtDestroy = IsWindow(child1) && IsWindow(grandchild) && IsWindow(child2);
    return false;
  });
  Log::Get().Clear();
  ASSERT_TRUE(DestroyWindow(parent));

  std::vector<std::pair<HWND, UINT>> order;
  for (const Seen& s : Log::Get().All())
    if (s.message == WM_DESTROY || s.message == WM_NCDESTROY) order.emplace_back(s.hwnd, s.message);
  // Children go from the top of the z-order down, and the newest is on top, so child2 precedes
  // child1. WM_DESTROY is sent on the way down and WM_NCDESTROY on the way back up, which nests
  // the grandchild's pair inside child1's and all the children inside the parent's.
  const std::vector<std::pair<HWND, UINT>> expected{
      {owned, WM_DESTROY},      {owned, WM_NCDESTROY},      {parent, WM_DESTROY},
      {child2, WM_DESTROY},     {child2, WM_NCDESTROY},     {child1, WM_DESTROY},
      {grandchild, WM_DESTROY}, {grandchild, WM_NCDESTROY}, {child1, WM_NCDESTROY},
      {parent, WM_NCDESTROY},
  };
  EXPECT_EQ(order, expected);
  EXPECT_TRUE(childrenAliveAtDestroy);
  for (HWND h : {parent, child1, grandchild, child2, owned}) EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(DestroyWindow(parent));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(WindowDestroy, OnlyTheOwningThreadDestroys) {
  HWND w = MakeWindow();
  BOOL result = TRUE;
  DWORD error = 0;
  std::thread([&] {
    result = DestroyWindow(w);
    // The last error is kept per thread, so it must be read on the thread whose call failed. The
    // join lets the test read both results afterwards.
    error = GetLastError();
  }).join();
  EXPECT_FALSE(result);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(IsWindow(w));
  DestroyWindow(w);
}

TEST(WindowRelations, ParentOwnerChildAndSiblings) {
  HWND top = MakeWindow();
  HWND a = MakeWindow(WS_CHILD, top);
  HWND b = MakeWindow(WS_CHILD, top);
  HWND popup = MakeWindow(WS_POPUP, a);  // owned by a's top-level window
  EXPECT_EQ(GetParent(a), top);
  EXPECT_EQ(GetParent(top), nullptr);
  // For a popup GetParent returns the owner. The window was created with the child `a`, but
  // ownership moved up to `top`.
  EXPECT_EQ(GetParent(popup), top);
  EXPECT_EQ(GetWindow(popup, GW_OWNER), top);
  EXPECT_EQ(GetWindow(top, GW_CHILD), b);  // the newest child is on top
  EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDPREV), b);
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), nullptr);
  // With SWP_NOMOVE and SWP_NOSIZE the zeros are ignored and only the z-order changes: `a` passes
  // `b` and becomes the first child.
  ASSERT_TRUE(SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_EQ(GetWindow(top, GW_CHILD), a);
  DWORD pid = 0;
  EXPECT_EQ(GetWindowThreadProcessId(a, &pid), static_cast<DWORD>(CurrentTid()));
  EXPECT_EQ(pid, static_cast<DWORD>(getpid()));
  DestroyWindow(popup);
  DestroyWindow(top);
}

TEST(WindowLongs, PointerSizedUserDataExtraBytesAndSubclassing) {
  HWND w = MakeWindow();
  // Needs more than 32 bits: cut to 32 it would read back as 0x12345678. The calls without Ptr in
  // their names must keep the full width too.
  const LONG_PTR big = static_cast<LONG_PTR>(0x7ABCDEF012345678LL);
  EXPECT_EQ(SetWindowLongW(w, GWL_USERDATA, big), 0);
  EXPECT_EQ(GetWindowLongW(w, GWL_USERDATA), big);
  EXPECT_EQ(GetWindowLongPtrW(w, GWLP_USERDATA), big);

  // The recording class has room for two LONG_PTRs.
  EXPECT_EQ(SetWindowLongPtrW(w, static_cast<int>(sizeof(LONG_PTR)), big), 0);
  EXPECT_EQ(GetWindowLongPtrW(w, static_cast<int>(sizeof(LONG_PTR))), big);
  // With an 8-byte LONG_PTR the class has 16 extra bytes, so 8 is the last usable offset. At 9 the
  // value would end past the room, 16 starts past it, and -3 and -100 are not known indexes.
  for (int bad : {static_cast<int>(sizeof(LONG_PTR)) + 1, 2 * static_cast<int>(sizeof(LONG_PTR)), -3, -100}) {
    // 0 is also a valid stored value, so only the last error tells a bad index from an empty slot.
    // It is cleared first so that an older error can't pass for this one.
    SetLastError(0);
    EXPECT_EQ(GetWindowLongPtrW(w, bad), 0) << bad;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX)) << bad;
  }

  // Static because a lambda converts to a plain WNDPROC only without captures, and statics can be
  // used without one.
  static WNDPROC previous = nullptr;
  static int seenBySubclass = 0;
  const WNDPROC sub = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_USER + 50) ++seenBySubclass;
    return CallWindowProcW(previous, h, m, wp, lp);
  };
  // `previous` is set only once this call returns, so `sub` must not receive a message before
  // then.
  previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(sub)));
  EXPECT_EQ(previous, &RecordingProc);
  Log::Get().Clear();
  SendMessageW(w, WM_USER + 50, 0, 0);
  EXPECT_EQ(seenBySubclass, 1);
  // The message reaches the recording procedure exactly once, through CallWindowProcW in the
  // subclass.
  EXPECT_EQ(Log::Get().MessagesOf(w), std::vector<UINT>{WM_USER + 50});

  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE)) & WS_VISIBLE, 0u);
  // This replaces the whole style, and visibility follows the WS_VISIBLE bit without a ShowWindow
  // call.
  SetWindowLongW(w, GWL_STYLE, static_cast<LONG_PTR>(WS_VISIBLE | WS_CLIPCHILDREN));
  EXPECT_TRUE(IsWindowVisible(w));
  DestroyWindow(w);
}

TEST(WindowText, RoundTripsThroughTheMessagesAndIsCutToTheBuffer) {
  HWND w = MakeWindow(0, nullptr, u"first");
  WCHAR buf[16];
  EXPECT_EQ(GetWindowTextW(w, buf, 16), 5);
  EXPECT_EQ(std::u16string(buf), u"first");
  Log::Get().Clear();
  ASSERT_TRUE(SetWindowTextW(w, u"Camera"));
  EXPECT_EQ(Log::Get().MessagesOf(w), std::vector<UINT>{WM_SETTEXT});
  EXPECT_EQ(GetWindowTextLengthW(w), 6);
  // Room for 4 means three characters and the terminator, so "Camera" is cut to "Cam".
  EXPECT_EQ(GetWindowTextW(w, buf, 4), 3);
  EXPECT_EQ(std::u16string(buf), u"Cam");
  EXPECT_EQ(GetWindowTextW(w, buf, 0), 0);
  DestroyWindow(w);
  // For a destroyed window the call also empties the buffer, so text from an earlier call is not
  // mistaken for a title.
  EXPECT_EQ(GetWindowTextW(w, buf, 16), 0);
  EXPECT_EQ(buf[0], 0);
}

TEST(WindowPos, MoveAndSizeMessagesOnlyForWhatChanged) {
  struct Case {
    int x, y, cx, cy;
    UINT flags;
    std::vector<UINT> expected;
  };
  // The cases share one window and each starts from where the last one left it, so their order
  // matters. After the third it is 60x40 at (12, 10); the fourth moves it to (20, 30) and ignores
  // 70x80; the fifth resizes it to 90x90 and ignores (0, 0). A new case changes what the following
  // ones must expect.
  const Case cases[] = {
      {10, 10, 50, 40, SWP_NOZORDER, {}},  // same place and size
      {12, 10, 50, 40, SWP_NOZORDER, {WM_MOVE}},
      {12, 10, 60, 40, SWP_NOZORDER, {WM_SIZE}},
      {20, 30, 70, 80, SWP_NOZORDER | SWP_NOSIZE, {WM_MOVE}},
      {0, 0, 90, 90, SWP_NOZORDER | SWP_NOMOVE, {WM_SIZE}},
      {1, 2, 3, 4, SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE, {}},
      {INT_MAX, INT_MIN, INT_MAX, INT_MAX, SWP_NOZORDER, {WM_MOVE, WM_SIZE}},  // kept in range
      {0, 0, 10, 10, SWP_NOZORDER, {WM_MOVE, WM_SIZE}},
  };
  // Starts exactly at the first case's rectangle, which is why that case expects no messages.
  HWND w = MakeWindow(0, nullptr, u"", 10, 10, 50, 40);
  for (const Case& c : cases) {
    Log::Get().Clear();
    ASSERT_TRUE(SetWindowPos(w, nullptr, c.x, c.y, c.cx, c.cy, c.flags | SWP_NOACTIVATE));
    EXPECT_EQ(Log::Get().MessagesOf(w, {WM_MOVE, WM_SIZE}), c.expected) << c.x << "," << c.y << " " << c.flags;
  }
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 10);

  // A child's rectangles: client from 0, window in screen coordinates.
  ASSERT_TRUE(MoveWindow(w, 20, 30, 100, 100, TRUE));
  // The parent's client area starts at its window corner (20, 30), so the child at (5, 7) lies at
  // 20 + 5 = 25 and 30 + 7 = 37 on the screen. Its client point (1, 1) is then (26, 38).
  HWND child = MakeWindow(WS_CHILD, w, u"", 5, 7, 40, 20);
  GetClientRect(child, &r);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 40);
  EXPECT_EQ(r.bottom, 20);
  GetWindowRect(child, &r);
  EXPECT_EQ(r.left, 25);
  EXPECT_EQ(r.top, 37);
  POINT p{1, 1};
  ClientToScreen(child, &p);
  EXPECT_EQ(p.x, 26);
  EXPECT_EQ(p.y, 38);
  ScreenToClient(child, &p);
  EXPECT_EQ(p.x, 1);
  DestroyWindow(w);
}

TEST(WindowState, VisibilityFollowsParentsAndEnablingSendsEnable) {
  HWND top = MakeWindow();
  HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, top);
  EXPECT_FALSE(IsWindowVisible(child));  // its parent is hidden
  // ShowWindow returns whether the window was visible before, not whether it succeeded: false
  // here, true for the SW_HIDE below.
  EXPECT_FALSE(ShowWindow(top, SW_SHOWNA));
  // The child kept its own WS_VISIBLE bit all along, so showing the parent is enough.
  EXPECT_TRUE(IsWindowVisible(child));
  EXPECT_TRUE(ShowWindow(top, SW_HIDE));
  EXPECT_EQ(Log::Get().Of(top, {WM_SHOWWINDOW}).back().wParam, static_cast<WPARAM>(FALSE));
  EXPECT_FALSE(IsWindowVisible(top));

  Log::Get().Clear();
  EXPECT_FALSE(EnableWindow(top, FALSE));  // was enabled
  EXPECT_FALSE(IsWindowEnabled(top));
  EXPECT_TRUE(EnableWindow(top, FALSE));   // was disabled; nothing sent
  EXPECT_TRUE(EnableWindow(top, TRUE));
  EXPECT_TRUE(IsWindowEnabled(top));
  // Three EnableWindow calls leave three messages: disabling sends WM_CANCELMODE before WM_ENABLE,
  // the repeated disable sends neither, and enabling sends WM_ENABLE alone.
  EXPECT_EQ(Log::Get().MessagesOf(top, {WM_ENABLE, WM_CANCELMODE}),
            (std::vector<UINT>{WM_CANCELMODE, WM_ENABLE, WM_ENABLE}));
  DestroyWindow(top);
}

TEST(WindowFind, MatchesClassAndTitleWithoutCase) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"MORVANE_CAMERA";
  const ATOM atom = RegisterClassW(&wc);
  HWND cam = CreateWindowExW(0, u"MORVANE_CAMERA", u"Camera", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // Has the same title as `cam`, so the lookups that name a class and this title show that the
  // class decides between them.
  HWND other = MakeWindow(0, nullptr, u"Camera");
  HWND child = MakeWindow(WS_CHILD, other, u"Child");
  struct Case {
    LPCWSTR cls;
    LPCWSTR title;
    HWND expected;
  };
  // The title must match in full, so "Camer" finds nothing, and "Child" is not found because only
  // top-level windows are searched. A class may also be given by its atom.
  const Case cases[] = {
      {u"morvane_camera", nullptr, cam},       {u"MORVANE_CAMERA", u"CAMERA", cam},
      {u"MORVANE_CAMERA", u"Camer", nullptr},  {RecordingClass(), u"camera", other},
      {nullptr, u"Child", nullptr},            {u"NoSuchClass", nullptr, nullptr},
      {MAKEINTATOM(atom), nullptr, cam},
  };
  for (const Case& c : cases) EXPECT_EQ(FindWindowW(c.cls, c.title), c.expected);
  (void)child;
  DestroyWindow(cam);
  // The class is still registered; without a window of it there is nothing to find.
  EXPECT_EQ(FindWindowW(u"MORVANE_CAMERA", nullptr), nullptr);
  DestroyWindow(other);
}
