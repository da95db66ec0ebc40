/*
 * Keeps a device clock that is a straight line over the host's monotonic time: a base, a rate and
 * an offset for the wall time. The state lives in a shared record, or in a private one if that
 * cannot be opened, and its mutex is held for each reading and change. A change of rate or a step
 * first starts a new segment at the current device time, so that time carries on from there.
 * Sleepers wait in short real slices and read the clock again after each, which is how they notice
 * such changes.
 */
#include "platform/kernel/clock.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <thread>

#include "platform/devctl/clock.h"
#include "platform/device/shared_record.h"

namespace pl {

namespace {

constexpr uint32_t kClockMagic = 0x4B434C44;  // "DLCK"
// Longest real sleep between two looks at the clock.
constexpr int64_t kMaxSliceMs = 20;
// How often a waiter looks while the clock is stopped.
constexpr int64_t kStoppedSliceMs = 2;

// Device time = base + (real monotonic - realBase) x rate.
struct ClockState {
  uint32_t magic;
  pthread_mutex_t lock;
  int64_t realBaseNs;
  int64_t deviceBaseNs;
  int64_t wallOffsetNs;  // device wall time = device time + offset
  double rate;
};

// CLOCK_MONOTONIC is not moved when the host's date is set, so device time does not jump with it.
int64_t RealMonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t RealWallNs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

ClockState* State() {
  static std::unique_ptr<SharedRecord> record = SharedRecord::Open("clock", sizeof(ClockState), [](void* p) {
    auto* s = static_cast<ClockState*>(p);
    s->magic = kClockMagic;
    SharedMutex_Init(&s->lock);
    s->realBaseNs = RealMonotonicNs();
    // With equal bases and a rate of 1.0 the device time starts out the same as the host's
    // monotonic time.
    s->deviceBaseNs = s->realBaseNs;
    s->wallOffsetNs = RealWallNs() - s->deviceBaseNs;
    s->rate = 1.0;
  });
  if (!record) {
    // Without a device folder the clock still runs, privately.
    static ClockState local = [] {
      ClockState s{};
      s.magic = kClockMagic;
      SharedMutex_Init(&s.lock);
      s.realBaseNs = RealMonotonicNs();
      s.deviceBaseNs = s.realBaseNs;
      s.wallOffsetNs = RealWallNs() - s.deviceBaseNs;
      s.rate = 1.0;
      return s;
    }();
    return &local;
  }
  return static_cast<ClockState*>(record->Data());
}

// At rate 2.0, three real seconds after the base the device is six seconds past its own; at rate 0
// it stays at the base. The caller holds the lock.
int64_t DeviceNsLocked(const ClockState* s) {
  const int64_t real = RealMonotonicNs() - s->realBaseNs;
  return s->deviceBaseNs + static_cast<int64_t>(std::llround(static_cast<double>(real) * s->rate));
}

// Starts a new segment of the clock at the current device time.
void Rebase(ClockState* s) {
  // The device base must be taken first, because DeviceNsLocked still needs the old real base.
  s->deviceBaseNs = DeviceNsLocked(s);
  s->realBaseNs = RealMonotonicNs();
}

}  // namespace

int64_t Clock_NowMs() {
  ClockState* s = State();
  SharedLock g(&s->lock);
  return DeviceNsLocked(s) / 1000000;
}

int64_t Clock_WallMs() {
  ClockState* s = State();
  SharedLock g(&s->lock);
  return (DeviceNsLocked(s) + s->wallOffsetNs) / 1000000;
}

int64_t Clock_RealSliceMs(int64_t deviceMsLeft) {
  if (deviceMsLeft <= 0) return 0;
  double rate;
  {
    ClockState* s = State();
    SharedLock g(&s->lock);
    rate = s->rate;
  }
  if (rate <= 0.0) return kStoppedSliceMs;
  // Rounds up so that a waiter does not wake just short of its time: 3 ms left at rate 4 sleeps 1
  // ms, 50 ms at rate 10 sleeps 5 ms, and 100 ms at rate 1 is cut to 20 ms.
  const double real = std::ceil(static_cast<double>(deviceMsLeft) / rate);
  return std::clamp<int64_t>(static_cast<int64_t>(real), 1, kMaxSliceMs);
}

// A time already reached returns at once. While the clock is stopped the loop goes on until it is
// started or stepped far enough.
void Clock_SleepUntil(int64_t deviceMs) {
  for (;;) {
    const int64_t left = deviceMs - Clock_NowMs();
    if (left <= 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(Clock_RealSliceMs(left)));
  }
}

}  // namespace pl

using namespace pl;

void DevCtl_SetLocalTime(const SYSTEMTIME* t) {
  if (!t) return;
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, while SYSTEMTIME has the full year and
  // January as 1.
  tm.tm_year = t->wYear - 1900;
  tm.tm_mon = t->wMonth - 1;
  tm.tm_mday = t->wDay;
  tm.tm_hour = t->wHour;
  tm.tm_min = t->wMinute;
  tm.tm_sec = t->wSecond;
  // A negative value leaves it to mktime to work out whether daylight saving applies.
  tm.tm_isdst = -1;
  const time_t secs = mktime(&tm);
  const int64_t wallNs = static_cast<int64_t>(secs) * 1000000000 + static_cast<int64_t>(t->wMilliseconds) * 1000000;
  ClockState* s = State();
  SharedLock g(&s->lock);
  // Only the offset changes, so tick counts and running sleeps are not disturbed by a new date.
  s->wallOffsetNs = wallNs - DeviceNsLocked(s);
}

void DevCtl_SetClockRate(double rate) {
  // Written as a negated comparison so that NaN is refused along with negative rates. Zero is
  // accepted and stops the clock.
  if (!(rate >= 0.0)) return;
  ClockState* s = State();
  SharedLock g(&s->lock);
  // The time so far must be settled at the old rate. Otherwise going from 1 to 10 an hour after
  // the base would throw the clock nine hours ahead.
  Rebase(s);
  s->rate = rate;
}

double DevCtl_GetClockRate() {
  ClockState* s = State();
  SharedLock g(&s->lock);
  return s->rate;
}

void DevCtl_StepClock(DWORD ms) {
  ClockState* s = State();
  SharedLock g(&s->lock);
  Rebase(s);
  // Wall time is device time plus an offset, so the step moves both, and it works on a stopped
  // clock too.
  s->deviceBaseNs += static_cast<int64_t>(ms) * 1000000;
}
