// Making and destroying windows; parents, owners and siblings; finding
// top-level windows of the device.
#include <algorithm>
#include <string_view>

#include "platform/base/utf.h"
#include "platform/window/device_link.h"
#include "platform/window/wm_core.h"

namespace pl {

namespace {

// CW_USEDEFAULT puts a top-level window over the whole screen and a child
// at its parent's origin with no size.
RECT PlaceWindow(int x, int y, int width, int height, bool isChild) {
  // Each CW_USEDEFAULT argument is replaced on its own, so given and default values can mix. With
  // a work area from (0, 40) to (1080, 1900), a top-level window asking for y 100, width 300 and
  // defaults for the rest gets x 0 and height 1860, and so reaches below the work area.
  const RECT screen = Screen_Rect();
  const RECT fallback = isChild ? RECT{0, 0, 0, 0} : screen;
  if (x == CW_USEDEFAULT) x = fallback.left;
  if (y == CW_USEDEFAULT) y = fallback.top;
  if (width == CW_USEDEFAULT) width = fallback.right - fallback.left;
  if (height == CW_USEDEFAULT) height = fallback.bottom - fallback.top;
  return Rect_FromOriginSize(x, y, width, height);
}

// Answers the live list, not a copy, so the reference is good only under the lock and while the
// parent stays in the window table. A parent that is no longer found falls back to the top-level
// list.
std::vector<HWND>& SiblingsLocked(const Window& w) {
  if (w.parent) {
    if (auto p = Wnd_FindLocked(w.parent)) return p->children;
  }
  return Wm().topLevel;
}

// Takes the window out of every table of this process.
void UnlinkLocked(const std::shared_ptr<Window>& w) {
  WmState& wm = Wm();
  // The caller must hold its own shared_ptr: the handle is read from the window until the last
  // line, which drops the table's reference.
  std::erase(SiblingsLocked(*w), w->hwnd);
  std::erase(w->queue->windows, w->hwnd);
  // Owned windows of other threads outlive their owner, because DestroyTree passes over them;
  // clearing the field keeps them from naming a dead handle.
  for (HWND h : wm.topLevel)
    if (auto other = Wnd_FindLocked(h); other && other->owner == w->hwnd) other->owner = nullptr;
  --w->cls->windowCount;
  wm.windows.erase(w->hwnd);
}

// Resolves the parent argument: the parent of a child, or the owner (a
// top-level window) of anything else.
bool ResolveParentLocked(HWND given, bool isChild, HWND* parent, HWND* owner) {
  *parent = nullptr;
  *owner = nullptr;
  // No parent is fine for a top-level window and leaves the last error alone; a WS_CHILD window
  // cannot do without one.
  if (!given) return !isChild || Fail(ERROR_TLW_WITH_WSCHILD, false);
  if (!Hwnd_IsLocal(given)) return Fail(DeviceWin_Get(given, nullptr) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE, false);
  // A parent already being destroyed is refused, since DestroyTree may have taken its list of
  // children and would miss a new one.
  auto p = Wnd_FindLocked(given);
  if (!p || p->destroying) return Fail(ERROR_INVALID_WINDOW_HANDLE, false);
  // An owner is lifted to its top-level ancestor: naming a button inside a dialog makes the dialog
  // the owner.
  if (isChild) {
    *parent = given;
  } else {
    *owner = Wnd_RootLocked(given);
  }
  return true;
}

std::shared_ptr<Window> MakeWindowLocked(const std::shared_ptr<WindowClass>& cls, const std::shared_ptr<MsgQueue>& q,
                                         DWORD exStyle, LPCWSTR title, DWORD style, const RECT& rect, HWND parent,
                                         HWND owner, HMENU menu, HINSTANCE instance) {
  WmState& wm = Wm();
  auto w = std::make_shared<Window>();
  w->hwnd = Hwnd_Make(wm.nextWindowSerial++);
  w->cls = cls;
  w->queue = q;
  w->proc = cls->proc;
  w->style = style & ~WS_VISIBLE;  // shown after WM_CREATE
  w->exStyle = exStyle;
  w->instance = instance;
  // For a child the menu argument carries its numeric id, not a menu.
  w->id = parent ? reinterpret_cast<LONG_PTR>(menu) : 0;
  w->extra.assign(static_cast<size_t>(cls->wndExtra), 0);
  w->text = title ? title : u"";
  w->parent = parent;
  w->owner = owner;
  w->rect = rect;
  // Only top-level windows are entered in the device's table. This comes before any table of this
  // process changes, so on failure the new object is simply dropped and there is nothing to undo.
  if (!parent) {
    DeviceWindow dw;
    dw.hwnd = w->hwnd;
    dw.pid = Process_CurrentId();
    dw.tid = q->threadId;
    dw.style = w->style;
    dw.exStyle = exStyle;
    dw.owner = owner;
    dw.className = cls->name;
    dw.title = w->text;
    if (!DeviceWin_Add(dw)) return Fail(ERROR_NOT_ENOUGH_MEMORY, std::shared_ptr<Window>());
  }
  wm.windows[w->hwnd] = w;
  SiblingsLocked(*w).insert(SiblingsLocked(*w).begin(), w->hwnd);  // new windows go on top
  q->windows.push_back(w->hwnd);
  ++cls->windowCount;
  return w;
}

// The windows owned by `hwnd` that this thread can destroy.
std::vector<HWND> OwnedOnThisThreadLocked(HWND hwnd) {
  // Collects handles into a separate list because destroying them changes topLevel.
  std::vector<HWND> owned;
  for (HWND h : Wm().topLevel) {
    auto w = Wnd_FindLocked(h);
    if (w && w->owner == hwnd && !w->destroying && w->queue->threadId == Thread_CurrentId()) owned.push_back(h);
  }
  return owned;
}

// WM_DESTROY reaches a window while its children still exist; the children
// are destroyed next and WM_NCDESTROY ends the window after all of them.
// Owned windows go before their owner.
void DestroyTree(HWND hwnd, bool isRoot) {
  // The lock is held only in short stretches and released around every Msg_Send, as a window
  // procedure may call back into functions that take the same non-recursive mutex. Any handler may
  // change the tree, so the window is looked up again after each send.
  WmState& wm = Wm();
  std::vector<HWND> owned;
  bool topLevel;
  {
    WmLock g(wm.lock);
    auto w = Wnd_FindLocked(hwnd);
    // Testing and setting the flag under one lock makes a nested DestroyWindow, say from a
    // WM_DESTROY handler, do nothing.
    if (!w || w->destroying) return;
    w->destroying = true;
    topLevel = !w->parent;
    owned = OwnedOnThisThreadLocked(hwnd);
  }
  // Owned windows go in as roots because they are outside this subtree and need their own
  // activation and focus moved.
  for (HWND h : owned) DestroyTree(h, true);
  // Done once for the whole subtree; the recursion into children passes false.
  if (isRoot) {
    if (topLevel) Activation_Leave(hwnd);
    Focus_LeaveSubtree(hwnd);
  }
  Msg_Send(hwnd, WM_DESTROY, 0, 0);
  std::vector<HWND> children;
  {
    WmLock g(wm.lock);
    // Read only after WM_DESTROY, whose handler may already have destroyed some children. A copy
    // is needed because each child erases itself from the live list.
    if (auto w = Wnd_FindLocked(hwnd)) children = w->children;
  }
  for (HWND child : children) DestroyTree(child, false);
  {
    WmLock g(wm.lock);
    auto w = Wnd_FindLocked(hwnd);
    if (!w) return;
    w->style &= ~WS_VISIBLE;
    // Senders still waiting on this window are answered with 0 here, while the handle stays in the
    // table so that WM_NCDESTROY can still be delivered.
    Queue_ForgetWindowLocked(*w->queue, hwnd);
    Activation_ForgetLocked(*w->queue, hwnd);
    if (topLevel) DeviceWin_Remove(hwnd);
  }
  Msg_Send(hwnd, WM_NCDESTROY, 0, 0);
  WmLock g(wm.lock);
  if (auto w = Wnd_FindLocked(hwnd)) UnlinkLocked(w);
}

bool TitleMatches(std::u16string_view have, uint32_t fullLength, LPCWSTR want) {
  // A null title matches every window. Otherwise the reported length must equal the text at hand,
  // so a title held as 64 units out of 80 never matches, even when those 64 are what was asked
  // for.
  if (!want) return true;
  return fullLength == have.size() && EqualsNoCase(have, std::u16string_view(want));
}

}  // namespace

void Wnd_RemoveSilentlyLocked(HWND hwnd) {
  auto w = Wnd_FindLocked(hwnd);
  // Queue_ThreadEnded walks a snapshot of handles, so a child already removed along with its
  // parent turns up again and is skipped here.
  if (!w) return;
  const std::vector<HWND> children = w->children;
  for (HWND child : children) Wnd_RemoveSilentlyLocked(child);
  // Uses the window's own queue, which for a child made by another thread is not the queue that is
  // ending.
  Queue_ForgetWindowLocked(*w->queue, hwnd);
  Activation_ForgetLocked(*w->queue, hwnd);
  if (!w->parent) DeviceWin_Remove(hwnd);
  UnlinkLocked(w);
}

}  // namespace pl

using namespace pl;

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  // Must come before the lock: the first call on a thread takes the same mutex to register the
  // queue.
  const std::shared_ptr<MsgQueue>& q = Queue_Current();
  const bool isChild = (style & WS_CHILD) != 0;
  const RECT rect = PlaceWindow(x, y, width, height, isChild);
  std::shared_ptr<Window> w;
  std::u16string clsName;
  {
    WmLock g(Wm().lock);
    auto cls = Class_FindLocked(className);
    if (!cls) return Fail(ERROR_CANNOT_FIND_WND_CLASS, HWND{nullptr});
    HWND parentHwnd, owner;
    if (!ResolveParentLocked(parent, isChild, &parentHwnd, &owner)) return nullptr;
    w = MakeWindowLocked(cls, q, exStyle, windowName, style, rect, parentHwnd, owner, menu, instance);
    if (!w) return nullptr;
    // Copied so that the class name in the CREATESTRUCTW stays valid once the lock is released.
    clsName = cls->name;
  }
  const HWND hwnd = w->hwnd;
  // The fields run height, width, y, x. The position and size are the resolved ones, never
  // CW_USEDEFAULT, while the parent and style are as the caller gave them, WS_VISIBLE included.
  CREATESTRUCTW cs{param,
                   instance,
                   menu,
                   parent,
                   static_cast<int>(rect.bottom - rect.top),
                   static_cast<int>(rect.right - rect.left),
                   static_cast<int>(rect.top),
                   static_cast<int>(rect.left),
                   static_cast<LONG>(style),
                   windowName,
                   clsName.c_str(),
                   exStyle};
  // Refusing creation still runs the full teardown, so the window also gets WM_DESTROY and
  // WM_NCDESTROY.
  if (Msg_Send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  if (!IsWindow(hwnd)) return nullptr;  // destroyed by its own WM_CREATE
  // Width goes in the low word and height in the high word: 300 by 200 is sent as 0x00C8012C.
  Msg_Send(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rect.right - rect.left, rect.bottom - rect.top));
  Msg_Send(hwnd, WM_MOVE, 0, MAKELPARAM(rect.left, rect.top));
  // Tests the caller's style, because the window's own copy had WS_VISIBLE removed.
  if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
  return IsWindow(hwnd) ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
  if (!Hwnd_IsLocal(hwnd))
    return Fail(DeviceWin_Get(hwnd, nullptr) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE, FALSE);
  {
    WmLock g(Wm().lock);
    auto w = Wnd_FindLocked(hwnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    // Only the window's own thread destroys it.
    if (w->queue->threadId != Thread_CurrentId()) return Fail(ERROR_ACCESS_DENIED, FALSE);
    // A destruction already under way counts as success; the outer call finishes it.
    if (w->destroying) return TRUE;
  }
  DestroyTree(hwnd, true);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  if (!hwnd) return FALSE;
  // A local window still counts while it is being destroyed, until its WM_NCDESTROY has been
  // handled.
  if (Hwnd_IsLocal(hwnd)) return Wnd_Find(hwnd) ? TRUE : FALSE;
  return DeviceWin_Get(hwnd, nullptr) ? TRUE : FALSE;
}

HWND GetParent(HWND hwnd) {
  if (!Hwnd_IsLocal(hwnd)) {
    DeviceWindow dw;
    if (!DeviceWin_Get(hwnd, &dw)) return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{nullptr});
    return (dw.style & WS_POPUP) ? dw.owner : nullptr;
  }
  WmLock g(Wm().lock);
  auto w = Wnd_FindLocked(hwnd);
  if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{nullptr});
  if (w->parent) return w->parent;
  // An owner is reported only for WS_POPUP windows; an owned window without that style answers
  // null, with no error set.
  return (w->style & WS_POPUP) ? w->owner : nullptr;
}

HWND GetWindow(HWND hwnd, UINT relation) {
  if (!Hwnd_IsLocal(hwnd)) {
    DeviceWindow dw;
    if (!DeviceWin_Get(hwnd, &dw)) return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{nullptr});
    return relation == GW_OWNER ? dw.owner : Fail(ERROR_ACCESS_DENIED, HWND{nullptr});
  }
  WmLock g(Wm().lock);
  auto w = Wnd_FindLocked(hwnd);
  if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{nullptr});
  if (relation == GW_OWNER) return w->owner;
  if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  // The list runs from the top down, so for A, B, C the window after B is C, the lower one, and
  // the one before it is A. Stepping past either end answers null without an error.
  const std::vector<HWND>& sib = SiblingsLocked(*w);
  const auto it = std::find(sib.begin(), sib.end(), hwnd);
  switch (relation) {
    case GW_HWNDFIRST:
      return sib.front();
    case GW_HWNDLAST:
      return sib.back();
    case GW_HWNDNEXT:
      return (it == sib.end() || it + 1 == sib.end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV:
      return (it == sib.end() || it == sib.begin()) ? nullptr : *(it - 1);
    default:
      return Fail(ERROR_INVALID_PARAMETER, HWND{nullptr});
  }
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  DWORD tid = 0;
  DWORD pid = 0;
  if (Hwnd_IsLocal(hwnd)) {
    WmLock g(Wm().lock);
    if (auto w = Wnd_FindLocked(hwnd)) {
      tid = w->queue->threadId;
      pid = static_cast<DWORD>(Process_CurrentId());
    }
  } else if (DeviceWindow dw; DeviceWin_Get(hwnd, &dw)) {
    tid = dw.tid;
    pid = static_cast<DWORD>(dw.pid);
  }
  // A thread id of 0 means neither lookup found the window; *processId is then left untouched.
  if (!tid) return Fail(ERROR_INVALID_WINDOW_HANDLE, DWORD{0});
  if (processId) *processId = pid;
  return tid;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
  std::u16string wantClass;
  if (className && reinterpret_cast<ULONG_PTR>(className) <= 0xFFFF) {
    // An atom names a class of this process.
    WmLock g(Wm().lock);
    auto cls = Class_FindLocked(className);
    if (!cls) return nullptr;
    wantClass = cls->name;
  } else if (className) {
    wantClass = className;
  }
  for (const DeviceWindow& dw : DeviceWin_List()) {
    std::u16string cls = dw.className;
    std::u16string title = dw.title;
    uint32_t titleLength = dw.titleLength;
    // This process's windows are checked against the live table, which gives the current, full
    // title and lets windows being destroyed be passed over.
    if (dw.pid == Process_CurrentId()) {
      WmLock g(Wm().lock);
      auto w = Wnd_FindLocked(dw.hwnd);
      if (!w || w->destroying) continue;
      title = w->text;
      titleLength = static_cast<uint32_t>(title.size());
    }
    if (className && !EqualsNoCase(cls, wantClass)) continue;
    if (TitleMatches(title, titleLength, windowName)) return dw.hwnd;
  }
  return nullptr;
}
