// The device clock. GetTickCount, the local and system time, Sleep, timed
// waits and window timers all follow it. By default it runs in real time;
// device control can set the date and time, run it faster than real time,
// stop it and step it, for every process of the device at once.
//
// Internal to the platform library.
#pragma once

#include <cstdint>

namespace pl {

// Device milliseconds since the device started (monotonic).
int64_t Clock_NowMs();
// Device wall time: milliseconds since 1970-01-01 00:00 UTC.
int64_t Clock_WallMs();
// How many real milliseconds a waiter should sleep before looking at the
// clock again, when `deviceMsLeft` device milliseconds remain. Never more
// than a short slice, so that a change of rate or a step is seen promptly.
int64_t Clock_RealSliceMs(int64_t deviceMsLeft);
// Sleeps until the device clock reaches `deviceMs`.
void Clock_SleepUntil(int64_t deviceMs);

}  // namespace pl
