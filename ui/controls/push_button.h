#pragma once
// The system's push button. Its control id matters to the keyboard: the
// dialog manager presses the button with id IDCANCEL on Esc.
#include <functional>
#include <string>

#include "ui/controls/window.h"

namespace quorvex::ui {

class PushButton : public Window {
 public:
  void create(HWND parent, int id, int x, int y, int w, int h, std::wstring caption);
  std::function<void()> on_click;
  void click() {
    if (on_click) on_click();
  }

 protected:
  bool on_reflected(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
};

}  // namespace quorvex::ui
