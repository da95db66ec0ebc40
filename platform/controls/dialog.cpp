// Modal dialogs from standard templates: the window and its controls, the
// loop that runs it, and the dialog item helpers.
#include <algorithm>
#include <memory>
#include <string>

#include "platform/base/wstr.h"
#include "platform/controls/control_base.h"
#include "platform/controls/dialog_internal.h"
#include "platform/kernel/kernel.h"
#include "platform/modules/modules.h"
#include "platform/resource/dialog_template.h"
#include "platform/resource/resource.h"
#include "platform/resource/resource_dir.h"
#include "platform/shell/shell_draw.h"
#include "platform/shell/shell_internal.h"

namespace pl {

namespace {

// A template in the caller's memory has no size of its own; it is read as
// if this much followed it, and must end before.
constexpr size_t kCallerTemplateBytes = 64 * 1024;
// A template with this point size, or with 0, gets the shell's text font instead of one made for
// it.
constexpr WORD kSystemFontPoints = 0x7FFF;
constexpr int kPointsPerInch = 72;
constexpr int kHorizontalUnitsPerBase = 4;
constexpr int kVerticalUnitsPerBase = 8;
constexpr char16_t kAverageSample[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// Must stay the number of letters in kAverageSample without its terminator, since it is both the
// length measured and the divisor in UnitsOf.
constexpr int kAverageSampleChars = 52;

struct PredefinedClass {
  WORD ordinal;
  LPCWSTR name;
};
constexpr PredefinedClass kPredefined[] = {
    {0x0080, WC_BUTTONW}, {0x0081, WC_EDITW}, {0x0082, WC_STATICW},
    {0x0083, WC_LISTBOXW}, {0x0084, u"SCROLLBAR"}, {0x0085, u"COMBOBOX"},
};

// The bytes that may be read from `p`: the rest of the RT_DIALOG resource
// of `module` that holds it, or the caller's bound.
size_t TemplateBytes(HINSTANCE module, const void* p) {
  // The lookup is only a probe, and a template outside any resource is no error, so the caller's
  // last error is put back.
  const DWORD error = GetLastError();
  const ResourceDirectory* dir = ResourceDir_Of(module);
  SetLastError(error);
  if (!dir) return kCallerTemplateBytes;
  const auto* at = static_cast<const BYTE*>(p);
  for (DWORD i = 0; i < dir->entryCount; ++i) {
    const ResourceBytes r = ResourceDir_Bytes(*dir, dir->entries[i]);
    // Only the bytes from the template to the end of its resource may be read: one that starts 16
    // bytes into a resource of 400 leaves 384.
    if (dir->entries[i].type == kResDialog && at >= r.data && at < r.data + r.size)
      return static_cast<size_t>(r.data + r.size - at);
  }
  return kCallerTemplateBytes;
}

// The pixel size of an average character of the dialog's font. It stays at least 1 each way, so
// that a failed measurement does not shrink all coordinates to 0.
struct BaseUnits {
  int x = 1;
  int y = 1;
};

BaseUnits UnitsOf(HFONT font) {
  BaseUnits u;
  HDC screen = GetDC(nullptr);
  HGDIOBJ old = SelectObject(screen, font);
  SIZE size{0, 0};
  if (GetTextExtentPoint32W(screen, kAverageSample, kAverageSampleChars, &size)) {
    // Dividing by 26, adding 1 and halving rounds the average of the 52 letters to the nearest
    // pixel: a width of 390 gives 15, then 16 / 2 = 8 for a true 7.5.
    u.x = std::max<int>(1, (size.cx / (kAverageSampleChars / 2) + 1) / 2);
    u.y = std::max<int>(1, size.cy);
  }
  if (old) SelectObject(screen, old);
  ReleaseDC(nullptr, screen);
  return u;
}

// A base unit is 4 dialog units across and 8 down. With a base width of 7, x = 10 gives 70 / 4 =
// 17 and cx = 50 gives 87. Sizes are converted apart from positions, so equal controls keep equal
// sizes wherever they stand.
RECT ToPixels(const BaseUnits& u, short x, short y, short cx, short cy) {
  const int left = x * u.x / kHorizontalUnitsPerBase, top = y * u.y / kVerticalUnitsPerBase;
  return RECT{left, top, left + cx * u.x / kHorizontalUnitsPerBase, top + cy * u.y / kVerticalUnitsPerBase};
}

// A font made for the dialog, deleted when the run ends.
struct OwnedFont {
  HFONT font = nullptr;
  ~OwnedFont() {
    if (font) DeleteObject(font);
  }
};

HFONT DialogFont(const DialogTemplateInfo& info, OwnedFont* owned) {
  if (!(info.style & DS_SETFONT) || info.pointSize == kSystemFontPoints || info.pointSize == 0)
    return Shell_TextFont();
  LOGFONTW log{};
  HDC screen = GetDC(nullptr);
  // A negative height asks for the character height without internal leading. Adding half of 72
  // rounds: 8 points at 96 dots per inch are (768 + 36) / 72 = 11, so -11.
  log.lfHeight = -((info.pointSize * GetDeviceCaps(screen, LOGPIXELSY) + kPointsPerInch / 2) / kPointsPerInch);
  ReleaseDC(nullptr, screen);
  log.lfWeight = FW_NORMAL;
  // A long face name is cut to leave room for the terminator, which the zeroed record supplies.
  const size_t n = std::min<size_t>(info.font.size(), LF_FACESIZE - 1);
  std::copy_n(info.font.data(), n, log.lfFaceName);
  owned->font = CreateFontIndirectW(&log);
  // The shell's font is not put in `owned`, so it is not deleted with the dialog.
  return owned->font ? owned->font : Shell_TextFont();
}

// An ordinal missing from the table gives an empty name, which CreateControl turns into an error
// that ends the whole dialog.
std::u16string ClassName(const SzOrOrdinal& cls) {
  if (!cls.ordinal) return cls.text;
  for (const PredefinedClass& p : kPredefined)
    if (p.ordinal == cls.ordinal) return p.name;
  return std::u16string();
}

HWND CreateControl(HWND dialog, HINSTANCE instance, const DialogControlInfo& c, const BaseUnits& units, HFONT font) {
  const std::u16string cls = ClassName(c.cls);
  if (cls.empty()) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  const RECT r = ToPixels(units, c.x, c.y, c.cx, c.cy);
  const std::u16string text = c.title.ordinal ? std::u16string() : c.title.text;
  // The control is forced to be a child whatever its template says. Its id travels in the menu
  // argument, which is where a child window takes it, and GetDlgItem finds it again by GWL_ID.
  HWND ctl = CreateWindowExW(c.exStyle, cls.c_str(), text.c_str(), (c.style | WS_CHILD) & ~WS_POPUP, r.left, r.top,
                             r.right - r.left, r.bottom - r.top, dialog,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(c.id)), instance,
                             c.creationSize ? const_cast<BYTE*>(c.creationData) : nullptr);
  if (!ctl) return nullptr;
  SendMessageW(ctl, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  // The template's module; NULL names the program here, as for the template.
  HINSTANCE icons = instance ? instance : GetModuleHandleW(nullptr);
  // A title given as an ordinal names an icon rather than text. If the icon cannot be loaded, the
  // control simply stays without it.
  if (c.title.ordinal)
    if (HICON icon = LoadIconW(icons, MAKEINTRESOURCEW(c.title.ordinal)))
      SendMessageW(ctl, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  return ctl;
}

HWND CreateFrame(const DialogTemplateInfo& info, HINSTANCE instance, HWND owner, const BaseUnits& units) {
  RECT r = ToPixels(units, info.x, info.y, info.cx, info.cy);
  const ShellLayout l = Shell_Layout();
  POINT origin{l.work.left, l.work.top};
  // Positions count from the client corner of the owner, or from the work area when there is no
  // owner or DS_ABSALIGN is set.
  if (owner && !(info.style & DS_ABSALIGN)) {
    origin = POINT{0, 0};
    ClientToScreen(owner, &origin);
  }
  int x = origin.x + r.left, y = origin.y + r.top;
  const int w = r.right - r.left, h = r.bottom - r.top;
  // Centring replaces the template's position altogether and uses the work area, not the owner.
  if (info.style & DS_CENTER) {
    x = (l.work.left + l.work.right - w) / 2;
    y = (l.work.top + l.work.bottom - h) / 2;
  }
  // The frame starts hidden even if the template says WS_VISIBLE, so that nothing shows before
  // WM_INITDIALOG has filled the controls.
  const DWORD style = (info.style & ~(WS_VISIBLE | WS_CHILD)) | WS_POPUP;
  return CreateWindowExW(info.exStyle, kDialogClass, info.title.c_str(), style, x, y, w, h, owner, nullptr, instance,
                         nullptr);
}

bool IsKeyMessage(UINT message) { return message >= WM_KEYFIRST && message <= WM_KEYLAST; }

// Runs until EndDialog marks the state or the window is destroyed. Both are tested before each
// wait, since any message dispatched may have caused either.
void RunModal(HWND dialog, DialogState& state) {
  while (IsWindow(dialog) && !state.ended) {
    MSG msg;
    // Zero means WM_QUIT, which this loop has now consumed. Without posting it again the program's
    // own loop would never see it.
    if (!GetMessageW(&msg, nullptr, 0, 0)) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop outside
      return;
    }
    if (IsKeyMessage(msg.message)) {
      // Keys belong to the dialog, never to the windows behind it.
      if (!Shell_IsInside(dialog, msg.hwnd)) {
        HWND focus = GetFocus();
        msg.hwnd = Shell_IsInside(dialog, focus) ? focus : dialog;
      }
      // A key the dialog uses skips TranslateMessage, so it produces no WM_CHAR for the control in
      // focus.
      if (Dialog_HandleKey(dialog, msg)) continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Gives the owner back what the dialog took: input, the foreground, and the
// pixels the dialog covered.
void Release(HWND dialog, HWND owner) {
  // The owner is enabled before the dialog goes, because a disabled window cannot take over
  // activation when the dialog is destroyed.
  if (owner) EnableWindow(owner, TRUE);
  if (IsWindow(dialog)) {
    // The state belongs to DialogBoxIndirectParamW, which frees it on return, so the window gives
    // up its pointer first.
    SetWindowLongW(dialog, kDialogStateOffset, 0);
    DestroyWindow(dialog);
  }
  // The owner may itself have been destroyed while the dialog ran.
  if (!owner || !IsWindow(owner)) return;
  if (!GetForegroundWindow()) SetForegroundWindow(owner);
  Shell_InvalidateTree(owner, nullptr);
  Shell_RefreshBars();
}

// Destroying the window and restoring the owner can change the last error, so the one that
// explains the failure is kept across Release.
INT_PTR Fail(HWND dialog, HWND owner) {
  const DWORD error = GetLastError();
  Release(dialog, owner);
  SetLastError(error);
  return -1;
}

}  // namespace

}  // namespace pl

using namespace pl;

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND owner, DLGPROC dialogProc,
                                LPARAM initParam) {
  if (!dialogTemplate || (owner && !IsWindow(owner)) || !Controls_Register()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  DialogTemplateInfo info;
  if (!DialogTemplate_Parse(dialogTemplate, TemplateBytes(instance, dialogTemplate), &info)) {
    SetLastError(ERROR_INVALID_DATA);
    return -1;
  }
  if (info.cls.ordinal || !info.cls.text.empty()) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return -1;
  }
  // From here on the owner is the root window, and that is the one disabled and given back.
  owner = Shell_Root(owner);
  // Declared here so that the font outlives the window: each way out after the frame is made
  // passes through Release before this is destroyed.
  OwnedFont owned;
  const HFONT font = DialogFont(info, &owned);
  const BaseUnits units = UnitsOf(font);
  HWND dialog = CreateFrame(info, instance, owner, units);
  if (!dialog) return -1;
  auto state = std::make_unique<DialogState>();
  // The procedure and the state are attached before any control is made, so that messages from the
  // controls and WM_INITDIALOG find them.
  SetWindowLongW(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(dialogProc));
  SetWindowLongW(dialog, kDialogStateOffset, reinterpret_cast<LONG_PTR>(state.get()));
  SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  for (const DialogControlInfo& c : info.controls) {
    HWND ctl = CreateControl(dialog, instance, c, units, font);
    // One control that cannot be made ends the dialog; those already made are destroyed with their
    // parent.
    if (!ctl) return Fail(dialog, owner);
    state->controls.push_back(ctl);
  }
  HWND first = nullptr;
  for (HWND c : state->controls)
    if ((static_cast<DWORD>(GetWindowLongW(c, GWL_STYLE)) & WS_TABSTOP) && !first) first = c;
  // The procedure may destroy controls while it handles the message, so the handle is tested again
  // before it gets the focus. An answer of FALSE leaves the focus where the procedure put it.
  if (SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), initParam) && first && IsWindow(first))
    SetFocus(first);
  // A procedure may call EndDialog during WM_INITDIALOG. The dialog is then never shown and the
  // owner never disabled, but the result still reaches the caller.
  if (IsWindow(dialog) && !state->ended) {
    if (owner) EnableWindow(owner, FALSE);
    ShowWindow(dialog, SW_SHOW);
    RunModal(dialog, *state);
  }
  const INT_PTR result = state->ended ? state->result : IDCANCEL;
  Release(dialog, owner);
  return result;
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC dialogProc, LPARAM initParam) {
  HRSRC found = FindResourceW(instance, name, RT_DIALOG);
  HGLOBAL loaded = found ? LoadResource(instance, found) : nullptr;
  if (!loaded) return -1;
  return DialogBoxIndirectParamW(instance, static_cast<LPCDLGTEMPLATEW>(LockResource(loaded)), owner, dialogProc,
                                 initParam);
}

// Only records the answer; the window is destroyed by Release once RunModal has left its loop. If
// it is called again before that, the later result wins.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  DialogState* s = Dialog_StateOf(dialog);
  if (!s) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  s->ended = true;
  s->result = result;
  PostMessageW(dialog, WM_NULL, 0, 0);  // wakes the dialog's loop
  return TRUE;
}

// Searches direct children only. When several share an id, the first in window order is found.
HWND GetDlgItem(HWND dialog, int id) {
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (static_cast<int>(GetWindowLongW(c, GWL_ID)) == id) return c;
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

int GetDlgCtrlID(HWND control) { return static_cast<int>(GetWindowLongW(control, GWL_ID)); }

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
  HWND c = GetDlgItem(dialog, id);
  return c ? SetWindowTextW(c, text) : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int maxCount) {
  HWND c = GetDlgItem(dialog, id);
  // Without the control the buffer still becomes an empty string, so a caller that ignores the
  // result does not read old contents.
  if (!c) {
    if (buffer && maxCount > 0) buffer[0] = 0;
    return 0;
  }
  return static_cast<UINT>(std::max(GetWindowTextW(c, buffer, maxCount), 0));
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND c = GetDlgItem(dialog, id);
  return c ? SendMessageW(c, message, wParam, lParam) : 0;
}

// TRUE means that the control was found, not that it took the mark.
BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND c = GetDlgItem(dialog, id);
  if (!c) return FALSE;
  SendMessageW(c, BM_SETCHECK, check, 0);
  return TRUE;
}

// A missing control reads as 0, the same as BST_UNCHECKED; only the last error tells them apart.
UINT IsDlgButtonChecked(HWND dialog, int id) {
  return static_cast<UINT>(SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0));
}
