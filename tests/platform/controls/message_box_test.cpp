// Message boxes answered by device control and by keys; the journal keeps
// caption and text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "tests/platform/shell/shell_test_util.h"

namespace shtest {
namespace {

// `queued` is the answer given in advance and `answer` is what the box must return. They differ
// when the box has no such button: IDCANCEL on a yes/no box falls back to its default, here the
// second button, so IDNO.
struct QueuedCase {
  const char* name;
  UINT type;
  int queued;
  int answer;
};

TEST(MessageBoxTest, QueuedAnswerClosesTheBoxAndIsJournaled) {
  const QueuedCase cases[] = {
      {"yes", MB_YESNO | MB_ICONQUESTION, IDYES, IDYES},
      {"no", MB_YESNO | MB_ICONQUESTION, IDNO, IDNO},
      {"ok", MB_OK | MB_ICONWARNING, IDOK, IDOK},
      {"not a button: the default one", MB_YESNO | MB_DEFBUTTON2, IDCANCEL, IDNO},
  };
  HWND main = MakeMainWindow();
  for (const QueuedCase& c : cases) {
    // Emptied for each case, so that the count must be exactly one and entry 0 belongs to this
    // box.
    DevCtl_ClearShellJournal();
    ASSERT_TRUE(DevCtl_QueueMessageBoxAnswer(c.queued));
    EXPECT_EQ(MessageBoxW(main, u"Delete Image_00001.jpg?", u"Delete", c.type), c.answer) << c.name;
    ASSERT_EQ(DevCtl_ShellJournalCount(), 1u) << c.name;
    DEVCTL_SHELL_ENTRY e{};
    DevCtl_ShellJournalEntry(0, &e);
    EXPECT_EQ(e.kind, DEVCTL_SHELL_MESSAGE_BOX);
    EXPECT_EQ(std::u16string(e.text), u"Delete") << c.name;
    EXPECT_EQ(std::u16string(e.text2), u"Delete Image_00001.jpg?") << c.name;
    // The entry keeps the whole type, icon and default-button bits included, not just the button
    // set.
    EXPECT_EQ(e.value, c.type) << c.name;
    EXPECT_EQ(e.result, static_cast<DWORD>(c.answer)) << c.name;
  }
  DestroyWindow(main);
}

struct KeyCase {
  const char* name;
  UINT type;
  std::vector<UINT> keys;
  int answer;
};

TEST(MessageBoxTest, KeysAnswerTheBoxAndNeverReachTheOwner) {
  // In the back row neither VK_TBACK nor '5' answers a yes/no box, so it stays open until the left
  // soft key says yes. With three buttons the right soft key opens a menu, where Down and Enter
  // reach Cancel.
  const KeyCase cases[] = {
      {"left soft key is yes", MB_YESNO, {VK_TSOFT1}, IDYES},
      {"right soft key is no", MB_YESNO, {VK_TSOFT2}, IDNO},
      {"enter takes the default", MB_YESNO | MB_DEFBUTTON2, {VK_RETURN}, IDNO},
      {"back is ignored without cancel", MB_YESNO, {VK_TBACK, '5', VK_TSOFT1}, IDYES},
      {"back answers cancel", MB_OKCANCEL, {VK_TBACK}, IDCANCEL},
      {"back on ok alone is ok", MB_OK, {VK_TBACK}, IDOK},
      {"third button from the menu", MB_YESNOCANCEL, {VK_TSOFT2, VK_DOWN, VK_RETURN}, IDCANCEL},
  };
  for (const KeyCase& c : cases) {
    HWND main = MakeMainWindow();
    Pump();
    ClearSeen();
    // Queued before the call, because MessageBoxW does not return until the box has been answered.
    for (UINT vk : c.keys) DevCtl_PressKey(vk);
    EXPECT_EQ(MessageBoxW(main, u"Text", u"Caption", c.type), c.answer) << c.name;
    // Checked after the box has closed, so a key left over in the queue or passed on to the owner
    // would show up here.
    EXPECT_TRUE(SeenBy(main, {WM_KEYDOWN, WM_COMMAND}).empty()) << c.name;
    std::vector<WORD> states;
    for (const Seen& s : SeenBy(main, {WM_ACTIVATE})) states.push_back(LOWORD(s.wParam));
    EXPECT_EQ(states, (std::vector<WORD>{WA_INACTIVE, WA_ACTIVE})) << c.name;
    EXPECT_EQ(GetForegroundWindow(), main) << c.name;
    EXPECT_TRUE(IsWindowEnabled(main)) << c.name;
    DestroyWindow(main);
  }
}

TEST(MessageBoxTest, UnknownButtonSetIsRefused) {
  DevCtl_ClearShellJournal();
  // No answer or key is queued, so the refusal has to come before a box opens; otherwise the call
  // would wait for input. The journal must stay empty as well.
  EXPECT_EQ(MessageBoxW(nullptr, u"x", u"y", 0x0Fu), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(DevCtl_ShellJournalCount(), 0u);
}

}  // namespace
}  // namespace shtest
