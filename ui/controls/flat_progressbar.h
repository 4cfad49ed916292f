#pragma once
// A flat progress bar: ground inside a one-pixel frame, and the done part as
// one rectangle inset two pixels, (client width - 4) * Position / (Max - Min)
// pixels wide.
#include <cstddef>

#include "ui/controls/window.h"

namespace quorvex::ui {

class FlatProgressBar : public Window {
 public:
  void create(HWND parent, int x, int y, int w, int h);

  COLORREF color = colour(0xFFFFFF);
  COLORREF color_border = colour(0xA09683);
  COLORREF color_element = colour(0x0000FF);

  // Position is held within Min to Max.
  void set_max(std::size_t max);
  void set_position(std::size_t position);
  std::size_t min() const { return min_; }
  std::size_t max() const { return max_; }
  std::size_t position() const { return position_; }
  // Width of the done part for the current client width.
  int done_width() const;

 protected:
  LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  void paint();
  void changed(int width_before);
  // Drawn again at most every 33 ms: the position may change far more often.
  bool timer_set_ = false;
  DWORD last_invalidated_ = 0;
  std::size_t min_ = 0;
  std::size_t max_ = 100;
  std::size_t position_ = 0;
};

}  // namespace quorvex::ui
