/*
 * Draws one line of text over a filled ground and lets the mouse pass through to whatever lies
 * beneath. The caption is fixed at creation and WM_PAINT reads it from caption_.
 */
#include "ui/controls/label.h"

namespace quorvex::ui {

void Label::create(HWND parent, int x, int y, int w, int h, std::wstring caption) {
  caption_ = std::move(caption);
  Window::create(L"QuorvexLabel", WS_CHILD | WS_VISIBLE, 0, x, y, w, h, parent, caption_.c_str());
}

LRESULT Label::on_message(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd(), &ps);
      RECT r;
      GetClientRect(hwnd(), &r);
      fill_solid(dc, r, color);
      HGDIOBJ old = SelectObject(dc, font());
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      // An ampersand is drawn as it stands, and text wider than the label is cut off at its edge,
      // not wrapped.
      DrawTextW(dc, caption_.c_str(), static_cast<int>(caption_.size()), &r,
                DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
      SelectObject(dc, old);
      EndPaint(hwnd(), &ps);
      return 0;
    }
    // The paint fills the whole client area, so a separate erase would just flicker.
    case WM_ERASEBKGND:
      return 1;
    case WM_NCHITTEST:
      // The pointer belongs to what lies under a label, as with a graphic control.
      return HTTRANSPARENT;
  }
  return Window::on_message(msg, wp, lp);
}

}  // namespace quorvex::ui
