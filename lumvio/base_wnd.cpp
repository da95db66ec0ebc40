/*
 * Ties a window to a C++ object and routes the window's messages to it. The object's address
 * travels as the creation parameter, through CreateWith for top-level windows and DoModal for
 * dialogs, and StaticWndProc stores it in GWL_USERDATA on WM_CREATE or WM_INITDIALOG. Later
 * messages read it back and go to the virtual WindowProc; what that leaves unhandled, or what
 * arrives before the object is attached, goes to DefWindowProcW. WM_CLOSE is settled in
 * StaticWndProc itself and does not reach WindowProc. m_hWnd is not cleared when the window goes,
 * which is why IsWindowAlive is asked before it is used.
 */
#include "lumvio/base_wnd.h"

#include "lumvio/trace.h"

namespace {

constexpr UINT kClassStyle = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
// A background given as a system colour: the colour index with this flag.
constexpr ULONG_PTR kSysColorBrushFlag = 0x40000000u;
constexpr int kColorBackground = 16;
// The class name of dialogs on Windows CE; WM_CLOSE and the back key use it to tell a dialog,
// which must end through EndDialog, from a top-level window.
constexpr WCHAR kDialogClass[] = u"Dialog";
constexpr WCHAR kEditClass[] = u"EDIT";
// The back key notifies the parent and loses its default action: both
// flags in the mask (low word) and in the value (high word).
constexpr LPARAM kBackOverride = MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY);
constexpr DWORD kDialogInitFlags = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN;
constexpr int kClassNameChars = 64;

WNDCLASSW ClassRecord(LPCWSTR className, HINSTANCE instance, HBRUSH background) {
  WNDCLASSW wc{};
  wc.style = kClassStyle;
  wc.lpfnWndProc = CBaseWnd::StaticWndProc;
  wc.hInstance = instance;
  wc.hbrBackground = background;
  wc.lpszClassName = className;
  return wc;
}

// Ignores case; a failed GetClassNameW, for example on a NULL window, counts as no match.
bool HasClass(HWND hwnd, LPCWSTR className) {
  WCHAR name[kClassNameChars] = {};
  return GetClassNameW(hwnd, name, kClassNameChars) > 0 && _wcsicmp(name, className) == 0;
}

}  // namespace

HWND ForegroundHandle(HWND hwnd) {
  return reinterpret_cast<HWND>(reinterpret_cast<ULONG_PTR>(hwnd) | static_cast<ULONG_PTR>(1));
}

CBaseWnd::CBaseWnd() : m_hResModule(nullptr), m_hWnd(nullptr), m_hMenuBar(nullptr) {}

CBaseWnd::~CBaseWnd() {
  if (m_hMenuBar) {
    DestroyWindow(m_hMenuBar);
    m_hMenuBar = nullptr;
  }
  if (IsWindowAlive()) {
    // The object is going: the window's last messages go to the default
    // procedure, not to a half-destroyed handler.
    SetWindowLongW(m_hWnd, GWL_USERDATA, 0);
    DestroyWindow(m_hWnd);
  }
}

BOOL CBaseWnd::Create(LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width, int height,
                      HINSTANCE instance, HWND parent, HMENU menu) {
  Trace(u"CBaseWnd::Create start");
  const WNDCLASSW wc = ClassRecord(className, instance, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  const BOOL created = CreateWith(wc, 0, title, style, x, y, width, height, parent, menu);
  Trace(u"CBaseWnd::Create end");
  return created;
}

BOOL CBaseWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width,
                        int height, HINSTANCE instance, HWND parent, HMENU menu) {
  // 0x40000000 | 16 gives 0x40000010: a colour number dressed as a handle and not a GDI object, so
  // there is no brush to delete.
  const auto background = reinterpret_cast<HBRUSH>(kSysColorBrushFlag | kColorBackground);
  const WNDCLASSW wc = ClassRecord(className, instance, background);
  return CreateWith(wc, exStyle, title, style, x, y, width, height, parent, menu);
}

BOOL CBaseWnd::CreateWith(const WNDCLASSW& wc, DWORD exStyle, LPCWSTR title, DWORD style, int x, int y, int width,
                          int height, HWND parent, HMENU menu) {
  RegisterWndClass(&wc);  // an existing registration serves as well
  // StaticWndProc already runs inside this call: WM_CREATE picks `this` out of the creation
  // parameters and sets m_hWnd before the handle is returned here.
  HWND hwnd =
      CreateWindowExW(exStyle, wc.lpszClassName, title, style, x, y, width, height, parent, menu, wc.hInstance, this);
  if (!hwnd) {
    Trace(u"CBaseWnd::Create CreateWindowExW Failed");
    return FALSE;
  }
  m_hWnd = hwnd;
  // Runs after CreateWindowExW has returned, not during WM_CREATE. On FALSE the window still
  // exists, and m_hWnd keeps it for the destructor to destroy.
  return OnCreate();
}

BOOL CBaseWnd::DoModal(UINT dialogId, HWND parent, HINSTANCE resourceModule) {
  if (!resourceModule || !parent) return FALSE;
  HRSRC resource = FindResourceW(resourceModule, MAKEINTRESOURCEW(dialogId), RT_DIALOG);
  HGLOBAL data = resource ? LoadResource(resourceModule, resource) : nullptr;
  const auto* dialogTemplate = data ? static_cast<LPCDLGTEMPLATEW>(LockResource(data)) : nullptr;
  if (!dialogTemplate) {
    Trace(u"CBaseWnd::DoModal template missing");
    return FALSE;
  }
  const INT_PTR result = DialogBoxIndirectParamW(resourceModule, dialogTemplate, parent, CBaseWnd::StaticWndProc,
                                                 reinterpret_cast<LPARAM>(this));
  // -1 is the failure value; a cancelled dialog ends with IDCANCEL and still counts as having run.
  return result == -1 ? FALSE : TRUE;
}

BOOL CBaseWnd::CreateMenuBar(UINT menuId, HINSTANCE resourceModule, BOOL overrideBack) {
  if (m_hMenuBar) {
    DestroyWindow(m_hMenuBar);
    m_hMenuBar = nullptr;
  }
  SHMENUBARINFO info{};
  info.cbSize = sizeof info;
  info.hwndParent = m_hWnd;
  info.dwFlags = menuId ? SHCMBF_HMENU : SHCMBF_EMPTYBAR;
  info.nToolBarId = menuId;
  info.shidi = resourceModule;
  const BOOL created = SHCreateMenuBar(&info);
  if (created) m_hMenuBar = info.hwndMB;
  // Sent even when creation failed: it then reaches no window.
  if (overrideBack) SendMessageW(m_hMenuBar, SHCMBM_OVERRIDEKEY, VK_TBACK, kBackOverride);
  return created;
}

BOOL CBaseWnd::Show(int showCommand) {
  if (!IsWindowAlive()) return FALSE;
  ShowWindow(m_hWnd, showCommand);
  return TRUE;
}

BOOL CBaseWnd::WindowProc(HWND, UINT message, WPARAM, LPARAM, LRESULT* result) {
  *result = 1;
  if (message == WM_PAINT) return OnPaint();
  return FALSE;
}

// FindWindowW looks through the windows of other processes too, hence the comparison of process
// ids. RegisterClassW also fails for a class that is registered but has no window, so FALSE does
// not prove the class unusable; CreateWith therefore ignores the answer.
BOOL CBaseWnd::RegisterWndClass(const WNDCLASSW* wc) {
  if (!wc || !wc->lpszClassName) return FALSE;
  // Classes belong to their process: only a window of this process shows
  // that the class is registered here already.
  HWND existing = FindWindowW(wc->lpszClassName, nullptr);
  DWORD owner = 0;
  if (existing && GetWindowThreadProcessId(existing, &owner) && owner == GetCurrentProcessId()) return TRUE;
  return RegisterClassW(wc) != 0 ? TRUE : FALSE;
}

BOOL CBaseWnd::OnCreate() { return TRUE; }

BOOL CBaseWnd::PostMsg(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!IsWindowAlive()) return FALSE;
  return PostMessageW(m_hWnd, message, wParam, lParam);
}

// TRUE says that the message was sent; the handler's own answer is dropped.
BOOL CBaseWnd::SendMsg(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!IsWindowAlive()) return FALSE;
  SendMessageW(m_hWnd, message, wParam, lParam);
  return TRUE;
}

int CBaseWnd::OnPaint() {
  if (!IsWindowAlive()) return -1;
  PAINTSTRUCT paint{};
  // BeginPaint also validates the update region, without which WM_PAINT would keep coming; it must
  // be paired with EndPaint.
  HDC dc = BeginPaint(m_hWnd, &paint);
  OnDraw(dc, &paint);
  EndPaint(m_hWnd, &paint);
  return 0;
}

BOOL CBaseWnd::OnDraw(HDC, PAINTSTRUCT*) { return TRUE; }

BOOL CBaseWnd::OnBackKey() { return FALSE; }

void CBaseWnd::Redraw() {
  if (!IsWindowAlive()) return;
  SetForegroundWindow(ForegroundHandle(m_hWnd));
  RECT window{};
  GetWindowRect(m_hWnd, &window);
  // The window's screen edges serve as client coordinates: a window from (0,26) to (240,294) gives
  // the area 0,0 to 240,294, which covers its client area as long as left and top are not
  // negative.
  const RECT area = {0, 0, window.right, window.bottom};
  InvalidateRect(m_hWnd, &area, TRUE);
  UpdateWindow(m_hWnd);
  if (m_hMenuBar) UpdateWindow(m_hMenuBar);
}

BOOL CBaseWnd::IsWindowAlive() const { return m_hWnd && IsWindow(m_hWnd) ? TRUE : FALSE; }

LRESULT CBaseWnd::DefaultProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The high word of lParam is the key, the low word its modifiers. An edit box gets both press and
// release, because the release test comes after it.
void CBaseWnd::HandleBackKey(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(lParam) != VK_TBACK) return;
  HWND focus = GetFocus();
  if (focus && HasClass(focus, kEditClass)) {
    SHSendBackToFocusWindow(WM_HOTKEY, wParam, lParam);
    return;
  }
  if (LOWORD(lParam) != MOD_KEYUP) return;
  // Asked before OnBackKey, so that the answer does not depend on what that call does to the
  // window.
  const bool dialog = HasClass(m_hWnd, kDialogClass);
  if (!OnBackKey() && dialog) EndDialog(m_hWnd, IDCANCEL);
}

void CBaseWnd::InitDialog(HWND dialog, CBaseWnd* wnd) {
  Attach(wnd, dialog);
  SHINITDLGINFO info{};
  info.dwMask = SHIDIM_FLAGS;
  info.hDlg = dialog;
  info.dwFlags = kDialogInitFlags;
  SHInitDialog(&info);
  // WM_CLOSE comes back through StaticWndProc, which ends the dialog with IDCANCEL; DoModal
  // therefore answers TRUE in this case too.
  if (!wnd->OnCreate()) wnd->SendMsg(WM_CLOSE, 0, 0);
}

CBaseWnd* CBaseWnd::FromWindow(HWND hwnd) { return reinterpret_cast<CBaseWnd*>(GetWindowLongW(hwnd, GWL_USERDATA)); }

void CBaseWnd::Attach(CBaseWnd* wnd, HWND hwnd) {
  wnd->m_hWnd = hwnd;
  SetWindowLongW(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(wnd));
}

LRESULT CALLBACK CBaseWnd::StaticWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CBaseWnd* wnd = nullptr;
  if (message == WM_CREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    wnd = create ? static_cast<CBaseWnd*>(create->lpCreateParams) : nullptr;
    if (wnd) Attach(wnd, hwnd);
  } else if (message == WM_CLOSE) {
    // A dialog's close cancels only the dialog; closing a top-level window
    // of the program ends its message loop.
    if (HasClass(hwnd, kDialogClass)) {
      EndDialog(hwnd, IDCANCEL);
      return TRUE;
    }
    PostQuitMessage(0);
    return DefWindowProcW(hwnd, message, wParam, lParam);
  } else if (message == WM_INITDIALOG) {
    wnd = reinterpret_cast<CBaseWnd*>(lParam);
    if (wnd) InitDialog(hwnd, wnd);
  } else {
    wnd = FromWindow(hwnd);
    // The message goes on to WindowProc afterwards, whatever HandleBackKey did.
    if (message == WM_HOTKEY && wnd) wnd->HandleBackKey(wParam, lParam);
  }
  if (!wnd) return DefWindowProcW(hwnd, message, wParam, lParam);
  LRESULT result = 0;
  if (wnd->WindowProc(hwnd, message, wParam, lParam, &result)) return result;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}
