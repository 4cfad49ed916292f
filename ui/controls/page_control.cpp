/*
 * Stacks child pages in one area and switches which of them is visible. add_page creates a page's
 * window at the control's size and keeps a pointer to it; show_page shows the wanted page, hides
 * the rest and moves the focus off a page about to disappear.
 */
#include "ui/controls/page_control.h"

#include "ui/controls/flat_panel.h"

namespace quorvex::ui {

void TabSheet::create(HWND parent, int x, int y, int w, int h) {
  // Without WS_VISIBLE a page stays hidden until show_page reveals it.
  Window::create(L"QuorvexTabSheet", WS_CHILD | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, x, y, w, h,
                 parent);
}

LRESULT TabSheet::on_message(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT:
      paint_ground(hwnd(), color, no_frame);
      return 0;
    case WM_ERASEBKGND:
      return 1;
  }
  return Window::on_message(msg, wp, lp);
}

void PageControl::create(HWND parent, int x, int y, int w, int h) {
  Window::create(L"QuorvexPageControl", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                 WS_EX_CONTROLPARENT, x, y, w, h, parent);
}

void PageControl::add_page(TabSheet& page) {
  RECT r;
  GetClientRect(hwnd(), &r);
  // The ground colour is copied here, so a later change to the control's colour does not reach
  // pages already added.
  page.color = color;
  page.create(hwnd(), 0, 0, r.right, r.bottom);
  // The control does not own the page: the caller must keep the object alive as long as it is
  // listed.
  pages_.push_back(&page);
  if (!active_) show_page(page);
}

void PageControl::show_page(TabSheet& page) {
  if (active_ == &page) return;
  HWND focus = GetFocus();
  // Tested before active_ changes, as the old page is needed for the comparison; for the first
  // page there is none.
  bool focus_on_old_page = active_ && focus && IsChild(active_->hwnd(), focus);
  ShowWindow(page.hwnd(), SW_SHOW);
  for (TabSheet* other : pages_)
    if (other != &page) ShowWindow(other->hwnd(), SW_HIDE);
  active_ = &page;
  // Focus hidden with its page would leave the keyboard nowhere.
  if (focus_on_old_page) SetFocus(GetAncestor(hwnd(), GA_ROOT));
}

LRESULT PageControl::on_message(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT:
      paint_ground(hwnd(), color, no_frame);
      return 0;
    case WM_ERASEBKGND:
      return 1;
  }
  return Window::on_message(msg, wp, lp);
}

}  // namespace quorvex::ui
