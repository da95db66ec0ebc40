// Named objects shared by two real processes of one device: this test
// process and the kernel child program, started on the same DEVICE_ROOT.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "platform/devctl/devctl.h"
#include "platform/kernel/kernel.h"
#include "tests/platform/kernel/kernel_test_util.h"

namespace {

using kt::Handle;

constexpr DWORD kPatienceMs = 20000;  // a correct run never waits this long

// The events by which the child reports that it holds the mutex and is
// told to let it go.
struct HoldSignals {
  Handle ready{CreateEventW(nullptr, FALSE, FALSE, u"kt.ready")};
  Handle release{CreateEventW(nullptr, FALSE, FALSE, u"kt.release")};
};

pid_t SpawnHolder(const char* mutexName) {
  // Every holder is told to expect that the mutex exists already, so the test must create it first
  // and keep its handle open.
  return kt::SpawnChild({"mutex-hold", mutexName, "exists", "kt.ready", "kt.release"});
}

TEST(TwoProcessTest, NamedMutexHeldByTheOtherProcessIsHandedOver) {
  Handle mutex(CreateMutexW(nullptr, FALSE, u"kt.handover"));
  ASSERT_TRUE(mutex);
  // Success without ERROR_ALREADY_EXISTS shows that no earlier object held the name.
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  HoldSignals signals;
  const pid_t child = SpawnHolder("kt.handover");  // sees ERROR_ALREADY_EXISTS
  ASSERT_GT(child, 0);
  ASSERT_EQ(WaitForSingleObject(signals.ready.get(), kPatienceMs), WAIT_OBJECT_0);
  // The child has reported that it owns the mutex, so a short wait must run out.
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 50), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(signals.release.get()));
  EXPECT_EQ(WaitForSingleObject(mutex.get(), kPatienceMs), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
  // The exit status carries the child's own verdict; anything but 0 fails the test.
  EXPECT_EQ(kt::WaitChild(child), 0);
}

TEST(TwoProcessTest, NamedEventSetByTheOtherProcessWakesTheWaiter) {
  Handle event(CreateEventW(nullptr, FALSE, FALSE, u"kt.wake"));
  // The event exists before the child starts and keeps its signal until a wait takes it, so it
  // does not matter whether the child sets it before or after the wait below begins.
  const pid_t child = kt::SpawnChild({"event-set", "kt.wake"});
  ASSERT_GT(child, 0);
  EXPECT_EQ(WaitForSingleObject(event.get(), kPatienceMs), WAIT_OBJECT_0);
  EXPECT_EQ(kt::WaitChild(child), 0);
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);  // automatic reset
}

TEST(TwoProcessTest, TheOtherProcessSeesTheNamesThisOneHolds) {
  Handle event(CreateEventW(nullptr, TRUE, FALSE, u"kt.event"));
  Handle mutex(CreateMutexW(nullptr, FALSE, u"kt.mutex"));
  struct Case {
    const char* kind;
    const char* name;
    DWORD error;
  };
  // Events and mutexes share one set of names: the same kind opens the existing object, the other
  // kind fails with ERROR_INVALID_HANDLE, and a name nobody holds is created afresh.
  const Case cases[] = {
      {"event", "kt.event", ERROR_ALREADY_EXISTS}, {"mutex", "kt.mutex", ERROR_ALREADY_EXISTS},
      {"event", "kt.mutex", ERROR_INVALID_HANDLE}, {"mutex", "kt.event", ERROR_INVALID_HANDLE},
      {"event", "kt.unheld", ERROR_SUCCESS},
  };
  for (const Case& c : cases) {
    // The expected error travels as a decimal argument, and the child exits with 0 when it met
    // just that.
    const pid_t child = kt::SpawnChild({"create", c.kind, c.name, std::to_string(c.error)});
    ASSERT_GT(child, 0);
    EXPECT_EQ(kt::WaitChild(child), 0) << c.kind << " " << c.name;
  }
}

TEST(TwoProcessTest, KilledHolderAbandonsTheMutexAndTheNameTurnsFresh) {
  Handle mutex(CreateMutexW(nullptr, FALSE, u"kt.crash"));
  HoldSignals signals;
  const pid_t child = SpawnHolder("kt.crash");
  ASSERT_GT(child, 0);
  ASSERT_EQ(WaitForSingleObject(signals.ready.get(), kPatienceMs), WAIT_OBJECT_0);
  // SIGKILL leaves the child no chance to release the mutex or clean up.
  ASSERT_EQ(kill(child, SIGKILL), 0);
  // Death by a signal is not a normal exit, hence -1. Reaping the child here also ensures that it
  // is gone before the mutex is tried.
  EXPECT_EQ(kt::WaitChild(child), -1);

  EXPECT_EQ(WaitForSingleObject(mutex.get(), kPatienceMs), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);  // abandoned once only
  EXPECT_TRUE(ReleaseMutex(mutex.get()));

  // A name lasts while some handle to its object is open. The child is dead, so closing this
  // process's handle ends the old mutex, and the next create must make a new one.
  mutex.Close();
  signals.ready.Close();
  signals.release.Close();
  Handle again(CreateMutexW(nullptr, TRUE, u"kt.crash"));
  ASSERT_TRUE(again);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(ReleaseMutex(again.get()));  // initially owned: the name started afresh
}

TEST(TwoProcessTest, MemoryConditionHoldsForTheWholeDevice) {
  // The figures are set before the child starts, and it is given the same values, 50331648 and
  // 5242880, to compare with what it reads itself.
  DevCtl_SetMemoryStatus(48 * 1024 * 1024, 5 * 1024 * 1024);
  const pid_t child = kt::SpawnChild({"memory", std::to_string(48 * 1024 * 1024), std::to_string(5 * 1024 * 1024)});
  ASSERT_GT(child, 0);
  EXPECT_EQ(kt::WaitChild(child), 0);
}

}  // namespace
