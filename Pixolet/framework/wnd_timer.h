// WndTimer: a one-shot timer that calls back on the thread that first
// armed it, by way of a hidden window of its own. The system timer's id
// and the window's user data are the record's address. Arming, firing and
// destroying belong on that thread, which must dispatch messages.
#pragma once

#include <cstdint>

#include "Pixolet/framework/framework.h"
#include "platform/window/window.h"

typedef int (*WndTimerCallback)(void* user);

// Allocated with Plat_Alloc, zero-filled.
struct WndTimer {
  WndTimerCallback callback;
  void* user;
  uint32_t intervalMs;
  uint32_t armedAtTick;  // GetTickCount at arming
  int32_t armed;         // 1 from arming until it fires or is destroyed
  HWND window;           // NULL until first armed
};

ResultCode WndTimer_Create(WndTimer** timer);
// 2 when the timer, the callback or the user value is NULL; else Arm.
ResultCode WndTimer_Start(WndTimer* timer, uint32_t intervalMs, WndTimerCallback callback, void* user);
// Arms (or re-arms, restarting the interval) the timer: it fires once,
// intervalMs after this call. 2 for a NULL timer or callback; 1 when the
// window or the system timer cannot be made.
ResultCode WndTimer_Arm(WndTimer* timer, uint32_t intervalMs, WndTimerCallback callback, void* user);
// Kills a pending timer, destroys the window and frees the record.
ResultCode WndTimer_Destroy(WndTimer* timer);

// The hidden windows' timer procedure and window procedure.
VOID CALLBACK WndTimer_OnTimer(HWND window, UINT message, UINT_PTR id, DWORD tick);
LRESULT CALLBACK WndTimer_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
