#pragma once
// A picture drawn stretched over the whole control, not proportionally. An
// empty picture leaves the control blank in its ground colour.
#include <functional>

#include "ui/controls/window.h"
#include "ui/image/jpeg.h"

namespace quorvex::ui {

class PictureBox : public Window {
 public:
  void create(HWND parent, int x, int y, int w, int h);

  COLORREF color = colour(0xE0DFD3);
  // Asked for the picture the first time it is painted, so start-up does not
  // wait for the decoder.
  std::function<Picture()> load;
  const Picture& picture() const { return picture_; }

 protected:
  LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  void paint();
  Picture picture_;
  bool loaded_ = false;
};

}  // namespace quorvex::ui
