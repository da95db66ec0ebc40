// Standard controls, dialogs and message boxes of the phone.
//
// Controls: static text (and icons), edit boxes, buttons and check boxes,
// list boxes (shown as the phone's spinner: one value at a time, changed
// with Left and Right), and list views with image lists. Each notifies its
// parent with WM_COMMAND (or WM_NOTIFY for list views) as documented.
//
// Dialogs are made from standard templates: class "Dialog", controls of
// the classes above, coordinates in dialog units of the template's font.
// A modal dialog disables its owner and takes every key of its thread until
// it ends: Up and Down move the focus between its WS_TABSTOP controls
// (unless the control wants them), Enter answers IDOK (a button's Enter
// clicks it), the soft keys and the back key work the dialog's menu bar
// (platform/shell/shell.h). WM_COMMAND IDOK or IDCANCEL that the dialog
// procedure leaves unhandled ends the dialog with that id.
//
// Message boxes take the work area, show the caption in the title bar and
// their buttons on the soft keys.
#pragma once

#include "platform/base/types.h"
#include "platform/controls/date_format.h"
#include "platform/gdi/gdi.h"
#include "platform/resource/resource.h"
#include "platform/window/window.h"

// Registers the classes of the standard controls in this process. The
// dialog functions, MessageBoxW, ImageList_Create and SHCreateMenuBar do so
// too; a program that makes controls with CreateWindowExW before any of
// them calls this first.
typedef struct tagINITCOMMONCONTROLSEX {
  DWORD dwSize;
  DWORD dwICC;
} INITCOMMONCONTROLSEX, *LPINITCOMMONCONTROLSEX;
#define ICC_LISTVIEW_CLASSES 0x00000001u
#define ICC_STANDARD_CLASSES 0x00004000u
void InitCommonControls();
// FALSE for a record of the wrong size.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);

// Dialog and message-box answers.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// Message boxes.
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_TYPEMASK 0x0000000Fu
#define MB_ICONHAND 0x00000010u
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONMASK 0x000000F0u
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u
#define MB_DEFMASK 0x00000F00u
#define MB_APPLMODAL 0x00000000u
#define MB_SETFOREGROUND 0x00010000u
#define MB_TOPMOST 0x00040000u

// Answers 0 with ERROR_INVALID_PARAMETER for an unknown button set or an
// owner that is not a window; otherwise the button chosen.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// Messages of controls and dialogs.
#define WM_SETFONT 0x0030u
#define WM_GETFONT 0x0031u
#define WM_GETDLGCODE 0x0087u
#define WM_CTLCOLORSTATIC 0x0138u

#define DLGC_WANTARROWS 0x0001u
#define DLGC_WANTTAB 0x0002u
#define DLGC_WANTALLKEYS 0x0004u
#define DLGC_HASSETSEL 0x0008u
#define DLGC_DEFPUSHBUTTON 0x0010u
#define DLGC_UNDEFPUSHBUTTON 0x0020u
#define DLGC_RADIOBUTTON 0x0040u
#define DLGC_WANTCHARS 0x0080u
#define DLGC_STATIC 0x0100u
#define DLGC_BUTTON 0x2000u

// Dialog styles (DS_SETFONT is in resource.h).
#define DS_ABSALIGN 0x01u
#define DS_SYSMODAL 0x02u
#define DS_MODALFRAME 0x80u
#define DS_CENTER 0x0800u
// The extra bytes of a dialog window (DWLP_ offsets in window.h).
#define DLGWINDOWEXTRA (3 * static_cast<int>(sizeof(LONG_PTR)))

// GetDlgItem: no control has that id.
#define ERROR_CONTROL_ID_NOT_FOUND 1421L

typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// Runs a modal dialog from `dialogTemplate` (a template inside a resource
// of `instance` is read within that resource's size; one in the caller's
// memory must be complete). The procedure gets WM_INITDIALOG with `initParam`;
// a TRUE answer puts the focus on the first WS_TABSTOP control. Answers the
// EndDialog result (IDCANCEL when the dialog was destroyed or the thread's
// loop was asked to quit without one), or -1 with the last error when the
// dialog could not be made: ERROR_INVALID_PARAMETER, ERROR_INVALID_DATA (a
// damaged or extended template), ERROR_NOT_SUPPORTED (a template that names
// a class of its own), or a control's creation error.
INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND owner, DLGPROC dialogProc,
                                LPARAM initParam);
// The same with the RT_DIALOG resource `name` of `instance`.
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC dialogProc, LPARAM initParam);
// Ends the modal dialog once its procedure returns; FALSE for a window that
// is not a dialog.
BOOL EndDialog(HWND dialog, INT_PTR result);
// The dialog's default handling, for procedures that call it themselves.
LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int maxCount);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);

// Notifications through WM_NOTIFY (lParam points to an NMHDR first).
typedef struct tagNMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
} NMHDR, *LPNMHDR;

#define NM_RETURN (0u - 4u)
#define NM_SETFOCUS (0u - 7u)
#define NM_KILLFOCUS (0u - 8u)

// Static controls.
#define WC_STATICW u"STATIC"
#define SS_LEFT 0x0000u
#define SS_CENTER 0x0001u
#define SS_RIGHT 0x0002u
#define SS_ICON 0x0003u
#define SS_TYPEMASK 0x000Fu
#define SS_LEFTNOWORDWRAP 0x000Cu
#define SS_NOPREFIX 0x0080u
#define SS_CENTERIMAGE 0x0200u
#define STM_SETICON 0x0170u
#define STM_GETICON 0x0171u
#define STM_SETIMAGE 0x0172u
#define STM_GETIMAGE 0x0173u
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1

// Edit boxes: one line; characters come as WM_CHAR (TranslateMessage), the
// back key (WM_KEYDOWN VK_TBACK) and VK_BACK delete before the caret, Left
// and Right move it. EN_CHANGE follows every change the user makes.
#define WC_EDITW u"EDIT"
#define ES_LEFT 0x0000u
#define ES_CENTER 0x0001u
#define ES_RIGHT 0x0002u
#define ES_MULTILINE 0x0004u
#define ES_UPPERCASE 0x0008u
#define ES_LOWERCASE 0x0010u
#define ES_PASSWORD 0x0020u
#define ES_AUTOVSCROLL 0x0040u
#define ES_AUTOHSCROLL 0x0080u
#define ES_NOHIDESEL 0x0100u
#define ES_READONLY 0x0800u
#define ES_WANTRETURN 0x1000u
#define ES_NUMBER 0x2000u
#define EM_GETSEL 0x00B0u
#define EM_SETSEL 0x00B1u
#define EM_LIMITTEXT 0x00C5u
#define EM_SETLIMITTEXT EM_LIMITTEXT
#define EM_SETREADONLY 0x00CFu
#define EM_GETLIMITTEXT 0x00D5u
#define EN_SETFOCUS 0x0100u
#define EN_KILLFOCUS 0x0200u
#define EN_CHANGE 0x0300u
#define EN_UPDATE 0x0400u
#define EN_MAXTEXT 0x0501u
// The longest text of an edit box without EM_LIMITTEXT (and for a limit of 0).
#define EDIT_DEFAULT_LIMIT 30000

// Buttons and check boxes: Enter or Space clicks (BN_CLICKED); an automatic
// check box changes its mark first.
#define WC_BUTTONW u"BUTTON"
#define BS_PUSHBUTTON 0x0000u
#define BS_DEFPUSHBUTTON 0x0001u
#define BS_CHECKBOX 0x0002u
#define BS_AUTOCHECKBOX 0x0003u
#define BS_RADIOBUTTON 0x0004u
#define BS_AUTORADIOBUTTON 0x0009u
#define BS_TYPEMASK 0x000Fu
#define BM_GETCHECK 0x00F0u
#define BM_SETCHECK 0x00F1u
#define BM_GETSTATE 0x00F2u
#define BM_CLICK 0x00F5u
#define BST_UNCHECKED 0x0000u
#define BST_CHECKED 0x0001u
#define BST_FOCUS 0x0008u
#define BN_CLICKED 0

// List boxes, shown as a spinner: the selected item's text between arrows;
// Left and Right select the previous and next item (wrapping around) and,
// with LBS_NOTIFY, send LBN_SELCHANGE. LB_SELECTSTRING selects the first
// item after wParam (-1: from the start, wrapping) whose text begins with
// the given text, without case.
#define WC_LISTBOXW u"LISTBOX"
#define LBS_NOTIFY 0x0001u
#define LBS_SORT 0x0002u
#define LBS_HASSTRINGS 0x0040u
#define LB_ADDSTRING 0x0180u
#define LB_INSERTSTRING 0x0181u
#define LB_DELETESTRING 0x0182u
#define LB_RESETCONTENT 0x0184u
#define LB_SETCURSEL 0x0186u
#define LB_GETCURSEL 0x0188u
#define LB_GETTEXT 0x0189u
#define LB_GETTEXTLEN 0x018Au
#define LB_GETCOUNT 0x018Bu
#define LB_SELECTSTRING 0x018Cu
#define LB_FINDSTRING 0x018Fu
#define LB_GETITEMDATA 0x0199u
#define LB_SETITEMDATA 0x019Au
#define LB_FINDSTRINGEXACT 0x01A2u
#define LB_OKAY 0
#define LB_ERR (-1)
#define LB_ERRSPACE (-2)
#define LBN_SELCHANGE 1
#define LBN_SETFOCUS 4
#define LBN_KILLFOCUS 5

// Image lists.
struct PlImageList;
typedef PlImageList* HIMAGELIST;
#define ILC_MASK 0x0001u
#define ILC_COLOR 0x0000u
#define ILC_COLOR4 0x0004u
#define ILC_COLOR8 0x0008u
#define ILC_COLOR16 0x0010u
#define ILC_COLOR24 0x0018u
#define ILC_COLOR32 0x0020u
#define ILD_NORMAL 0x0000u

// Images of cx x cy pixels; NULL with ERROR_INVALID_PARAMETER for a size
// outside 1-256.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
// Adds a copy of the icon scaled to the list's size (its mask kept); the
// icon stays the caller's. Answers the new image's index, -1 on failure.
int ImageList_AddIcon(HIMAGELIST list, HICON icon);
// index -1 adds; otherwise replaces that image.
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC hdc, int x, int y, UINT style);

// List views: rows of items (image, text, data) with the texts of further
// columns as sub-items. Up and Down move the selection (LVN_ITEMCHANGED to
// the parent), Enter sends NM_RETURN. The image list is the caller's.
#define WC_LISTVIEWW u"SysListView32"
#define LVS_ICON 0x0000u
#define LVS_REPORT 0x0001u
#define LVS_SMALLICON 0x0002u
#define LVS_LIST 0x0003u
#define LVS_TYPEMASK 0x0003u
#define LVS_SINGLESEL 0x0004u
#define LVS_SHOWSELALWAYS 0x0008u
#define LVS_NOCOLUMNHEADER 0x4000u
#define LVS_EX_GRIDLINES 0x00000001u
#define LVS_EX_FULLROWSELECT 0x00000020u

#define LVM_FIRST 0x1000u
#define LVM_GETIMAGELIST (LVM_FIRST + 2)
#define LVM_SETIMAGELIST (LVM_FIRST + 3)
#define LVM_GETITEMCOUNT (LVM_FIRST + 4)
#define LVM_DELETEITEM (LVM_FIRST + 8)
#define LVM_DELETEALLITEMS (LVM_FIRST + 9)
#define LVM_GETNEXTITEM (LVM_FIRST + 12)
#define LVM_ENSUREVISIBLE (LVM_FIRST + 19)
#define LVM_DELETECOLUMN (LVM_FIRST + 28)
#define LVM_GETCOLUMNWIDTH (LVM_FIRST + 29)
#define LVM_SETCOLUMNWIDTH (LVM_FIRST + 30)
#define LVM_SETITEMSTATE (LVM_FIRST + 43)
#define LVM_GETITEMSTATE (LVM_FIRST + 44)
#define LVM_GETSELECTEDCOUNT (LVM_FIRST + 50)
#define LVM_SETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 54)
#define LVM_GETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 55)
#define LVM_GETSELECTIONMARK (LVM_FIRST + 66)
#define LVM_SETSELECTIONMARK (LVM_FIRST + 67)
#define LVM_GETITEMW (LVM_FIRST + 75)
#define LVM_SETITEMW (LVM_FIRST + 76)
#define LVM_INSERTITEMW (LVM_FIRST + 77)
#define LVM_INSERTCOLUMNW (LVM_FIRST + 97)
#define LVM_GETITEMTEXTW (LVM_FIRST + 115)
#define LVM_SETITEMTEXTW (LVM_FIRST + 116)

#define LVSIL_NORMAL 0
#define LVSIL_SMALL 1

#define LVIF_TEXT 0x0001u
#define LVIF_IMAGE 0x0002u
#define LVIF_PARAM 0x0004u
#define LVIF_STATE 0x0008u
#define LVIS_FOCUSED 0x0001u
#define LVIS_SELECTED 0x0002u
#define LVNI_ALL 0x0000u
#define LVNI_FOCUSED 0x0001u
#define LVNI_SELECTED 0x0002u

#define LVCF_FMT 0x0001u
#define LVCF_WIDTH 0x0002u
#define LVCF_TEXT 0x0004u
#define LVCF_SUBITEM 0x0008u
#define LVCFMT_LEFT 0x0000
#define LVCFMT_RIGHT 0x0001
#define LVCFMT_CENTER 0x0002

#define LVN_FIRST (0u - 100u)
#define LVN_ITEMCHANGING (LVN_FIRST - 0u)
#define LVN_ITEMCHANGED (LVN_FIRST - 1u)
#define LVN_INSERTITEM (LVN_FIRST - 2u)
#define LVN_DELETEITEM (LVN_FIRST - 3u)
#define LVN_DELETEALLITEMS (LVN_FIRST - 4u)

typedef struct tagLVITEMW {
  UINT mask;
  int iItem;
  int iSubItem;
  UINT state;
  UINT stateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
  int iIndent;
} LVITEMW, *LPLVITEMW;

typedef struct tagLVCOLUMNW {
  UINT mask;
  int fmt;
  int cx;
  LPWSTR pszText;
  int cchTextMax;
  int iSubItem;
  int iImage;
  int iOrder;
} LVCOLUMNW, *LPLVCOLUMNW;

typedef struct tagNMLISTVIEW {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
} NMLISTVIEW, *LPNMLISTVIEW;

// The documented helpers over the list view's messages.
inline HIMAGELIST ListView_SetImageList(HWND lv, HIMAGELIST list, int kind) {
  return reinterpret_cast<HIMAGELIST>(SendMessageW(lv, LVM_SETIMAGELIST, static_cast<WPARAM>(kind),
                                                   reinterpret_cast<LPARAM>(list)));
}
inline int ListView_GetItemCount(HWND lv) { return static_cast<int>(SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0)); }
inline int ListView_InsertItem(HWND lv, const LVITEMW* item) {
  return static_cast<int>(SendMessageW(lv, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(item)));
}
inline BOOL ListView_SetItem(HWND lv, const LVITEMW* item) {
  return static_cast<BOOL>(SendMessageW(lv, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(item)));
}
inline BOOL ListView_GetItem(HWND lv, LVITEMW* item) {
  return static_cast<BOOL>(SendMessageW(lv, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(item)));
}
inline BOOL ListView_DeleteItem(HWND lv, int index) {
  return static_cast<BOOL>(SendMessageW(lv, LVM_DELETEITEM, static_cast<WPARAM>(index), 0));
}
inline BOOL ListView_DeleteAllItems(HWND lv) { return static_cast<BOOL>(SendMessageW(lv, LVM_DELETEALLITEMS, 0, 0)); }
inline int ListView_InsertColumn(HWND lv, int index, const LVCOLUMNW* column) {
  return static_cast<int>(
      SendMessageW(lv, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(column)));
}
inline void ListView_SetItemText(HWND lv, int index, int subItem, LPCWSTR text) {
  LVITEMW item{};
  item.iSubItem = subItem;
  item.pszText = const_cast<LPWSTR>(text);
  SendMessageW(lv, LVM_SETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}
inline void ListView_GetItemText(HWND lv, int index, int subItem, LPWSTR buffer, int maxCount) {
  LVITEMW item{};
  item.iSubItem = subItem;
  item.pszText = buffer;
  item.cchTextMax = maxCount;
  SendMessageW(lv, LVM_GETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}
inline void ListView_SetItemState(HWND lv, int index, UINT state, UINT mask) {
  LVITEMW item{};
  item.state = state;
  item.stateMask = mask;
  SendMessageW(lv, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}
inline UINT ListView_GetItemState(HWND lv, int index, UINT mask) {
  return static_cast<UINT>(SendMessageW(lv, LVM_GETITEMSTATE, static_cast<WPARAM>(index), static_cast<LPARAM>(mask)));
}
inline int ListView_GetNextItem(HWND lv, int start, UINT flags) {
  return static_cast<int>(
      SendMessageW(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(start), static_cast<LPARAM>(MAKELPARAM(flags, 0))));
}
inline int ListView_GetSelectionMark(HWND lv) { return static_cast<int>(SendMessageW(lv, LVM_GETSELECTIONMARK, 0, 0)); }
inline DWORD ListView_SetExtendedListViewStyle(HWND lv, DWORD style) {
  return static_cast<DWORD>(SendMessageW(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(style)));
}
