// Keys from device control and their translation into characters.
#include <array>

#include "platform/devctl/input.h"
#include "platform/window/device_link.h"
#include "platform/window/wm_core.h"

namespace pl {

namespace {

constexpr UINT kMaxVirtualKey = 0xFE;
// Bits of a key message's lParam.
constexpr DWORD kRepeatOne = 1;
constexpr DWORD kWasDown = 1u << 30;
constexpr DWORD kReleased = 1u << 31;

struct CharKey {
  UINT vk;
  WCHAR normal;
  WCHAR shifted;
};

// Keys that make a character besides letters and digits; the phone's star
// and pound keys among them.
constexpr std::array<CharKey, 24> kCharKeys{{
    {VK_BACK, 0x08, 0x08},      {VK_TAB, u'\t', u'\t'},     {VK_RETURN, u'\r', u'\r'},
    {VK_ESCAPE, 0x1B, 0x1B},    {VK_SPACE, u' ', u' '},     {VK_MULTIPLY, u'*', u'*'},
    {VK_ADD, u'+', u'+'},       {VK_SUBTRACT, u'-', u'-'},  {VK_DECIMAL, u'.', u'.'},
    {VK_DIVIDE, u'/', u'/'},    {VK_TSTAR, u'*', u'*'},     {VK_TPOUND, u'#', u'#'},
    {VK_OEM_1, u';', u':'},     {VK_OEM_PLUS, u'=', u'+'},  {VK_OEM_COMMA, u',', u'<'},
    {VK_OEM_MINUS, u'-', u'_'}, {VK_OEM_PERIOD, u'.', u'>'}, {VK_OEM_2, u'/', u'?'},
    {VK_OEM_3, u'`', u'~'},     {VK_OEM_4, u'[', u'{'},     {VK_OEM_5, u'\\', u'|'},
    {VK_OEM_6, u']', u'}'},     {VK_OEM_7, u'\'', u'"'},    {VK_SEPARATOR, u',', u','},
}};

// The character a key makes, 0 for none.
WCHAR CharOf(UINT vk, bool shift) {
  if (vk >= 'A' && vk <= 'Z') return static_cast<WCHAR>(shift ? vk : vk - 'A' + 'a');
  if (vk >= '0' && vk <= '9') return static_cast<WCHAR>(vk);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return static_cast<WCHAR>(u'0' + (vk - VK_NUMPAD0));
  for (const CharKey& k : kCharKeys)
    if (k.vk == vk) return shift ? k.shifted : k.normal;
  return 0;
}

BOOL Key(UINT vk, bool down) {
  if (vk == 0 || vk > kMaxVirtualKey) return FALSE;
  const bool wasDown = DeviceKey_Transition(vk, down);
  const DWORD bits = kRepeatOne | (down ? (wasDown ? kWasDown : 0) : (kWasDown | kReleased));
  const LPARAM lParam = static_cast<LPARAM>(bits);
  const UINT message = down ? WM_KEYDOWN : WM_KEYUP;
  const ForegroundInfo fg = DeviceFg_Get();
  if (!fg.hwnd) return FALSE;
  if (fg.pid == Process_CurrentId()) return Input_QueueKeyLocal(fg.hwnd, message, vk, lParam) ? TRUE : FALSE;
  WireMsg m;
  m.kind = WireKind::kKey;
  m.hwnd = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(fg.hwnd));
  m.message = message;
  m.wParam = vk;
  m.lParam = lParam;
  return Link_Deliver(fg.pid, m) ? TRUE : FALSE;
}

}  // namespace

bool Input_QueueKeyLocal(HWND foreground, UINT message, WPARAM vk, LPARAM lParam) {
  WmLock g(Wm().lock);
  auto fg = Wnd_FindLocked(foreground);
  if (!fg) return false;
  MsgQueue& q = *fg->queue;
  const HWND target = q.focus && Wnd_FindLocked(q.focus) ? q.focus : foreground;
  PostedMsg item;
  item.msg = MSG{target, message, vk, lParam, Msg_Time(), {0, 0}};
  return Queue_PostLocked(q, std::move(item), true);
}

void Remote_Key(HWND foreground, UINT message, WPARAM vk, LPARAM lParam) {
  Input_QueueKeyLocal(foreground, message, vk, lParam);
}

}  // namespace pl

using namespace pl;

BOOL DevCtl_KeyDown(UINT vk) { return Key(vk, true); }

BOOL DevCtl_KeyUp(UINT vk) { return Key(vk, false); }

BOOL DevCtl_PressKey(UINT vk) { return DevCtl_KeyDown(vk) && DevCtl_KeyUp(vk); }

BOOL TranslateMessage(const MSG* msg) {
  if (!msg) return FALSE;
  if (msg->message != WM_KEYDOWN && msg->message != WM_KEYUP) return FALSE;
  if (msg->message == WM_KEYDOWN) {
    const std::shared_ptr<MsgQueue>& q = Queue_Current();
    WmLock g(Wm().lock);
    const WCHAR ch = CharOf(static_cast<UINT>(msg->wParam), q->keyDown[VK_SHIFT]);
    if (ch) {
      PostedMsg item;
      item.msg = MSG{msg->hwnd, WM_CHAR, ch, msg->lParam, Msg_Time(), {0, 0}};
      Queue_PostLocked(*q, std::move(item), false);
    }
  }
  // Key messages count as translated whether or not they make a character.
  return TRUE;
}
