#pragma once
// The flat push button: takes the keyboard focus when pressed, clicks when
// the left button is released over it. The speed button is the same but for
// the focus.
#include <functional>
#include <string>

#include "ui/controls/flat_look.h"

namespace quorvex::ui {

class FlatButton : public Window {
 public:
  FlatButton() = default;
  void create(HWND parent, int x, int y, int w, int h, std::wstring caption);

  FaceColours colours;
  Glyph glyph;
  std::function<void()> on_click;

  void set_caption(std::wstring caption);
  const std::wstring& caption() const { return caption_; }
  FaceLook look() const { return pointer_.look(); }

 protected:
  explicit FlatButton(bool takes_focus) : takes_focus_(takes_focus) {}
  LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  void paint();
  bool takes_focus_ = true;
  std::wstring caption_;
  PointerStates pointer_;
};

}  // namespace quorvex::ui
