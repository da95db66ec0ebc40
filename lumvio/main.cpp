// The program's start: the runtime's part before WinMain.
#include "lumvio/app.h"

namespace {

// Registered before WinMain runs, so that the main window can recognise the
// message from its first moment.
const bool g_verbRegistered = (SetVerbMessage(RegisterWindowMessageW(kVerbMessageName)), true);

}  // namespace

int main() {
  (void)g_verbRegistered;
  return WinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOW);
}
