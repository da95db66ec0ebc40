// List boxes as the phone shows them: a spinner with one value at a time.
// The record holds the items and the selection (-1 for none).
#include <algorithm>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/base/wstr.h"
#include "platform/controls/control_base.h"
#include "platform/shell/shell_draw.h"

namespace pl {

namespace {

// Keeps the items of a list box in a vector and answers the LB_ messages on it, while painting
// only the selected text. Spinner_Proc offers each message to Control_Common first, handles
// painting, focus and keys itself, and leaves the rest to Message. Insert, Step and Message must
// keep selected at LB_ERR or at a valid index, because PaintSpinner checks only its sign before
// indexing. Left and Right go through Step, which can notify the parent; selection by message does
// not.
constexpr int kTextMargin = 3;

struct Item {
  std::u16string text;
  LPARAM data = 0;
};

struct SpinnerState : ControlState {
  std::vector<Item> items;
  int selected = LB_ERR;
};

ControlState* MakeSpinner() { return new SpinnerState; }

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }

// Null reads as empty text. The view points into the sender's string and holds only during the
// message, so Insert makes its own copy.
std::u16string_view TextArg(LPARAM lParam) {
  const auto* text = reinterpret_cast<LPCWSTR>(lParam);
  return text ? std::u16string_view(text) : std::u16string_view();
}

// The signed cast turns a WPARAM of -1 into a negative number, which is refused like an index past
// the end. *index is written only on success.
bool Index(const SpinnerState& s, WPARAM wParam, size_t* index) {
  const auto i = static_cast<intptr_t>(wParam);
  if (i < 0 || static_cast<size_t>(i) >= s.items.size()) return false;
  *index = static_cast<size_t>(i);
  return true;
}

// Whether `a` sorts after `b`, without case.
bool AfterNoCase(std::u16string_view a, std::u16string_view b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const WCHAR x = FoldCase(a[i]), y = FoldCase(b[i]);
    if (x != y) return x > y;
  }
  // When one text begins the other, the longer sorts after: "ab" after "a". Equal texts give
  // false, which places a new duplicate behind the old one in Insert.
  return a.size() > b.size();
}

// An empty prefix fits every text, so LB_FINDSTRING with null or empty text finds the next item.
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// The first item after `start` (-1: from the first), wrapping around, that
// matches; LB_ERR when none does.
template <class Match>
LRESULT Find(const SpinnerState& s, WPARAM start, Match match) {
  const size_t count = s.items.size();
  const auto from = static_cast<intptr_t>(start);
  // The start item itself is tried last: with 3 items and start 1 the order is 2, 0, 1. Start 2
  // gives first = 3, which the modulo below brings to 0. An empty list never reaches that modulo.
  const size_t first = from < 0 || static_cast<size_t>(from) >= count ? 0 : static_cast<size_t>(from) + 1;
  for (size_t n = 0; n < count; ++n) {
    const size_t i = (first + n) % count;
    if (match(s.items[i].text)) return static_cast<LRESULT>(i);
  }
  return LB_ERR;
}

LRESULT Insert(HWND hwnd, SpinnerState& s, intptr_t at, std::u16string_view text) {
  // A negative position or one past the end appends; a position equal to the size is the end
  // already.
  size_t index = at < 0 || static_cast<size_t>(at) > s.items.size() ? s.items.size() : static_cast<size_t>(at);
  // The scan stops at the first item that sorts after the text: "b" into "a", "c" gets index 1. It
  // relies on the items before it being in order.
  if (at == -2 || (StyleOf(hwnd) & LBS_SORT)) {  // -2: the sorted place (LB_ADDSTRING with LBS_SORT)
    index = 0;
    while (index < s.items.size() && !AfterNoCase(s.items[index].text, text)) ++index;
  }
  s.items.insert(s.items.begin() + static_cast<std::ptrdiff_t>(index), Item{std::u16string(text), 0});
  // Keeps the same item selected: with selected 1, an insertion at 0 or 1 makes it 2, one at 2
  // leaves it. LB_ERR is below every index and stays.
  if (s.selected >= static_cast<int>(index)) ++s.selected;
  InvalidateRect(hwnd, nullptr, TRUE);
  return static_cast<LRESULT>(index);
}

void Step(HWND hwnd, SpinnerState& s, int step) {
  const int count = static_cast<int>(s.items.size());
  if (count == 0) return;
  const int before = s.selected;
  // Without a selection, Right picks the first item and Left the last. Otherwise the step wraps;
  // adding count is needed because % keeps the minus sign: from 0 of 3 items, step -1 gives (-1 +
  // 3) % 3 = 2.
  if (s.selected < 0)
    s.selected = step > 0 ? 0 : count - 1;
  else
    s.selected = ((s.selected + step) % count + count) % count;
  InvalidateRect(hwnd, nullptr, TRUE);
  // In a list of one item the step lands on the same item, so the parent hears nothing.
  if (s.selected != before && (StyleOf(hwnd) & LBS_NOTIFY)) Control_Notify(hwnd, LBN_SELCHANGE);
}

void PaintSpinner(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  auto* s = Control_Get<SpinnerState>(hwnd);
  if (hdc && s) {
    const RECT inner = Control_PaintBorder(hwnd, hdc);
    const COLORREF ink = IsWindowEnabled(hwnd) ? kInkText : kGrayText;
    HFONT font = Control_Font(hwnd);
    RECT r{inner.left + kTextMargin, inner.top, inner.right - kTextMargin, inner.bottom};
    const UINT line = DT_VCENTER | DT_SINGLELINE;
    // The arrows show only when the keys would reach this control and there is another item to
    // step to.
    if (Control_HasFocus(hwnd) && s->items.size() > 1) {
      Draw_Text(hdc, u"<", r, DT_LEFT | line, kFocusColor, font);
      Draw_Text(hdc, u">", r, DT_RIGHT | line, kFocusColor, font);
    }
    if (s->selected >= 0)
      Draw_Text(hdc, s->items[static_cast<size_t>(s->selected)].text, r, DT_CENTER | line, ink, font);
  }
  EndPaint(hwnd, &ps);
}

LRESULT CopyText(const SpinnerState& s, WPARAM wParam, LPARAM lParam) {
  size_t i = 0;
  if (!Index(s, wParam, &i) || !lParam) return LB_ERR;
  // The caller's buffer holds LB_GETTEXTLEN + 1 units, as documented.
  const std::u16string& text = s.items[i].text;
  std::copy(text.begin(), text.end(), reinterpret_cast<LPWSTR>(lParam));
  // The terminator is not counted in the answer: a text of 3 units writes 4 and returns 3.
  reinterpret_cast<LPWSTR>(lParam)[text.size()] = 0;
  return static_cast<LRESULT>(text.size());
}

LRESULT Message(HWND hwnd, SpinnerState& s, UINT message, WPARAM wParam, LPARAM lParam) {
  size_t i = 0;
  switch (message) {
    case LB_ADDSTRING: return Insert(hwnd, s, (StyleOf(hwnd) & LBS_SORT) ? -2 : -1, TextArg(lParam));
    case LB_INSERTSTRING: return Insert(hwnd, s, static_cast<intptr_t>(wParam), TextArg(lParam));
    case LB_DELETESTRING:
      if (!Index(s, wParam, &i)) return LB_ERR;
      s.items.erase(s.items.begin() + static_cast<std::ptrdiff_t>(i));
      // Deleting the selected item leaves none selected; deleting one before it shifts the index
      // down, so selected 2 becomes 1 when item 0 goes.
      if (s.selected == static_cast<int>(i)) s.selected = LB_ERR;
      else if (s.selected > static_cast<int>(i)) --s.selected;
      InvalidateRect(hwnd, nullptr, TRUE);
      return static_cast<LRESULT>(s.items.size());
    case LB_RESETCONTENT:
      s.items.clear();
      s.selected = LB_ERR;
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case LB_SETCURSEL: {
      // An index of -1 clears the selection and answers LB_ERR, the same as one out of range.
      const bool valid = Index(s, wParam, &i);
      s.selected = valid ? static_cast<int>(i) : LB_ERR;
      InvalidateRect(hwnd, nullptr, TRUE);
      return valid ? static_cast<LRESULT>(i) : LB_ERR;
    }
    case LB_GETCURSEL: return s.selected;
    case LB_GETCOUNT: return static_cast<LRESULT>(s.items.size());
    case LB_GETTEXT: return CopyText(s, wParam, lParam);
    case LB_GETTEXTLEN: return Index(s, wParam, &i) ? static_cast<LRESULT>(s.items[i].text.size()) : LB_ERR;
    // Item data of -1 cannot be told from LB_ERR by the answer alone.
    case LB_GETITEMDATA: return Index(s, wParam, &i) ? s.items[i].data : LB_ERR;
    case LB_SETITEMDATA:
      if (!Index(s, wParam, &i)) return LB_ERR;
      s.items[i].data = lParam;
      return LB_OKAY;
    case LB_FINDSTRING:
    case LB_SELECTSTRING: {
      const std::u16string_view prefix = TextArg(lParam);
      const LRESULT found = Find(s, wParam, [&](std::u16string_view t) { return StartsWithNoCase(t, prefix); });
      // Without a match LB_SELECTSTRING leaves the current selection as it was.
      if (message == LB_SELECTSTRING && found != LB_ERR) {
        s.selected = static_cast<int>(found);
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      return found;
    }
    case LB_FINDSTRINGEXACT: {
      const std::u16string_view text = TextArg(lParam);
      return Find(s, wParam, [&](std::u16string_view t) { return EqualsNoCase(t, text); });
    }
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

}  // namespace

LRESULT CALLBACK Spinner_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (Control_Common(hwnd, message, wParam, lParam, MakeSpinner, &result)) return result;
  auto* s = Control_Get<SpinnerState>(hwnd);
  // Without a record there is nothing to work on, and the code below dereferences s.
  if (!s) return DefWindowProcW(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_PAINT: PaintSpinner(hwnd); return 0;
    case WM_GETDLGCODE: return 0;  // Up and Down move on to the next control
    case WM_KEYDOWN:
      if (wParam == VK_LEFT) Step(hwnd, *s, -1);
      if (wParam == VK_RIGHT) Step(hwnd, *s, 1);
      return 0;
    case WM_SETFOCUS: if (StyleOf(hwnd) & LBS_NOTIFY) Control_Notify(hwnd, LBN_SETFOCUS); return 0;
    case WM_KILLFOCUS: if (StyleOf(hwnd) & LBS_NOTIFY) Control_Notify(hwnd, LBN_KILLFOCUS); return 0;
    default: return Message(hwnd, *s, message, wParam, lParam);
  }
}

}  // namespace pl
