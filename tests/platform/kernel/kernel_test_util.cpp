/*
 * Runs lambdas on kernel threads, detects when such a thread has blocked, and starts and reaps the
 * child program. A body travels to its thread as a heap copy, which the thread frees once the body
 * returns. Blocking is judged from outside, by sampling the thread's scheduler state under /proc.
 */
#include "tests/platform/kernel/kernel_test_util.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

extern char** environ;

namespace kt {

namespace {

DWORD WINAPI RunBody(LPVOID p) {
  std::unique_ptr<std::function<DWORD()>> body(static_cast<std::function<DWORD()>*>(p));
  return (*body)();
}

// The scheduler state letter of a thread of this process ('S' asleep).
char ThreadState(DWORD tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The thread name stands in parentheses and may itself contain ')', so the last one is sought;
  // the state letter follows after a space.
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

constexpr int kBlockedChecks = 5;  // consecutive sleeping looks that count as blocked
constexpr auto kLookInterval = std::chrono::milliseconds(2);
constexpr auto kMaxBlockWait = std::chrono::seconds(10);

}  // namespace

HANDLE StartThread(std::function<DWORD()> body, DWORD flags, DWORD* threadId) {
  auto* p = new std::function<DWORD()>(std::move(body));
  HANDLE h = CreateThread(nullptr, 0, &RunBody, p, flags, threadId);
  // RunBody owns the copy once the thread exists; without a thread it has to be freed here.
  if (!h) delete p;
  return h;
}

bool WaitUntilBlocked(DWORD tid) {
  const auto end = std::chrono::steady_clock::now() + kMaxBlockWait;
  int asleep = 0;
  while (std::chrono::steady_clock::now() < end) {
    // Any other state restarts the count, so a brief sleep on a lock does not pass as blocked.
    asleep = ThreadState(tid) == 'S' ? asleep + 1 : 0;
    if (asleep == kBlockedChecks) return true;
    std::this_thread::sleep_for(kLookInterval);
  }
  return false;
}

pid_t SpawnChild(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string path = KERNEL_CHILD_PATH;
  argv.push_back(path.data());
  // argv takes non-const pointers; they point into these strings, which must live until the spawn
  // call returns.
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

int WaitChild(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kt
