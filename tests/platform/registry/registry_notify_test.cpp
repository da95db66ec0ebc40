// Change notification of registry values within one process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "tests/platform/registry/registry_test_util.h"

using regtest::Key;
using regtest::Recorder;

namespace {

// Tests what a callback registered on one registry value gets to hear. A test registers through
// RegistryNotifyCallback, changes the registry from its own thread, waits until the callback has
// been reached and then checks what arrived. Recorder collects calls for most tests, while
// SlowCallback, SelfClosing and Gate control what happens inside a callback. The callback runs on
// another thread and finds its object through the user argument, so that object must live until
// the notification is closed.
constexpr char16_t kPhoneKey[] = u"System\\State\\Phone";
constexpr char16_t kStatus[] = u"Status";

// Without a condition the watch reports each write and each deletion of the value. A caller may
// pass an open key as root, and subKey is then relative to it. The handle stored in h must be
// closed before the Recorder goes away.
HRESULT Watch(Recorder* r, HREGNOTIFY* h, NOTIFICATIONCONDITION* condition = nullptr,
              HKEY root = HKEY_LOCAL_MACHINE, const char16_t* subKey = kPhoneKey) {
  return RegistryNotifyCallback(root, subKey, kStatus, Recorder::Callback, r->user(), condition, h);
}

// Keeps the order of arrival. A deletion brings no data to convert, so this is used where the
// watched value is only written.
std::vector<DWORD> DwordsOf(Recorder& r) {
  std::vector<DWORD> values;
  for (const Recorder::Call& c : r.Calls()) values.push_back(regtest::BytesToDword(c.data));
  return values;
}

TEST(RegistryNotify, DeliversNewDataAndDeletionsAlsoForAKeyMadeLater) {
  Recorder r;
  HREGNOTIFY h = nullptr;
  ASSERT_EQ(Watch(&r, &h), S_OK);  // the key does not exist yet
  ASSERT_NE(h, nullptr);
  Key phone;
  ASSERT_EQ(regtest::Create(HKEY_LOCAL_MACHINE, kPhoneKey, &phone), ERROR_SUCCESS);
  ASSERT_EQ(regtest::SetDword(phone.get(), u"other", 5), ERROR_SUCCESS);  // not the watched value
  // Written in capitals although the watch asked for "Status": value names match without regard to
  // case.
  ASSERT_EQ(regtest::SetDword(phone.get(), u"STATUS", 0x10000), ERROR_SUCCESS);
  // Waiting after each change ties it to one call; changes made in a burst could not be told apart
  // this way.
  ASSERT_TRUE(r.WaitFor(1));
  ASSERT_EQ(RegDeleteValueW(phone.get(), kStatus), ERROR_SUCCESS);
  ASSERT_TRUE(r.WaitFor(2));
  ASSERT_EQ(regtest::SetDword(phone.get(), kStatus, 3), ERROR_SUCCESS);
  ASSERT_TRUE(r.WaitFor(3));
  // Removes the parent of the watched key while the value is still 3, so the deletion reaches the
  // watch from above.
  ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"System\\State"), ERROR_SUCCESS);
  ASSERT_TRUE(r.WaitFor(4));
  const std::vector<Recorder::Call> calls = r.Calls();
  // WaitFor shows that enough calls came, this that no more did: set, delete, set and key deletion
  // make four, so neither making the key nor writing "other" was reported.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].handle, h);
  EXPECT_TRUE(calls[0].hasData);
  EXPECT_EQ(regtest::BytesToDword(calls[0].data), 0x10000u);
  EXPECT_FALSE(calls[1].hasData);
  EXPECT_TRUE(calls[1].data.empty());
  EXPECT_EQ(regtest::BytesToDword(calls[2].data), 3u);
  EXPECT_FALSE(calls[3].hasData) << "deleting a key above the value deletes the value";
  EXPECT_EQ(RegistryCloseNotification(h), S_OK);
  // The first close ended the handle, so a second one is refused.
  EXPECT_EQ(RegistryCloseNotification(h), E_HANDLE);
}

TEST(RegistryNotify, AWatchThroughAKeyHandleFollowsThePathAcrossDeleteAndCreate) {
  Key state;
  ASSERT_EQ(regtest::Create(HKEY_LOCAL_MACHINE, u"System\\State", &state), ERROR_SUCCESS);
  Recorder r;
  HREGNOTIFY h = nullptr;
  // The path is resolved below the open key, and "phone" finds "Phone" whatever its case.
  ASSERT_EQ(Watch(&r, &h, nullptr, state.get(), u"phone"), S_OK);
  ASSERT_EQ(RegCloseKey(state.get()), ERROR_SUCCESS);  // the watch does not need the handle
  *state.out() = nullptr;
  // Round n causes call 2n-1 by its write and call 2n by the deletion: calls 1 and 2, then 3 and
  // 4.
  for (DWORD round = 1; round <= 2; ++round) {
    // A new Key in each round, because the handle of the round before belongs to a deleted key.
    Key phone;
    ASSERT_EQ(regtest::Create(HKEY_LOCAL_MACHINE, kPhoneKey, &phone), ERROR_SUCCESS);
    ASSERT_EQ(regtest::SetDword(phone.get(), kStatus, round), ERROR_SUCCESS);
    ASSERT_TRUE(r.WaitFor(2 * round - 1));
    ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, kPhoneKey), ERROR_SUCCESS);
    ASSERT_TRUE(r.WaitFor(2 * round));
  }
  const std::vector<Recorder::Call> calls = r.Calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(regtest::BytesToDword(calls[0].data), 1u);
  EXPECT_FALSE(calls[1].hasData);
  EXPECT_EQ(regtest::BytesToDword(calls[2].data), 2u);
  EXPECT_FALSE(calls[3].hasData);
  EXPECT_EQ(RegistryCloseNotification(h), S_OK);
}

struct ConditionCase {
  const char* label;
  REG_COMPARISONTYPE type;
  // Selects the bits of the written value that are compared with the target.
  DWORD mask;
  DWORD target;
  std::vector<DWORD> written;
  // The part of written that the conditioned watcher must hear, in the same order.
  std::vector<DWORD> delivered;
};

TEST(RegistryNotify, ConditionsOnDwordsSelectTheChangesDelivered) {
  // A condition looks at the masked bits and passes a change only if those bits changed too. With
  // mask 0x10000, the step from 0x10000 to 0x10001 still equals the target but is not delivered,
  // while the return from 0 to 0x10000 is. With mask 0xFF, 0x101 to 0x201 leaves the low byte at 1
  // and is dropped; the first write counts as a change even though its low byte is 0.
  const ConditionCase cases[] = {
      {"equal", REG_CT_EQUAL, 0xFFFFFFFFu, 5, {4, 5, 6, 5}, {5, 5}},
      {"not equal", REG_CT_NOT_EQUAL, 0xFFFFFFFFu, 5, {4, 5, 6}, {4, 6}},
      {"greater", REG_CT_GREATER, 0xFFFFFFFFu, 10, {5, 11, 20, 10}, {11, 20}},
      {"greater or equal", REG_CT_GREATER_OR_EQUAL, 0xFFFFFFFFu, 10, {5, 10, 9}, {10}},
      {"less", REG_CT_LESS, 0xFFFFFFFFu, 10, {5, 11, 9, 10}, {5, 9}},
      {"less or equal", REG_CT_LESS_OR_EQUAL, 0xFFFFFFFFu, 10, {11, 10, 12}, {10}},
      {"unsigned comparison", REG_CT_GREATER, 0xFFFFFFFFu, 1, {0x80000000u}, {0x80000000u}},
      {"incoming call bit", REG_CT_EQUAL, 0x10000, 0x10000, {0, 0x10000, 0x10001, 0, 0x10000}, {0x10000, 0x10000}},
      {"any change of the masked bits", REG_CT_ANYCHANGE, 0xFF, 0, {0x100, 0x101, 0x201, 0x200}, {0x100, 0x101, 0x200}},
  };
  Key phone;
  ASSERT_EQ(regtest::Create(HKEY_LOCAL_MACHINE, kPhoneKey, &phone), ERROR_SUCCESS);
  for (const ConditionCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The result is not checked, since the first case has no value to delete.
    RegDeleteValueW(phone.get(), kStatus);  // each case starts without the value
    Recorder conditioned;
    Recorder every;
    NOTIFICATIONCONDITION condition{};
    condition.ctComparisonType = c.type;
    condition.dwMask = c.mask;
    condition.TargetValue.dw = c.target;
    HREGNOTIFY hc = nullptr;
    HREGNOTIFY he = nullptr;
    ASSERT_EQ(Watch(&conditioned, &hc, &condition), S_OK);
    // Watchers are served in the order they were made, so once the later
    // unconditioned one has heard of a change the conditioned one has too.
    ASSERT_EQ(Watch(&every, &he), S_OK);
    for (size_t i = 0; i < c.written.size(); ++i) {
      ASSERT_EQ(regtest::SetDword(phone.get(), kStatus, c.written[i]), ERROR_SUCCESS);
      // Write i is call i + 1 of the unconditioned watcher. Waiting here also keeps two writes
      // from running together.
      ASSERT_TRUE(every.WaitFor(i + 1));
    }
    // Compares the whole list, so a value delivered against the condition fails the case as surely
    // as a missing one.
    EXPECT_EQ(DwordsOf(conditioned), c.delivered);
    EXPECT_EQ(RegistryCloseNotification(hc), S_OK);
    EXPECT_EQ(RegistryCloseNotification(he), S_OK);
  }
}

struct RegistrationCase {
  const char* label;
  bool withCallback;
  bool withHandle;
  bool validKey;
  REG_COMPARISONTYPE type;
  // With an equality comparison, a mask of 0 means that the target is text, not a DWORD.
  DWORD mask;
  HRESULT result;
};

TEST(RegistryNotify, RegistrationChecksItsArguments) {
  // Each row spoils one thing and leaves the rest valid, so the result can be traced to it. Text
  // conditions are known but answer E_NOTIMPL, whereas 42 is no comparison type and answers
  // E_INVALIDARG.
  const RegistrationCase cases[] = {
      {"no callback", false, true, true, REG_CT_ANYCHANGE, 0, E_INVALIDARG},
      {"no handle out", true, false, true, REG_CT_ANYCHANGE, 0, E_INVALIDARG},
      {"closed key handle", true, true, false, REG_CT_ANYCHANGE, 0, E_HANDLE},
      {"text target", true, true, true, REG_CT_EQUAL, 0, E_NOTIMPL},
      {"text comparison", true, true, true, REG_CT_CONTAINS, 0xFF, E_NOTIMPL},
      {"unknown comparison", true, true, true, static_cast<REG_COMPARISONTYPE>(42), 0xFF, E_INVALIDARG},
  };
  // Opening the root without a path gives a real handle; closing it at once leaves one that is no
  // longer valid.
  HKEY closed = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, 0, &closed), ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
  Recorder r;
  for (const RegistrationCase& c : cases) {
    SCOPED_TRACE(c.label);
    NOTIFICATIONCONDITION condition{};
    condition.ctComparisonType = c.type;
    condition.dwMask = c.mask;
    // Starts as non-null, so the null found below shows that a failed registration clears the
    // handle.
    HREGNOTIFY h = reinterpret_cast<HREGNOTIFY>(1);
    EXPECT_EQ(RegistryNotifyCallback(c.validKey ? HKEY_LOCAL_MACHINE : closed, kPhoneKey, kStatus,
                                     c.withCallback ? Recorder::Callback : nullptr, r.user(), &condition,
                                     c.withHandle ? &h : nullptr),
              c.result);
    if (c.withHandle) {
      EXPECT_EQ(h, nullptr);
    }
  }
}

// A callback that stays inside for a while, so that a close can overlap it.
struct SlowCallback {
  static void Callback(HREGNOTIFY, DWORD_PTR user, const PBYTE, const UINT) {
    auto* self = reinterpret_cast<SlowCallback*>(user);
    self->inside = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Counted before inside is cleared, so whoever sees inside turn false also sees this call in
    // the count.
    self->calls++;
    self->inside = false;
  }
  // Atomic because the notification thread writes both members while the test thread reads them.
  std::atomic<bool> inside{false};
  std::atomic<int> calls{0};
};

TEST(RegistryNotify, CloseWaitsForARunningCallbackAndStopsLaterOnes) {
  Key phone;
  ASSERT_EQ(regtest::Create(HKEY_LOCAL_MACHINE, kPhoneKey, &phone), ERROR_SUCCESS);
  SlowCallback slow;
  HREGNOTIFY hs = nullptr;
  ASSERT_EQ(RegistryNotifyCallback(HKEY_LOCAL_MACHINE, kPhoneKey, kStatus, SlowCallback::Callback,
                                   reinterpret_cast<DWORD_PTR>(&slow), nullptr, &hs),
            S_OK);
  ASSERT_EQ(regtest::SetDword(phone.get(), kStatus, 1), ERROR_SUCCESS);
  // The limit makes a callback that never comes fail the test instead of hanging it.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!slow.inside && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
  ASSERT_TRUE(slow.inside);
  // The callback is still in its 50 ms sleep here, so the close has to block until it returns.
  // That wait is what lets a caller free the callback's object right after closing.
  EXPECT_EQ(RegistryCloseNotification(hs), S_OK);
  EXPECT_FALSE(slow.inside) << "close returned while the callback ran";
  EXPECT_EQ(slow.calls, 1);

  // A watcher made later hears the next change; the closed one does not.
  Recorder later;
  HREGNOTIFY hl = nullptr;
  ASSERT_EQ(Watch(&later, &hl), S_OK);
  ASSERT_EQ(regtest::SetDword(phone.get(), kStatus, 2), ERROR_SUCCESS);
  ASSERT_TRUE(later.WaitFor(1));
  // The later watcher is served after older ones, so had the closed one still been active, its
  // second call would be counted by now.
  EXPECT_EQ(slow.calls, 1);
  EXPECT_EQ(RegistryCloseNotification(hl), S_OK);
}

struct SelfClosing {
  static void Callback(HREGNOTIFY h, DWORD_PTR user, const PBYTE, const UINT) {
    auto* self = reinterpret_cast<SelfClosing*>(user);
    // Runs on the notification thread. A close that waited for the running callback, as it does
    // from another thread, would here wait for itself forever.
    self->closeResult = RegistryCloseNotification(h);
    self->calls++;
  }
  // Starts as a failure, so a callback that never ran cannot pass for a successful close.
  std::atomic<HRESULT> closeResult{E_FAIL};
  std::atomic<int> calls{0};
};

TEST(RegistryNotify, ACallbackMayCloseItsOwnNotification) {
  Key phone;
  ASSERT_EQ(regtest::Create(HKEY_LOCAL_MACHINE, kPhoneKey, &phone), ERROR_SUCCESS);
  SelfClosing self;
  HREGNOTIFY h = nullptr;
  ASSERT_EQ(RegistryNotifyCallback(HKEY_LOCAL_MACHINE, kPhoneKey, kStatus, SelfClosing::Callback,
                                   reinterpret_cast<DWORD_PTR>(&self), nullptr, &h),
            S_OK);
  // Made after the self-closing watcher and served after it, so its call number v shows that
  // change v has passed both.
  Recorder later;
  HREGNOTIFY hl = nullptr;
  ASSERT_EQ(Watch(&later, &hl), S_OK);
  for (DWORD v = 1; v <= 2; ++v) {
    ASSERT_EQ(regtest::SetDword(phone.get(), kStatus, v), ERROR_SUCCESS);
    ASSERT_TRUE(later.WaitFor(v));
  }
  // Two changes were made, but the callback closed itself during the first.
  EXPECT_EQ(self.calls, 1);
  EXPECT_EQ(self.closeResult, S_OK);
  EXPECT_EQ(RegistryCloseNotification(h), E_HANDLE);
  EXPECT_EQ(RegistryCloseNotification(hl), S_OK);
}

// Holds the notification thread inside a callback until released.
struct Gate {
  static void Callback(HREGNOTIFY, DWORD_PTR user, const PBYTE, const UINT) {
    auto* self = reinterpret_cast<Gate*>(user);
    std::unique_lock<std::mutex> l(self->lock);
    self->entered = true;
    self->changed.notify_all();
    // The wait gives up the lock while it blocks, which lets WaitEntered and Open take it.
    self->changed.wait(l, [&] { return self->open; });
  }
  // Returns after five seconds at the latest, whether or not the callback was entered.
  void WaitEntered() {
    std::unique_lock<std::mutex> l(lock);
    changed.wait_for(l, std::chrono::seconds(5), [&] { return entered; });
  }
  // The gate stays open, so a callback that enters later passes straight through.
  void Open() {
    std::lock_guard<std::mutex> g(lock);
    open = true;
    changed.notify_all();
  }
  std::mutex lock;
  std::condition_variable changed;
  // Both flags are read and written under lock.
  bool entered = false;
  bool open = false;
};

TEST(RegistryNotify, AWatcherFarBehindTheJournalStillHearsOfItsValue) {
  // While the thread is held, the watched value changes and then so many
  // other changes follow that the journal no longer holds the first.
  constexpr DWORD kOtherWrites = 5000;
  Key phone;
  ASSERT_EQ(regtest::Create(HKEY_LOCAL_MACHINE, kPhoneKey, &phone), ERROR_SUCCESS);
  Gate gate;
  HREGNOTIFY hg = nullptr;
  // The gate watches a value of its own, so the test can stop the thread without touching Status.
  ASSERT_EQ(RegistryNotifyCallback(HKEY_LOCAL_MACHINE, kPhoneKey, u"gate", Gate::Callback,
                                   reinterpret_cast<DWORD_PTR>(&gate), nullptr, &hg),
            S_OK);
  Recorder r;
  HREGNOTIFY h = nullptr;
  ASSERT_EQ(Watch(&r, &h), S_OK);
  ASSERT_EQ(regtest::SetDword(phone.get(), u"gate", 1), ERROR_SUCCESS);
  // The writes below must not start until the thread is held, or it could handle the Status change
  // at once.
  gate.WaitEntered();
  ASSERT_EQ(regtest::SetDword(phone.get(), kStatus, 7), ERROR_SUCCESS);
  for (DWORD v = 1; v <= kOtherWrites; ++v) ASSERT_EQ(regtest::SetDword(phone.get(), u"other", v), ERROR_SUCCESS);
  gate.Open();
  ASSERT_TRUE(r.WaitFor(1));
  // One call with the current value 7: the watcher catches up from what is stored, and the 5000
  // writes to "other" are not reported to it.
  EXPECT_EQ(DwordsOf(r), std::vector<DWORD>{7});
  EXPECT_EQ(RegistryCloseNotification(hg), S_OK);
  EXPECT_EQ(RegistryCloseNotification(h), S_OK);
}

}  // namespace
