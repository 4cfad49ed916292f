/*
 * Turns the system edit into a flat one by shrinking its client area to a single text line and
 * painting the rest as frame and margin. The ground depends on focus and hover across all flat
 * edits, which share one registry, so a focus change redraws every one of them. ground() decides
 * the colour for both the margin and the text area, which keeps the two alike.
 */
#include "ui/controls/flat_edit.h"

#include <vector>

namespace quorvex::ui {
namespace {

// Every flat edit of the program, so that one taking the focus can take the
// hover ground away from the others.
std::vector<FlatEdit*>& flat_edits() {
  static std::vector<FlatEdit*> all;
  return all;
}

bool other_edit_has_focus(const FlatEdit* self) {
  HWND focus = GetFocus();
  for (FlatEdit* e : flat_edits())
    if (e != self && e->hwnd() == focus) return true;
  return false;
}

}  // namespace

FlatEdit::~FlatEdit() {
  // Focus changes walk the registry and call each edit in it, so a destroyed one must not stay
  // there.
  std::erase(flat_edits(), this);
  if (brush_) DeleteObject(brush_);
}

void FlatEdit::create(HWND parent, int x, int y, int w, int h) {
  create_system(L"EDIT", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 0, x, y, w, h, parent);
  flat_edits().push_back(this);
}

std::wstring FlatEdit::wide_text() const {
  int n = GetWindowTextLengthW(hwnd());
  std::wstring w(static_cast<std::size_t>(n) + 1, L'\0');
  n = GetWindowTextW(hwnd(), w.data(), n + 1);
  w.resize(static_cast<std::size_t>(n > 0 ? n : 0));
  return w;
}

std::string FlatEdit::text() const { return narrow_to_ansi(wide_text()); }

void FlatEdit::set_text(std::string_view ansi) { SetWindowTextW(hwnd(), widen_ansi(ansi).c_str()); }

COLORREF FlatEdit::ground() const {
  if (GetFocus() == hwnd()) return color_focused;
  if (hovered_ && !other_edit_has_focus(this)) return color_focused;
  return color_flat;
}

void FlatEdit::refresh() {
  RedrawWindow(hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
}

// The frame and a margin that centres one line of the font.
void FlatEdit::calc_client(RECT& r) const {
  // Stands in for the line height until a font is set.
  int line = 12;
  if (HFONT f = font()) {
    HDC dc = GetDC(hwnd());
    HGDIOBJ old = SelectObject(dc, f);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(hwnd(), dc);
    line = tm.tmHeight;
  }
  int height = r.bottom - r.top;
  int top = (height - line) / 2;
  // The top pixel stays free for the frame, and the bottom line below does the same. A height of
  // 20 with a 13-pixel line gives rows 3 to 15; a height of 14 gives rows 1 to 12, cutting the
  // line by one pixel.
  if (top < 1) top = 1;
  r.left += 3;
  r.right -= 3;
  r.top += top;
  r.bottom = r.top + line <= r.bottom - 1 ? r.top + line : r.bottom - 1;
  if (r.right < r.left) r.right = r.left;
}

void FlatEdit::paint_frame() {
  RECT window, client;
  GetWindowRect(hwnd(), &window);
  GetClientRect(hwnd(), &client);
  MapWindowPoints(hwnd(), nullptr, reinterpret_cast<POINT*>(&client), 2);
  // A window DC has its origin at the window's corner, not the client's, so both rectangles are
  // moved there from screen coordinates.
  OffsetRect(&client, -window.left, -window.top);
  OffsetRect(&window, -window.left, -window.top);
  HDC dc = GetWindowDC(hwnd());
  // Without this the fill would cover the text.
  ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
  fill_solid(dc, window, ground());
  frame_solid(dc, window, color_border);
  ReleaseDC(hwnd(), dc);
}

// Asks for the pointer's real position instead of trusting the message: crossing from text to
// margin also sends a leave message, though the pointer is still on the edit. A leave request is
// used up once answered, so it is made again on each call while inside.
void FlatEdit::track_pointer() {
  POINT p;
  GetCursorPos(&p);
  RECT r;
  GetWindowRect(hwnd(), &r);
  bool inside = PtInRect(&r, p);
  if (inside) {
    // Ask for the leave of the part the pointer is in; asking for the other
    // part would be answered at once, and again, and again.
    RECT client;
    GetClientRect(hwnd(), &client);
    MapWindowPoints(hwnd(), nullptr, reinterpret_cast<POINT*>(&client), 2);
    TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, hwnd(), 0};
    if (!PtInRect(&client, p)) t.dwFlags |= TME_NONCLIENT;
    TrackMouseEvent(&t);
  }
  if (inside != hovered_) {
    hovered_ = inside;
    refresh();
  }
}

LRESULT FlatEdit::on_message(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCCALCSIZE: {
      auto* r = reinterpret_cast<RECT*>(lp);  // the first rectangle either way
      calc_client(*r);
      return 0;
    }
    case WM_NCPAINT:
      paint_frame();
      return 0;
    case WM_SETFONT: {
      LRESULT result = default_message(msg, wp, lp);
      // The margins depend on the font's height. SWP_FRAMECHANGED makes the system send
      // WM_NCCALCSIZE again, so calc_client runs with the new font.
      SetWindowPos(hwnd(), nullptr, 0, 0, 0, 0,
                   SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return result;
    }
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE: {
      LRESULT result = default_message(msg, wp, lp);
      track_pointer();
      if (on_mouse_move && msg == WM_MOUSEMOVE) on_mouse_move();
      return result;
    }
    case WM_MOUSELEAVE:
    case WM_NCMOUSELEAVE:
      track_pointer();
      return default_message(msg, wp, lp);
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      LRESULT result = default_message(msg, wp, lp);
      // An edit under the pointer loses or regains its hover ground when another one's focus
      // changes, so refreshing this edit alone would leave it stale.
      for (FlatEdit* e : flat_edits()) e->refresh();
      return result;
    }
  }
  return Window::on_message(msg, wp, lp);
}

bool FlatEdit::on_reflected(UINT msg, WPARAM wp, LPARAM, LRESULT& result) {
  // A read-only or disabled edit asks for its colours with WM_CTLCOLORSTATIC.
  if (msg != WM_CTLCOLOREDIT && msg != WM_CTLCOLORSTATIC) return false;
  COLORREF g = ground();
  // The brush is rebuilt only when the ground changes. brush_colour_ starts as CLR_INVALID, so the
  // first request makes one.
  if (g != brush_colour_) {
    if (brush_) DeleteObject(brush_);
    brush_ = CreateSolidBrush(g);
    brush_colour_ = g;
  }
  HDC dc = reinterpret_cast<HDC>(wp);
  SetBkColor(dc, g);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  result = reinterpret_cast<LRESULT>(brush_);
  return true;
}

}  // namespace quorvex::ui
