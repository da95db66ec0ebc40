// Window classes of this process.
#include <algorithm>
#include <string_view>

#include "platform/base/utf.h"
#include "platform/window/device_link.h"
#include "platform/window/wm_core.h"

namespace pl {

namespace {

// Extra bytes a class may ask for, per class and per window.
constexpr int kMaxExtraBytes = 4096;

// A pointer value up to 0xFFFF is a number in disguise, as MAKEINTATOM makes it, and must not be
// read as text. NULL passes this test too, so callers that treat NULL differently check for it
// first.
bool IsAtom(LPCWSTR name) { return reinterpret_cast<ULONG_PTR>(name) <= 0xFFFF; }

}  // namespace

// The caller holds the window manager's lock while the list is searched. An atom is compared by
// number, anything else as text without case. The shared pointer keeps the class object alive even
// if it is unregistered afterwards.
std::shared_ptr<WindowClass> Class_FindLocked(LPCWSTR name) {
  if (!name) return nullptr;
  WmState& wm = Wm();
  for (const auto& c : wm.classes) {
    if (IsAtom(name) ? c->atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name))
                     : EqualsNoCase(c->name, std::u16string_view(name)))
      return c;
  }
  return nullptr;
}

}  // namespace pl

using namespace pl;

ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || IsAtom(wc->lpszClassName))
    return Fail(ERROR_INVALID_PARAMETER, ATOM{0});
  const std::u16string_view name(wc->lpszClassName);
  if (name.empty() || name.size() > kMaxClassNameChars) return Fail(ERROR_INVALID_PARAMETER, ATOM{0});
  if (wc->cbClsExtra < 0 || wc->cbClsExtra > kMaxExtraBytes || wc->cbWndExtra < 0 || wc->cbWndExtra > kMaxExtraBytes)
    return Fail(ERROR_INVALID_PARAMETER, ATOM{0});
  WmState& wm = Wm();
  WmLock g(wm.lock);
  // The lookup and the push_back below happen under one lock, so two threads cannot both register
  // the same name.
  if (Class_FindLocked(wc->lpszClassName)) return Fail(ERROR_CLASS_ALREADY_EXISTS, ATOM{0});
  // Zero marks the counter as used up. The return comes before the increment, so it stays at zero
  // here, and UnregisterClassW gives no atom back.
  if (wm.nextClassAtom == 0) return Fail(ERROR_NOT_ENOUGH_MEMORY, ATOM{0});  // every atom used
  auto c = std::make_shared<WindowClass>();
  c->atom = wm.nextClassAtom++;
  c->name = name;
  c->style = wc->style;
  c->proc = wc->lpfnWndProc;
  c->clsExtra = wc->cbClsExtra;
  c->wndExtra = wc->cbWndExtra;
  c->instance = wc->hInstance;
  c->icon = wc->hIcon;
  c->cursor = wc->hCursor;
  c->background = wc->hbrBackground;
  // Menu text is copied because the caller's string may go away after the call. menuName then
  // points into menuNameText, which must not change without setting the pointer again. A numeric
  // id or NULL is kept as it is.
  if (wc->lpszMenuName && !IsAtom(wc->lpszMenuName)) {
    c->menuNameText = wc->lpszMenuName;
    c->menuName = c->menuNameText.c_str();
  } else {
    c->menuName = wc->lpszMenuName;
  }
  wm.classes.push_back(c);
  return c->atom;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
  WmState& wm = Wm();
  WmLock g(wm.lock);
  const std::shared_ptr<WindowClass> c = Class_FindLocked(className);
  if (!c) return Fail(ERROR_CLASS_DOES_NOT_EXIST, FALSE);
  // A class with windows stays registered. The instance argument plays no part in the lookup.
  if (c->windowCount > 0) return Fail(ERROR_CLASS_HAS_WINDOWS, FALSE);
  std::erase(wm.classes, c);
  return TRUE;
}

int GetClassNameW(HWND hwnd, LPWSTR buffer, int maxCount) {
  if (!buffer || maxCount <= 0) return Fail(ERROR_INVALID_PARAMETER, 0);
  std::u16string name;
  if (Hwnd_IsLocal(hwnd)) {
    WmLock g(Wm().lock);
    auto w = Wnd_FindLocked(hwnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE, 0);
    // The name is copied out under the lock, so the text copy below needs neither the lock nor the
    // window.
    name = w->cls->name;
  } else {
    DeviceWindow dw;
    if (!DeviceWin_Get(hwnd, &dw)) return Fail(ERROR_INVALID_WINDOW_HANDLE, 0);
    name = dw.className;
  }
  return Text_CopyOut(name, buffer, maxCount);
}
