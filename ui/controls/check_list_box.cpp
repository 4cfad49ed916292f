/*
 * Pairs a vector of entries with a system list box that supplies only rows, selection and
 * scrolling. Row n of the control stands for entries_[n], so adding and removing must change both
 * in step. Marks live in the entries: mouse and keyboard reach them through toggle and
 * set_checked, which has the row drawn again. Drawing requests come back from the parent through
 * on_reflected and look the entry up by row number.
 */
#include "ui/controls/check_list_box.h"

#include <windowsx.h>

namespace quorvex::ui {
namespace {
constexpr int square = 13;       // the check square
constexpr int square_left = 2;
constexpr int text_left = square_left + square + 4;
}  // namespace

CheckListBox::~CheckListBox() {
  if (brush_) DeleteObject(brush_);
}

void CheckListBox::create(HWND parent, int x, int y, int w, int h) {
  // No LBS_HASSTRINGS: the entries live here, the list box holds the rows.
  create_system(L"LISTBOX",
                WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | LBS_OWNERDRAWFIXED | LBS_NOTIFY |
                    LBS_NOINTEGRALHEIGHT,
                0, x, y, w, h, parent);
  SendMessageW(hwnd(), LB_SETITEMHEIGHT, 0, row_height);
}

void CheckListBox::add(FilterEntry entry) {
  // The entry goes in before its row, because the control may ask for the new row to be drawn and
  // draw_item needs the entry by then. Without sorting, the row is added at the end, as the entry
  // is.
  entries_.push_back(std::move(entry));
  SendMessageW(hwnd(), LB_ADDSTRING, 0, 0);
}

void CheckListBox::remove_at(std::size_t index) {
  if (index >= entries_.size()) return;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
  SendMessageW(hwnd(), LB_DELETESTRING, index, 0);
}

void CheckListBox::set_checked(std::size_t index, bool checked) {
  if (index >= entries_.size()) return;
  entries_[index].checked = checked;
  RECT r;
  if (SendMessageW(hwnd(), LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&r)) != LB_ERR)
    InvalidateRect(hwnd(), &r, FALSE);
}

int CheckListBox::selected() const {
  LRESULT i = SendMessageW(hwnd(), LB_GETCURSEL, 0, 0);
  return i == LB_ERR ? -1 : static_cast<int>(i);
}

void CheckListBox::toggle(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return;
  set_checked(static_cast<std::size_t>(index), !entries_[static_cast<std::size_t>(index)].checked);
}

void CheckListBox::draw_item(const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  RECT r = item.rcItem;
  bool selected = item.itemState & ODS_SELECTED;
  fill_solid(dc, r, selected ? GetSysColor(COLOR_HIGHLIGHT) : color);
  // The system passes an item number of -1 when an empty list has the focus; then only the ground
  // is painted.
  if (item.itemID == static_cast<UINT>(-1) || item.itemID >= entries_.size()) return;
  const FilterEntry& e = entries_[item.itemID];

  // With 16-pixel rows and a 13-pixel square the top gap is (16 - 13) / 2 = 1, which leaves 2
  // pixels below. In a row starting at x = 0 the square covers 2 to 14 and the text starts at 19.
  RECT box{r.left + square_left, r.top + (row_height - square) / 2, 0, 0};
  box.right = box.left + square;
  box.bottom = box.top + square;
  // Clear the square's ground first: the flat look draws only the frame.
  FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  DrawFrameControl(dc, &box, DFC_BUTTON,
                   DFCS_BUTTONCHECK | DFCS_FLAT | (e.checked ? DFCS_CHECKED : 0));

  std::wstring text = widen_ansi(e.text);
  RECT t = r;
  t.left += text_left;
  HGDIOBJ old = SelectObject(dc, font());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &t,
            DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
  if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &r);
}

LRESULT CheckListBox::on_message(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      // The list box handles the press first, so the row is already selected when its mark
      // changes. A double click takes the same path, so two quick clicks toggle twice.
      LRESULT result = default_message(msg, wp, lp);
      int x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
      LRESULT hit = SendMessageW(hwnd(), LB_ITEMFROMPOINT, 0, MAKELPARAM(x, y));
      // Only x is compared with the square, so the full row height counts as a hit.
      if (!HIWORD(hit) && x >= square_left && x < square_left + square) toggle(LOWORD(hit));
      return result;
    }
    case WM_CHAR:
      if (wp == L' ') {
        // With nothing selected this passes -1, which toggle ignores. Returning 0 keeps the space
        // from the list box's own character handling.
        toggle(selected());
        return 0;
      }
      break;
    case WM_RBUTTONUP:
      if (on_context_menu) {
        POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        ClientToScreen(hwnd(), &p);
        on_context_menu(p);
        return 0;
      }
      break;
  }
  return Window::on_message(msg, wp, lp);
}

bool CheckListBox::on_reflected(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  switch (msg) {
    case WM_DRAWITEM:
      draw_item(*reinterpret_cast<const DRAWITEMSTRUCT*>(lp));
      result = TRUE;
      return true;
    case WM_CTLCOLORLISTBOX:
      if (!brush_) brush_ = CreateSolidBrush(color);
      result = reinterpret_cast<LRESULT>(brush_);
      return true;
  }
  (void)wp;
  return false;
}

}  // namespace quorvex::ui
