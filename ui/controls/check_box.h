#pragma once
// The system's two-state check box, box left of the caption, on its
// container's ground. Its click handler runs whenever the state changes:
// a mouse click, the space bar, or the program setting it.
#include <functional>
#include <string>

#include "ui/controls/window.h"

namespace quorvex::ui {

class CheckBox : public Window {
 public:
  ~CheckBox() override;
  void create(HWND parent, int x, int y, int w, int h, std::wstring caption);

  COLORREF color = colour(0xE0DFD3);  // the container's ground
  std::function<void()> on_click;

  bool checked() const;
  void set_checked(bool checked);

 protected:
  bool on_reflected(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

 private:
  HBRUSH brush_ = nullptr;
};

}  // namespace quorvex::ui
