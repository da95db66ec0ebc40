// Device control: the device clock. Only tests, tools and the display
// backend call these; the system's own code never does.
#pragma once

#include "platform/base/types.h"

// Sets the device's local date and time; the clock goes on from there.
void DevCtl_SetLocalTime(const SYSTEMTIME* localTime);
// Runs the clock `rate` times faster than real time; 0 stops it, so that
// it moves only by DevCtl_StepClock.
void DevCtl_SetClockRate(double rate);
double DevCtl_GetClockRate();
// Moves the clock forward by `ms` device milliseconds at once.
void DevCtl_StepClock(DWORD ms);
