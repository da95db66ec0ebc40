/*
 * Gives the tests a short way to set up and inspect a device, and to run a second process on it.
 * File content, folders and searches go through the same API that is under test, while host paths
 * are built from the device root for checks behind its back. The child is started with a pipe on
 * its input and one on its output. A caller starts it, may read lines while it runs, and must
 * finish it, which closes both pipes and collects the exit code.
 */
#include "tests/platform/files/files_test_util.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/base/utf.h"
#include "platform/files/files.h"
#include "platform/kernel/kernel.h"
#include "tests/support/test_device.h"

// Declared outside the namespace so that it names the C library's variable. The child gets its
// environment, and with it the device root, through this.
extern char** environ;

namespace filestest {

void PutFile(const WCHAR* path, std::string_view bytes) {
  HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A failed ASSERT leaves only this function, so the calling test runs on with the file missing.
  // The macro also requires a void return type.
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << pl::Utf16ToUtf8(path) << " error " << GetLastError();
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  EXPECT_EQ(written, bytes.size());
  EXPECT_TRUE(CloseHandle(h));
}

// Reads in blocks of 4096 bytes until a read yields none, so an empty file gives an empty string,
// distinct from the marker for a failed open.
std::string GetFile(const WCHAR* path) {
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<cannot open>";
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(h);
  return bytes;
}

std::string Host(const std::string& relative) { return testdev::Root() + "/" + relative; }

std::vector<std::string> ListNames(const WCHAR* pattern, DWORD* error) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(pattern, &data);
  if (h == INVALID_HANDLE_VALUE) {
    if (error) *error = GetLastError();
    return names;
  }
  do {
    names.push_back(pl::Utf16ToUtf8(data.cFileName));
  } while (FindNextFileW(h, &data));
  // Checked before FindClose, which might change the last error. It tells a search that reached
  // its end from one that broke off.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(FindClose(h));
  if (error) *error = ERROR_SUCCESS;
  return names;
}

void MakeFolders(std::u16string_view path) {
  // Starts at 1 so that the leading backslash does not yield an empty prefix. For \Album\Inner, 12
  // characters, folders are made at i = 6 (\Album) and i = 12 (the whole path). Folders already
  // there are accepted.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == u'\\') {
      const std::u16string prefix(path.substr(0, i));
      if (!CreateDirectoryW(prefix.c_str(), nullptr)) {
        ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
      }
    }
  }
}

namespace {

// Finds the helper beside the running test program, so the current directory does not matter.
std::string ChildPath() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "files_child").string();
}

}  // namespace

Child StartChild(const std::vector<std::string>& args) {
  Child child;
  int toChild[2], fromChild[2];
  // The close-on-exec flag keeps the child from inheriting the parent's ends. If it held the write
  // end of its own input, it would never see that input end. The copies made by dup2 below do not
  // carry the flag.
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe";
    return child;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  const std::string exe = ChildPath();
  // The pointers refer to the strings in exe and args, which outlive the spawn call.
  std::vector<char*> argv{const_cast<char*>(exe.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int rc = posix_spawn(&child.pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends. While it kept the output's write end open, reading to the
  // end would never finish.
  close(toChild[0]);
  close(fromChild[1]);
  EXPECT_EQ(rc, 0) << "cannot start " << exe;
  if (rc != 0) child.pid = -1;
  child.stdinFd = toChild[1];
  child.stdoutFd = fromChild[0];
  return child;
}

std::string ReadLine(const Child& child) {
  std::string line;
  char c;
  while (read(child.stdoutFd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

int FinishChild(Child& child) {
  // Has to come before the wait: a "hold" child runs until its input ends, so waiting first would
  // block both.
  if (child.stdinFd >= 0) close(child.stdinFd);
  child.stdinFd = -1;
  int status = 0;
  const pid_t waited = child.pid > 0 ? waitpid(child.pid, &status, 0) : -1;
  if (child.stdoutFd >= 0) close(child.stdoutFd);
  child.stdoutFd = -1;
  if (waited != child.pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunChild(const std::vector<std::string>& args, std::string* output) {
  Child child = StartChild(args);
  close(child.stdinFd);
  child.stdinFd = -1;
  // Output is drained before the wait, because a child that fills the pipe would block and never
  // exit.
  std::string all;
  char buffer[256];
  ssize_t n;
  while ((n = read(child.stdoutFd, buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<size_t>(n));
  if (output) *output = all;
  return FinishChild(child);
}

}  // namespace filestest
