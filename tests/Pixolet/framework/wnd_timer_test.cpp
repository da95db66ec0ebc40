// One-shot window timers on the stopped and stepped device clock.
#include "Pixolet/framework/wnd_timer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/base/utf.h"
#include "platform/devctl/clock.h"

namespace {

// Passed as the user value of OnFire. With rearm left null, the callback just counts.
struct Fired {
  int count = 0;
  WndTimer* rearm = nullptr;  // re-armed from the callback while count < limit
  int limit = 0;
};

int OnFire(void* user) {
  auto* f = static_cast<Fired*>(user);
  ++f->count;
  // The count is raised before this test, so with a limit of 3 the first and second calls arm
  // again and the third does not.
  if (f->rearm && f->count < f->limit) WndTimer_Arm(f->rearm, 100, OnFire, f);
  return 0;
}

int Ignore(void*) { return 0; }

class WndTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // At rate 0 device time stands still and moves only through Step, which makes the intervals
    // exact however slowly the test runs.
    DevCtl_SetClockRate(0);
    ASSERT_EQ(WndTimer_Create(&timer_), kResultOk);
  }
  void TearDown() override {
    // Null when a test has destroyed the timer itself. The clock rate goes back to 1 so that later
    // tests find a running clock.
    if (timer_) WndTimer_Destroy(timer_);
    DevCtl_SetClockRate(1);
  }
  // Moves the clock on and dispatches what became due.
  void Step(DWORD ms) {
    // The clock moves first, then the queue is emptied. Callbacks run inside DispatchMessageW on
    // this thread, so their effects are visible as soon as Step returns.
    DevCtl_StepClock(ms);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }

  WndTimer* timer_ = nullptr;
  Fired fired_;
};

TEST_F(WndTimerTest, FiresOnceAfterTheInterval) {
  ASSERT_EQ(WndTimer_Arm(timer_, 100, OnFire, &fired_), kResultOk);
  EXPECT_EQ(timer_->armed, 1);
  EXPECT_EQ(timer_->intervalMs, 100u);
  Step(99);
  EXPECT_EQ(fired_.count, 0);
  Step(1);
  EXPECT_EQ(fired_.count, 1);
  EXPECT_EQ(timer_->armed, 0);
  Step(1000);
  EXPECT_EQ(fired_.count, 1);
}

TEST_F(WndTimerTest, ArmingAgainRestartsTheInterval) {
  ASSERT_EQ(WndTimer_Arm(timer_, 100, OnFire, &fired_), kResultOk);
  Step(50);
  ASSERT_EQ(WndTimer_Arm(timer_, 100, OnFire, &fired_), kResultOk);
  // 110 ms have passed since the first arming but only 60 since the second, so a count of 1 here
  // would mean the old interval survived. The next 40 complete the new 100.
  Step(60);
  EXPECT_EQ(fired_.count, 0);
  Step(40);
  EXPECT_EQ(fired_.count, 1);
  Step(500);
  EXPECT_EQ(fired_.count, 1);
}

TEST_F(WndTimerTest, CallbackCanArmAgain) {
  fired_.rearm = timer_;
  fired_.limit = 3;
  ASSERT_EQ(WndTimer_Arm(timer_, 100, OnFire, &fired_), kResultOk);
  // Fires on the first three steps; the other seven show that it stays quiet once the callback
  // stops arming.
  for (int i = 0; i < 10; ++i) Step(100);
  EXPECT_EQ(fired_.count, 3);
}

TEST_F(WndTimerTest, DestroyingAnArmedTimerCancelsIt) {
  ASSERT_EQ(WndTimer_Arm(timer_, 100, OnFire, &fired_), kResultOk);
  // Fetched now because the record may not be read after WndTimer_Destroy.
  HWND window = timer_->window;
  ASSERT_EQ(WndTimer_Destroy(timer_), kResultOk);
  // Keeps TearDown from destroying the timer a second time.
  timer_ = nullptr;
  EXPECT_FALSE(IsWindow(window));
  Step(200);
  EXPECT_EQ(fired_.count, 0);
}

TEST_F(WndTimerTest, StartNeedsAUserValueAndArmDoesNot) {
  EXPECT_EQ(WndTimer_Start(timer_, 100, OnFire, nullptr), kResultBadArgument);
  EXPECT_EQ(timer_->armed, 0);
  // A refused start must have no side effect: the window is not made until the timer is armed.
  EXPECT_EQ(timer_->window, nullptr);
  EXPECT_EQ(WndTimer_Start(timer_, 100, nullptr, &fired_), kResultBadArgument);
  EXPECT_EQ(WndTimer_Start(nullptr, 100, OnFire, &fired_), kResultBadArgument);
  EXPECT_EQ(WndTimer_Arm(timer_, 100, nullptr, nullptr), kResultBadArgument);
  EXPECT_EQ(WndTimer_Arm(timer_, 100, Ignore, nullptr), kResultOk);
  EXPECT_EQ(timer_->armed, 1);
  // Starting a timer that is already armed replaces its callback: the step below runs OnFire and
  // not Ignore.
  EXPECT_EQ(WndTimer_Start(timer_, 100, OnFire, &fired_), kResultOk);
  Step(100);
  EXPECT_EQ(fired_.count, 1);
  EXPECT_EQ(WndTimer_Destroy(nullptr), kResultBadArgument);
  EXPECT_EQ(WndTimer_Create(nullptr), kResultBadArgument);
}

std::u16string AddressName(const char* base, const void* record) {
  char text[64];
  // Pads the address with zeros to two digits per byte, 16 on a 64-bit build, so names have a
  // fixed length and high digits are kept.
  std::snprintf(text, sizeof text, "%s %0*zX", base, static_cast<int>(2 * sizeof(void*)),
                reinterpret_cast<size_t>(record));
  return pl::Utf8ToUtf16(text);
}

TEST_F(WndTimerTest, WindowIsNamedByTheFullAddress) {
  ASSERT_EQ(WndTimer_Arm(timer_, 100, OnFire, &fired_), kResultOk);
  ASSERT_NE(timer_->window, nullptr);
  WCHAR text[64] = {};
  ASSERT_GT(GetWindowTextW(timer_->window, text, 64), 0);
  EXPECT_EQ(std::u16string(text), AddressName("Timer Window", timer_));
  ASSERT_GT(GetClassNameW(timer_->window, text, 64), 0);
  EXPECT_EQ(std::u16string(text), AddressName("Timer Window Class", timer_));
  EXPECT_FALSE(IsWindowEnabled(timer_->window));
  EXPECT_FALSE(IsWindowVisible(timer_->window));
  // The window's user data leads back to the timer record.
  EXPECT_EQ(GetWindowLongW(timer_->window, GWL_USERDATA), reinterpret_cast<LONG_PTR>(timer_));
}

// An earlier record at the same address left its class registered; a new
// record there must still arm.
TEST_F(WndTimerTest, ClassLeftByAnEarlierRecordAtTheSameAddress) {
  const std::u16string className = AddressName("Timer Window Class", timer_);
  WNDCLASSW wc{};
  wc.lpfnWndProc = WndTimer_WndProc;
  wc.lpszClassName = className.c_str();
  // Registers the name that arming this timer will use, so that arming meets an existing class and
  // has to go on with it.
  ASSERT_NE(RegisterClassW(&wc), 0);
  ASSERT_EQ(WndTimer_Arm(timer_, 100, OnFire, &fired_), kResultOk);
  Step(100);
  EXPECT_EQ(fired_.count, 1);
}

}  // namespace
