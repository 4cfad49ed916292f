/*
 * Paints a caption bar and moves the top-level window that holds it while the left button is held.
 * A press stores the anchor point and takes the capture, moves shift the window by the pointer's
 * distance from the anchor, and a release or the loss of the capture ends the drag.
 */
#include "ui/controls/flat_titlebar.h"

#include <windowsx.h>

namespace quorvex::ui {

void FlatTitlebar::create(HWND parent, int x, int y, int w, int h, std::wstring caption) {
  // Stored first, since the text passed to create points into caption_.
  caption_ = std::move(caption);
  // No CS_DBLCLKS: a double click is two presses, and does nothing more.
  Window::create(L"QuorvexFlatTitlebar", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, x, y, w, h,
                 parent, caption_.c_str());
}

void FlatTitlebar::set_active(bool active) {
  active_ = active;
  InvalidateRect(hwnd(), nullptr, FALSE);
}

void FlatTitlebar::paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd(), &ps);
  RECT r;
  GetClientRect(hwnd(), &r);
  fill_solid(dc, r, titlebar_color);
  HGDIOBJ old = SelectObject(dc, font());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, active_ ? active_text_color : inactive_text_color);
  // DT_NOPREFIX draws an ampersand as itself instead of underlining the next letter.
  DrawTextW(dc, caption_.c_str(), static_cast<int>(caption_.size()), &r,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
  EndPaint(hwnd(), &ps);
}

// Any button takes a new anchor; only the left one starts a drag.
void FlatTitlebar::on_button_down(bool left, LPARAM lp) {
  // The anchor is in the bar's client coordinates, and the signed macros matter: captured moves
  // can lie left of or above the bar, with negative values.
  anchor_ = {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  if (left && !dragging_) dragging_ = true;
  SetCapture(hwnd());
}

void FlatTitlebar::on_mouse_move(LPARAM lp) {
  if (!dragging_) return;
  // With the anchor at x = 10 and the pointer at 13, the window moves 3 to the right. The bar
  // moves along, so the pointer is at 10 again and the anchor needs no update.
  int dx = GET_X_LPARAM(lp) - anchor_.x;
  int dy = GET_Y_LPARAM(lp) - anchor_.y;
  if (!dx && !dy) return;
  HWND form = GetAncestor(hwnd(), GA_ROOT);
  RECT r;
  GetWindowRect(form, &r);
  // Not kept on the screen: the user may park it partly off.
  SetWindowPos(form, nullptr, r.left + dx, r.top + dy, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void FlatTitlebar::on_button_up() {
  // Releasing one button ends the drag even if another is down, but the capture stays until the
  // left, right and middle buttons are up.
  dragging_ = false;
  bool held = GetKeyState(VK_LBUTTON) < 0 || GetKeyState(VK_RBUTTON) < 0 ||
              GetKeyState(VK_MBUTTON) < 0;
  if (!held && GetCapture() == hwnd()) ReleaseCapture();
}

LRESULT FlatTitlebar::on_message(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT:
      paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_LBUTTONDOWN:
      on_button_down(true, lp);
      return 0;
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      on_button_down(false, lp);
      return 0;
    case WM_MOUSEMOVE:
      on_mouse_move(lp);
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      on_button_up();
      return 0;
    case WM_CAPTURECHANGED:
      // A message naming the bar itself means it still has the capture, so the drag goes on.
      if (reinterpret_cast<HWND>(lp) != hwnd()) dragging_ = false;
      return 0;
  }
  return Window::on_message(msg, wp, lp);
}

}  // namespace quorvex::ui
