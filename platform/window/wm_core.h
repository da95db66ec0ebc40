// The window manager's state in this process: window classes, windows,
// and one message queue per thread. One mutex guards all of it; window
// procedures are always called with it released.
//
// Internal to the platform library.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/types.h"
#include "platform/kernel/kernel.h"
#include "platform/window/rect_set.h"
#include "platform/window/window.h"

namespace pl {

struct MsgQueue;

struct WindowClass {
  ATOM atom = 0;
  std::u16string name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int clsExtra = 0;
  int wndExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  LPCWSTR menuName = nullptr;  // a resource id, or menuNameText
  std::u16string menuNameText;
  int windowCount = 0;
};

struct Window {
  HWND hwnd = nullptr;
  std::shared_ptr<WindowClass> cls;
  std::shared_ptr<MsgQueue> queue;  // of the thread that created it
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  HINSTANCE instance = nullptr;
  LONG_PTR id = 0;
  LONG_PTR userData = 0;
  std::vector<uint8_t> extra;
  std::u16string text;
  HWND parent = nullptr;        // child windows only
  HWND owner = nullptr;         // top-level windows only
  std::vector<HWND> children;   // top of the z-order first
  RECT rect{};                  // in the parent's client coordinates; screen for top-level
  RectSet update;               // client coordinates
  bool eraseNeeded = false;
  bool destroying = false;
};

// A message posted to a queue. A message that came from another process
// may carry a text that lParam points into.
struct PostedMsg {
  MSG msg{};
  std::shared_ptr<const std::u16string> text;
};

struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT intervalMs = 0;
  TIMERPROC proc = nullptr;
  int64_t dueMs = 0;  // device clock
};

// A message sent to a queue, or an activation change for its thread to
// carry out. Completed exactly once (Sent_Complete).
enum class SentKind { kCall, kActivate, kDeactivate };
struct SentMsg {
  SentKind kind = SentKind::kCall;
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  HWND other = nullptr;  // activation: the window on the other side
  std::shared_ptr<const std::u16string> text;
  bool done = false;
  LRESULT result = 0;
  std::shared_ptr<MsgQueue> waiter;  // a sending thread of this process
  int32_t replyPid = 0;              // a sending thread of another process
  uint64_t replyToken = 0;
};

struct MsgQueue {
  DWORD threadId = 0;
  bool alive = true;
  std::deque<std::shared_ptr<SentMsg>> sent;
  std::deque<PostedMsg> posted;
  std::deque<PostedMsg> input;  // keys: after posted messages
  bool quitPosted = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  std::vector<HWND> windows;  // in creation order
  HWND active = nullptr;
  HWND focus = nullptr;
  // Key states as of the key messages this thread has taken (TranslateMessage
  // reads the shift key here, not the keyboard's state now).
  std::array<bool, 256> keyDown{};
  std::shared_ptr<const std::u16string> retrievedText;  // kept until the next retrieval
  int msgWaiters = 0;  // threads in MsgWaitForMultipleObjects on this queue
  std::condition_variable wake;
};

struct WmState {
  std::mutex lock;
  std::unordered_map<HWND, std::shared_ptr<Window>> windows;
  std::vector<HWND> topLevel;  // this process's top-level windows, top first
  std::vector<std::shared_ptr<WindowClass>> classes;
  std::unordered_map<DWORD, std::shared_ptr<MsgQueue>> queues;
  uint32_t nextWindowSerial = 1;
  ATOM nextClassAtom = 0xC000;
  UINT_PTR nextThreadTimerId = 1;
  uint64_t nextToken = 1;
  std::unordered_map<uint64_t, std::shared_ptr<SentMsg>> remoteSends;  // by token
};

using WmLock = std::unique_lock<std::mutex>;

// The process's window manager (never destroyed: threads may outlive main).
WmState& Wm();

// This thread's queue, made on first use. Call without the lock held.
const std::shared_ptr<MsgQueue>& Queue_Current();
DWORD Thread_CurrentId();
int32_t Process_CurrentId();

// Window handles: (process id << 32) | (serial << 2), so the low bit is
// free for the "restore owned windows" marker of SetForegroundWindow.
HWND Hwnd_Make(uint32_t serial);
int32_t Hwnd_ProcessId(HWND hwnd);
bool Hwnd_IsLocal(HWND hwnd);

// Lookups under the lock. A window being destroyed is still found until
// its WM_NCDESTROY has been handled.
std::shared_ptr<Window> Wnd_FindLocked(HWND hwnd);
std::shared_ptr<Window> Wnd_Find(HWND hwnd);
bool Wnd_IsDescendantLocked(HWND ancestor, HWND hwnd);
HWND Wnd_RootLocked(HWND hwnd);
bool Wnd_IsVisibleLocked(const Window& w);

// Sets the last error and answers `result`.
template <class T>
T Fail(DWORD error, T result) {
  SetLastError(error);
  return result;
}

// Classes and window text (window_class.cpp, window_props.cpp).
std::shared_ptr<WindowClass> Class_FindLocked(LPCWSTR nameOrAtom);
// Copies `text` into `buffer` (room for `maxCount` units) with a closing
// NUL, cut short when it does not fit; answers the units copied.
int Text_CopyOut(std::u16string_view text, LPWSTR buffer, int maxCount);

// Messages (queue.cpp). Msg_Send calls the procedure at once on the owning
// thread and waits for another thread as SendMessageW does.
LRESULT Msg_Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Queues `item` for a thread and wakes it; false for an ended thread.
bool Queue_PostLocked(MsgQueue& q, PostedMsg item, bool isInput);
void Queue_SendLocked(MsgQueue& q, std::shared_ptr<SentMsg> sm);
// Wakes the queue's thread for something new in it (also when it waits in
// MsgWaitForMultipleObjects).
void Queue_WakeLocked(MsgQueue& q);
// Whether the queue holds something of the QS_ kinds in `mask`.
bool Queue_HasInputLocked(MsgQueue& q, DWORD mask);
void Sent_CompleteLocked(SentMsg& sm, LRESULT result);
// Completes every message sent to `hwnd` and not yet taken with 0, and
// drops its posted messages and timers.
void Queue_ForgetWindowLocked(MsgQueue& q, HWND hwnd);
// Retires the queue of an ending thread: its windows vanish without
// messages, its senders get 0.
void Queue_ThreadEnded(const std::shared_ptr<MsgQueue>& q);
// Removes `hwnd` and its descendants from every table without messages
// (their thread ended); answers the top-level windows among them.
void Wnd_RemoveSilentlyLocked(HWND hwnd);
DWORD Msg_Time();

// Activation (activation.cpp).
// Runs an activation change queued for this thread.
void Activation_Run(const SentMsg& sm);
// Has the thread that owns `target` (any process) carry out an activation
// change: at once when that is this thread, else when it next looks at its
// queue. Call without the lock held.
void Activation_Deliver(SentKind kind, HWND target, HWND other);
// Moves the foreground and this thread's activation away from `hwnd`, which
// is about to be destroyed, hidden or minimised. Call without the lock.
void Activation_Leave(HWND hwnd);
// Forgets `hwnd` as active or focus window of its thread, without messages.
void Activation_ForgetLocked(MsgQueue& q, HWND hwnd);
// Makes `hwnd` (a top-level window of any process) the foreground window.
bool Activation_SetForeground(HWND hwnd);
// Moves the focus away from `root` and its descendants on this thread.
void Focus_LeaveSubtree(HWND root);
HWND Focus_Set(HWND hwnd);

// Messages and events that other processes deliver (device_link.cpp calls
// these from its listener thread).
void Remote_Post(HWND hwnd, const MSG& msg, std::shared_ptr<const std::u16string> text);
void Remote_Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, std::shared_ptr<const std::u16string> text,
                 int32_t replyPid, uint64_t token);
void Remote_Reply(uint64_t token, LRESULT result);
void Remote_Activation(SentKind kind, HWND hwnd, HWND other);
void Remote_Key(HWND foreground, UINT message, WPARAM vk, LPARAM lParam);

// Key input (input.cpp): queues a key message for the focus window of the
// thread that owns `foreground`.
bool Input_QueueKeyLocal(HWND foreground, UINT message, WPARAM vk, LPARAM lParam);

// Paint (paint.cpp).
bool Paint_HasUpdateLocked(const Window& w);
void Paint_InvalidateAllLocked(Window& w, bool erase);
// DefWindowProcW's WM_ERASEBKGND: the class brush fills the background.
LRESULT Paint_EraseDefault(HWND hwnd, HDC hdc);

// The screen's work area (between the shell's bars), for top-level windows
// made at CW_USEDEFAULT.
RECT Screen_Rect();

}  // namespace pl
