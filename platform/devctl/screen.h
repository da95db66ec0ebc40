// Device control: the screen and the display. Only tests, tools and the
// display backend call these; the system's own code never does.
//
// The device has one screen of 16-bit RGB565 pixels that every process of
// the device draws into. A process shows it either nowhere (headless: the
// screen is memory only) or in a window on the host's desktop, scaled up,
// whose keyboard works the phone's keys. The window is used when the host
// has a display (DISPLAY or WAYLAND_DISPLAY set); DEVICE_DISPLAY=headless or
// DEVICE_DISPLAY=window forces either, and DEVICE_DISPLAY_SCALE (1-8,
// default 2) sets the window's scale. One process of the device at a time
// shows the window.
#pragma once

#include <cstddef>

#include "platform/base/types.h"

// Screen profiles (a device setting, kept until changed).
#define DEVCTL_SCREEN_240X320 0u
#define DEVCTL_SCREEN_176X220 1u

// Sets the screen profile of the device. It takes effect at once for every
// process: the screen is cleared to black and has the new size; windows
// that exist keep their places. FALSE for an unknown profile.
BOOL DevCtl_SetScreenProfile(UINT profile);
UINT DevCtl_GetScreenProfile();
BOOL DevCtl_GetScreenSize(UINT* width, UINT* height);

// Copies the screen into `pixels` (RGB565 words, rows top first, no
// padding); FALSE when `count` is below width x height.
BOOL DevCtl_ReadScreen(WORD* pixels, size_t count);
// Writes the screen as an 8-bit RGB PNG file at the host path `hostPath`
// (each 5- or 6-bit channel widened by repeating its top bits).
BOOL DevCtl_SaveScreenPng(const char* hostPath);

// Display backends.
#define DEVCTL_DISPLAY_HEADLESS 0u
#define DEVCTL_DISPLAY_WINDOW 1u

// The backend this process was given (from the environment, or the last
// DevCtl_SetDisplayBackend).
UINT DevCtl_GetDisplayBackend();
// Switches this process's backend: the window opens (when no other process
// of the device shows one) or closes. FALSE for an unknown backend.
BOOL DevCtl_SetDisplayBackend(UINT backend);
// TRUE while this process shows the screen in a window.
BOOL DevCtl_IsDisplayShown();
