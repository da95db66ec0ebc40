// Modal dialogs from the tests' templates, driven by keys: a spinner and an
// edit box filled, changed and read back, the back key, and the activation
// messages around the dialog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/resource/resource.h"
#include "tests/platform/shell/shell_test_util.h"
#include "tests/platform/shell/shelltest_ids.h"

namespace shtest {
namespace {

// What the form dialog's procedure saw and read back when it ended.
struct Form {
  // When true, the procedure asks for the back key as WM_HOTKEY; when false, the key is left to
  // the dialog's default handling.
  bool overrideBack = true;
  int selChanges = 0;
  int hotkeys = 0;
  // -2 means ReadBack has not run; a list without a selection would report -1.
  int modeSelection = -2;
  std::u16string mode;
  std::u16string prefix;
  // 2 is neither BST_UNCHECKED (0) nor BST_CHECKED (1), so a value that was not read back cannot
  // pass for either.
  UINT sound = 2;
  HWND dialog = nullptr;
  HWND focusAtInit = nullptr;
  HWND modeList = nullptr;
};

std::u16string ItemText(HWND dialog, int id) {
  WCHAR text[64] = {};
  GetDlgItemTextW(dialog, id, text, 64);
  return text;
}

// Has to run before EndDialog, while the controls still exist. With no selection the index is
// negative, LB_GETTEXT is skipped and mode becomes empty.
void ReadBack(HWND dialog, Form* f) {
  f->modeSelection = static_cast<int>(SendDlgItemMessageW(dialog, kCtlMode, LB_GETCURSEL, 0, 0));
  WCHAR text[64] = {};
  if (f->modeSelection >= 0)
    SendDlgItemMessageW(dialog, kCtlMode, LB_GETTEXT, static_cast<WPARAM>(f->modeSelection), reinterpret_cast<LPARAM>(text));
  f->mode = text;
  f->prefix = ItemText(dialog, kCtlPrefix);
  f->sound = IsDlgButtonChecked(dialog, kCtlSound);
}

// The Form arrives as the lParam of WM_INITDIALOG and is parked in DWLP_USER for later messages.
// Before that the stored pointer is not set, so messages that can come earlier must not use it.
INT_PTR CALLBACK FormProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* f = reinterpret_cast<Form*>(GetWindowLongW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      f = reinterpret_cast<Form*>(lParam);
      SetWindowLongW(dialog, DWLP_USER, lParam);
      f->dialog = dialog;
      SHINITDLGINFO init{SHIDIM_FLAGS, dialog, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN};
      SHInitDialog(&init);
      for (LPCWSTR mode : {u"Photo", u"Video", u"MMS clip"})
        SendDlgItemMessageW(dialog, kCtlMode, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(mode));
      // Starting at -1 searches from the top, and case is ignored, so "video" finds "Video" at
      // index 1. Selecting by message sends no LBN_SELCHANGE, which keeps selChanges a count of
      // changes made by keys.
      SendDlgItemMessageW(dialog, kCtlMode, LB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"video"));
      SetDlgItemTextW(dialog, kCtlPrefix, u"Image");
      // "Image" already fills five of the six places, so one more character fits.
      SendDlgItemMessageW(dialog, kCtlPrefix, EM_LIMITTEXT, 6, 0);
      HWND bar = MakeBar(dialog, kMenuDialog);
      if (f->overrideBack) OverrideBack(bar, SHMBOF_NOTIFY | SHMBOF_NODEFAULT);
      f->focusAtInit = reinterpret_cast<HWND>(wParam);
      f->modeList = GetDlgItem(dialog, kCtlMode);
      return TRUE;
    }
    case WM_HOTKEY:
      ++f->hotkeys;
      // Having claimed the back key, the procedure must pass it on, or the edit box would no
      // longer delete with it.
      SHSendBackToFocusWindow(message, wParam, lParam);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == kCtlMode && HIWORD(wParam) == LBN_SELCHANGE) ++f->selChanges;
      // IDCANCEL is not handled here and gets FALSE, so a dialog cancelled that way ends without
      // ReadBack.
      if (LOWORD(wParam) != kCmdDone && LOWORD(wParam) != kCmdCancel) return FALSE;
      ReadBack(dialog, f);
      EndDialog(dialog, LOWORD(wParam));
      return TRUE;
    default: return FALSE;
  }
}

// Gives null when the resource is not found. The template belongs to the module, so the caller
// frees nothing.
const DLGTEMPLATE* Template(UINT id) {
  HRSRC r = FindResourceW(nullptr, MAKEINTRESOURCEW(id), RT_DIALOG);
  return r ? static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(nullptr, r))) : nullptr;
}

INT_PTR RunForm(HWND owner, Form* form) {
  return DialogBoxIndirectParamW(nullptr, Template(kDialogForm), owner, FormProc, reinterpret_cast<LPARAM>(form));
}

TEST(DialogTest, SpinnerAndEditAreFilledChangedByKeysAndReadBack) {
  HWND main = MakeMainWindow();
  Form form;
  // Right: the spinner's next value; Down: on to the edit box; back (sent
  // on by the procedure) deletes the 'e'; typing stops at the limit of 6;
  // Down, Enter: the check box is ticked; the left soft key confirms.
  Press({VK_RIGHT, VK_DOWN, VK_TBACK, 'X', 'Y', 'Z', VK_DOWN, VK_RETURN, VK_TSOFT1});
  // The keys are queued beforehand because this call returns only once the dialog has ended. The
  // spinner goes from index 1 to 2; the text goes from "Image" to "Imag" and then "Imagxy", with
  // the Z refused by the limit.
  EXPECT_EQ(RunForm(main, &form), static_cast<INT_PTR>(kCmdDone));
  EXPECT_EQ(form.modeSelection, 2);
  EXPECT_EQ(form.mode, u"MMS clip");
  EXPECT_EQ(form.selChanges, 1);
  EXPECT_EQ(form.prefix, u"Imagxy");
  // A single press of the back key reaches the procedure as two WM_HOTKEY messages.
  EXPECT_EQ(form.hotkeys, 2);
  EXPECT_EQ(form.sound, BST_CHECKED);
  EXPECT_EQ(form.focusAtInit, form.modeList) << "WM_INITDIALOG names the first tab stop";
  EXPECT_FALSE(IsWindow(form.dialog));
  EXPECT_TRUE(SeenBy(main, {WM_KEYDOWN, WM_CHAR, WM_COMMAND}).empty()) << "a key reached the window behind";
  DestroyWindow(main);
}

struct BackCase {
  const char* name;
  std::vector<UINT> keys;  // before the back key and the cancel
  INT_PTR result;
  std::u16string prefix;
};

TEST(DialogTest, BackKeyWithoutOverrideDeletesInAnEditBoxAndElseCancels) {
  const BackCase cases[] = {
      {"back in the spinner cancels", {VK_TBACK}, IDCANCEL, u"Image"},
      {"back in the edit box deletes", {VK_DOWN, VK_TBACK, VK_TSOFT2}, kCmdCancel, u"Imag"},
  };
  for (const BackCase& c : cases) {
    HWND main = MakeMainWindow();
    Form form;
    form.overrideBack = false;
    for (UINT vk : c.keys) DevCtl_PressKey(vk);
    EXPECT_EQ(RunForm(main, &form), c.result) << c.name;
    // The row that ends with IDCANCEL bypasses ReadBack, so its form holds no text to compare.
    if (c.result == kCmdCancel) {
      EXPECT_EQ(form.prefix, c.prefix) << c.name;
    }
    EXPECT_EQ(form.hotkeys, 0) << c.name;
    DestroyWindow(main);
  }
}

// Both defaults are the opposite of what the test expects, so it fails if the procedure does not
// fill them in.
struct Inside {
  HWND foreground = nullptr;
  BOOL ownerEnabled = TRUE;
};

INT_PTR CALLBACK ProbeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) SetWindowLongW(dialog, DWLP_USER, lParam);
  if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
    auto* inside = reinterpret_cast<Inside*>(GetWindowLongW(dialog, DWLP_USER));
    // Both states are sampled before EndDialog, because the owner is enabled and brought forward
    // again once the dialog closes.
    inside->foreground = GetForegroundWindow();
    inside->ownerEnabled = IsWindowEnabled(GetParent(dialog));
    EndDialog(dialog, 77);
    return TRUE;
  }
  return FALSE;
}

TEST(DialogTest, OwnerIsDeactivatedAndDisabledWhileTheDialogRuns) {
  HWND main = MakeMainWindow();
  // Lets the window's own first activation go by and forgets it, so that the list checked below
  // holds just the pair caused by the dialog: inactive on opening, active on closing.
  Pump();
  ClearSeen();
  Inside inside;
  Press({VK_TBACK});  // a dialog without a menu bar: back cancels
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kDialogForm), main, ProbeProc, reinterpret_cast<LPARAM>(&inside)),
            77);
  EXPECT_NE(inside.foreground, main);
  EXPECT_NE(inside.foreground, nullptr);
  EXPECT_FALSE(inside.ownerEnabled);
  EXPECT_TRUE(IsWindowEnabled(main));
  EXPECT_EQ(GetForegroundWindow(), main);
  std::vector<WORD> states;
  for (const Seen& s : SeenBy(main, {WM_ACTIVATE})) states.push_back(LOWORD(s.wParam));
  EXPECT_EQ(states, (std::vector<WORD>{WA_INACTIVE, WA_ACTIVE}));
  DestroyWindow(main);
}

TEST(DialogTest, DamagedOrForeignTemplatesAreRefused) {
  HWND main = MakeMainWindow();
  const BYTE extended[32] = {1, 0, 0xFF, 0xFF};  // the DLGTEMPLATEEX signature
  // The parameter is 0, and FormProc would write through it in WM_INITDIALOG, so a template has to
  // be refused before the procedure is called.
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, reinterpret_cast<const DLGTEMPLATE*>(extended), main, FormProc, 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, nullptr, main, FormProc, 0), -1);
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(999), main, FormProc, 0), -1);
  EXPECT_FALSE(EndDialog(main, 1)) << "not a dialog";
  // A refused dialog must not leave its owner disabled, or the main window would take no more
  // input.
  EXPECT_TRUE(IsWindowEnabled(main));
  DestroyWindow(main);
}

}  // namespace
}  // namespace shtest
