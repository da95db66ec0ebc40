/*
 * Test windows share one window procedure, which records each message in a process-wide log before
 * anything handles it. The message then goes to the handler set for that window, if any, and on to
 * DefWindowProcW when there is none or it declines. Tests normally pump and then read the log. The
 * log and the handler table are used from several threads, each under its own mutex. Waits poll
 * against the steady clock, so they still time out while the device clock is stopped.
 */
#include "tests/platform/window/window_test_util.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>

namespace wtest {

namespace {

std::mutex g_handlersLock;
// Callers must hold g_handlersLock for as long as they use the returned reference. The map is
// never freed, so it outlasts static destruction.
std::map<HWND, Handler>& Handlers() {
  static auto* handlers = new std::map<HWND, Handler>;
  return *handlers;
}

char ThreadState(pid_t tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(f, line);
  // The thread name stands in parentheses and may itself contain spaces or ')', so the last ')' is
  // the one to trust: in "12 (a) b) S 1" the state is two places after it. A thread that is gone
  // gives '?', which never counts as blocked.
  const size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() ? line[paren + 2] : '?';
}

}  // namespace

Log& Log::Get() {
  static auto* log = new Log;
  return *log;
}

void Log::Add(const Seen& s) {
  std::lock_guard<std::mutex> g(m_lock);
  m_seen.push_back(s);
}

std::vector<Seen> Log::All() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_seen;
}

std::vector<Seen> Log::Of(HWND hwnd, std::vector<UINT> wanted) {
  std::vector<Seen> out;
  for (const Seen& s : All()) {
    if (s.hwnd != hwnd) continue;
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), s.message) == wanted.end()) continue;
    out.push_back(s);
  }
  return out;
}

std::vector<UINT> Log::MessagesOf(HWND hwnd, std::vector<UINT> wanted) {
  std::vector<UINT> out;
  for (const Seen& s : Of(hwnd, std::move(wanted))) out.push_back(s.message);
  return out;
}

void Log::Clear() {
  std::lock_guard<std::mutex> g(m_lock);
  m_seen.clear();
}

void SetHandler(HWND hwnd, Handler handler) {
  std::lock_guard<std::mutex> g(g_handlersLock);
  Handlers()[hwnd] = std::move(handler);
}

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Log::Get().Add(Seen{hwnd, message, wParam, lParam});
  Handler handler;
  {
    std::lock_guard<std::mutex> g(g_handlersLock);
    auto it = Handlers().find(hwnd);
    // Copied so that it runs without the lock. A handler may send messages that re-enter this
    // procedure, here or on another thread, and would deadlock on the mutex.
    if (it != Handlers().end()) handler = it->second;
  }
  LRESULT result = 0;
  if (handler && handler(hwnd, message, wParam, lParam, &result)) return result;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

LPCWSTR RecordingClass() {
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = u"RecordingWindow";
    wc.cbWndExtra = 2 * static_cast<int>(sizeof(LONG_PTR));
    return RegisterClassW(&wc) != 0;
  }();
  (void)registered;
  return u"RecordingWindow";
}

HWND MakeWindow(DWORD style, HWND parent, LPCWSTR title, int x, int y, int w, int h) {
  return CreateWindowExW(0, RecordingClass(), title, style, x, y, w, h, parent, nullptr, nullptr, nullptr);
}

int PumpReady() {
  int n = 0;
  MSG msg;
  // WM_QUIT is taken and counted like any other message and does not end the loop. A handler for
  // WM_PAINT must validate the window, or this never returns.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    ++n;
  }
  return n;
}

bool PumpUntil(const std::function<bool()>& done, int realMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
  for (;;) {
    PumpReady();
    // Tested before the deadline, so the condition gets at least one look after a pump.
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool WaitUntilBlocked(pid_t tid, int realMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
  // Any interruptible sleep counts, whatever the thread waits for, so it should have no other wait
  // ahead of the call the test means.
  while (ThreadState(tid) != 'S') {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

pid_t CurrentTid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

}  // namespace wtest
