#pragma once
// A line of text on its container's ground.
#include <string>

#include "ui/controls/window.h"

namespace quorvex::ui {

class Label : public Window {
 public:
  void create(HWND parent, int x, int y, int w, int h, std::wstring caption);
  COLORREF color = colour(0xE0DFD3);  // the container's ground

 protected:
  LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  std::wstring caption_;
};

}  // namespace quorvex::ui
