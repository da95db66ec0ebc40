// A test program. The first word of its command line is its exit code;
// later words are commands:
//   write:<device path>  writes its command line and its module file name,
//                        one per line, to that device file
//   terminate:<code>     ends itself with TerminateProcess(GetCurrentProcess())
//   wait                 waits until it is ended from outside, or until
//                        the test that started it ends
#include <sys/prctl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/device/device.h"
#include "platform/kernel/kernel.h"
#include "platform/modules/modules.h"

namespace {

constexpr std::u16string_view kWrite = u"write:";
constexpr std::u16string_view kTerminate = u"terminate:";

std::vector<std::u16string> Words(std::u16string_view line) {
  std::vector<std::u16string> words;
  size_t pos = 0;
  while (pos < line.size()) {
    const size_t end = std::min(line.find(u' ', pos), line.size());
    if (end > pos) words.emplace_back(line.substr(pos, end - pos));
    pos = end + 1;
  }
  return words;
}

int Number(std::u16string_view word) { return std::atoi(pl::Utf16ToUtf8(word).c_str()); }

void WriteReport(const std::u16string& cePath) {
  pl::HostPath hp;
  if (pl::Path_ToHost(cePath.c_str(), &hp) != ERROR_SUCCESS) std::exit(100);
  WCHAR name[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, name, MAX_PATH);
  std::ofstream f(hp.path, std::ios::binary | std::ios::trunc);
  f << pl::Utf16ToUtf8(GetCommandLineW()) << "\n" << pl::Utf16ToUtf8(name) << "\n";
  if (!f.flush()) std::exit(101);
}

// A failed test must not leave a waiting child behind.
[[noreturn]] void WaitForever() {
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) std::exit(102);
  for (;;) pause();
}

}  // namespace

int main() {
  const std::vector<std::u16string> words = Words(GetCommandLineW());
  const int code = words.empty() ? 0 : Number(words[0]);
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i].starts_with(kWrite)) WriteReport(words[i].substr(kWrite.size()));
    if (words[i].starts_with(kTerminate))
      TerminateProcess(GetCurrentProcess(), static_cast<UINT>(Number(words[i].substr(kTerminate.size()))));
    if (words[i] == u"wait") WaitForever();
  }
  return code;
}
