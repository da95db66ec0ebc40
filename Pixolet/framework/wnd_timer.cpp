/*
 * Runs one-shot timers on system timers that are tied to hidden windows. Arming makes the window
 * once, stores the record in its user data and starts a system timer; when the thread dispatches
 * the timer message, the timer procedure finds the record through the window, stops the system
 * timer and calls back. The armed flag decides whether a tick counts, and it is cleared before the
 * callback runs.
 */
#include "Pixolet/framework/wnd_timer.h"

#include <cstring>

#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/framework/plat_string.h"
#include "platform/kernel/kernel.h"

namespace {

constexpr WCHAR kTitleBase[] = u"Timer Window";
constexpr WCHAR kClassBase[] = u"Timer Window Class";
// Base name, a blank, the record's address in full and the terminator.
constexpr size_t kNameChars = sizeof(kClassBase) / sizeof(WCHAR) + 2 * sizeof(void*) + 1;
// Zero-padded to full pointer width, so a name's length does not depend on the address. With
// 8-byte pointers the class name takes 18 + 1 + 16 characters and the terminator, exactly
// kNameChars = 36.
constexpr int kAddressDigits = 2 * sizeof(void*);

UINT_PTR TimerId(const WndTimer* timer) { return reinterpret_cast<UINT_PTR>(timer); }

// "<base> <address in upper-case hexadecimal>".
bool FormatName(WCHAR* out, const WCHAR* base, const WndTimer* timer) {
  return Plat_SWPrintf(out, kNameChars, u"%s %0*zX", base, kAddressDigits, static_cast<size_t>(TimerId(timer))) > 0;
}

// A class name of an earlier record at the same address may be registered
// still; it has the same window procedure, so it serves again.
bool RegisterTimerClass(const WCHAR* className) {
  WNDCLASSW wc;
  std::memset(&wc, 0, sizeof wc);
  wc.lpfnWndProc = WndTimer_WndProc;
  wc.lpszClassName = className;
  SetLastError(ERROR_SUCCESS);
  return RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

bool MakeWindow(WndTimer* timer) {
  WCHAR className[kNameChars];
  WCHAR title[kNameChars];
  if (!FormatName(className, kClassBase, timer) || !FormatName(title, kTitleBase, timer)) return false;
  if (!RegisterTimerClass(className)) return false;
  // Without WS_VISIBLE the window never shows. On failure window stays NULL, so the next arming
  // tries again from the start.
  timer->window = CreateWindowExW(0, className, title, WS_DISABLED, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  return timer->window != nullptr;
}

bool StoreRecord(WndTimer* timer) {
  // The call returns the previous value, which is legitimately 0 the first time. Clearing the last
  // error beforehand lets a 0 from success be told from a 0 from failure.
  SetLastError(ERROR_SUCCESS);
  const LONG_PTR previous = SetWindowLongW(timer->window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(timer));
  return previous != 0 || GetLastError() == ERROR_SUCCESS;
}

}  // namespace

ResultCode WndTimer_Create(WndTimer** timer) {
  if (!timer) return kResultBadArgument;
  *timer = static_cast<WndTimer*>(Plat_Alloc(nullptr, sizeof(WndTimer)));
  if (!*timer) return kResultNoMemory;
  std::memset(*timer, 0, sizeof(WndTimer));
  return kResultOk;
}

ResultCode WndTimer_Start(WndTimer* timer, uint32_t intervalMs, WndTimerCallback callback, void* user) {
  if (!timer || !callback || !user) return kResultBadArgument;
  return WndTimer_Arm(timer, intervalMs, callback, user);
}

ResultCode WndTimer_Arm(WndTimer* timer, uint32_t intervalMs, WndTimerCallback callback, void* user) {
  if (!timer || !callback) return kResultBadArgument;
  if (timer->window)
    KillTimer(timer->window, TimerId(timer));
  else if (!MakeWindow(timer))
    return kResultFailed;
  // Cleared before the steps that can fail, so a failed re-arm leaves the timer idle while its
  // window stays for the next attempt.
  timer->armed = 0;
  if (!StoreRecord(timer) || !SetTimer(timer->window, TimerId(timer), intervalMs, WndTimer_OnTimer))
    return kResultFailed;
  // Filling these in after SetTimer is in time, because the timer procedure runs only when this
  // thread dispatches messages.
  timer->callback = callback;
  timer->user = user;
  timer->intervalMs = intervalMs;
  timer->armedAtTick = GetTickCount();
  timer->armed = 1;
  return kResultOk;
}

ResultCode WndTimer_Destroy(WndTimer* timer) {
  if (!timer) return kResultBadArgument;
  if (timer->window) {
    if (timer->armed) KillTimer(timer->window, TimerId(timer));
    DestroyWindow(timer->window);
  }
  Plat_Free(nullptr, timer);
  return kResultOk;
}

VOID CALLBACK WndTimer_OnTimer(HWND window, UINT, UINT_PTR id, DWORD) {
  auto* timer = reinterpret_cast<WndTimer*>(GetWindowLongW(window, GWL_USERDATA));
  // Only an armed timer fires, and only once per arming; the callback may
  // arm it again or destroy it.
  if (!timer || !timer->armed || id != TimerId(timer)) return;
  // A system timer repeats until killed. Both this and clearing armed come before the callback, so
  // that an arming done inside it survives; the record is not touched afterwards, since the
  // callback may have freed it.
  KillTimer(window, id);
  timer->armed = 0;
  timer->callback(timer->user);
}

LRESULT CALLBACK WndTimer_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}
