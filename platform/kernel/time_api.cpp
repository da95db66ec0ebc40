// Time of the device: the tick count, sleeping, and the system and local
// time, all on the device clock.
#include <sched.h>

#include "platform/kernel/clock.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/time_convert.h"

using namespace pl;

namespace {

// Device wall time in ticks; a clock set before 1601 reads as tick 0.
uint64_t WallTicks() {
  // The conversion writes its output only on success, so this zero is also the answer for a time
  // past the range.
  uint64_t ticks = 0;
  Time_TicksFromUnixMs(Clock_WallMs(), &ticks);
  return ticks;
}

// The time zone's offset now, in ticks.
int64_t CurrentBiasTicks() {
  return Time_LocalOffsetSeconds(Clock_WallMs() / 1000) * static_cast<int64_t>(kTicksPerSecond);
}

// `ticks` + `offset`, false when the result leaves FILETIME's range.
bool AddTicks(uint64_t ticks, int64_t offset, uint64_t* out) {
  // A negative offset is added below as its wrapped unsigned value, which subtracts modulo 2^64.
  // With 5 ticks and an offset of -7 that would wrap to a huge time, so it is refused first.
  if (offset < 0 && ticks < static_cast<uint64_t>(-offset)) return false;
  if (offset > 0 && UINT64_MAX - ticks < static_cast<uint64_t>(offset)) return false;
  *out = ticks + static_cast<uint64_t>(offset);
  return true;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Writes *out only on success and after *in has been read whole, so both may point to one
// FILETIME.
BOOL ShiftFileTime(const FILETIME* in, LPFILETIME out, int64_t offset) {
  if (!in || !out) return Fail(ERROR_INVALID_PARAMETER);
  uint64_t shifted;
  if (!AddTicks(Time_TicksFromFileTime(*in), offset, &shifted)) return Fail(ERROR_INVALID_PARAMETER);
  *out = Time_FileTimeFromTicks(shifted);
  return TRUE;
}

}  // namespace

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  // The loop keeps the thread here even if the clock's sleep comes back.
  if (milliseconds == INFINITE) {
    for (;;) Clock_SleepUntil(INT64_MAX);
  }
  Clock_SleepUntil(Clock_NowMs() + milliseconds);
}

// Keeps the low 32 bits, so the count starts again from 0 after 2^32 ms, about 49.7 days.
DWORD GetTickCount() { return static_cast<DWORD>(Clock_NowMs()); }

void GetSystemTime(LPSYSTEMTIME time) {
  if (time) Time_SystemTimeFromTicks(WallTicks(), time);
}

void GetLocalTime(LPSYSTEMTIME time) {
  if (!time) return;
  // One clock reading serves both the offset and the time, so the two cannot straddle a change of
  // offset.
  const int64_t wallMs = Clock_WallMs();
  uint64_t ticks = 0;
  Time_TicksFromUnixMs(wallMs + Time_LocalOffsetSeconds(wallMs / 1000) * 1000, &ticks);
  Time_SystemTimeFromTicks(ticks, time);
}

void GetSystemTimeAsFileTime(LPFILETIME time) {
  if (time) *time = Time_FileTimeFromTicks(WallTicks());
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime) {
  uint64_t ticks;
  if (!systemTime || !fileTime || !Time_TicksFromSystemTime(*systemTime, &ticks)) return Fail(ERROR_INVALID_PARAMETER);
  *fileTime = Time_FileTimeFromTicks(ticks);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
  if (!fileTime || !systemTime || !Time_SystemTimeFromTicks(Time_TicksFromFileTime(*fileTime), systemTime))
    return Fail(ERROR_INVALID_PARAMETER);
  return TRUE;
}

// Applies the offset in force now, not at the given time: a July time converted in January gets
// January's offset.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime) {
  return ShiftFileTime(fileTime, localFileTime, CurrentBiasTicks());
}

BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime) {
  return ShiftFileTime(localFileTime, fileTime, -CurrentBiasTicks());
}
