// Calendar conversions of the device's times, in one place for the kernel
// and the files area: Unix time <-> FILETIME ticks <-> SYSTEMTIME.
//
// A tick is 100 ns; tick 0 is 1601-01-01 00:00 UTC. SYSTEMTIMEs here are
// whatever zone their ticks are in; only Time_LocalOffsetSeconds knows
// about zones.
//
// Internal to the platform library.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

namespace pl {

inline constexpr uint64_t kTicksPerSecond = 10000000;
inline constexpr uint64_t kTicksPerMs = 10000;
// 1970-01-01 00:00 UTC in ticks.
inline constexpr uint64_t kTicksAtUnixEpoch = 116444736000000000ull;
// FILETIME's valid range for SYSTEMTIME conversion ends below 2^63.
inline constexpr uint64_t kTicksLimit = 0x8000000000000000ull;

inline uint64_t Time_TicksFromFileTime(const FILETIME& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
inline FILETIME Time_FileTimeFromTicks(uint64_t ticks) {
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// False for a time before 1601 or past the ticks' range.
bool Time_TicksFromUnix(int64_t unixSeconds, uint32_t nanoseconds, uint64_t* ticks);
bool Time_TicksFromUnixMs(int64_t unixMs, uint64_t* ticks);
void Time_UnixFromTicks(uint64_t ticks, int64_t* unixSeconds, uint32_t* nanoseconds);
int64_t Time_UnixMsFromTicks(uint64_t ticks);

// Fills every field, wDayOfWeek too (0 = Sunday). False at or past
// kTicksLimit.
bool Time_SystemTimeFromTicks(uint64_t ticks, SYSTEMTIME* out);
// Ignores wDayOfWeek. False when a field is out of range: year 1601 to
// 30827, a day that the month has, 0-23 h, 0-59 min and s, 0-999 ms.
bool Time_TicksFromSystemTime(const SYSTEMTIME& time, uint64_t* ticks);

// Seconds that the host's time zone adds to UTC at that instant.
int64_t Time_LocalOffsetSeconds(int64_t unixSeconds);

}  // namespace pl
