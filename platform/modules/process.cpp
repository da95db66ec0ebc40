// Device programs started by this process. Each child has a reaper thread
// that waits for it to end, records its exit code and reaps it, so no
// child is left a zombie whether its handles are waited on, closed or
// forgotten.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/base/utf.h"
#include "platform/device/device.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/waitable.h"
#include "platform/modules/module_name.h"
#include "platform/modules/modules.h"

extern char** environ;

namespace pl {

namespace {

constexpr DWORD kSignalExitBase = 128;           // exit code of a program ended by signal N: 128 + N
constexpr DWORD kUnknownExitCode = 0xFFFFFFFFu;  // the host reaped the child behind our back
constexpr int kFirstPrivateFd = 3;               // descriptors from here on stay with the parent
constexpr char kElfMagic[] = {0x7f, 'E', 'L', 'F'};
constexpr char16_t kDefaultExt[] = u".exe";
constexpr char kRootVariable[] = "DEVICE_ROOT=";

struct Child {
  std::mutex lock;
  pid_t pid = 0;
  bool reaped = false;  // the pid is no longer ours once this is set
  DWORD exitCode = STILL_ACTIVE;
  bool terminating = false;
  DWORD terminateCode = 0;
};

DWORD ExitCodeOf(const siginfo_t& info, const Child& c) {
  if (info.si_code == CLD_EXITED) return static_cast<DWORD>(info.si_status);
  if (c.terminating && info.si_status == SIGKILL) return c.terminateCode;
  return kSignalExitBase + static_cast<DWORD>(info.si_status);
}

// The exit code when the child has ended, reaped or not; c.lock held.
bool Peek(const Child& c, DWORD* code) {
  if (c.reaped) {
    *code = c.exitCode;
    return true;
  }
  siginfo_t info{};
  if (waitid(P_PID, c.pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != c.pid) return false;
  *code = ExitCodeOf(info, c);
  return true;
}

void Reap(const std::shared_ptr<Child>& c) {
  siginfo_t info{};
  int rc;
  do {
    rc = waitid(P_PID, c->pid, &info, WEXITED | WNOWAIT);
  } while (rc != 0 && errno == EINTR);
  {
    // Reaping under the lock: TerminateProcess never signals a pid that
    // has been handed back to the host.
    std::lock_guard<std::mutex> g(c->lock);
    c->exitCode = rc == 0 ? ExitCodeOf(info, *c) : kUnknownExitCode;
    while (rc == 0 && waitpid(c->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    c->reaped = true;
  }
  Wait_NotifyAll();
}

// A child's process handle and its thread handle: both are signalled when
// the program ends.
struct ChildWaitable : Waitable {
  explicit ChildWaitable(std::shared_ptr<Child> c) : child(std::move(c)) {}
  WaitState TryAcquire() override {
    std::lock_guard<std::mutex> g(child->lock);
    DWORD code;
    return Peek(*child, &code) ? WaitState::kSignaled : WaitState::kNotSignaled;
  }
  std::shared_ptr<Child> child;
};
struct ProcessObject final : ChildWaitable {
  using ChildWaitable::ChildWaitable;
};
struct ProgramThreadObject final : ChildWaitable {
  using ChildWaitable::ChildWaitable;
};

struct Launch {
  std::string hostPath;
  std::string commandLine;  // UTF-8, the program's one argument
};

bool IsSpace(WCHAR c) { return c == u' ' || c == u'\t'; }

// Splits `line` into its first word (quoted when it holds spaces) and the
// rest after the spaces that follow it.
void SplitFirstWord(std::u16string_view line, std::u16string* word, std::u16string* rest) {
  size_t pos = 0;
  while (pos < line.size() && IsSpace(line[pos])) ++pos;
  size_t end;
  if (pos < line.size() && line[pos] == u'"') {
    ++pos;
    end = line.find(u'"', pos);
    if (end == std::u16string_view::npos) end = line.size();
    *word = line.substr(pos, end - pos);
    if (end < line.size()) ++end;
  } else {
    end = pos;
    while (end < line.size() && !IsSpace(line[end])) ++end;
    *word = line.substr(pos, end - pos);
  }
  while (end < line.size() && IsSpace(line[end])) ++end;
  *rest = line.substr(end);
}

// Only executables of the host are device programs; scripts are not.
DWORD CheckImage(const std::string& hostPath) {
  const int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
  char magic[sizeof(kElfMagic)];
  size_t got = 0;
  while (got < sizeof(magic)) {
    const ssize_t n = read(fd, magic + got, sizeof(magic) - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  return got == sizeof(magic) && memcmp(magic, kElfMagic, sizeof(magic)) == 0 ? ERROR_SUCCESS : ERROR_BAD_EXE_FORMAT;
}

DWORD ResolveLaunch(LPCWSTR appName, LPCWSTR cmdLine, Launch* out) {
  std::u16string program;
  std::u16string args;
  if (appName) {
    program = appName;
    if (cmdLine) args = cmdLine;
  } else if (cmdLine) {
    SplitFirstWord(cmdLine, &program, &args);
  }
  if (program.empty()) return ERROR_INVALID_PARAMETER;
  const DWORD found = ModuleName_FindFile(program.c_str(), kDefaultExt, &out->hostPath);
  if (found != ERROR_SUCCESS) return found;
  const DWORD image = CheckImage(out->hostPath);
  if (image != ERROR_SUCCESS) return image;
  out->commandLine = Utf16ToUtf8(args);
  return ERROR_SUCCESS;
}

// The parent's environment with DEVICE_ROOT set to this device.
std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> env;
  const size_t keyLength = sizeof(kRootVariable) - 1;
  for (char** e = environ; e && *e; ++e)
    if (strncmp(*e, kRootVariable, keyLength) != 0) env.emplace_back(*e);
  env.push_back(kRootVariable + Device_Root());
  return env;
}

DWORD ErrorOfErrno(int e) {
  switch (e) {
    case ENOENT: case ENOTDIR: return ERROR_FILE_NOT_FOUND;
    case EACCES: case EPERM: return ERROR_ACCESS_DENIED;
    case ENOEXEC: case ELIBBAD: return ERROR_BAD_EXE_FORMAT;
    case ENOMEM: case EAGAIN: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_GEN_FAILURE;
  }
}

// Starts the program with no descriptors but the standard ones, no blocked
// signals and no ignored ones.
DWORD Spawn(const Launch& launch, pid_t* pid) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, kFirstPrivateFd);
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> env = ChildEnvironment();
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = launch.hostPath;
  std::string line = launch.commandLine;
  char* argv[] = {path.data(), line.data(), nullptr};

  const int rc = posix_spawn(pid, path.c_str(), &actions, &attr, argv, envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? ERROR_SUCCESS : ErrorOfErrno(rc);
}

bool StartReaper(const std::shared_ptr<Child>& c) {
  try {
    std::thread([c] { Reap(c); }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

}  // namespace pl

BOOL CreateProcessW(LPCWSTR appName, LPWSTR cmdLine, LPVOID, LPVOID, BOOL, DWORD flags, LPVOID env,
                    LPCWSTR curDir, LPVOID, PROCESS_INFORMATION* pi) {
  if (flags != 0 || env || curDir) return pl::Fail(ERROR_INVALID_PARAMETER);
  pl::Launch launch;
  const DWORD resolved = pl::ResolveLaunch(appName, cmdLine, &launch);
  if (resolved != ERROR_SUCCESS) return pl::Fail(resolved);
  pid_t pid = 0;
  const DWORD spawned = pl::Spawn(launch, &pid);
  if (spawned != ERROR_SUCCESS) return pl::Fail(spawned);

  auto child = std::make_shared<pl::Child>();
  child->pid = pid;
  if (!pl::StartReaper(child)) {
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return pl::Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  if (pi) {
    pi->hProcess = pl::Handle_Insert(std::make_shared<pl::ProcessObject>(child));
    pi->hThread = pl::Handle_Insert(std::make_shared<pl::ProgramThreadObject>(child));
    pi->dwProcessId = static_cast<DWORD>(pid);
    pi->dwThreadId = static_cast<DWORD>(pid);  // the main thread's id is the process id
  }
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  if (process == GetCurrentProcess() && exitCode) {
    *exitCode = STILL_ACTIVE;
    return TRUE;
  }
  auto p = pl::Handle_Get<pl::ProcessObject>(process);
  if (!p) return pl::Fail(ERROR_INVALID_HANDLE);
  if (!exitCode) return pl::Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> g(p->child->lock);
  if (!pl::Peek(*p->child, exitCode)) *exitCode = STILL_ACTIVE;
  return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
  if (process == GetCurrentProcess()) _exit(static_cast<int>(exitCode));  // no module is told: it ends at once
  auto p = pl::Handle_Get<pl::ProcessObject>(process);
  if (!p) return pl::Fail(ERROR_INVALID_HANDLE);
  pl::Child& c = *p->child;
  std::lock_guard<std::mutex> g(c.lock);
  DWORD code;
  if (pl::Peek(c, &code)) return pl::Fail(ERROR_ACCESS_DENIED);
  if (!c.terminating) {
    c.terminating = true;
    c.terminateCode = exitCode;
  }
  kill(c.pid, SIGKILL);
  return TRUE;
}
