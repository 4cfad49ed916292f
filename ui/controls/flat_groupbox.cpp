/*
 * Paints a ground, a frame and a caption in one pass, and otherwise acts as an ordinary container
 * window.
 */
#include "ui/controls/flat_groupbox.h"

namespace quorvex::ui {

void FlatGroupBox::create(HWND parent, int x, int y, int w, int h, std::wstring caption) {
  caption_ = std::move(caption);
  // WS_CLIPCHILDREN keeps the ground from being painted over the controls inside, and
  // WS_EX_CONTROLPARENT lets the Tab key reach them.
  Window::create(L"QuorvexFlatGroupBox", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                 WS_EX_CONTROLPARENT, x, y, w, h, parent, caption_.c_str());
}

void FlatGroupBox::paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd(), &ps);
  RECT r;
  GetClientRect(hwnd(), &r);
  fill_solid(dc, r, color);

  HGDIOBJ old = SelectObject(dc, font());
  SIZE text{};
  GetTextExtentPoint32W(dc, caption_.c_str(), static_cast<int>(caption_.size()), &text);
  // The frame's top line runs through the middle of the caption.
  RECT frame = r;
  // A caption 13 pixels high puts the line at y = 6.
  frame.top = text.cy / 2;
  frame_solid(dc, frame, color_border);
  if (!caption_.empty()) {
    // The opaque text ground wipes out the frame line behind the letters, so the caption must be
    // drawn after the frame.
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, color);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    TextOutW(dc, 10, 0, caption_.c_str(), static_cast<int>(caption_.size()));
  }
  SelectObject(dc, old);
  EndPaint(hwnd(), &ps);
}

LRESULT FlatGroupBox::on_message(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT:
      paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;
  }
  return Window::on_message(msg, wp, lp);
}

}  // namespace quorvex::ui
