// What the processes of a device share about windows: the table of
// top-level windows (for FindWindowW and activation), the foreground
// window, the key states, the registered window messages, and a datagram
// link to every process that has windows, over which posted and sent
// messages, activation changes and keys travel.
//
// Internal to the platform library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/types.h"

namespace pl {

// Longest class name (as for any atom name) and the longest title that
// other processes can see.
inline constexpr size_t kMaxClassNameChars = 255;
inline constexpr size_t kMaxSharedTitleChars = 255;
// Longest text carried with a message to another process (WM_SETTINGCHANGE).
inline constexpr size_t kMaxWireTextChars = 255;

struct DeviceWindow {
  HWND hwnd = nullptr;
  int32_t pid = 0;
  DWORD tid = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND owner = nullptr;
  uint64_t stamp = 0;   // larger = activated more recently
  uint64_t serial = 0;  // larger = created later
  std::u16string className;
  std::u16string title;      // at most kMaxSharedTitleChars
  uint32_t titleLength = 0;  // full length of the title
};

// The table of top-level windows. Add fails when the table is full.
bool DeviceWin_Add(const DeviceWindow& w);
void DeviceWin_Remove(HWND hwnd);
void DeviceWin_SetTitle(HWND hwnd, std::u16string_view title);
void DeviceWin_SetStyle(HWND hwnd, DWORD style, DWORD exStyle);
void DeviceWin_SetOwner(HWND hwnd, HWND owner);
// A window of a live process.
bool DeviceWin_Get(HWND hwnd, DeviceWindow* out);
// Every top-level window of the live processes, most recently active first.
std::vector<DeviceWindow> DeviceWin_List();

struct ForegroundInfo {
  HWND hwnd = nullptr;
  int32_t pid = 0;
  DWORD tid = 0;
};
// The foreground window; none when its process has ended.
ForegroundInfo DeviceFg_Get();
// Makes `hwnd` (a window in the table, or NULL) the foreground and the most
// recently active window; answers the previous foreground.
HWND DeviceFg_Set(HWND hwnd);
// When `leaving` is the foreground, moves the foreground to `preferred` (if
// it can take it) or else to the most recently active window that can,
// sets *next and answers true; answers false and leaves the foreground
// alone otherwise.
// Windows of this process's thread `excludeTid` (when not 0) never take it.
bool DeviceFg_Leave(HWND leaving, HWND preferred, DWORD excludeTid, HWND* next);

// Records a key transition; answers whether the key was down before.
bool DeviceKey_Transition(UINT vk, bool down);

// The registered message id of `name`, 0 when the table is full.
UINT DeviceAtom_Register(std::u16string_view name);

enum class WireKind : uint32_t { kPost = 1, kSend, kReply, kActivate, kDeactivate, kKey };

// One datagram between processes.
struct WireMsg {
  uint32_t magic = 0;
  WireKind kind = WireKind::kPost;
  uint64_t hwnd = 0;
  uint64_t other = 0;
  uint64_t wParam = 0;
  int64_t lParam = 0;
  uint64_t token = 0;
  int64_t result = 0;
  int32_t senderPid = 0;
  uint32_t message = 0;
  uint32_t time = 0;
  uint32_t hasText = 0;
  uint32_t textLength = 0;
  char16_t text[kMaxWireTextChars + 1] = {};
};

// Starts this process's listener (once).
void Link_Start();
// Queues `m` for the process `pid`; the link's own thread sends it, so this
// never blocks and may be called with any lock held. False when `pid` has
// no listener.
bool Link_Deliver(int32_t pid, WireMsg m);
bool Link_IsAlive(int32_t pid);

}  // namespace pl
