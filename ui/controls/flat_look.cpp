/*
 * Draws button faces and turns raw mouse messages into a look and a click. PointerStates keeps two
 * flags, over and pressed; on_message updates them, invalidates the window when the resulting look
 * differs from the one before, and reports a click on a release inside the client area. The
 * window's paint code is then expected to pass look() to draw_face and to put glyph and caption on
 * top, since the face fills the whole rectangle.
 */
#include "ui/controls/flat_look.h"

#include <windowsx.h>

namespace quorvex::ui {

void draw_face(HDC dc, const RECT& r, const FaceColours& c, FaceLook look) {
  COLORREF face = look == FaceLook::rest ? c.color : look == FaceLook::hover ? c.focused : c.down;
  fill_solid(dc, r, face);
  if (look == FaceLook::rest) {
    frame_solid(dc, r, c.border);
    return;
  }
  // Raised while hovered, sunken while held down.
  COLORREF top_left = look == FaceLook::hover ? c.highlight : c.shadow;
  COLORREF bottom_right = look == FaceLook::hover ? c.shadow : c.highlight;
  HPEN light = CreatePen(PS_SOLID, 1, top_left);
  HPEN dark = CreatePen(PS_SOLID, 1, bottom_right);
  HGDIOBJ old = SelectObject(dc, light);
  // One pen path runs from the bottom-left corner up and right with the first colour, then down
  // and back left with the second. LineTo leaves out its end pixel, so the last line aims at left
  // - 1 to cover the corner at left.
  MoveToEx(dc, r.left, r.bottom - 1, nullptr);
  LineTo(dc, r.left, r.top);
  LineTo(dc, r.right - 1, r.top);
  SelectObject(dc, dark);
  LineTo(dc, r.right - 1, r.bottom - 1);
  LineTo(dc, r.left - 1, r.bottom - 1);
  SelectObject(dc, old);
  DeleteObject(light);
  DeleteObject(dark);
}

void draw_glyph_and_caption(HDC dc, const RECT& r, const Glyph& glyph, const std::wstring& caption,
                            HFONT font, bool pushed) {
  BITMAP bm{};
  int gw = 0, gh = 0;
  if (glyph.bitmap && GetObjectW(glyph.bitmap, sizeof bm, &bm)) {
    // The strip's images lie side by side, so one image is the strip's width divided by their
    // number: 64 pixels with 4 images gives 16. A count of zero or less is taken as 1, which
    // avoids a division by zero.
    gw = bm.bmWidth / (glyph.images > 0 ? glyph.images : 1);
    gh = bm.bmHeight;
  }
  HGDIOBJ old_font = SelectObject(dc, font);
  SIZE text{};
  if (!caption.empty())
    GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &text);
  int spacing = gw && !caption.empty() ? 4 : 0;
  int total = gw + spacing + text.cx;
  int shift = pushed ? 1 : 0;
  // In a 100-pixel button a 16-pixel glyph, the gap of 4 and a 40-pixel caption make 60, so
  // drawing starts 20 pixels in, or 21 when pushed.
  int x = r.left + (r.right - r.left - total) / 2 + shift;
  int mid = (r.top + r.bottom) / 2 + shift;
  if (gw) {
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old_bitmap = SelectObject(mem, glyph.bitmap);
    COLORREF transparent = GetPixel(mem, 0, gh - 1);
    TransparentBlt(dc, x, mid - gh / 2, gw, gh, mem, 0, 0, gw, gh, transparent);
    SelectObject(mem, old_bitmap);
    DeleteDC(mem);
  }
  if (!caption.empty()) {
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    TextOutW(dc, x + gw + spacing, mid - text.cy / 2, caption.c_str(),
             static_cast<int>(caption.size()));
  }
  SelectObject(dc, old_font);
}

FaceLook PointerStates::look() const {
  // Holding the button and sliding off it gives the hover look, not rest; sliding back on gives
  // down again.
  if (pressed_ && over_) return FaceLook::down;
  if (over_ || pressed_) return FaceLook::hover;
  return FaceLook::rest;
}

bool PointerStates::on_message(HWND hwnd, UINT msg, LPARAM lp) {
  FaceLook before = look();
  bool click = false;
  switch (msg) {
    case WM_MOUSEMOVE: {
      RECT r;
      GetClientRect(hwnd, &r);
      POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      bool inside = PtInRect(&r, p);
      if (inside && !over_) {
        // A leave request is used up once WM_MOUSELEAVE arrives, so it is made anew at each entry.
        TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, hwnd, 0};
        TrackMouseEvent(&t);
      }
      over_ = inside;
      break;
    }
    case WM_MOUSELEAVE:
      // While held the button keeps the mouse; the moves say where it is.
      if (!pressed_) over_ = false;
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      pressed_ = true;
      over_ = true;
      SetCapture(hwnd);
      break;
    case WM_LBUTTONUP: {
      if (!pressed_) break;
      // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED straight back into this
      // method; pressed_ must already be false by then.
      pressed_ = false;
      RECT r;
      GetClientRect(hwnd, &r);
      POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      over_ = PtInRect(&r, p);
      click = over_;
      if (GetCapture() == hwnd) ReleaseCapture();
      if (over_) {
        TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, hwnd, 0};
        TrackMouseEvent(&t);
      }
      break;
    }
    case WM_CAPTURECHANGED:
      // Losing the capture to another window ends the press without a click.
      if (pressed_ && reinterpret_cast<HWND>(lp) != hwnd) pressed_ = false;
      break;
    default:
      return false;
  }
  if (look() != before) InvalidateRect(hwnd, nullptr, FALSE);
  return click;
}

}  // namespace quorvex::ui
