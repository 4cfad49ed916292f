#pragma once
// The title bar of a frameless window: a coloured bar with a centred bold
// caption whose colour follows the window's activation. A left-button drag
// on the bar moves the whole window.
#include <string>

#include "ui/controls/window.h"

namespace quorvex::ui {

class FlatTitlebar : public Window {
 public:
  void create(HWND parent, int x, int y, int w, int h, std::wstring caption);

  COLORREF titlebar_color = colour(0x000080);
  COLORREF active_text_color = colour(0xFFFFFF);
  COLORREF inactive_text_color = colour(0xC0C0C0);

  // The form tells the bar about its WM_ACTIVATE.
  void set_active(bool active);
  bool active() const { return active_; }
  bool dragging() const { return dragging_; }

 protected:
  LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  void paint();
  void on_button_down(bool left, LPARAM lp);
  void on_mouse_move(LPARAM lp);
  void on_button_up();

  std::wstring caption_;
  bool active_ = false;
  bool dragging_ = false;
  POINT anchor_{};
};

}  // namespace quorvex::ui
