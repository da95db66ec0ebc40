// List views in rows (every view style is shown as the report view's
// rows): per item an image, the texts of its columns and the caller's data,
// and the selected and focused states. Up and Down move the selection.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/controls/control_base.h"
#include "platform/shell/shell_draw.h"

namespace pl {

namespace {

// Stores rows and columns in one ListViewState and paints them top to bottom from the first row
// shown. ListView_Proc handles painting, keys and focus itself and passes the rest to Message,
// which picks the function for each list view message. State changes from the keyboard, from
// inserts and from messages all go through SetState, which keeps focus and single selection
// exclusive and sends the notifications. The mark and the top row are plain row indexes, so
// inserting or deleting rows has to keep them in step.
constexpr int kCellMargin = 2;
constexpr int kImageLists = 2;  // LVSIL_NORMAL, LVSIL_SMALL

struct Column {
  std::u16string text;
  int width = 0;
  int format = LVCFMT_LEFT;
};

// texts may be shorter than the column list, since it grows only as far as the sub-items that were
// touched; painting treats the missing ones as empty.
struct Row {
  std::vector<std::u16string> texts;  // [0] the item's own text, then sub-items
  int image = -1;
  LPARAM data = 0;
  UINT state = 0;
};

struct ListViewState : ControlState {
  std::vector<Column> columns;
  std::vector<Row> rows;
  // Borrowed from the caller: replacing one hands the old handle back, and nothing here destroys
  // them.
  HIMAGELIST images[kImageLists] = {};
  DWORD exStyle = 0;
  int mark = -1;  // the selection mark
  int top = 0;    // first row shown
};

ControlState* MakeListView() { return new ListViewState; }

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }

bool Valid(const ListViewState& s, intptr_t i) { return i >= 0 && static_cast<size_t>(i) < s.rows.size(); }

// Grows the row on demand: asking for sub-item 2 of a row with one text makes it three texts long.
// The caller must have ruled out a negative sub. The reference holds only until the row's texts or
// the rows themselves are resized.
std::u16string& TextOf(Row& row, int sub) {
  if (row.texts.size() <= static_cast<size_t>(sub)) row.texts.resize(static_cast<size_t>(sub) + 1);
  return row.texts[static_cast<size_t>(sub)];
}

int CopyOut(std::u16string_view text, LPWSTR buffer, int max) {
  if (!buffer || max <= 0) return 0;
  // One place is kept for the terminator: "Reports" into a buffer of 5 stores "Repo" and a zero,
  // and returns 4.
  const size_t n = std::min(text.size(), static_cast<size_t>(max) - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
  return static_cast<int>(n);
}

int RowHeight(HWND hwnd, const ListViewState& s) {
  int cx = 0, cy = 0;
  ImageList_GetIconSize(s.images[LVSIL_SMALL], &cx, &cy);
  (void)hwnd;
  // The taller of the small image with its margins and four fifths of the layout's row height. An
  // image 32 high needs 36, which wins over a layout height of 40 giving 32. With no small image
  // list cy stays 0 and the layout normally decides.
  return std::max(cy + 2 * kCellMargin, Shell_Layout().rowHeight * 4 / 5);
}

bool HasHeader(HWND hwnd, const ListViewState& s) {
  return (StyleOf(hwnd) & LVS_TYPEMASK) == LVS_REPORT && !(StyleOf(hwnd) & LVS_NOCOLUMNHEADER) && !s.columns.empty();
}

// The index must be a valid row, as its data is read to fill lParam.
void NotifyChange(HWND hwnd, const ListViewState& s, int index, UINT oldState, UINT newState) {
  NMLISTVIEW nm{};
  nm.iItem = index;
  nm.uOldState = oldState;
  nm.uNewState = newState;
  nm.uChanged = LVIF_STATE;
  nm.lParam = s.rows[static_cast<size_t>(index)].data;
  Control_NotifyHeader(hwnd, LVN_ITEMCHANGED, &nm.hdr);
}

// Sets the bits in mask to their values in state, for one row or, with a negative index, for every
// row. Clearing LVIS_SELECTED on a row that is selected and focused leaves it focused. Only bits
// being turned on are exclusive, so clearing a bit on one row doesn't disturb the others.
void SetState(HWND hwnd, ListViewState& s, int index, UINT state, UINT mask) {
  const bool single = (StyleOf(hwnd) & LVS_SINGLESEL) != 0;
  // One item at most is focused, and with LVS_SINGLESEL one selected.
  UINT exclusive = mask & state & LVIS_FOCUSED;
  if (single) exclusive |= mask & state & LVIS_SELECTED;
  for (size_t i = 0; i < s.rows.size(); ++i) {
    Row& row = s.rows[i];
    const UINT before = row.state;
    if (index < 0 || static_cast<int>(i) == index)
      row.state = (row.state & ~mask) | (state & mask);
    else
      row.state &= ~exclusive;
    // Sent only for a real change and after the row holds its new state. Rows are visited in
    // order, so a row losing the selection may be reported before or after the one gaining it.
    if (row.state != before) NotifyChange(hwnd, s, static_cast<int>(i), before, row.state);
  }
  if (index >= 0 && (mask & state & LVIS_SELECTED)) s.mark = index;
  InvalidateRect(hwnd, nullptr, TRUE);
}

void EnsureVisible(HWND hwnd, ListViewState& s, int index) {
  RECT r;
  GetClientRect(hwnd, &r);
  // The header is painted at the height of one row, so it takes that much from the space for
  // items.
  const int header = HasHeader(hwnd, s) ? RowHeight(hwnd, s) : 0;
  const int visible = std::max(1, static_cast<int>((r.bottom - r.top - header) / RowHeight(hwnd, s)));
  if (index < s.top) s.top = index;
  // Scrolls just far enough to make the row the last one shown: with 5 visible and top 0, row 7
  // gives top 3. Nothing is invalidated here; that is left to the callers.
  if (index >= s.top + visible) s.top = index - visible + 1;
  s.top = std::max(0, s.top);
}

int Focused(const ListViewState& s) {
  for (size_t i = 0; i < s.rows.size(); ++i)
    if (s.rows[i].state & LVIS_FOCUSED) return static_cast<int>(i);
  // With no focused row the selection mark is the starting point, which may be -1.
  return s.mark;
}

void MoveSelection(HWND hwnd, ListViewState& s, int step) {
  if (s.rows.empty()) return;
  const int from = Focused(s);
  // With no starting point either arrow goes to row 0. Otherwise the ends stop the move rather
  // than wrapping, and the test below then returns without sending notifications.
  const int to = from < 0 ? 0 : std::clamp(from + step, 0, static_cast<int>(s.rows.size()) - 1);
  if (to == from) return;
  if (StyleOf(hwnd) & LVS_SINGLESEL)
    SetState(hwnd, s, to, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  else {
    // Without LVS_SINGLESEL, SetState leaves other rows selected, so the whole selection is
    // cleared first to make an arrow key end with one selected row.
    SetState(hwnd, s, -1, 0, LVIS_SELECTED);
    SetState(hwnd, s, to, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
  EnsureVisible(hwnd, s, to);
}

// Column widths as laid out: the columns given, or the whole width for a
// list without columns.
std::vector<Column> Layout(const ListViewState& s, int width) {
  if (s.columns.empty()) return {Column{u"", width, LVCFMT_LEFT}};
  return s.columns;
}

void PaintRow(HDC hdc, HWND hwnd, const ListViewState& s, size_t i, RECT row, const std::vector<Column>& cols) {
  const Row& item = s.rows[i];
  // A selected row loses its highlight when the list loses the focus, unless LVS_SHOWSELALWAYS is
  // set.
  const bool lit = (item.state & LVIS_SELECTED) && (Control_HasFocus(hwnd) || (StyleOf(hwnd) & LVS_SHOWSELALWAYS));
  const bool fullRow = (s.exStyle & LVS_EX_FULLROWSELECT) != 0;
  HFONT font = Control_Font(hwnd);
  int x = row.left;
  for (size_t c = 0; c < cols.size(); ++c) {
    // The cell is cut at the row's right edge, while x still advances by the full width so that
    // the next column starts where the layout puts it.
    RECT cell{x, row.top, std::min<LONG>(x + cols[c].width, row.right), row.bottom};
    x += cols[c].width;
    if (lit && (fullRow || c == 0)) Draw_Fill(hdc, cell, kHighlightBack);
    if (c == 0 && s.images[LVSIL_SMALL] && item.image >= 0) {
      int cx = 0, cy = 0;
      ImageList_GetIconSize(s.images[LVSIL_SMALL], &cx, &cy);
      ImageList_Draw(s.images[LVSIL_SMALL], item.image, hdc, cell.left + kCellMargin,
                     cell.top + (cell.bottom - cell.top - cy) / 2, ILD_NORMAL);
      // Moves the text clear of the image: with a 16 pixel image the cell starts 20 further right,
      // and the general margin below makes that 22.
      cell.left += cx + 2 * kCellMargin;
    }
    cell.left += kCellMargin;
    cell.right -= kCellMargin;
    const UINT align = cols[c].format == LVCFMT_RIGHT ? DT_RIGHT : cols[c].format == LVCFMT_CENTER ? DT_CENTER : DT_LEFT;
    // The conditional yields a temporary string, which the const reference keeps alive until the
    // end of the loop body.
    const std::u16string& text = c < item.texts.size() ? item.texts[c] : std::u16string();
    Draw_Text(hdc, text, cell, align | DT_VCENTER | DT_SINGLELINE, lit && (fullRow || c == 0) ? kHighlightText : kInkText,
              font);
  }
}

void PaintListView(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  auto* s = Control_Get<ListViewState>(hwnd);
  if (hdc && s) {
    const RECT inner = Control_PaintBorder(hwnd, hdc);
    const int height = RowHeight(hwnd, *s);
    const std::vector<Column> cols = Layout(*s, inner.right - inner.left);
    RECT row{inner.left, inner.top, inner.right, inner.top + height};
    if (HasHeader(hwnd, *s)) {
      int x = inner.left;
      for (const Column& c : cols) {
        Draw_Text(hdc, c.text, RECT{x + kCellMargin, row.top, x + c.width - kCellMargin, row.bottom},
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE, kGrayText, Control_Font(hwnd));
        x += c.width;
      }
      Draw_Fill(hdc, RECT{inner.left, row.bottom - 1, inner.right, row.bottom}, kFrameColor);
      // The items start one row lower when there is a header, matching the space EnsureVisible
      // sets aside for it.
      row.top += height, row.bottom += height;
    }
    // A row is painted as long as its top lies inside the box, so the last one may be cut off at
    // the bottom.
    for (size_t i = static_cast<size_t>(s->top); i < s->rows.size() && row.top < inner.bottom; ++i) {
      PaintRow(hdc, hwnd, *s, i, row, cols);
      row.top += height, row.bottom += height;
    }
  }
  // Called even when there was nothing to draw, because each BeginPaint needs its EndPaint.
  EndPaint(hwnd, &ps);
}

LRESULT InsertItem(HWND hwnd, ListViewState& s, const LVITEMW* item) {
  if (!item || item->iSubItem != 0) return -1;
  // A position past the end appends and a negative one inserts at the front: 10 in a list of 3
  // becomes 3, and -1 becomes 0. The position really used is returned.
  const size_t at = std::min(static_cast<size_t>(std::max(item->iItem, 0)), s.rows.size());
  Row row;
  row.texts.resize(1);
  if ((item->mask & LVIF_TEXT) && item->pszText) row.texts[0] = item->pszText;
  if (item->mask & LVIF_IMAGE) row.image = item->iImage;
  if (item->mask & LVIF_PARAM) row.data = item->lParam;
  s.rows.insert(s.rows.begin() + static_cast<std::ptrdiff_t>(at), std::move(row));
  // Keeps the mark on the same row: with the mark at 2, an insert at 1 moves it to 3. This comes
  // before SetState, which may set the mark to the new row.
  if (s.mark >= static_cast<int>(at)) ++s.mark;
  // Applied once the row is in the list, since SetState works on stored rows and its notification
  // reads the row's data.
  if ((item->mask & LVIF_STATE) && item->stateMask)
    SetState(hwnd, s, static_cast<int>(at), item->state, item->stateMask);
  InvalidateRect(hwnd, nullptr, TRUE);
  return static_cast<LRESULT>(at);
}

LRESULT SetItem(HWND hwnd, ListViewState& s, const LVITEMW* item) {
  if (!item || !Valid(s, item->iItem) || item->iSubItem < 0) return FALSE;
  Row& row = s.rows[static_cast<size_t>(item->iItem)];
  if (item->mask & LVIF_TEXT) TextOf(row, item->iSubItem) = item->pszText ? item->pszText : u"";
  // Image, data and state belong to the whole row, so they are taken only when the item itself is
  // addressed; for a sub-item just the text counts.
  if (item->iSubItem == 0) {
    if (item->mask & LVIF_IMAGE) row.image = item->iImage;
    if (item->mask & LVIF_PARAM) row.data = item->lParam;
    if (item->mask & LVIF_STATE) SetState(hwnd, s, item->iItem, item->state, item->stateMask);
  }
  InvalidateRect(hwnd, nullptr, TRUE);
  return TRUE;
}

LRESULT GetItem(ListViewState& s, LVITEMW* item) {
  if (!item || !Valid(s, item->iItem) || item->iSubItem < 0) return FALSE;
  Row& row = s.rows[static_cast<size_t>(item->iItem)];
  // Copies into the caller's buffer and cuts the text to cchTextMax. Reading a sub-item that was
  // never set gives an empty string.
  if (item->mask & LVIF_TEXT) CopyOut(TextOf(row, item->iSubItem), item->pszText, item->cchTextMax);
  if (item->mask & LVIF_IMAGE) item->iImage = row.image;
  if (item->mask & LVIF_PARAM) item->lParam = row.data;
  // Only the bits asked for in stateMask are reported.
  if (item->mask & LVIF_STATE) item->state = row.state & item->stateMask;
  return TRUE;
}

LRESULT DeleteItem(HWND hwnd, ListViewState& s, intptr_t index) {
  if (!Valid(s, index)) return FALSE;
  NMLISTVIEW nm{};
  nm.iItem = static_cast<int>(index);
  nm.lParam = s.rows[static_cast<size_t>(index)].data;
  // Sent while the row still exists, with its data in lParam, so the owner can release what the
  // data refers to before the row is gone.
  Control_NotifyHeader(hwnd, LVN_DELETEITEM, &nm.hdr);
  s.rows.erase(s.rows.begin() + index);
  // The mark is dropped with its own row and moves up by one if it was below the deleted row.
  if (s.mark == index) s.mark = -1;
  else if (s.mark > index) --s.mark;
  // Keeps the first shown row within the list: with 5 rows and top 4, a delete leaves 4 rows and
  // top becomes 3. An empty list gives 0.
  s.top = std::min(s.top, std::max(0, static_cast<int>(s.rows.size()) - 1));
  InvalidateRect(hwnd, nullptr, TRUE);
  return TRUE;
}

LRESULT NextItem(const ListViewState& s, intptr_t start, UINT flags) {
  // A row must have all the wanted bits. With neither flag given wanted is 0 and the next row
  // matches whatever its state.
  const UINT wanted = (flags & LVNI_SELECTED ? LVIS_SELECTED : 0) | (flags & LVNI_FOCUSED ? LVIS_FOCUSED : 0);
  // The search begins after start, so -1 looks from the first row and passing the last result back
  // in walks through all matches.
  for (intptr_t i = std::max<intptr_t>(start + 1, 0); i < static_cast<intptr_t>(s.rows.size()); ++i)
    if ((s.rows[static_cast<size_t>(i)].state & wanted) == wanted) return i;
  return -1;
}

LRESULT InsertColumn(HWND hwnd, ListViewState& s, WPARAM index, const LVCOLUMNW* column) {
  if (!column) return -1;
  // The index is unsigned, so a caller's -1 becomes a huge value and the column is appended like
  // any other index past the end.
  const size_t at = std::min(static_cast<size_t>(index), s.columns.size());
  Column c;
  if ((column->mask & LVCF_TEXT) && column->pszText) c.text = column->pszText;
  if (column->mask & LVCF_WIDTH) c.width = std::max(column->cx, 0);
  if (column->mask & LVCF_FMT) c.format = column->fmt;
  s.columns.insert(s.columns.begin() + static_cast<std::ptrdiff_t>(at), std::move(c));
  InvalidateRect(hwnd, nullptr, TRUE);
  return static_cast<LRESULT>(at);
}

LRESULT Message(HWND hwnd, ListViewState& s, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* item = reinterpret_cast<LVITEMW*>(lParam);
  // Read as signed so that a caller's -1 stays -1, which LVM_SETITEMSTATE takes as all rows and
  // LVM_GETNEXTITEM as the start.
  const auto index = static_cast<intptr_t>(wParam);
  switch (message) {
    case LVM_SETIMAGELIST: {
      if (wParam >= kImageLists) return 0;
      HIMAGELIST old = s.images[wParam];
      s.images[wParam] = reinterpret_cast<HIMAGELIST>(lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      // The previous list goes back to the caller, who may still need to destroy it.
      return reinterpret_cast<LRESULT>(old);
    }
    case LVM_GETIMAGELIST: return wParam < kImageLists ? reinterpret_cast<LRESULT>(s.images[wParam]) : 0;
    case LVM_GETITEMCOUNT: return static_cast<LRESULT>(s.rows.size());
    case LVM_INSERTITEMW: return InsertItem(hwnd, s, item);
    case LVM_SETITEMW: return SetItem(hwnd, s, item);
    case LVM_GETITEMW: return GetItem(s, item);
    case LVM_SETITEMTEXTW:
      if (!item || !Valid(s, index) || item->iSubItem < 0) return FALSE;
      TextOf(s.rows[static_cast<size_t>(index)], item->iSubItem) = item->pszText ? item->pszText : u"";
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    case LVM_GETITEMTEXTW:
      if (!item || !Valid(s, index) || item->iSubItem < 0) return 0;
      return CopyOut(TextOf(s.rows[static_cast<size_t>(index)], item->iSubItem), item->pszText, item->cchTextMax);
    case LVM_DELETEITEM: return DeleteItem(hwnd, s, index);
    // Each row goes through DeleteItem so that the owner gets LVN_DELETEITEM for it. Working from
    // the end means no remaining row has to shift.
    case LVM_DELETEALLITEMS:
      while (!s.rows.empty()) DeleteItem(hwnd, s, static_cast<intptr_t>(s.rows.size()) - 1);
      s.top = 0;
      return TRUE;
    case LVM_GETNEXTITEM: return NextItem(s, index, LOWORD(lParam));
    case LVM_SETITEMSTATE:
      // -1 is let through on purpose: SetState then applies the change to every row.
      if (!item || (index != -1 && !Valid(s, index))) return FALSE;
      SetState(hwnd, s, static_cast<int>(index), item->state, item->stateMask);
      return TRUE;
    case LVM_GETITEMSTATE: return Valid(s, index) ? s.rows[static_cast<size_t>(index)].state & static_cast<UINT>(lParam) : 0;
    case LVM_GETSELECTEDCOUNT:
      return std::count_if(s.rows.begin(), s.rows.end(), [](const Row& r) { return (r.state & LVIS_SELECTED) != 0; });
    case LVM_GETSELECTIONMARK: return s.mark;
    case LVM_SETSELECTIONMARK: {
      const int old = s.mark;
      // An index outside the list clears the mark instead of being stored, so the mark is either a
      // row or -1.
      s.mark = Valid(s, lParam) ? static_cast<int>(lParam) : -1;
      return old;
    }
    case LVM_ENSUREVISIBLE:
      if (!Valid(s, index)) return FALSE;
      EnsureVisible(hwnd, s, static_cast<int>(index));
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    case LVM_INSERTCOLUMNW: return InsertColumn(hwnd, s, wParam, reinterpret_cast<const LVCOLUMNW*>(lParam));
    case LVM_DELETECOLUMN:
      if (wParam >= s.columns.size()) return FALSE;
      s.columns.erase(s.columns.begin() + static_cast<std::ptrdiff_t>(wParam));
      return TRUE;
    case LVM_SETCOLUMNWIDTH:
      if (wParam >= s.columns.size()) return FALSE;
      s.columns[wParam].width = std::max(static_cast<int>(LOWORD(lParam)), 0);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    case LVM_GETCOLUMNWIDTH: return wParam < s.columns.size() ? s.columns[wParam].width : 0;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      const DWORD old = s.exStyle;
      // A zero mask means that all styles are replaced. Otherwise only the masked bits change:
      // 0x21 with mask 0x20 and value 0 becomes 0x01.
      const DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
      s.exStyle = (s.exStyle & ~mask) | (static_cast<DWORD>(lParam) & mask);
      InvalidateRect(hwnd, nullptr, TRUE);
      return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return s.exStyle;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

}  // namespace

LRESULT CALLBACK ListView_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (Control_Common(hwnd, message, wParam, lParam, MakeListView, &result)) return result;
  auto* s = Control_Get<ListViewState>(hwnd);
  if (!s) return DefWindowProcW(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_PAINT: PaintListView(hwnd); return 0;
    // This answer makes Dialog_HandleKey leave Up and Down to the list. It doesn't claim Enter,
    // which that function turns into IDOK when the key passes through it.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_KEYDOWN:
      if (wParam == VK_UP) MoveSelection(hwnd, *s, -1);
      if (wParam == VK_DOWN) MoveSelection(hwnd, *s, 1);
      // Reported to the owner only; the selection stays as it is.
      if (wParam == VK_RETURN) {
        NMHDR header{};
        Control_NotifyHeader(hwnd, NM_RETURN, &header);
      }
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      NMHDR header{};
      Control_NotifyHeader(hwnd, message == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS, &header);
      return 0;
    }
    // Messages that Message doesn't know end up in DefWindowProcW there.
    default: return Message(hwnd, *s, message, wParam, lParam);
  }
}

}  // namespace pl
