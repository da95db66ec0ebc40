// Device control: the keys. Only tests, tools and the display backend call
// these; the system's own code never does.
//
// A key goes, as WM_KEYDOWN / WM_KEYUP with the virtual key in wParam, to
// the focus window of the thread that owns the foreground window (or to the
// foreground window when that thread has no focus), in whichever process of
// the device it runs. Each answers FALSE when no window has the foreground
// or the key code is outside 1-254.
#pragma once

#include "platform/base/types.h"

BOOL DevCtl_KeyDown(UINT vk);
BOOL DevCtl_KeyUp(UINT vk);
// Down, then up.
BOOL DevCtl_PressKey(UINT vk);
