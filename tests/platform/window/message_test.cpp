// Message queues: order of retrieval, filters, sending between threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/platform/window/window_test_util.h"

using namespace wtest;

namespace {

constexpr UINT kP1 = WM_USER + 1;
constexpr UINT kP2 = WM_USER + 2;
constexpr UINT kP3 = WM_USER + 3;
constexpr UINT kSent = WM_USER + 9;

// Empties the queue without a filter and returns the message ids in the order they came.
// Dispatching matters: a WM_PAINT comes back until its update region is validated, which
// DefWindowProcW does here, so without it the loop would not end.
std::vector<UINT> TakeAll(HWND hwnd) {
  std::vector<UINT> got;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    got.push_back(msg.message);
    if (msg.message == WM_QUIT) {
      // WM_QUIT belongs to no window, so it is checked apart from the rest and not dispatched; 5
      // is the exit code the test posts.
      EXPECT_EQ(msg.hwnd, nullptr);
      EXPECT_EQ(msg.wParam, 5u);
      continue;
    }
    EXPECT_EQ(msg.hwnd, hwnd);
    DispatchMessageW(&msg);
  }
  return got;
}

}  // namespace

TEST(WindowMessageOrder, PostedFifoThenQuitThenTimerThenPaint) {
  StoppedClock clock;
  HWND w = MakeWindow(WS_VISIBLE);
  ASSERT_TRUE(w);
  PumpReady();  // the first paint

  // The sources are set up roughly in reverse of the expected order, so the result cannot come
  // from order of arrival. With the clock stopped, a step of exactly 50 makes the timer due once
  // and it cannot come due again during the drain.
  ASSERT_TRUE(SetTimer(w, 7, 50, nullptr));
  DevCtl_StepClock(50);
  InvalidateRect(w, nullptr, FALSE);
  PostMessageW(w, kP1, 0, 0);
  PostMessageW(w, kP2, 0, 0);
  PostQuitMessage(5);
  PostMessageW(w, kP3, 0, 0);  // still before WM_QUIT

  EXPECT_EQ(TakeAll(w), (std::vector<UINT>{kP1, kP2, kP3, WM_QUIT, WM_TIMER, WM_PAINT}));
  DestroyWindow(w);
}

TEST(WindowMessageOrder, SentMessageRunsBeforeEarlierPostedOnes) {
  HWND w = MakeWindow();
  PostMessageW(w, kP1, 0, 0);
  std::atomic<pid_t> senderTid{0};
  std::thread sender([&] {
    senderTid = CurrentTid();
    EXPECT_EQ(SendMessageW(w, kSent, 0, 0), 0);
  });
  while (!senderTid) std::this_thread::yield();
  // Blocked in SendMessageW: its message waits in this thread's queue.
  ASSERT_TRUE(WaitUntilBlocked(senderTid));
  MSG msg;
  // The sent message runs inside this call, which then returns the posted one. The posted message
  // is never dispatched, so the log below holds kSent alone. Joining the sender before this call
  // would hang, as its SendMessageW waits for this thread.
  ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.message, kP1);
  EXPECT_EQ(Log::Get().MessagesOf(w, {kP1, kSent}), std::vector<UINT>{kSent});
  sender.join();
  DestroyWindow(w);
}

TEST(WindowMessageOrder, GetMessageAnswersZeroForQuitAndMinusOneForABadWindow) {
  MSG msg;
  // The error answer is nonzero, so a loop that tests GetMessageW only for truth would go on after
  // it; a loop has to test for > 0.
  EXPECT_EQ(GetMessageW(&msg, reinterpret_cast<HWND>(0x1230), 0, 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  PostQuitMessage(9);
  // WM_QUIT comes through whatever the filter.
  EXPECT_EQ(GetMessageW(&msg, nullptr, WM_USER, WM_USER), 0);
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 9u);
}

TEST(WindowPeekMessage, FiltersByWindowAndRange) {
  HWND w1 = MakeWindow();
  HWND w2 = MakeWindow();
  // A window handle of -1 selects only messages posted to the thread itself, those whose hwnd is
  // null.
  const HWND threadOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));
  PostMessageW(w1, kP1, 0, 0);
  PostMessageW(w2, kP2, 0, 0);
  ASSERT_TRUE(PostThreadMessageW(GetWindowThreadProcessId(w1, nullptr), kP3, 0, 0));
  PostMessageW(w1, WM_APP + 1, 0, 0);

  struct Case {
    HWND hwnd;
    UINT lo, hi;
    UINT expected;  // 0: nothing
  };
  // PM_NOREMOVE keeps all four messages queued, so each case filters the same queue. A range of 0
  // to 0 means no range, and both bounds are inclusive. The first window gets nothing for kP2 to
  // kP3 because kP2 belongs to the other window and kP3 to none.
  const Case cases[] = {
      {nullptr, 0, 0, kP1},          {w2, 0, 0, kP2},
      {threadOnly, 0, 0, kP3},       {nullptr, WM_APP, WM_APP + 10, WM_APP + 1},
      {w1, kP2, kP3, 0},             {nullptr, kP2, kP3, kP2},
      {w1, WM_APP, WM_APP, 0},       {w1, WM_APP + 1, WM_APP + 1, WM_APP + 1},
  };
  for (const Case& c : cases) {
    MSG msg{};
    const BOOL got = PeekMessageW(&msg, c.hwnd, c.lo, c.hi, PM_NOREMOVE);
    EXPECT_EQ(got != FALSE, c.expected != 0) << "filter " << c.lo << "-" << c.hi;
    if (got) {
      EXPECT_EQ(msg.message, c.expected);
    }
  }
  // Removing through a filter leaves the rest queued in order.
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, w2, 0, 0, PM_REMOVE));
  EXPECT_FALSE(PeekMessageW(&msg, w2, 0, 0, PM_NOREMOVE));
  std::vector<UINT> rest;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) rest.push_back(msg.message);
  EXPECT_EQ(rest, (std::vector<UINT>{kP1, kP3, WM_APP + 1}));
  DestroyWindow(w1);
  DestroyWindow(w2);
}

TEST(WindowPeekMessage, PostingPointerMessagesIsRefused) {
  HWND w = MakeWindow();
  // The receiver would read the text only after PostMessageW had returned, when the pointer may no
  // longer be valid, so such messages can only be sent.
  EXPECT_FALSE(PostMessageW(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"x")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MESSAGE_SYNC_ONLY));
  EXPECT_FALSE(PostMessageW(reinterpret_cast<HWND>(0x4440), kP1, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(PostThreadMessageW(0xFFFFFFF0u, kP1, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
  DestroyWindow(w);
}

TEST(WindowSendMessage, OtherThreadWaitsUntilTheOwnerLooksAtItsQueue) {
  HWND w = MakeWindow();
  // Set before the sender starts, so the message cannot meet the default procedure, whose answer
  // would be 0. Returning false leaves every other message to DefWindowProcW.
  SetHandler(w, [](HWND, UINT m, WPARAM wp, LPARAM, LRESULT* r) {
    if (m != kSent) return false;
    *r = static_cast<LRESULT>(wp * 2);
    return true;
  });
  std::atomic<bool> answered{false};
  std::atomic<pid_t> senderTid{0};
  std::thread sender([&] {
    senderTid = CurrentTid();
    EXPECT_EQ(SendMessageW(w, kSent, 21, 0), 42);
    answered = true;
  });
  while (!senderTid) std::this_thread::yield();
  ASSERT_TRUE(WaitUntilBlocked(senderTid));
  // A thread in a plain wait takes no sent messages.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(answered);
  // Looking at the queue runs the handler, which answers 21 * 2 = 42. The pump repeats because the
  // flag is set by the other thread some time after the reply.
  EXPECT_TRUE(PumpUntil([&] { return answered.load(); }));
  sender.join();
  DestroyWindow(w);
}

TEST(WindowSendMessage, ThreadsSendingToEachOtherDoNotDeadlock) {
  HWND mine = MakeWindow();
  std::atomic<HWND> theirs{nullptr};
  std::atomic<bool> stop{false};
  std::thread other([&] {
    HWND h = MakeWindow();
    // Its handler sends back to the first thread while that one waits.
    SetHandler(h, [&](HWND, UINT m, WPARAM wp, LPARAM, LRESULT* r) {
      if (m != kSent) return false;
      *r = SendMessageW(mine, kSent + 1, wp + 1, 0) + 100;
      return true;
    });
    // Published only after the handler is in place, since the first thread sends as soon as it
    // sees the handle.
    theirs = h;
    bool sentBack = false;
    // Polls with PeekMessageW instead of blocking in GetMessageW, so that it notices the stop flag
    // without a message to wake it.
    while (!stop) {
      MSG msg;
      if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      // And it sends to the first thread too, which may be inside SendMessageW.
      if (!sentBack) {
        sentBack = true;
        EXPECT_EQ(SendMessageW(mine, kSent + 2, 5, 0), 5 * 7);
      }
      std::this_thread::yield();
    }
    DestroyWindow(h);
  });
  SetHandler(mine, [](HWND, UINT m, WPARAM wp, LPARAM, LRESULT* r) {
    if (m == kSent + 1) *r = static_cast<LRESULT>(wp * 10);
    if (m == kSent + 2) *r = static_cast<LRESULT>(wp * 7);
    return m == kSent + 1 || m == kSent + 2;
  });
  while (!theirs) std::this_thread::yield();
  // The other thread's handler gets 1 and sends 2 back; this thread, still waiting in
  // SendMessageW, has to run that message and answers 20, and the handler adds 100. If a waiting
  // sender took no incoming messages, both threads would wait forever.
  EXPECT_EQ(SendMessageW(theirs, kSent, 1, 0), 2 * 10 + 100);
  // The other thread's own message may arrive during the send above or only now. It has to be
  // answered before the join, or that thread would stay blocked in SendMessageW while this one no
  // longer looks at its queue.
  EXPECT_TRUE(PumpUntil([&] { return !Log::Get().Of(mine, {kSent + 2}).empty(); }));
  stop = true;
  other.join();
  DestroyWindow(mine);
}

TEST(WindowSendMessage, SenderGetsZeroWhenTargetIsDestroyedOrItsThreadEnds) {
  for (const bool endThread : {false, true}) {
    std::atomic<HWND> target{nullptr};
    std::atomic<bool> release{false};
    std::thread owner([&] {
      HWND h = MakeWindow();
      // The handler would answer 77 if it ever ran, so a result of 0 shows that the message was
      // abandoned and not processed.
      SetHandler(h, [](HWND, UINT m, WPARAM, LPARAM, LRESULT* r) {
        *r = 77;
        return m == kSent;
      });
      target = h;
      while (!release) std::this_thread::yield();  // never looks at its queue
      // In the second round the window is left alone, and the end of the thread has to destroy it;
      // IsWindow confirms that below.
      if (!endThread) DestroyWindow(h);
    });
    while (!target) std::this_thread::yield();
    std::atomic<pid_t> senderTid{0};
    // Starts at -1 so that the expected 0 can only come from SendMessageW.
    std::atomic<LRESULT> result{-1};
    std::thread sender([&] {
      senderTid = CurrentTid();
      result = SendMessageW(target, kSent, 0, 0);
    });
    while (!senderTid) std::this_thread::yield();
    // The message must already be waiting when the owner is released; sent later, it would only
    // meet an invalid handle.
    ASSERT_TRUE(WaitUntilBlocked(senderTid));
    release = true;
    owner.join();
    sender.join();
    EXPECT_EQ(result.load(), 0) << (endThread ? "thread ended" : "window destroyed");
    EXPECT_FALSE(IsWindow(target));
  }
}

TEST(WindowRegisteredMessage, SameNameSameIdWithoutCase) {
  const UINT a = RegisterWindowMessageW(u"SH_VERB_CAMERA");
  // Registered messages take their ids from 0xC000 to 0xFFFF, apart from the WM_USER and WM_APP
  // ranges.
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_EQ(RegisterWindowMessageW(u"sh_verb_camera"), a);
  const UINT b = RegisterWindowMessageW(u"Another.Message");
  EXPECT_NE(b, a);
  EXPECT_GE(b, 0xC000u);
  EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
  EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);
  // A name can have at most 255 characters, so this one is too long by one.
  EXPECT_EQ(RegisterWindowMessageW(std::u16string(256, u'x').c_str()), 0u);
}
