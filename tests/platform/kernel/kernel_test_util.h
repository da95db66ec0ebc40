// Helpers of the kernel tests: handles closed at scope end, device threads
// running lambdas, and the child program of the two-process tests.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"

namespace kt {

class Handle {
 public:
  explicit Handle(HANDLE h = nullptr) : m_h(h) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return m_h; }
  explicit operator bool() const { return m_h != nullptr; }
  void Close() {
    if (m_h) CloseHandle(m_h);
    m_h = nullptr;
  }

 private:
  HANDLE m_h;
};

// Starts `body` on a thread made by CreateThread; its result is the exit code.
HANDLE StartThread(std::function<DWORD()> body, DWORD flags = 0, DWORD* threadId = nullptr);

// Waits (in real time, at most a few seconds) until the thread `tid` of this
// process stays asleep, as it is once blocked in a wait.
bool WaitUntilBlocked(DWORD tid);

// Starts the kernel child program with `args` on this process's device.
pid_t SpawnChild(const std::vector<std::string>& args);
// The child's exit status, or -1 when it did not exit normally.
int WaitChild(pid_t pid);

}  // namespace kt
