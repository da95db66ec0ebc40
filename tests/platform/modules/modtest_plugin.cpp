// A test module. DllMain appends "attach NAME" / "detach NAME" (NAME as
// GetModuleFileNameW answers it for the module) to modtest_plugin.log in
// the device root, and refuses to attach while modtest_plugin.refuse
// exists there. Its call counter starts at zero in every fresh load.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/base/utf.h"
#include "platform/device/device.h"
#include "platform/modules/modules.h"

namespace {

int g_calls = 0;

std::string DeviceFile(const char* name) { return pl::Device_Root() + "/" + name; }

void Log(const char* event, HINSTANCE self) {
  WCHAR name[MAX_PATH] = {};
  GetModuleFileNameW(self, name, MAX_PATH);
  const std::string line = std::string(event) + " " + pl::Utf16ToUtf8(name) + "\n";
  const int fd = open(DeviceFile("modtest_plugin.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    // A short log line shows up as a failed count in the test.
  }
  close(fd);
}

bool Refuses() {
  struct stat st{};
  return stat(DeviceFile("modtest_plugin.refuse").c_str(), &st) == 0;
}

}  // namespace

extern "C" BOOL DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    Log("attach", self);
    return Refuses() ? FALSE : TRUE;
  }
  if (reason == DLL_PROCESS_DETACH) Log("detach", self);
  return TRUE;
}

extern "C" int ModTest_Add(int a, int b) { return a + b; }

extern "C" int ModTest_NextCall() { return ++g_calls; }
