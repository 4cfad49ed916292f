/*
 * Fetches a picture on the first paint, keeps it, and stretches it over the client area on that
 * and later paints. Without a picture the ground colour is filled in instead.
 */
#include "ui/controls/picture.h"

namespace quorvex::ui {

void PictureBox::create(HWND parent, int x, int y, int w, int h) {
  Window::create(L"QuorvexPicture", WS_CHILD | WS_VISIBLE, 0, x, y, w, h, parent);
}

void PictureBox::paint() {
  if (!loaded_) {
    // Set before the call, so a loader that throws or yields an empty picture is not asked again
    // at the next paint.
    loaded_ = true;
    if (load) picture_ = load();
  }
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd(), &ps);
  RECT r;
  GetClientRect(hwnd(), &r);
  if (picture_.empty()) {
    fill_solid(dc, r, color);
  } else {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = picture_.width;
    bi.bmiHeader.biHeight = -picture_.height;  // top-down rows
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    SetStretchBltMode(dc, HALFTONE);
    // HALFTONE stretching needs the brush origin set after the mode is chosen, or the brush may be
    // misaligned.
    SetBrushOrgEx(dc, 0, 0, nullptr);
    StretchDIBits(dc, 0, 0, r.right, r.bottom, 0, 0, picture_.width, picture_.height,
                  picture_.bgra.data(), &bi, DIB_RGB_COLORS, SRCCOPY);
  }
  EndPaint(hwnd(), &ps);
}

LRESULT PictureBox::on_message(UINT msg, WPARAM wp, LPARAM lp) {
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
