#pragma once
// The flat push button: takes the keyboard focus when pressed, clicks when
// the left button is released over it.
#include <functional>
#include <string>

#include "ui/controls/flat_look.h"

namespace quorvex::ui {

class FlatButton : public Window {
 public:
  void create(HWND parent, int x, int y, int w, int h, std::wstring caption);

  FaceColours colours;
  Glyph glyph;
  std::function<void()> on_click;

  void set_caption(std::wstring caption);
  const std::wstring& caption() const { return caption_; }
  FaceLook look() const { return pointer_.look(); }

 protected:
  LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  void paint();
  std::wstring caption_;
  PointerStates pointer_;
};

}  // namespace quorvex::ui
