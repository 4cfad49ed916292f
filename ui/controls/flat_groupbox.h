#pragma once
// A flat group box: a one-pixel frame with its caption set into the top line,
// 10 pixels from the left. It holds other controls.
#include <string>

#include "ui/controls/window.h"

namespace quorvex::ui {

class FlatGroupBox : public Window {
 public:
  void create(HWND parent, int x, int y, int w, int h, std::wstring caption);

  COLORREF color = colour(0xE0DFD3);  // the ground, that of its container
  COLORREF color_border = colour(0x008080);

 protected:
  LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  void paint();
  std::wstring caption_;
};

}  // namespace quorvex::ui
