// A second program on the test's device, for the window tests that need
// two processes. It makes a visible window of class "PlwPeer" (which takes
// the foreground) and finds the test's window by its class.
//
//   window_peer.exe front <test class> <message name> <peer-only name>
//     brings the test's window to the front and posts it the registered
//     message <message name> (registered here in upper case) with the id of
//     <peer-only name> in wParam and its own window in lParam.
//   window_peer.exe echo <test class> <ready name>
//     posts <ready name> with its window in wParam, then reports to the
//     test's window what it receives: keys as "PlwPeer.Key" (key, message),
//     WM_SETTINGCHANGE as "PlwPeer.Setting" (wParam, 0 / 1 for the text
//     "Wallpaper" / 2 for another text); answers WM_USER + 5 with wParam x 3;
//     ends when its window is closed.
//
// The exit code names the first step that went wrong; 0 when none did.
#include <unistd.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/window.h"

namespace {

HWND g_self;
HWND g_target;
UINT g_keySeen;
UINT g_settingSeen;
std::vector<std::pair<WORD, HWND>> g_activations;

std::u16string Wide(const char* s, bool upper = false) {
  std::u16string out;
  for (; *s; ++s) out.push_back(static_cast<char16_t>(upper ? std::toupper(static_cast<unsigned char>(*s)) : *s));
  return out;
}

LRESULT CALLBACK PeerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ACTIVATE:
      g_activations.emplace_back(LOWORD(wParam), reinterpret_cast<HWND>(lParam));
      break;
    case WM_KEYDOWN:
    case WM_KEYUP:
      PostMessageW(g_target, g_keySeen, wParam, static_cast<LPARAM>(message));
      return 0;
    case WM_SETTINGCHANGE: {
      LPARAM text = 0;
      if (lParam) text = std::u16string(reinterpret_cast<LPCWSTR>(lParam)) == u"Wallpaper" ? 1 : 2;
      PostMessageW(g_target, g_settingSeen, wParam, text);
      return 0;
    }
    case WM_USER + 5:
      return static_cast<LRESULT>(wParam * 3);
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

int Front(const char* messageName, const char* peerOnlyName) {
  if (g_activations.empty() || g_activations.back().first != WA_ACTIVE) return 11;
  const HWND marked = reinterpret_cast<HWND>(reinterpret_cast<ULONG_PTR>(g_target) | 1);
  if (!SetForegroundWindow(marked)) return 12;
  if (g_activations.back() != std::make_pair(static_cast<WORD>(WA_INACTIVE), g_target)) return 13;
  if (GetForegroundWindow() != g_target) return 14;
  const UINT peerOnly = RegisterWindowMessageW(Wide(peerOnlyName).c_str());
  const UINT message = RegisterWindowMessageW(Wide(messageName, true).c_str());
  if (!peerOnly || !message) return 15;
  if (!PostMessageW(g_target, message, peerOnly, reinterpret_cast<LPARAM>(g_self))) return 16;
  return 0;
}

int Echo(const char* readyName) {
  g_keySeen = RegisterWindowMessageW(u"PlwPeer.Key");
  g_settingSeen = RegisterWindowMessageW(u"PlwPeer.Setting");
  const UINT ready = RegisterWindowMessageW(Wide(readyName).c_str());
  if (!PostMessageW(g_target, ready, reinterpret_cast<WPARAM>(g_self), 0)) return 21;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  alarm(60);  // never outlives a test that went wrong
  if (argc < 4) return 2;
  WNDCLASSW wc{};
  wc.lpfnWndProc = PeerProc;
  wc.lpszClassName = u"PlwPeer";
  if (!RegisterClassW(&wc)) return 3;
  g_self = CreateWindowExW(0, u"PlwPeer", u"Peer", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  if (!g_self) return 4;
  g_target = FindWindowW(Wide(argv[2]).c_str(), nullptr);
  if (!g_target) return 10;
  const std::string mode = argv[1];
  if (mode == "front" && argc >= 5) return Front(argv[3], argv[4]);
  if (mode == "echo") return Echo(argv[3]);
  return 5;
}
