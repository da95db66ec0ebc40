// The registry shared by two real processes of one device.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tests/platform/registry/registry_test_util.h"
#include "tests/support/test_device.h"

using regtest::Key;
using regtest::Recorder;

// Starts a helper program as a second process on the same device root and checks that values and
// notifications pass between the two, and that a value outlives a killed writer. Child spawns the
// helper, reads its output through a pipe and collects its exit status. A test checks Started,
// then reads a line, then waits. The line "written" is printed once the value is set, so after
// reading it the test may rely on the value.
extern char** environ;

namespace {

// Applies to each byte waited for, not to a whole line.
constexpr int kChildReplyTimeoutMs = 10000;
// How soon after a change by another process its watcher must hear of it.
constexpr auto kNotifyLimit = std::chrono::milliseconds(100);

// A child process on this test's device, its output read through a pipe.
class Child {
 public:
  explicit Child(const std::vector<std::string>& args) {
    int fds[2];
    // Both members stay at -1, so Started answers false and the destructor has nothing to do.
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The helper's standard output becomes the write end of the pipe.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> argStore = {REGISTRY_CHILD_PATH};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of argStore, so they are taken only after it has its
    // final size; growing it could move them.
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    // This test's root goes in first and an inherited DEVICE_ROOT is left out below, so the child
    // sees a single setting.
    std::vector<std::string> envStore = {"DEVICE_ROOT=" + testdev::Root()};
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("DEVICE_ROOT=", 0) != 0) envStore.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end, or the pipe would never report its end after the
    // child exits.
    close(fds[1]);
    m_out = fds[0];
  }

  ~Child() {
    // Collects a child that the test did not wait for, for example after a failed assertion.
    if (m_pid > 0) Wait();
    if (m_out >= 0) close(m_out);
  }

  bool Started() const { return m_pid > 0; }

  // The next line the child printed, without its newline; empty at its end.
  std::string ReadLine() {
    std::string line;
    char c = 0;
    // Reads byte by byte so that nothing after the newline is taken from the next call. A time-out
    // ends the line too, with what has come so far.
    pollfd p{m_out, POLLIN, 0};
    while (poll(&p, 1, kChildReplyTimeoutMs) == 1 && read(m_out, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  // The child's wait status.
  int Wait() {
    int status = 0;
    waitpid(m_pid, &status, 0);
    // Keeps the destructor from waiting a second time; Started is false from here on.
    m_pid = -1;
    return status;
  }

 private:
  pid_t m_pid = -1;
  int m_out = -1;
};

TEST(RegistryProcesses, AValueSetHereIsReadThere) {
  Key camera;
  ASSERT_EQ(regtest::Create(HKEY_LOCAL_MACHINE, u"\\SoftWare\\MorVane\\Camera", &camera), ERROR_SUCCESS);
  ASSERT_EQ(regtest::SetDword(camera.get(), u"photo quality", 3), ERROR_SUCCESS);
  // Differs from the key made above in case and in its closing backslash, so both processes must
  // reduce names in the same way.
  Child child({"get", "SOFTWARE\\Morvane\\Camera\\", "Photo Quality"});
  ASSERT_TRUE(child.Started());
  EXPECT_EQ(child.ReadLine(), "3");
  const int status = child.Wait();
  // The helper also exits with 0 after printing "missing", so the line above proves the value and
  // this only a normal end.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(RegistryProcesses, AValueSetThereIsReadAndNotifiedHereInTime) {
  Key phone;
  ASSERT_EQ(regtest::Create(HKEY_LOCAL_MACHINE, u"System\\State\\Phone", &phone), ERROR_SUCCESS);
  // Registered before the child starts, so its write cannot come too early.
  Recorder r;
  HREGNOTIFY h = nullptr;
  ASSERT_EQ(RegistryNotifyCallback(HKEY_LOCAL_MACHINE, u"System\\State\\Phone", u"Status", Recorder::Callback,
                                   r.user(), nullptr, &h),
            S_OK);
  Child child({"set", "System\\State\\Phone", "Status", "0x10000"});
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(child.ReadLine(), "written");
  const auto written = std::chrono::steady_clock::now();
  ASSERT_TRUE(r.WaitFor(1));
  const Recorder::Call call = r.Calls().front();
  EXPECT_EQ(regtest::BytesToDword(call.data), 0x10000u);
  // The call may even come before the parent read the child's line.
  EXPECT_LE(call.at - written, kNotifyLimit);
  DWORD value = 0;
  // Read through a handle opened before the other process wrote.
  EXPECT_EQ(regtest::GetDword(phone.get(), u"status", &value), ERROR_SUCCESS);
  EXPECT_EQ(value, 0x10000u);
  EXPECT_EQ(RegistryCloseNotification(h), S_OK);
  const int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(RegistryProcesses, AValueSurvivesTheKillOfTheProcessThatSetIt) {
  // The helper kills itself before it closes its key, so the value must be kept without a close or
  // an orderly exit.
  Child child({"set", "Survive\\After\\Kill", "Value", "1234", "kill"});
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(child.ReadLine(), "written");
  const int status = child.Wait();
  // Makes sure the child died by the signal; a normal exit would not test survival.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  // This process opens the database only now, after the writer died.
  Key key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"survive\\after\\kill", 0, KEY_READ, key.out()), ERROR_SUCCESS);
  DWORD value = 0;
  EXPECT_EQ(regtest::GetDword(key.get(), u"Value", &value), ERROR_SUCCESS);
  EXPECT_EQ(value, 1234u);
}

}  // namespace
