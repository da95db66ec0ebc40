#include "examples/camera_session.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/base/utf.h"
#include "platform/devctl/devctl.h"
#include "platform/device/device.h"
#include "platform/platform.h"

extern char** environ;

namespace camsession {

namespace {

constexpr char16_t kCameraWindowClass[] = u"MORVANE_CAMERA";
constexpr char16_t kPicturesFolder[] = u"\\My Documents\\My Pictures\\";
constexpr UINT kActionKey = VK_RETURN;
constexpr UINT kBackKey = VK_TBACK;
// Device time between two inputs: more than the program's 300 ms debounce.
constexpr DWORD kInputGapMs = 400;
// Real time allowed for the program to start, to save a photo and to end.
constexpr auto kWaitLimit = std::chrono::seconds(30);
constexpr auto kPollStep = std::chrono::milliseconds(5);

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// Polls `ready` until it holds or the wait limit passes.
template <typename Ready>
bool PollUntil(Ready ready) {
  const auto end = std::chrono::steady_clock::now() + kWaitLimit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Pump();
    std::this_thread::sleep_for(kPollStep);
  }
  return true;
}

}  // namespace

std::vector<Photo> ListPhotos() {
  std::vector<Photo> photos;
  WIN32_FIND_DATAW found{};
  const std::u16string pattern = std::u16string(kPicturesFolder) + u"*.jpg";
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return photos;
  do {
    Photo photo;
    photo.devicePath = std::u16string(kPicturesFolder) + found.cFileName;
    pl::HostPath host;
    if (pl::Path_ToHost(photo.devicePath.c_str(), &host) == ERROR_SUCCESS) photo.hostPath = host.path;
    photo.bytes = (uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
    photos.push_back(photo);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(photos.begin(), photos.end(), [](const Photo& a, const Photo& b) { return a.devicePath < b.devicePath; });
  return photos;
}

Session::~Session() {
  if (m_pid <= 0) return;
  kill(m_pid, SIGKILL);
  waitpid(m_pid, nullptr, 0);
}

BOOL Session::Start(const std::vector<std::string>& extraEnv) {
  const std::string exe = pl::Device_WindowsDir() + "/lumvio.exe";
  // The extra entries replace those of the same name.
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> env = extraEnv;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const bool replaced = std::any_of(extraEnv.begin(), extraEnv.end(),
                                      [&](const std::string& extra) { return nameOf(extra) == nameOf(entry); });
    if (!replaced) env.push_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv = {const_cast<char*>(exe.c_str()), nullptr};
  if (posix_spawn(&m_pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
  return m_pid > 0;
}

HWND Session::WaitForWindow() {
  m_window = nullptr;
  PollUntil([&] {
    m_window = FindWindowW(kCameraWindowClass, nullptr);
    return m_window && GetForegroundWindow() == m_window;
  });
  if (!m_window || GetForegroundWindow() != m_window) return nullptr;
  // A sent message is taken only once the program's thread waits in its
  // message loop, so its start-up (which sets the last input time) is over
  // before the first key's debounce is counted.
  SendMessageW(m_window, WM_NULL, 0, 0);
  return m_window;
}

BOOL Session::Press(UINT key) {
  DevCtl_StepClock(kInputGapMs);
  return DevCtl_KeyDown(key) && DevCtl_KeyUp(key);
}

BOOL Session::PressAction() { return Press(kActionKey); }
BOOL Session::PressBack() { return Press(kBackKey); }

BOOL Session::WaitForNewPhoto(const std::vector<Photo>& before) {
  return PollUntil([&] { return ListPhotos().size() > before.size(); });
}

int Session::WaitExit() {
  if (m_pid <= 0) return -1;
  int status = 0;
  const bool ended = PollUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; });
  if (!ended) {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
  m_pid = -1;
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace camsession
