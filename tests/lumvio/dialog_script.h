// A user working a modal dialog, for the tests of the program's dialogs:
// the steps run on the dialog's own thread, one per tick of a thread timer,
// while the dialog's modal loop runs. WM_TIMER comes only once every posted
// message and key of the thread has been handled, so each step sees what
// the keys of the step before did. A step answers true when it is done and
// false to be run again at the next tick (to wait for something, or to
// press a key until a control shows what it wants).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "lumvio/base_wnd.h"
#include "platform/devctl/devctl.h"
#include "platform/platform.h"

namespace dlgtest {

inline HINSTANCE Resources() { return GetModuleHandleW(nullptr); }

inline std::u16string Text(UINT id) {
  WCHAR text[MAX_PATH] = {};
  LoadStringW(Resources(), id, text, MAX_PATH);
  return text;
}

inline std::u16string ItemText(HWND dialog, int id) {
  WCHAR text[MAX_PATH] = {};
  GetDlgItemTextW(dialog, id, text, MAX_PATH);
  return text;
}

// The items of a list box, in order.
inline std::vector<std::u16string> ListItems(HWND dialog, int id) {
  std::vector<std::u16string> items;
  const auto count = static_cast<int>(SendDlgItemMessageW(dialog, id, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    WCHAR text[MAX_PATH] = {};
    SendDlgItemMessageW(dialog, id, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    items.emplace_back(text);
  }
  return items;
}

// The selected item's text; empty without a selection.
inline std::u16string Selected(HWND dialog, int id) {
  const LRESULT index = SendDlgItemMessageW(dialog, id, LB_GETCURSEL, 0, 0);
  if (index < 0) return u"";
  WCHAR text[MAX_PATH] = {};
  SendDlgItemMessageW(dialog, id, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
  return text;
}

inline bool IsShown(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; }

// Keys as the phone's keypad sends them: letters, digits, blanks and the
// few signs the tests type (with the shift key where the sign needs it).
inline void TypeText(std::u16string_view text) {
  struct Sign {
    char16_t c;
    UINT vk;
    bool shift;
  };
  static constexpr Sign kSigns[] = {{u' ', VK_SPACE, false},     {u':', VK_OEM_1, true},
                                    {u'?', VK_OEM_2, true},      {u'_', VK_OEM_MINUS, true},
                                    {u'-', VK_OEM_MINUS, false}, {u'.', VK_OEM_PERIOD, false}};
  for (char16_t c : text) {
    UINT vk = 0;
    bool shift = false;
    if (c >= u'a' && c <= u'z') vk = c - u'a' + 'A';
    if (c >= u'A' && c <= u'Z') vk = c, shift = true;
    if (c >= u'0' && c <= u'9') vk = c;
    for (const Sign& s : kSigns)
      if (s.c == c) vk = s.vk, shift = s.shift;
    ASSERT_NE(vk, 0u) << "no key types " << static_cast<int>(c);
    if (shift) DevCtl_KeyDown(VK_SHIFT);
    DevCtl_PressKey(vk);
    if (shift) DevCtl_KeyUp(VK_SHIFT);
  }
}

class Script {
 public:
  using Step = std::function<bool(HWND dialog)>;
  // Ticks a step may ask to be run again, and ticks the dialog may stay
  // open once every step is done, before the script gives up on it.
  static constexpr int kMaxRepeats = 50;
  static constexpr int kMaxTicksAfterEnd = 500;

  Script() = default;
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;
  ~Script() { Stop(); }

  Script& Then(Step step) {
    m_steps.push_back(std::move(step));
    return *this;
  }
  // Steps that need no repeating.
  Script& Do(std::function<void(HWND)> action) {
    return Then([action = std::move(action)](HWND dialog) {
      action(dialog);
      return true;
    });
  }

  // Arms the timer; the steps start once a modal loop runs.
  void Start() {
    Current() = this;
    m_timer = SetTimer(nullptr, 0, USER_TIMER_MINIMUM, &Script::Tick);
    ASSERT_NE(m_timer, 0u);
  }
  void Stop() {
    if (m_timer) KillTimer(nullptr, m_timer);
    m_timer = 0;
    if (Current() == this) Current() = nullptr;
  }

  size_t StepsRun() const { return m_next; }
  bool Finished() const { return m_next == m_steps.size(); }

 private:
  static Script*& Current() {
    static thread_local Script* current = nullptr;
    return current;
  }

  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (Script* s = Current()) s->RunNext();
  }

  void RunNext() {
    HWND dialog = GetActiveWindow();
    if (m_next == m_steps.size()) {
      // Every step is done and the dialog is still open: it should have
      // ended; end it so that the test goes on.
      if (++m_ticksAfterEnd == kMaxTicksAfterEnd) {
        ADD_FAILURE() << "the dialog did not end after the last step";
        EndDialog(dialog, IDCANCEL);
      }
      return;
    }
    if (m_steps[m_next](dialog)) {
      ++m_next;
      m_repeats = 0;
    } else if (++m_repeats == kMaxRepeats) {
      ADD_FAILURE() << "step " << m_next << " never got done";
      EndDialog(dialog, IDCANCEL);
    }
  }

  std::vector<Step> m_steps;
  size_t m_next = 0;
  int m_repeats = 0;
  int m_ticksAfterEnd = 0;
  UINT_PTR m_timer = 0;
};

// Steps of a user.

// Down moves the focus to the next control until control `id` has it.
inline Script::Step FocusOn(int id) {
  return [id](HWND dialog) {
    if (GetFocus() == GetDlgItem(dialog, id)) return true;
    DevCtl_PressKey(VK_DOWN);
    return false;
  };
}
// Right turns the list with the focus until it shows `text`.
inline Script::Step TurnTo(int id, std::u16string text) {
  return [id, text = std::move(text)](HWND dialog) {
    if (Selected(dialog, id) == text) return true;
    DevCtl_PressKey(VK_RIGHT);
    return false;
  };
}
// The back key, once per character, empties the edit box with the focus.
inline Script::Step EraseFocused() {
  return [](HWND) {
    const int length = GetWindowTextLengthW(GetFocus());
    for (int i = 0; i < length; ++i) DevCtl_PressKey(VK_TBACK);
    return true;
  };
}
inline Script::Step Type(std::u16string text) {
  return [text = std::move(text)](HWND) {
    TypeText(text);
    return true;
  };
}
inline Script::Step Press(UINT vk) {
  return [vk](HWND) {
    DevCtl_PressKey(vk);
    return true;
  };
}

// The message boxes of the journal, as (caption, text, type).
struct Box {
  std::u16string caption;
  std::u16string text;
  UINT type;
  bool operator==(const Box&) const = default;
};
inline std::vector<Box> MessageBoxes() {
  std::vector<Box> boxes;
  for (UINT i = 0; i < DevCtl_ShellJournalCount(); ++i) {
    DEVCTL_SHELL_ENTRY entry{};
    if (DevCtl_ShellJournalEntry(i, &entry) && entry.kind == DEVCTL_SHELL_MESSAGE_BOX)
      boxes.push_back({entry.text, entry.text2, entry.value});
  }
  return boxes;
}

inline void PrintTo(const Box& box, std::ostream* os) {
  std::string caption(box.caption.begin(), box.caption.end());
  std::string text(box.text.begin(), box.text.end());
  *os << "{" << caption << ", " << text << ", " << box.type << "}";
}

// The main window stand-in: a top-level window that owns the dialog and
// keeps the WM_ACTIVATE messages posted to it (lParam 0: no other window
// took part).
class COwnerWnd : public CBaseWnd {
 public:
  static constexpr WCHAR kClass[] = u"LumvioDialogOwner";
  COwnerWnd() {
    SetResourceModule(Resources());
    Create(kClass, u"Owner", WS_VISIBLE, 0, 0, 176, 220, nullptr, nullptr, nullptr);
    SetForegroundWindow(m_hWnd);
  }
  BOOL WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    if (message == WM_ACTIVATE && LOWORD(wParam) == WA_INACTIVE && lParam == 0) ++postedDeactivations;
    return CBaseWnd::WindowProc(hwnd, message, wParam, lParam, result);
  }
  int postedDeactivations = 0;
};

inline void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace dlgtest
