// The display window: the device's screen shown scaled up in an SDL2
// window on the host's desktop, redrawn as the screen changes, with the
// host keyboard working the phone's keys. SDL runs on a thread of its own,
// so the program's threads are free to sit in their message loops.
//
// Internal to the platform library.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/base/types.h"

namespace pl {

// The phone key a host key works, 0 for none (SDL key codes).
UINT SdlKey_ToPhoneKey(int sdlKeyCode);

// The title of the display window, by which tools find it.
inline constexpr char kDisplayWindowTitle[] = "Device screen";

class SdlDisplay {
 public:
  SdlDisplay() = default;
  ~SdlDisplay();
  SdlDisplay(const SdlDisplay&) = delete;
  SdlDisplay& operator=(const SdlDisplay&) = delete;

  // Opens the window for a screen of width x height pixels, each shown as
  // scale x scale; answers once the window is up (the screen's pixels follow
  // within a frame), false when SDL could not open it (the reason goes to
  // stderr).
  bool Start(LONG width, LONG height, int scale);
  // Closes the window and ends the thread.
  void Stop();
  bool Shown() const { return m_shown.load(); }

 private:
  enum class StartState { kStarting, kUp, kFailed };
  void Run(LONG width, LONG height, int scale);
  void Report(StartState state);

  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_shown{false};
  std::mutex m_lock;
  std::condition_variable m_started;
  StartState m_state = StartState::kStarting;
};

}  // namespace pl
