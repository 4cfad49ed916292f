#pragma once
// A page area without tabs: pages on top of each other, one of them visible.
// Making a page visible makes it the active page and hides the others.
#include <vector>

#include "ui/controls/window.h"

namespace quorvex::ui {

class TabSheet : public Window {
 public:
  void create(HWND parent, int x, int y, int w, int h);
  COLORREF color = colour(0xE0DFD3);

 protected:
  LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp) override;
};

class PageControl : public Window {
 public:
  void create(HWND parent, int x, int y, int w, int h);
  // Adds a page filling the control; the first page added is the active one
  // until another is shown.
  void add_page(TabSheet& page);
  void show_page(TabSheet& page);
  TabSheet* active_page() const { return active_; }
  COLORREF color = colour(0xE0DFD3);

 protected:
  LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  std::vector<TabSheet*> pages_;
  TabSheet* active_ = nullptr;
};

}  // namespace quorvex::ui
