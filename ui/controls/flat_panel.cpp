/*
 * Paints a container's ground with an optional frame in a single WM_PAINT pass, and answers
 * WM_ERASEBKGND with 1 so that no separate erase flickers before it.
 */
#include "ui/controls/flat_panel.h"

namespace quorvex::ui {

void paint_ground(HWND hwnd, COLORREF ground, COLORREF frame) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT r;
  GetClientRect(hwnd, &r);
  fill_solid(dc, r, ground);
  if (frame != no_frame) {
    frame_solid(dc, r, frame);
  }
  EndPaint(hwnd, &ps);
}

void FlatPanel::create(HWND parent, int x, int y, int w, int h) {
  // WS_CLIPCHILDREN keeps the ground fill off the child controls; WS_EX_CONTROLPARENT lets Tab
  // navigation step into them.
  Window::create(L"QuorvexFlatPanel", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                 WS_EX_CONTROLPARENT, x, y, w, h, parent);
}

LRESULT FlatPanel::on_message(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT:
      paint_ground(hwnd(), color, color_border);
      return 0;
    case WM_ERASEBKGND:
      return 1;
  }
  return Window::on_message(msg, wp, lp);
}

}  // namespace quorvex::ui
