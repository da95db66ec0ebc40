// Helpers of the files tests: device files through the API, host paths of
// the test device, and a second process of the device.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/types.h"

namespace filestest {

// Creates or replaces the device file `path` with `bytes`.
void PutFile(const WCHAR* path, std::string_view bytes);
// The bytes of the device file `path`; "<cannot open>" when it cannot be
// opened for reading.
std::string GetFile(const WCHAR* path);
// Host path of `relative` inside the device root.
std::string Host(const std::string& relative);
// Names (UTF-8) that a search for `pattern` yields, in order; empty with
// `*error` set when the search finds nothing.
std::vector<std::string> ListNames(const WCHAR* pattern, DWORD* error = nullptr);
// Makes the folders of a device path one by one.
void MakeFolders(std::u16string_view path);

// A running files_child.
struct Child {
  pid_t pid = -1;
  int stdinFd = -1;   // closing it ends a "hold"
  int stdoutFd = -1;
};
Child StartChild(const std::vector<std::string>& args);
// One line of the child's output, without the newline.
std::string ReadLine(const Child& child);
// Closes the child's input and waits; answers its exit code, or 128 + the
// signal that ended it.
int FinishChild(Child& child);
// Starts, collects all output and waits.
int RunChild(const std::vector<std::string>& args, std::string* output = nullptr);

}  // namespace filestest
