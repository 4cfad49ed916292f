/*
 * Shows a hint window beside the pointer once it has rested on a control that has a text. A
 * message watcher feeds pointer moves and presses into a small state machine: waiting runs the
 * show timer, showing runs the hide and poll timers, done stays quiet until another control is
 * reached, and idle lets the next move start a new wait. The texts are kept by window handle and
 * looked up when needed.
 */
#include "ui/controls/flat_hint.h"

namespace quorvex::ui {
namespace {
constexpr UINT_PTR show_timer = 1;
constexpr UINT_PTR hide_timer = 2;
constexpr UINT_PTR poll_timer = 3;  // the pointer may leave for a window not ours
constexpr UINT poll_ms = 100;
constexpr int padding = 4;

bool pointer_on(HWND control) {
  POINT p;
  GetCursorPos(&p);
  return WindowFromPoint(p) == control;
}
}  // namespace

// The watcher was given a bare this, so it must be removed before the object goes.
FlatHint::~FlatHint() { set_message_watcher(nullptr, nullptr); }

void FlatHint::create(HFONT font) {
  // The 10 by 10 size is provisional; show_now sizes the window to its text each time.
  Window::create(L"QuorvexFlatHint", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE,
                 0, 0, 10, 10, nullptr);
  set_font(font);
  set_message_watcher(&FlatHint::watch, this);
}

void FlatHint::set_hint(HWND control, std::wstring text) {
  if (text.empty())
    hints_.erase(control);
  else
    hints_[control] = std::move(text);
}

const std::wstring& FlatHint::hint(HWND control) const {
  static const std::wstring none;
  auto it = hints_.find(control);
  return it == hints_.end() ? none : it->second;
}

bool FlatHint::showing() const { return state_ == State::showing && IsWindowVisible(hwnd()); }

// On a 1920 x 1080 screen a 200 x 40 box for a pointer at (100, 100) starts at (112, 112). For a
// pointer at (1800, 1000) it starts at (1595, 955) and ends 5 pixels short of the pointer both
// ways.
RECT FlatHint::placement(POINT p, SIZE box, SIZE screen) {
  bool left_half = p.x < screen.cx / 2;
  bool top_half = p.y < screen.cy / 2;
  // Diagonally off the pointer, toward the middle of the screen.
  int off = left_half && top_half ? 12 : 5;
  int x = left_half ? p.x + off : p.x - off - box.cx;
  int y = top_half ? p.y + off : p.y - off - box.cy;
  return RECT{x, y, x + box.cx, y + box.cy};
}

void FlatHint::watch(const MSG& m, void* context) {
  auto* self = static_cast<FlatHint*>(context);
  switch (m.message) {
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE:
      self->on_pointer(m.hwnd);
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // A press takes the hint away until the pointer comes to another control.
      if (self->state_ == State::waiting || self->state_ == State::showing) {
        self->hide();
        // In this state on_pointer ignores further moves over the same control.
        self->state_ = State::done;
      }
      break;
  }
}

void FlatHint::on_pointer(HWND over) {
  if (over == hwnd()) return;
  if (over == control_) {
    // Resting means not moving: every move starts the pause again. The hint
    // is read when the pause is over, so a handler of this very move (the
    // path edits) may still set it.
    if (state_ == State::waiting || state_ == State::idle) {
      state_ = State::waiting;
      SetTimer(hwnd(), show_timer, pause_ms, nullptr);
    }
    return;
  }
  // Read before hide(), which would make it false. Moving straight from a shown hint to another
  // control earns the shorter pause.
  bool was_showing = showing();
  hide();
  control_ = over;
  state_ = State::waiting;
  SetTimer(hwnd(), show_timer, was_showing ? short_pause_ms : pause_ms, nullptr);
}

void FlatHint::on_timer(UINT_PTR id) {
  switch (id) {
    case show_timer:
      // System timers repeat, so this one is stopped to fire once per wait.
      KillTimer(hwnd(), show_timer);
      if (state_ != State::waiting) return;
      if (!pointer_on(control_)) {
        state_ = State::idle;
        // Forgetting the control makes its next move count as an arrival.
        control_ = nullptr;
        return;
      }
      // control_ is kept here, so the next move over it starts the pause again and finds a text
      // set in the meantime.
      if (hint(control_).empty()) {
        state_ = State::idle;
        return;
      }
      show_now();
      return;
    case hide_timer:
      hide();
      state_ = State::done;
      return;
    case poll_timer:
      if (!pointer_on(control_)) {
        hide();
        state_ = State::idle;
        control_ = nullptr;
      }
      return;
  }
}

void FlatHint::show_now() {
  const std::wstring& text = hint(control_);
  HDC dc = GetDC(hwnd());
  HGDIOBJ old = SelectObject(dc, font());
  // DT_CALCRECT draws nothing; it wraps at the maximum width and shrinks or extends t to the text.
  // As t starts at 0, its right and bottom are then the text's width and height.
  RECT t{0, 0, max_text_width, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &t,
            DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(hwnd(), dc);

  // The added ones are the frame. A text 13 pixels high gives 1 + 4 + 13 + 4 + 1 = 23; one less
  // than 8 high is raised to the minimum of 18.
  SIZE box{1 + strip_width + padding + t.right + padding + 1, 1 + padding + t.bottom + padding + 1};
  if (box.cy < 18) box.cy = 18;
  GetCursorPos(&pointer_);
  SIZE screen{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  RECT r = placement(pointer_, box, screen);
  // placement leaves a gap on the pointer's side, so these comparisons tell which corner of the
  // box faces it; paint puts the strip and arrow there.
  strip_left_ = pointer_.x < r.left;
  arrow_up_ = pointer_.y < r.top;
  SetWindowPos(hwnd(), HWND_TOPMOST, r.left, r.top, box.cx, box.cy,
               SWP_NOACTIVATE | SWP_SHOWWINDOW);
  InvalidateRect(hwnd(), nullptr, FALSE);
  state_ = State::showing;
  SetTimer(hwnd(), hide_timer, hide_pause_ms, nullptr);
  SetTimer(hwnd(), poll_timer, poll_ms, nullptr);
}

// Stops all three timers but leaves state_ alone, so each caller sets the state that follows.
void FlatHint::hide() {
  KillTimer(hwnd(), show_timer);
  KillTimer(hwnd(), hide_timer);
  KillTimer(hwnd(), poll_timer);
  if (IsWindowVisible(hwnd())) ShowWindow(hwnd(), SW_HIDE);
}

void FlatHint::paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd(), &ps);
  RECT r;
  GetClientRect(hwnd(), &r);
  fill_solid(dc, r, color);

  RECT strip{strip_left_ ? 1 : r.right - 1 - strip_width, 1, 0, r.bottom - 1};
  strip.right = strip.left + strip_width;
  fill_solid(dc, strip, color_arrow_strip);

  // A small arrow in the strip, pointing at the pointer's corner.
  auto at = [&](int dx, int dy) {
    // dx and dy count inward from the corner facing the pointer, so one set of points, mirrored
    // here, serves all four corners.
    int x = strip_left_ ? strip.left + 2 + dx : strip.right - 3 - dx;
    int y = arrow_up_ ? strip.top + 2 + dy : strip.bottom - 3 - dy;
    return POINT{x, y};
  };
  POINT head[3] = {at(0, 0), at(6, 0), at(0, 6)};
  HGDIOBJ old_brush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
  HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
  Polygon(dc, head, 3);
  POINT from = at(2, 2), to = at(9, 9);
  MoveToEx(dc, from.x, from.y, nullptr);
  LineTo(dc, to.x, to.y);
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);

  frame_solid(dc, r, color_frame);

  const std::wstring& text = hint(control_);
  RECT t{strip_left_ ? strip.right + padding : 1 + padding, 1 + padding, 0, r.bottom - 1 - padding};
  // Width limit and wrapping flags match those in show_now, so the lines break where they were
  // measured.
  t.right = t.left + max_text_width;
  HGDIOBJ old_font = SelectObject(dc, font());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colour(0x000000));
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &t,
            DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
  SelectObject(dc, old_font);
  EndPaint(hwnd(), &ps);
}

LRESULT FlatHint::on_message(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT:
      paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_TIMER:
      on_timer(wp);
      return 0;
    case WM_NCHITTEST:
      // Passes hit tests on to this thread's windows beneath, so the hint does not catch the
      // pointer itself.
      return HTTRANSPARENT;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
  }
  return Window::on_message(msg, wp, lp);
}

}  // namespace quorvex::ui
