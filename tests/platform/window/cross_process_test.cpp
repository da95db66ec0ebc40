// Two programs on one device: finding, activating and posting to another
// process's window; keys, sent messages and broadcasts across processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/window/window_test_util.h"
#include "tests/support/test_device.h"

extern char** environ;

using namespace wtest;

namespace {

constexpr int kPeerWaitMs = 10000;

// The test's own top-level window, which the peer finds by this class.
constexpr char16_t kTestClass[] = u"PlwTestTarget";

HWND MakeTarget() {
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = kTestClass;
    return RegisterClassW(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return CreateWindowExW(0, kTestClass, u"Target", WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
}

pid_t SpawnPeer(std::vector<std::string> args) {
  const std::string exe = testdev::WindowsDir() + "/window_peer.exe";
  args.insert(args.begin(), exe);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // The peer inherits DEVICE_ROOT: it runs on this test's device.
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// The peer's exit code; -1 when it had to be killed after the wait.
int WaitPeer(pid_t pid) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerWaitMs);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    PumpReady();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<Seen> Received(HWND hwnd, UINT message) { return Log::Get().Of(hwnd, {message}); }

// Starts an echoing peer and waits for its window.
HWND StartEcho(HWND target, pid_t* pid) {
  const UINT ready = RegisterWindowMessageW(u"PlwTest.Ready");
  *pid = SpawnPeer({"echo", "PlwTestTarget", "PlwTest.Ready"});
  EXPECT_GT(*pid, 0);
  EXPECT_TRUE(PumpUntil([&] { return !Received(target, ready).empty(); }, kPeerWaitMs));
  const std::vector<Seen> r = Received(target, ready);
  return r.empty() ? nullptr : reinterpret_cast<HWND>(r[0].wParam);
}

}  // namespace

TEST(WindowCrossProcess, PeerFindsTheWindowBringsItToFrontAndPostsARegisteredMessage) {
  HWND target = MakeTarget();
  ASSERT_TRUE(target);
  const UINT verb = RegisterWindowMessageW(u"PlwTest.Verb");
  const pid_t pid = SpawnPeer({"front", "PlwTestTarget", "PlwTest.Verb", "PlwTest.PeerOnly"});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(PumpUntil([&] { return !Received(target, verb).empty(); }, kPeerWaitMs));
  EXPECT_EQ(WaitPeer(pid), 0);

  // Front: lost to the peer's new window, then given back by the peer.
  const std::vector<Seen> activations = Log::Get().Of(target, {WM_ACTIVATE});
  ASSERT_EQ(activations.size(), 3u);
  const HWND peerWindow = reinterpret_cast<HWND>(Received(target, verb)[0].lParam);
  EXPECT_EQ(LOWORD(activations[0].wParam), WA_ACTIVE);
  EXPECT_EQ(LOWORD(activations[1].wParam), WA_INACTIVE);
  EXPECT_EQ(reinterpret_cast<HWND>(activations[1].lParam), peerWindow);
  EXPECT_EQ(LOWORD(activations[2].wParam), WA_ACTIVE);
  EXPECT_EQ(reinterpret_cast<HWND>(activations[2].lParam), peerWindow);
  EXPECT_EQ(GetForegroundWindow(), target);
  EXPECT_EQ(GetActiveWindow(), target);

  // The peer registered a name first; this process gets the same id.
  EXPECT_EQ(Received(target, verb)[0].wParam, static_cast<WPARAM>(RegisterWindowMessageW(u"plwtest.peeronly")));
  // The peer has ended: its window is gone from the device.
  EXPECT_FALSE(IsWindow(peerWindow));
  EXPECT_EQ(FindWindowW(u"PlwPeer", nullptr), nullptr);
  DestroyWindow(target);
}

TEST(WindowCrossProcess, KeysSendsAndClosingReachAnotherProcessWindow) {
  HWND target = MakeTarget();
  pid_t pid;
  HWND peer = StartEcho(target, &pid);
  ASSERT_TRUE(peer);
  EXPECT_EQ(FindWindowW(u"plwpeer", u"PEER"), peer);
  WCHAR title[8];
  EXPECT_EQ(GetWindowTextW(peer, title, 8), 4);
  EXPECT_EQ(std::u16string(title), u"Peer");
  ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == peer; }, kPeerWaitMs));

  // Keys go to the foreground window, in whichever process it is.
  const UINT keySeen = RegisterWindowMessageW(u"PlwPeer.Key");
  ASSERT_TRUE(DevCtl_PressKey(VK_F6));
  ASSERT_TRUE(PumpUntil([&] { return Received(target, keySeen).size() == 2; }, kPeerWaitMs));
  EXPECT_EQ(Received(target, keySeen)[0].wParam, VK_F6);
  EXPECT_EQ(Received(target, keySeen)[0].lParam, static_cast<LPARAM>(WM_KEYDOWN));
  EXPECT_EQ(Received(target, keySeen)[1].lParam, static_cast<LPARAM>(WM_KEYUP));

  // A sent message waits for the other process's answer.
  EXPECT_EQ(SendMessageW(peer, WM_USER + 5, 14, 0), 42);

  ASSERT_TRUE(PostMessageW(peer, WM_CLOSE, 0, 0));
  EXPECT_EQ(WaitPeer(pid), 0);
  EXPECT_FALSE(IsWindow(peer));
  DestroyWindow(target);
}

TEST(WindowCrossProcess, BroadcastSettingChangeReachesEveryProcess) {
  HWND target = MakeTarget();
  pid_t pid;
  HWND peer = StartEcho(target, &pid);
  ASSERT_TRUE(peer);
  const UINT settingSeen = RegisterWindowMessageW(u"PlwPeer.Setting");

  ASSERT_TRUE(PostMessageW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, 0));
  // Another process gets the text carried along.
  SendMessageW(HWND_BROADCAST, WM_SETTINGCHANGE, 7, reinterpret_cast<LPARAM>(u"Wallpaper"));
  EXPECT_EQ(Received(target, WM_SETTINGCHANGE).size(), 1u);  // the send came at once
  ASSERT_TRUE(PumpUntil([&] { return Received(target, settingSeen).size() == 2; }, kPeerWaitMs));
  const std::vector<Seen> seen = Received(target, settingSeen);
  EXPECT_EQ(seen[0].wParam, 0u);
  EXPECT_EQ(seen[0].lParam, 0);
  EXPECT_EQ(seen[1].wParam, 7u);
  EXPECT_EQ(seen[1].lParam, 1);
  EXPECT_EQ(Received(target, WM_SETTINGCHANGE).size(), 2u);

  PostMessageW(peer, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitPeer(pid), 0);
  DestroyWindow(target);
}

TEST(WindowCrossProcess, WindowOfAKilledProcessDisappears) {
  HWND target = MakeTarget();
  pid_t pid;
  HWND peer = StartEcho(target, &pid);
  ASSERT_TRUE(peer);
  EXPECT_EQ(FindWindowW(u"PlwPeer", nullptr), peer);
  kill(pid, SIGKILL);
  int status;
  waitpid(pid, &status, 0);
  EXPECT_EQ(FindWindowW(u"PlwPeer", nullptr), nullptr);
  EXPECT_FALSE(IsWindow(peer));
  EXPECT_FALSE(PostMessageW(peer, WM_USER, 0, 0));
  // Its foreground is gone with it; keys go nowhere.
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  EXPECT_FALSE(DevCtl_PressKey(VK_RETURN));
  DestroyWindow(target);
}
