// Helpers of the module and process tests.
#pragma once

#include <string>

#include "platform/kernel/kernel.h"
#include "platform/modules/modules.h"

namespace modtest {

// Host path of a built module or program in "\Windows\".
std::string BuiltFile(const std::string& fileName);
// Copies a built module or program to `deviceRelative` (host separators)
// under the device root, keeping its mode; answers the host path.
std::string PlaceCopy(const std::string& fileName, const std::string& deviceRelative);
// What GetModuleFileNameW answers for `module` in a buffer of MAX_PATH.
std::u16string FileName(HMODULE module);
// True while the host has the object at `hostPath` mapped in this process.
bool Resident(const std::string& hostPath);
// An export as the function type it has. FARPROC converts to other
// function types through void (*)(), which the compiler takes as generic.
template <class Fn>
Fn ProcAs(FARPROC proc) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}
// How often `line` occurs as a whole line in `text`.
int CountLines(const std::string& text, const std::string& line);

}  // namespace modtest
