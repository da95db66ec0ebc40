// The program's command line. A program started by CreateProcessW gets the
// whole command line as its one argument; a program started from the host
// gets its arguments joined by single spaces.
#include <fstream>
#include <iterator>
#include <string>

#include "platform/base/utf.h"
#include "platform/modules/modules.h"

namespace {

// The arguments after the program name; /proc keeps them NUL-separated.
std::u16string ReadCommandLine() {
  std::ifstream f("/proc/self/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const size_t programEnd = raw.find('\0');
  if (programEnd == std::string::npos || programEnd + 1 >= raw.size()) return {};
  std::string args = raw.substr(programEnd + 1);
  if (!args.empty() && args.back() == '\0') args.pop_back();
  for (char& c : args)
    if (c == '\0') c = ' ';
  return pl::Utf8ToUtf16(args);
}

}  // namespace

LPWSTR GetCommandLineW() {
  static std::u16string* const line = new std::u16string(ReadCommandLine());  // lives as long as the process
  return line->data();
}
