#pragma once
// A flat edit: a one-pixel frame of ColorBorder around a ground of ColorFlat,
// or of ColorFocused while it has the focus, or while the pointer is over it
// and no other flat edit has the focus. The text is vertically centred.
#include <functional>
#include <string>

#include "ui/controls/window.h"

namespace quorvex::ui {

class FlatEdit : public Window {
 public:
  ~FlatEdit() override;
  void create(HWND parent, int x, int y, int w, int h);

  COLORREF color_flat = colour(0xE5E5E5);
  COLORREF color_border = colour(0xA09683);
  COLORREF color_focused = colour(0xFFFFFF);
  std::function<void()> on_mouse_move;

  // Paths: text in the ANSI code page.
  std::string text() const;
  // The text as typed, before it is put into the code page.
  std::wstring wide_text() const;
  void set_text(std::string_view ansi);
  COLORREF ground() const;

 protected:
  LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp) override;
  bool on_reflected(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

 private:
  void calc_client(RECT& r) const;
  void paint_frame();
  void track_pointer();
  void refresh();
  bool hovered_ = false;
  HBRUSH brush_ = nullptr;
  COLORREF brush_colour_ = CLR_INVALID;
};

}  // namespace quorvex::ui
