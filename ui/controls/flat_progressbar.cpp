/*
 * Shows a position between two bounds as a filled strip, and limits how often it is redrawn. The
 * setters measure the strip before and after the change and hand the old width to changed(), which
 * invalidates at once or sets a one-shot timer. Painting computes the width afresh, so a delayed
 * redraw shows the latest position.
 */
#include "ui/controls/flat_progressbar.h"

#include <algorithm>

namespace quorvex::ui {

void FlatProgressBar::create(HWND parent, int x, int y, int w, int h) {
  Window::create(L"QuorvexFlatProgressBar", WS_CHILD | WS_VISIBLE, 0, x, y, w, h, parent);
}

int FlatProgressBar::done_width() const {
  RECT r{};
  GetClientRect(hwnd(), &r);
  // An empty range would divide by zero, and a client area narrower than the two insets has no
  // room; both give 0.
  if (max_ <= min_ || r.right < 4) return 0;
  // 64 bits: a long page's position times the width overflows 32.
  unsigned long long span = max_ - min_;
  unsigned long long done = (position_ - min_);
  // With a client width of 204 and a range of 0 to 100, position 50 gives 200 * 50 / 100 = 100
  // pixels.
  return static_cast<int>(static_cast<unsigned long long>(r.right - 4) * done / span);
}

namespace {
constexpr UINT_PTR redraw_timer = 1;
constexpr DWORD redraw_interval = 33;  // ms: about 30 times a second
}  // namespace

void FlatProgressBar::changed(int width_before) {
  // Repainting only when the done part changes, and at most about 30 times
  // a second, keeps a long run from painting for every block it escapes.
  if (done_width() == width_before || timer_set_) return;
  // Unsigned subtraction stays right when the tick count wraps round to zero.
  const DWORD since = GetTickCount() - last_invalidated_;
  if (since >= redraw_interval) {
    last_invalidated_ = GetTickCount();
    InvalidateRect(hwnd(), nullptr, FALSE);
  } else {
    // A change 10 ms after the last redraw waits the remaining 23 ms; changes in between find
    // timer_set_ true and add nothing.
    SetTimer(hwnd(), redraw_timer, redraw_interval - since, nullptr);
    timer_set_ = true;
  }
}

void FlatProgressBar::set_max(std::size_t max) {
  int before = done_width();
  // The maximum is settled first because clamp needs a lower bound no greater than the upper one.
  max_ = std::max(max, min_);
  position_ = std::clamp(position_, min_, max_);
  changed(before);
}

void FlatProgressBar::set_position(std::size_t position) {
  int before = done_width();
  position_ = std::clamp(position, min_, max_);
  changed(before);
}

void FlatProgressBar::paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd(), &ps);
  RECT r;
  GetClientRect(hwnd(), &r);
  fill_solid(dc, r, color);
  frame_solid(dc, r, color_border);
  if (int w = done_width(); w > 0) {
    RECT done{2, 2, 2 + w, r.bottom - 2};
    fill_solid(dc, done, color_element);
  }
  EndPaint(hwnd(), &ps);
}

LRESULT FlatProgressBar::on_message(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT:
      paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_TIMER:
      if (wp != redraw_timer) break;
      // SetTimer repeats until killed, and one redraw is enough.
      KillTimer(hwnd(), redraw_timer);
      timer_set_ = false;
      last_invalidated_ = GetTickCount();
      InvalidateRect(hwnd(), nullptr, FALSE);
      return 0;
  }
  return Window::on_message(msg, wp, lp);
}

}  // namespace quorvex::ui
