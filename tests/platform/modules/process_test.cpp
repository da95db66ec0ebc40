/*
 * The tests start real child processes through CreateProcessW and check what the caller sees of
 * them: handles, exit codes, errors and the cleanup on the host. The child is steered by its
 * command line, whose first word is its exit code and whose later words are commands such as
 * "write:" or "wait". A started child goes through Start, then WaitForExit where its code matters,
 * and then CloseBoth, which returns both handles.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/base/utf.h"
#include "tests/platform/modules/module_test_support.h"
#include "tests/support/test_device.h"

namespace fs = std::filesystem;

namespace {

constexpr char kChildFile[] = "modtest_child.exe";
// Device milliseconds a test waits for a child at most; a child that ends
// as it should ends long before.
constexpr DWORD kExitWaitMs = 60000;

// The result of one CreateProcessW call. `pi` holds two open handles that the test must close when
// `ok` is true, and stays zeroed if the call fills in nothing.
struct Started {
  BOOL ok = FALSE;
  DWORD error = 0;
  PROCESS_INFORMATION pi{};
};

Started Start(const char16_t* app, const char16_t* cmdLine, DWORD flags = 0) {
  // CreateProcessW takes a writable command line, so it gets a copy and not the literal. A null
  // `cmdLine` is passed on as null, which is a case of its own.
  std::u16string line = cmdLine ? cmdLine : u"";
  Started s;
  SetLastError(0);
  s.ok = CreateProcessW(app, cmdLine ? line.data() : nullptr, nullptr, nullptr, FALSE, flags, nullptr, nullptr, nullptr,
                        &s.pi);
  // Read at once, before another call can change it.
  s.error = GetLastError();
  return s;
}

// Can be called again for the same process: its handle stays signaled after the end and keeps the
// exit code.
DWORD WaitForExit(HANDLE process) {
  EXPECT_EQ(WaitForSingleObject(process, kExitWaitMs), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(process, &code));
  return code;
}

void CloseBoth(const PROCESS_INFORMATION& pi) {
  EXPECT_TRUE(CloseHandle(pi.hProcess));
  EXPECT_TRUE(CloseHandle(pi.hThread));
}

// True once `pid` is no longer a child of this process: it was reaped.
bool Reaped(pid_t pid) {
  // WNOWAIT leaves an ended child waitable, so asking does not reap it. WNOHANG returns at once
  // while it still runs. Both answer 0, and only ECHILD means that the child is gone.
  siginfo_t info{};
  return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD;
}

}  // namespace

TEST(ProcessStart, RunsDeviceProgramWithItsCommandLineOnTheSameDevice) {
  modtest::PlaceCopy(kChildFile, "Program Files/c.exe");
  // With `app` given, the child sees the command line unchanged. With a null `app`, the first word
  // names the program and is cut off with the blanks after it: "modtest_child 255 write:\out.txt"
  // arrives as "255 write:\out.txt". Quotes let that word contain a space. In the last case the
  // child ends itself with 9 after writing its report, so the 0 in front does not count.
  struct Case {
    const char16_t* app;
    const char16_t* cmdLine;
    DWORD exitCode;
    const char16_t* seenLine;  // GetCommandLineW in the child
    const char16_t* seenName;  // GetModuleFileNameW(NULL) in the child
  } cases[] = {
      {u"modtest_child", u"7 write:\\out.txt  two  spaces \"q x\" \u00e9", 7,
       u"7 write:\\out.txt  two  spaces \"q x\" \u00e9", u"\\Windows\\modtest_child.exe"},
      {u"\\WINDOWS\\MODTEST_CHILD.EXE", u"0 write:\\out.txt", 0, u"0 write:\\out.txt", u"\\Windows\\modtest_child.exe"},
      {nullptr, u"modtest_child 255 write:\\out.txt", 255, u"255 write:\\out.txt", u"\\Windows\\modtest_child.exe"},
      {nullptr, u"\"\\program files\\C.exe\"  3 write:\\out.txt", 3, u"3 write:\\out.txt", u"\\Program Files\\c.exe"},
      {u"\\Program Files\\c", u"4 write:\\out.txt", 4, u"4 write:\\out.txt", u"\\Program Files\\c.exe"},
      {u"modtest_child", u"0 write:\\out.txt terminate:9", 9, u"0 write:\\out.txt terminate:9",
       u"\\Windows\\modtest_child.exe"},
  };
  const std::string out = testdev::Root() + "/out.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(pl::Utf16ToUtf8(c.cmdLine));
    // Otherwise the report of the case before could pass for this one's.
    fs::remove(out);
    Started s = Start(c.app, c.cmdLine);
    ASSERT_TRUE(s.ok) << s.error;
    EXPECT_NE(s.pi.dwProcessId, 0u);
    EXPECT_EQ(s.pi.dwThreadId, s.pi.dwProcessId);
    EXPECT_EQ(WaitForExit(s.pi.hProcess), c.exitCode);
    // Read only after the child has ended, when its report is complete.
    EXPECT_EQ(testdev::ReadHostFile(out), pl::Utf16ToUtf8(c.seenLine) + "\n" + pl::Utf16ToUtf8(c.seenName) + "\n");
    CloseBoth(s.pi);
  }
}

TEST(ProcessStart, FailuresSetDocumentedErrors) {
  const std::string files = testdev::Root() + "/Program Files/";
  testdev::WriteHostFile(files + "junk.exe", "MZ but not a program");
  testdev::WriteHostFile(files + "script.exe", "#!/bin/sh\nexit 0\n");
  // Both get the execute bit, so that their contents and not their mode cause the refusal. The
  // host itself would run the script.
  for (const char* f : {"junk.exe", "script.exe"}) chmod((files + f).c_str(), 0755);
  // The reverse: a good program that lacks only the execute bit.
  chmod(modtest::PlaceCopy(kChildFile, "Program Files/noexec.exe").c_str(), 0644);
  struct Case {
    const char16_t* app;
    const char16_t* cmdLine;
    DWORD flags;
    DWORD error;
  } cases[] = {
      {u"nosuch", u"", 0, ERROR_FILE_NOT_FOUND},
      {u"\\Program Files\\nosuch.exe", u"", 0, ERROR_FILE_NOT_FOUND},
      {nullptr, u"nosuch 1 2", 0, ERROR_FILE_NOT_FOUND},
      {u"\\..\\..\\bin\\sh", u"", 0, ERROR_ACCESS_DENIED},
      {u"\\Program Files\\noexec.exe", u"", 0, ERROR_ACCESS_DENIED},
      {u"\\Program Files\\junk.exe", u"", 0, ERROR_BAD_EXE_FORMAT},
      {u"\\Program Files\\script.exe", u"", 0, ERROR_BAD_EXE_FORMAT},
      {u"modtest_child", u"0", CREATE_SUSPENDED, ERROR_INVALID_PARAMETER},
      {nullptr, u"   ", 0, ERROR_INVALID_PARAMETER},
      {nullptr, nullptr, 0, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.app ? pl::Utf16ToUtf8(c.app) : "(null)");
    Started s = Start(c.app, c.cmdLine, c.flags);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.error, c.error);
    EXPECT_EQ(s.pi.hProcess, nullptr);
  }
}

TEST(ProcessEnd, TerminateProcessEndsItWithTheGivenCode) {
  Started s = Start(u"modtest_child", u"0 wait");
  ASSERT_TRUE(s.ok) << s.error;
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(s.pi.hProcess, &code));
  // The call succeeds for a running process and answers this code in place of an exit code.
  EXPECT_EQ(code, STILL_ACTIVE);
  // A timeout of 0 only asks for the state and does not wait.
  EXPECT_EQ(WaitForSingleObject(s.pi.hThread, 0), WAIT_TIMEOUT);

  EXPECT_TRUE(TerminateProcess(s.pi.hProcess, 42));
  EXPECT_EQ(WaitForExit(s.pi.hProcess), 42u);
  EXPECT_EQ(WaitForSingleObject(s.pi.hThread, 0), WAIT_OBJECT_0);  // the thread ended with it
  SetLastError(0);
  // The handle is still open, but an ended process cannot be ended again, and its code stays 42.
  EXPECT_FALSE(TerminateProcess(s.pi.hProcess, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(WaitForExit(s.pi.hProcess), 42u);
  CloseBoth(s.pi);
}

TEST(ProcessEnd, ProgramEndedBySignalAnswers128PlusTheSignal) {
  Started s = Start(u"modtest_child", u"0 wait");
  ASSERT_TRUE(s.ok) << s.error;
  // The process id is the host's own pid, so host calls can use it directly.
  ASSERT_EQ(kill(static_cast<pid_t>(s.pi.dwProcessId), SIGTERM), 0);
  // SIGTERM is 15 on Linux, which gives 143.
  EXPECT_EQ(WaitForExit(s.pi.hProcess), 128u + SIGTERM);
  CloseBoth(s.pi);
}

TEST(ProcessEnd, HandlesOfOtherKindsAreRefused) {
  Started s = Start(u"modtest_child", u"0");
  ASSERT_TRUE(s.ok) << s.error;
  DWORD code = 0;
  SetLastError(0);
  // The thread handle is open and valid, but of the wrong kind for this call.
  EXPECT_FALSE(GetExitCodeProcess(s.pi.hThread, &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(TerminateProcess(s.pi.hThread, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // 0 and not 1: the refused TerminateProcess did not reach the child.
  EXPECT_EQ(WaitForExit(s.pi.hProcess), 0u);
  CloseBoth(s.pi);
  EXPECT_FALSE(GetExitCodeProcess(s.pi.hProcess, &code));  // closed
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(ProcessEnd, EveryChildIsReapedWhetherWaitedForOrNot) {
  const char16_t* lines[] = {u"0", u"5", u"0 wait"};
  std::vector<pid_t> pids;
  for (const char16_t* line : lines) {
    Started s = Start(u"modtest_child", line);
    ASSERT_TRUE(s.ok) << s.error;
    pids.push_back(static_cast<pid_t>(s.pi.dwProcessId));
    // This child would not end by itself, so it is ended while its handle is still open.
    if (std::u16string_view(line).ends_with(u"wait")) {
      EXPECT_TRUE(TerminateProcess(s.pi.hProcess, 9));
    }
    CloseBoth(s.pi);  // nobody waits for these
  }
  // The reapers run on their own; give them a bounded while to get there.
  constexpr int kPolls = 5000;
  // 5000 polls of 2 ms give each child about 10 seconds.
  constexpr useconds_t kPollUs = 2000;
  for (pid_t pid : pids) {
    int polls = 0;
    while (!Reaped(pid) && polls++ < kPolls) usleep(kPollUs);
    EXPECT_TRUE(Reaped(pid)) << pid;
  }
}
