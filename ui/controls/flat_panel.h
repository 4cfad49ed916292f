#pragma once
// A flat panel: its colour inside a one-pixel frame. It holds other controls.
#include "ui/controls/window.h"

namespace quorvex::ui {

class FlatPanel : public Window {
 public:
  void create(HWND parent, int x, int y, int w, int h);

  COLORREF color = colour(0xE0DFD3);
  COLORREF color_border = colour(0xA09683);

 protected:
  LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp) override;
};

inline constexpr COLORREF no_frame = 0xFFFFFFFF;

// Paints a ground colour and, unless frame is no_frame, a one-pixel frame.
void paint_ground(HWND hwnd, COLORREF ground, COLORREF frame);

}  // namespace quorvex::ui
