// A program that the launch test starts through the shell: it resets the
// idle timer (so that the journal shows a second process) and ends with the
// number its command line gives.
#include <cstdlib>

#include "platform/base/utf.h"
#include "platform/modules/modules.h"
#include "platform/shell/shell.h"

int main() {
  SHIdleTimerReset();
  return std::atoi(pl::Utf16ToUtf8(GetCommandLineW()).c_str());
}
