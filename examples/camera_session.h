// A camera session driven from outside, as a user works the phone: starts
// lumvio.exe on the device, waits for its window, presses its keys through
// device control, and lists the photos it made. Used by the scripted session
// of `make run` and by the end-to-end tests.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/types.h"

namespace camsession {

// A photo of the device's pictures folder.
struct Photo {
  std::u16string devicePath;
  std::string hostPath;
  uint64_t bytes = 0;
};

// The photos in "\My Documents\My Pictures\" (by name).
std::vector<Photo> ListPhotos();

class Session {
 public:
  Session() = default;
  ~Session();  // ends a program still running (killed)
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Starts lumvio.exe from the device's "\Windows\" folder with this
  // process's environment, in which `extraEnv` ("NAME=value" entries) adds
  // or replaces values. FALSE when it could not be started.
  BOOL Start(const std::vector<std::string>& extraEnv = {});
  // Waits until the camera's window exists and has the foreground.
  HWND WaitForWindow();
  // The action key (VK_RETURN, down and up) and the back key (down and
  // up), each past the program's 300 ms input debounce: the device clock
  // is stepped rather than waited for.
  BOOL PressAction();
  BOOL PressBack();
  // Waits until the pictures folder holds a photo that is not in `before`.
  BOOL WaitForNewPhoto(const std::vector<Photo>& before);
  // Waits for the program to end; its exit code, or -1 when it did not end
  // in time (it is then killed) or was not started.
  int WaitExit();

 private:
  BOOL Press(UINT key);
  pid_t m_pid = -1;
  HWND m_window = nullptr;
};

}  // namespace camsession
