// Helpers of the window tests: a window class whose procedure records every
// message, a message pump, and a stopped device clock.
#pragma once

#include <sys/types.h>

#include <functional>
#include <mutex>
#include <vector>

#include "platform/devctl/devctl.h"
#include "platform/kernel/kernel.h"
#include "platform/window/window.h"

namespace wtest {

struct Seen {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// Every message the recording procedure saw, in order, from every thread.
class Log {
 public:
  static Log& Get();
  void Add(const Seen& s);
  std::vector<Seen> All();
  // The messages `hwnd` saw among `wanted` (all when empty), in order.
  std::vector<Seen> Of(HWND hwnd, std::vector<UINT> wanted = {});
  std::vector<UINT> MessagesOf(HWND hwnd, std::vector<UINT> wanted = {});
  void Clear();

 private:
  std::mutex m_lock;
  std::vector<Seen> m_seen;
};

// A per-window override: answers true when it handled the message.
using Handler = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>;
void SetHandler(HWND hwnd, Handler handler);

// The recording class (registered once per process) and its procedure,
// which records, runs the window's handler if any, else DefWindowProcW.
LPCWSTR RecordingClass();
LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
HWND MakeWindow(DWORD style = 0, HWND parent = nullptr, LPCWSTR title = u"", int x = 0, int y = 0, int w = 100,
                int h = 80);

// Takes and dispatches every message that is ready; answers how many.
int PumpReady();
// Pumps until `done` holds or `realMs` real milliseconds pass; for waits on
// other threads and processes only, never for timers.
bool PumpUntil(const std::function<bool()>& done, int realMs = 10000);
// Waits until the thread `tid` of this process sleeps (blocked in a call).
bool WaitUntilBlocked(pid_t tid, int realMs = 10000);
pid_t CurrentTid();

// Stops the device clock for the test and lets it run again afterwards.
class StoppedClock {
 public:
  StoppedClock() { DevCtl_SetClockRate(0); }
  ~StoppedClock() { DevCtl_SetClockRate(1); }
};

}  // namespace wtest
