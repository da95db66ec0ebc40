/*
 * Checks mutex ownership: recursion, release by the owner, handover to a waiter, abandonment and
 * named mutexes. Ownership belongs to a thread, so most checks need a second one, started with
 * StartThread and joined by waiting on its handle. Results come back through captured locals,
 * which are read after that join. A mutex whose owner thread ends without releasing it answers
 * WAIT_ABANDONED to the next taker, once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/kernel/kernel.h"
#include "tests/platform/kernel/kernel_test_util.h"

namespace {

using kt::Handle;

constexpr DWORD kPatienceMs = 20000;  // a correct run never waits this long

// What another thread's zero wait on `mutex` answers (releasing it again
// when it got it).
DWORD OtherThreadTries(HANDLE mutex) {
  DWORD result = WAIT_FAILED;
  Handle t(kt::StartThread([&] {
    result = WaitForSingleObject(mutex, 0);
    // The release must happen on this thread. If it ended as owner, the mutex would count as
    // abandoned and spoil the caller's next check.
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) ReleaseMutex(mutex);
    return 0u;
  }));
  WaitForSingleObject(t.get(), kPatienceMs);
  return result;
}

TEST(MutexTest, OwnershipIsRecursiveAndNeedsEveryRelease) {
  Handle mutex(CreateMutexW(nullptr, TRUE, nullptr));
  ASSERT_TRUE(mutex);
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
  // Initial ownership counts as one take and the two waits add two, so the mutex stays owned after
  // 0, 1 and 2 releases and comes free with the third.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(OtherThreadTries(mutex.get()), WAIT_TIMEOUT) << "after " << i << " releases";
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
  }
  EXPECT_FALSE(ReleaseMutex(mutex.get()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  EXPECT_EQ(OtherThreadTries(mutex.get()), WAIT_OBJECT_0);
}

TEST(MutexTest, OnlyTheOwnerCanRelease) {
  Handle mutex(CreateMutexW(nullptr, TRUE, nullptr));
  // Starts as TRUE, so the FALSE expected below can only come from the call.
  BOOL released = TRUE;
  DWORD error = 0;
  Handle t(kt::StartThread([&] {
    released = ReleaseMutex(mutex.get());
    error = GetLastError();
    return 0u;
  }));
  ASSERT_EQ(WaitForSingleObject(t.get(), kPatienceMs), WAIT_OBJECT_0);
  EXPECT_FALSE(released);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_OWNER));
  // The refused release must not have changed the owner or the count.
  EXPECT_EQ(OtherThreadTries(mutex.get()), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
  EXPECT_FALSE(ReleaseMutex(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(MutexTest, ReleaseHandsTheMutexToABlockedWaiter) {
  Handle mutex(CreateMutexW(nullptr, TRUE, nullptr));
  std::atomic<DWORD> result{WAIT_FAILED};
  DWORD tid = 0;
  Handle waiter(kt::StartThread(
      [&] {
        result = WaitForSingleObject(mutex.get(), INFINITE);
        ReleaseMutex(mutex.get());
        return 0u;
      },
      0, &tid));
  // Without this the release could come before the wait, and the test would show a plain take of a
  // free mutex instead of a handover.
  ASSERT_TRUE(kt::WaitUntilBlocked(tid));
  EXPECT_EQ(result.load(), WAIT_FAILED);  // still waiting
  ASSERT_TRUE(ReleaseMutex(mutex.get()));
  ASSERT_EQ(WaitForSingleObject(waiter.get(), kPatienceMs), WAIT_OBJECT_0);
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
}

// The parameter is the mutex name; null makes an unnamed mutex, so both kinds go through the same
// checks.
class AbandonTest : public ::testing::TestWithParam<const char16_t*> {};

TEST_P(AbandonTest, ThreadEndingAsOwnerAbandonsTheMutexOnce) {
  Handle mutex(CreateMutexW(nullptr, FALSE, GetParam()));
  Handle owner(kt::StartThread([&] {
    WaitForSingleObject(mutex.get(), 0);
    WaitForSingleObject(mutex.get(), 0);  // owned twice, released never
    return 0u;
  }));
  ASSERT_EQ(WaitForSingleObject(owner.get(), kPatienceMs), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
  // The dead owner's two takes are not inherited: the new owner starts with a count of one, and a
  // second release fails.
  EXPECT_FALSE(ReleaseMutex(mutex.get()));  // one take, one release
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

TEST_P(AbandonTest, AbandonedMutexAnswersItsIndexInMultipleWaits) {
  Handle mutex(CreateMutexW(nullptr, FALSE, GetParam()));
  Handle unset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Handle set(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  for (BOOL waitAll : {FALSE, TRUE}) {
    // Abandonment is reported once, so each round needs a new thread that takes the mutex and
    // ends.
    Handle owner(kt::StartThread([&] { return WaitForSingleObject(mutex.get(), 0); }));
    ASSERT_EQ(WaitForSingleObject(owner.get(), kPatienceMs), WAIT_OBJECT_0);
    // The mutex sits at index 1 in both rounds. Waiting for any, the unset event cannot answer
    // first; waiting for all, the set event lets the wait complete. Either way the answer is
    // WAIT_ABANDONED_0 + 1.
    const HANDLE handles[] = {waitAll ? set.get() : unset.get(), mutex.get()};
    EXPECT_EQ(WaitForMultipleObjects(2, handles, waitAll, 0), WAIT_ABANDONED_0 + 1) << "waitAll " << waitAll;
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, AbandonTest, ::testing::Values(nullptr, u"camera.lock"),
                         [](const auto& info) { return std::string(info.param ? "Named" : "Unnamed"); });

TEST(NamedMutexTest, InitialOwnershipGoesOnlyToTheCreator) {
  Handle first(CreateMutexW(nullptr, TRUE, u"single.instance"));
  ASSERT_TRUE(first);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  DWORD createError = 0;
  BOOL released = TRUE;
  Handle t(kt::StartThread([&] {
    // The TRUE asks for ownership, but the name already exists, so this only opens the mutex and
    // the release below is refused.
    Handle second(CreateMutexW(nullptr, TRUE, u"single.instance"));
    createError = GetLastError();
    released = ReleaseMutex(second.get());
    return 0u;
  }));
  ASSERT_EQ(WaitForSingleObject(t.get(), kPatienceMs), WAIT_OBJECT_0);
  EXPECT_EQ(createError, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(released);
  EXPECT_TRUE(ReleaseMutex(first.get()));
}

TEST(NamedMutexTest, OwnedMutexOutlivesItsClosedHandle) {
  Handle go(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  Handle owned(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  Handle owner(kt::StartThread([&] {
    HANDLE mine = CreateMutexW(nullptr, TRUE, u"closed.owner");
    // Closing the handle does not release the mutex; the thread remains its owner until it ends.
    CloseHandle(mine);
    SetEvent(owned.get());
    return WaitForSingleObject(go.get(), kPatienceMs);
  }));
  ASSERT_EQ(WaitForSingleObject(owned.get(), kPatienceMs), WAIT_OBJECT_0);
  // Opened while the owner thread still waits for `go`, so the name must still lead to the owned
  // mutex. The zero wait then times out, and the thread's end turns it into an abandoned one.
  Handle mutex(CreateMutexW(nullptr, FALSE, u"closed.owner"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(go.get()));
  EXPECT_EQ(WaitForSingleObject(mutex.get(), kPatienceMs), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

}  // namespace
