// Threads: host threads with the device's handles, suspend counts, exit
// codes and priorities.
//
// Every thread has a Thread object: CreateThread makes it before the host
// thread starts; any other thread (the main thread, threads the host
// library started) gets one on first use. The object is signalled when the
// thread ends, after the thread's mutexes have been released as abandoned.
#include "platform/kernel/threads.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/kernel/kernel.h"
#include "platform/kernel/mutexes.h"

namespace pl {

namespace {

// GetCurrentThread's and GetCurrentProcess's pseudo handles: no table handle
// has its low two bits set.
const HANDLE kCurrentThreadHandle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x41));
const HANDLE kCurrentProcessHandle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x42));

constexpr DWORD kFailedCount = 0xFFFFFFFFu;
constexpr DWORD kAllowedCreateFlags = CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION;

class Thread final : public Waitable {
 public:
  Thread(LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD suspendCount)
      : m_start(start), m_parameter(parameter), m_suspendCount(suspendCount) {}
  // A thread that is already running (not started by CreateThread).
  explicit Thread(DWORD id) : m_started(true), m_id(id) {}

  WaitState TryAcquire() override { return m_ended.load() ? WaitState::kSignaled : WaitState::kNotSignaled; }

  DWORD Id() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_id;
  }
  DWORD ExitCode() const { return m_ended.load() ? m_exitCode.load() : STILL_ACTIVE; }
  std::atomic<int>& Priority() { return m_priority; }
  DWORD Run() { return m_start(m_parameter); }

  // Called by the new thread, then by its creator: the creator learns the
  // thread's id before CreateThread returns.
  void PublishStarted(DWORD id) {
    std::lock_guard<std::mutex> g(m_lock);
    m_id = id;
    m_started = true;
    m_cond.notify_all();
  }
  void WaitStarted() {
    std::unique_lock<std::mutex> g(m_lock);
    m_cond.wait(g, [&] { return m_started; });
  }

  // `self`: the caller is this thread, which then stops until resumed.
  DWORD Suspend(bool self) {
    std::unique_lock<std::mutex> g(m_lock);
    if (m_suspendCount >= MAXIMUM_SUSPEND_COUNT) {
      SetLastError(ERROR_SIGNAL_REFUSED);
      return kFailedCount;
    }
    const DWORD previous = m_suspendCount++;
    if (self) m_cond.wait(g, [&] { return m_suspendCount == 0; });
    return previous;
  }
  DWORD Resume() {
    std::lock_guard<std::mutex> g(m_lock);
    const DWORD previous = m_suspendCount;
    if (m_suspendCount > 0 && --m_suspendCount == 0) m_cond.notify_all();
    return previous;
  }
  void WaitWhileSuspended() {
    std::unique_lock<std::mutex> g(m_lock);
    m_cond.wait(g, [&] { return m_suspendCount == 0; });
  }

  void RequestExit(DWORD code) {
    m_exitRequested = true;
    m_requestedCode = code;
  }
  // The code ExitThread asked for, else `returned`.
  DWORD FinalCode(DWORD returned) const { return m_exitRequested ? m_requestedCode : returned; }

  void End(DWORD code) {
    m_exitCode.store(code);
    m_ended.store(true);
    Wait_NotifyAll();
  }

 private:
  LPTHREAD_START_ROUTINE m_start = nullptr;
  LPVOID m_parameter = nullptr;
  std::mutex m_lock;
  std::condition_variable m_cond;
  DWORD m_suspendCount = 0;
  bool m_started = false;
  DWORD m_id = 0;
  std::atomic<int> m_priority{THREAD_PRIORITY_NORMAL};
  std::atomic<bool> m_ended{false};
  std::atomic<DWORD> m_exitCode{STILL_ACTIVE};
  bool m_exitRequested = false;  // touched only by the thread itself
  DWORD m_requestedCode = 0;
};

// The calling thread's object. A thread that CreateThread did not start
// ends (exit code 0, or ExitThread's) when its thread-local state goes.
struct CurrentThread {
  std::shared_ptr<Thread> self;
  bool adopted = false;
  ~CurrentThread() {
    if (!adopted || !self) return;
    Mutex_AbandonOwned();
    self->End(self->FinalCode(0));
  }
};

thread_local CurrentThread t_current;

DWORD HostThreadId() { return static_cast<DWORD>(gettid()); }

std::shared_ptr<Thread> CurrentThreadObject() {
  if (!t_current.self) {
    t_current.self = std::make_shared<Thread>(HostThreadId());
    t_current.adopted = true;
  }
  return t_current.self;
}

std::shared_ptr<Thread> ResolveThread(HANDLE h) {
  if (h == kCurrentThreadHandle) return CurrentThreadObject();
  return Handle_Get<Thread>(h);
}

// Runs when the thread's start routine returns or ExitThread unwinds it.
struct EndOnExit {
  Thread* thread;
  DWORD returned = 0;
  ~EndOnExit() {
    Mutex_AbandonOwned();
    thread->End(thread->FinalCode(returned));
  }
};

void* ThreadMain(void* arg) {
  std::shared_ptr<Thread> self = std::move(*static_cast<std::shared_ptr<Thread>*>(arg));
  delete static_cast<std::shared_ptr<Thread>*>(arg);
  t_current.self = self;
  self->PublishStarted(HostThreadId());
  self->WaitWhileSuspended();
  EndOnExit end{self.get()};
  end.returned = self->Run();
  return nullptr;
}

bool StartHostThread(const std::shared_ptr<Thread>& thread, DWORD stackSize) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  size_t defaultSize = 0;
  if (pthread_attr_getstacksize(&attr, &defaultSize) == 0 && stackSize > defaultSize)
    pthread_attr_setstacksize(&attr, stackSize);
  auto* arg = new std::shared_ptr<Thread>(thread);
  pthread_t id;
  const int rc = pthread_create(&id, &attr, &ThreadMain, arg);
  pthread_attr_destroy(&attr);
  if (rc != 0) delete arg;
  return rc == 0;
}

}  // namespace

std::shared_ptr<Waitable> Thread_CurrentObject() { return CurrentThreadObject(); }

}  // namespace pl

using namespace pl;

HANDLE CreateThread(LPVOID, DWORD stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                    LPDWORD threadId) {
  if (!start || (flags & ~kAllowedCreateFlags) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto thread = std::make_shared<Thread>(start, parameter, (flags & CREATE_SUSPENDED) ? 1 : 0);
  if (!StartHostThread(thread, stackSize)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  thread->WaitStarted();
  if (threadId) *threadId = thread->Id();
  return Handle_Insert(thread);
}

DWORD ResumeThread(HANDLE h) {
  const std::shared_ptr<Thread> thread = ResolveThread(h);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return kFailedCount;
  }
  return thread->Resume();
}

DWORD SuspendThread(HANDLE h) {
  const std::shared_ptr<Thread> thread = ResolveThread(h);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return kFailedCount;
  }
  return thread->Suspend(thread == t_current.self);
}

void ExitThread(DWORD exitCode) {
  CurrentThreadObject()->RequestExit(exitCode);
  pthread_exit(nullptr);
}

BOOL GetExitCodeThread(HANDLE h, LPDWORD exitCode) {
  const std::shared_ptr<Thread> thread = ResolveThread(h);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!exitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *exitCode = thread->ExitCode();
  return TRUE;
}

DWORD GetCurrentThreadId() {
  thread_local const DWORD id = HostThreadId();
  return id;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

HANDLE GetCurrentThread() { return kCurrentThreadHandle; }

HANDLE GetCurrentProcess() { return kCurrentProcessHandle; }

BOOL SetThreadPriority(HANDLE h, int priority) {
  const std::shared_ptr<Thread> thread = ResolveThread(h);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (priority < THREAD_PRIORITY_TIME_CRITICAL || priority > THREAD_PRIORITY_IDLE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  thread->Priority().store(priority);
  return TRUE;
}

int GetThreadPriority(HANDLE h) {
  const std::shared_ptr<Thread> thread = ResolveThread(h);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return THREAD_PRIORITY_ERROR_RETURN;
  }
  return thread->Priority().load();
}
