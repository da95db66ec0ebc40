/*
 * Records the messages that the test windows get and drives those windows with key presses. Proc
 * appends to one log, runs the window's handler and falls back to DefWindowProcW; SeenBy later
 * picks from that log, which grows until ClearSeen empties it. The log, the handler map and the
 * pending handler are shared by the whole process without a lock, so windows and calls belong on
 * one thread. Posted messages reach the log only once they are dispatched, so callers run Pump
 * before they look.
 */
#include "tests/platform/shell/shell_test_util.h"

#include <map>
#include <mutex>

namespace shtest {

namespace {

constexpr WCHAR kClass[] = u"ShellTestMain";

std::vector<Seen>& Log() {
  static std::vector<Seen> log;
  return log;
}

std::map<HWND, Handler>& Handlers() {
  static std::map<HWND, Handler> handlers;
  return handlers;
}

Handler g_pendingHandler;  // for the messages of CreateWindowExW, before the handle is known

LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Log().push_back(Seen{hwnd, message, wParam, lParam});
  auto it = Handlers().find(hwnd);
  // The handler is copied, since erasing the map entry at WM_NCDESTROY would otherwise destroy the
  // function about to be called.
  const Handler h = it != Handlers().end() ? it->second : g_pendingHandler;
  // This is the last message of a window; a later window may get the same handle and must not
  // inherit the handler.
  if (message == WM_NCDESTROY) Handlers().erase(hwnd);
  LRESULT result = 0;
  if (h && h(hwnd, message, wParam, lParam, &result)) return result;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

void RegisterOnce() {
  static const bool done = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = kClass;
    return RegisterClassW(&wc) != 0;
  }();
  (void)done;
}

}  // namespace

HWND MakeMainWindow(LPCWSTR title, Handler handler) {
  RegisterOnce();
  g_pendingHandler = handler;
  HWND hwnd = CreateWindowExW(0, kClass, title, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  // A window made without a handler has no map entry and falls back to this one, so it must not
  // stay set.
  g_pendingHandler = nullptr;
  if (hwnd && handler) Handlers()[hwnd] = handler;
  return hwnd;
}

std::vector<Seen> SeenBy(HWND hwnd, std::initializer_list<UINT> wanted) {
  std::vector<Seen> out;
  for (const Seen& s : Log()) {
    if (s.hwnd != hwnd) continue;
    bool take = wanted.size() == 0;
    for (UINT m : wanted) take = take || m == s.message;
    if (take) out.push_back(s);
  }
  return out;
}

void ClearSeen() { Log().clear(); }

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void Press(std::initializer_list<UINT> keys) {
  for (UINT vk : keys) DevCtl_PressKey(vk);
}

HWND MakeBar(HWND parent, UINT id, DWORD flags) {
  SHMENUBARINFO info{};
  info.cbSize = sizeof(info);
  info.hwndParent = parent;
  info.dwFlags = flags;
  info.nToolBarId = id;
  info.shidi = nullptr;  // the test program carries the menus
  return SHCreateMenuBar(&info) ? info.hwndMB : nullptr;
}

void OverrideBack(HWND bar, WORD bits) {
  SendMessageW(bar, SHCMBM_OVERRIDEKEY, VK_TBACK, MAKELPARAM(bits, bits));
}

}  // namespace shtest
