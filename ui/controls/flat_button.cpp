/*
 * Draws a button from its colours, glyph and caption, and leaves the pointer's state to pointer_.
 * Mouse messages go to that object, whose look selects the face in paint, and whose answer on
 * release decides whether on_click runs.
 */
#include "ui/controls/flat_button.h"

namespace quorvex::ui {

void FlatButton::create(HWND parent, int x, int y, int w, int h, std::wstring caption) {
  caption_ = std::move(caption);
  Window::create(L"QuorvexFlatButton", WS_CHILD | WS_VISIBLE, 0, x, y, w, h, parent, caption_.c_str());
}

void FlatButton::set_caption(std::wstring caption) {
  caption_ = std::move(caption);
  SetWindowTextW(hwnd(), caption_.c_str());
  InvalidateRect(hwnd(), nullptr, FALSE);
}

void FlatButton::paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd(), &ps);
  RECT r;
  GetClientRect(hwnd(), &r);
  FaceLook look = pointer_.look();
  draw_face(dc, r, colours, look);
  draw_glyph_and_caption(dc, r, glyph, caption_, font(), look == FaceLook::down);
  EndPaint(hwnd(), &ps);
}

LRESULT FlatButton::on_message(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT:
      paint();
      return 0;
    case WM_ERASEBKGND:
      // Claims the ground as erased, since paint draws the face itself and a separate erase would
      // flicker.
      return 1;
    case WM_LBUTTONDOWN:
      // Pressing takes the focus, so a list loses its highlight.
      if (takes_focus_) SetFocus(hwnd());
      pointer_.on_message(hwnd(), msg, lp);
      return 0;
    case WM_MOUSEMOVE:
    case WM_MOUSELEAVE:
    case WM_CAPTURECHANGED:
      pointer_.on_message(hwnd(), msg, lp);
      return 0;
    case WM_LBUTTONUP:
      // pointer_ stands first in the condition because it must see the release even when no
      // handler is set.
      if (pointer_.on_message(hwnd(), msg, lp) && on_click) on_click();
      return 0;
  }
  return Window::on_message(msg, wp, lp);
}

}  // namespace quorvex::ui
