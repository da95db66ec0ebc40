// Modal dialogs, soft-key menu bars and message boxes of the window base,
// run on the program's own resources (this test's program module holds
// them).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumvio/app.h"
#include "lumvio/base_wnd.h"
#include "lumvio/resource_ids.h"
#include "platform/devctl/devctl.h"
#include "platform/platform.h"

namespace {

constexpr char16_t kOwnerClass[] = u"LumvioModalOwner";
// Asks the dialog, once it runs its own loop, to do the test's action.
constexpr UINT kMsgAct = WM_APP + 1;
// Sent by the edit dialog to itself after the key release; it needs a number other than kMsgAct,
// which would start the action again.
constexpr UINT kMsgCheck = WM_APP + 2;

HINSTANCE Resources() { return GetModuleHandleW(nullptr); }

// Looks for WM_QUIT alone and takes it out, so a quit left by one case is reported there and does
// not show up again in the next.
bool QuitQueued() {
  MSG msg;
  return PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
}

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Stands in for the program's main window: it owns the dialogs and keeps the ids of the commands
// it gets, in order of arrival. The constructor cannot report a failed creation, so a test that
// relies on the window asks IsWindowAlive.
class COwner : public CBaseWnd {
 public:
  COwner() {
    SetResourceModule(Resources());
    Create(kOwnerClass, u"Owner", WS_VISIBLE, 0, 0, 176, 220, nullptr, nullptr, nullptr);
  }
  BOOL WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    if (message == WM_COMMAND) commands.push_back(LOWORD(wParam));
    return CBaseWnd::WindowProc(hwnd, message, wParam, lParam, result);
  }
  std::vector<UINT> commands;
};

enum class Action { kBackKey, kClose, kBackInEdit };

// A dialog that takes the back key itself and, once running, acts as told.
class CTestDlg : public CBaseWnd {
 public:
  explicit CTestDlg(Action action, BOOL initResult = TRUE) : m_action(action), m_initResult(initResult) {}
  // The action is posted, not done here, because the dialog's loop is not yet running; the message
  // waits until the loop fetches it. The value returned is the one under test in "failed
  // initialisation".
  BOOL OnCreate() override {
    ++inits;
    CreateMenuBar(kMenuDialog, m_hResModule, TRUE);
    PostMsg(kMsgAct, 0, 0);
    return m_initResult;
  }
  // Counts before the base class handles the message, so the hot key that ends the dialog is
  // counted too.
  BOOL WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    if (message == WM_HOTKEY) ++hotkeys;
    if (message == kMsgAct) Act();
    return CBaseWnd::WindowProc(hwnd, message, wParam, lParam, result);
  }
  void Act() {
    if (m_action == Action::kClose) {
      // Posted so that the handling of the current message is finished before the dialog starts to
      // close.
      PostMsg(WM_CLOSE, 0, 0);
      return;
    }
    // The text, the focus and the caret must be in place before the key is pressed. Setting the
    // text leaves the caret at the start, where the back key would have nothing to delete; moved
    // to 2, behind "ab", it deletes the "b".
    if (m_action == Action::kBackInEdit) {
      HWND edit = GetDlgItem(m_hWnd, kCtlNameEdit);
      SetWindowTextW(edit, u"ab");
      SetFocus(edit);
      SendMessageW(edit, EM_SETSEL, 2, 2);
      DevCtl_PressKey(VK_TBACK);
      return;
    }
    DevCtl_PressKey(VK_TBACK);
  }
  // Public because the tests read them after DoModal has returned, when the window itself is gone.
  int inits = 0;
  int hotkeys = 0;

 private:
  Action m_action;
  BOOL m_initResult;
};

}  // namespace

// Ending a dialog must not post WM_QUIT, since that would end the owner's loop and with it the
// program. DoModal returns TRUE even where OnCreate returned FALSE: its result says that the
// dialog ran, not how it was set up.
TEST(LumvioModal, DialogsEndByBackKeyOrCloseWithoutEndingTheProgram) {
  const struct {
    const char* what;
    Action action;
    BOOL initResult;
    int hotkeys;  // WM_HOTKEY messages the dialog saw
  } cases[] = {
      {"back key", Action::kBackKey, TRUE, 2},  // press and release notified; ended on the release
      {"close", Action::kClose, TRUE, 0},
      {"failed initialisation", Action::kClose, FALSE, 0},
  };
  COwner owner;
  ASSERT_TRUE(owner.IsWindowAlive());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CTestDlg dlg(c.action, c.initResult);
    dlg.SetResourceModule(Resources());
    EXPECT_TRUE(dlg.DoModal(kDialogSettings, owner.GetHwnd(), Resources()));
    EXPECT_EQ(dlg.inits, 1);
    EXPECT_EQ(dlg.hotkeys, c.hotkeys);
    EXPECT_FALSE(dlg.IsWindowAlive());
    EXPECT_FALSE(QuitQueued());
    EXPECT_TRUE(owner.IsWindowAlive());
  }
}

TEST(LumvioModal, BackKeyInAnEditBoxDeletesACharacter) {
  COwner owner;
  // Sits in front of CTestDlg and adds the reading of the text. The order is: key release
  // notified, kMsgCheck posted, key handled by the edit box, text read, WM_CLOSE posted.
  struct CEditDlg : CTestDlg {
    CEditDlg() : CTestDlg(Action::kBackInEdit) {}
    BOOL WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
      // The released key has been handed to the edit box: once the box has
      // taken it, the text is read and the dialog closed.
      if (message == WM_HOTKEY && LOWORD(lParam) == MOD_KEYUP) PostMsg(kMsgCheck, 0, 0);
      if (message == kMsgCheck) {
        WCHAR text[16] = {};
        GetWindowTextW(GetDlgItem(hwnd, kCtlNameEdit), text, 16);
        editText = text;
        // Has to be noted while the dialog runs; after DoModal the window is gone however it was
        // ended.
        stillAlive = IsWindowAlive();
        PostMsg(WM_CLOSE, 0, 0);
      }
      return CTestDlg::WindowProc(hwnd, message, wParam, lParam, result);
    }
    std::u16string editText;
    BOOL stillAlive = FALSE;
  } dlg;
  dlg.SetResourceModule(Resources());
  ASSERT_TRUE(dlg.DoModal(kDialogProperties, owner.GetHwnd(), Resources()));
  EXPECT_EQ(dlg.editText, u"a");
  EXPECT_TRUE(dlg.stillAlive);  // the back key did not end it; the close did
  EXPECT_FALSE(QuitQueued());
}

// A null owner, a null module and an unknown template each give FALSE without a loop being run.
// This plain dialog posts itself no close, so one started by mistake could keep the test waiting.
TEST(LumvioModal, DoModalRefusesWhatItCannotRun) {
  COwner owner;
  CBaseWnd dlg;
  EXPECT_FALSE(dlg.DoModal(kDialogSettings, nullptr, Resources()));
  EXPECT_FALSE(dlg.DoModal(kDialogSettings, owner.GetHwnd(), nullptr));
  EXPECT_FALSE(dlg.DoModal(9999, owner.GetHwnd(), Resources()));  // no such template
}

// The bar is created twice, and each soft key must still give exactly one command, from the second
// bar. The owner is brought to the front before the keys are pressed, and the queue is emptied
// after each press so that the commands are recorded in that order.
TEST(LumvioMenuBar, SoftKeysArriveAsCommands) {
  COwner owner;
  ASSERT_TRUE(owner.CreateMenuBar(kMenuDialog, Resources(), FALSE));
  ASSERT_TRUE(owner.CreateMenuBar(kMenuDialog, Resources(), TRUE));  // replaces the first
  SetForegroundWindow(owner.GetHwnd());
  Pump();
  ASSERT_TRUE(DevCtl_PressKey(VK_TSOFT1));
  Pump();
  ASSERT_TRUE(DevCtl_PressKey(VK_TSOFT2));
  Pump();
  EXPECT_EQ(owner.commands, (std::vector<UINT>{kCmdConfirm, kCmdCancel}));
  EXPECT_FALSE(owner.CreateMenuBar(9999, Resources(), FALSE));  // no such menu
}

// The expected wording is loaded from the same resources, so a changed text does not break the
// test. The loads must succeed, or an empty box would compare equal to an empty expectation.
TEST(LumvioMessageBox, ShowsTextsByIdAndAnswers) {
  COwner owner;
  WCHAR noMemory[MAX_PATH] = {};
  WCHAR caption[MAX_PATH] = {};
  ASSERT_GT(LoadStringW(Resources(), kTextNoMemory, noMemory, MAX_PATH), 0);
  ASSERT_GT(LoadStringW(Resources(), kTextCaptionStart, caption, MAX_PATH), 0);
  const struct {
    const char* what;
    UINT textId;
    // When null, the text goes by its id through ShowMessageBox; otherwise this string goes
    // through ShowMessageBoxText, and only the caption is looked up.
    LPCWSTR readyText;  // instead of the text id
    UINT captionId;
    int answer;
    std::u16string text;
    std::u16string caption;
  } cases[] = {
      {"text and caption", kTextNoMemory, nullptr, kTextCaptionStart, IDOK, noMemory, caption},
      {"no caption", kTextNoMemory, nullptr, 0, IDCANCEL, noMemory, u""},
      {"no text", 0, nullptr, kTextCaptionStart, IDOK, u"", caption},
      {"ready text", 0, u"Ready made", kTextCaptionStart, IDOK, u"Ready made", caption},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DevCtl_ClearShellJournal();
    // Answers alternate between IDOK and IDCANCEL, so a fixed return value would not pass.
    ASSERT_TRUE(DevCtl_QueueMessageBoxAnswer(c.answer));
    const UINT type = MB_OKCANCEL | MB_ICONWARNING;
    const int answer = c.readyText ? ShowMessageBoxText(Resources(), owner.GetHwnd(), c.readyText, c.captionId, type)
                                   : ShowMessageBox(Resources(), owner.GetHwnd(), c.textId, c.captionId, type);
    EXPECT_EQ(answer, c.answer);
    ASSERT_EQ(DevCtl_ShellJournalCount(), 1u);
    DEVCTL_SHELL_ENTRY entry{};
    ASSERT_TRUE(DevCtl_ShellJournalEntry(0, &entry));
    EXPECT_EQ(entry.kind, DEVCTL_SHELL_MESSAGE_BOX);
    EXPECT_EQ(std::u16string(entry.text), c.caption);
    EXPECT_EQ(std::u16string(entry.text2), c.text);
    // The whole type is compared, buttons and icon: it must reach the box unchanged.
    EXPECT_EQ(entry.value, type);
  }
  DevCtl_ClearShellJournal();
  // Without a module no box appears and the result is 0, which is no button's id. The journal is
  // cleared just before, as the last case left its entry there.
  EXPECT_EQ(ShowMessageBox(nullptr, owner.GetHwnd(), kTextNoMemory, kTextCaptionStart, MB_OK), 0);
  EXPECT_EQ(ShowMessageBoxText(nullptr, owner.GetHwnd(), u"x", kTextCaptionStart, MB_OK), 0);
  EXPECT_EQ(DevCtl_ShellJournalCount(), 0u);
}
