#pragma once
// The flat hint window that stands in for the system's tooltip: a white box
// with a black frame, a 14-pixel strip of #FFD253 with a small arrow on the
// side toward the pointer, the text wrapped to lines of at most 178 pixels.
// It shows 500 ms after the pointer comes to rest on a control with a hint,
// 25 ms after it moves on to a neighbour while a hint shows, and goes after
// 5000 ms.
#include <map>
#include <string>

#include "ui/controls/window.h"

namespace quorvex::ui {

class FlatHint : public Window {
 public:
  ~FlatHint() override;
  // Creates the hint window and starts watching the pointer.
  void create(HFONT font);

  // An empty hint shows nothing.
  void set_hint(HWND control, std::wstring text);
  const std::wstring& hint(HWND control) const;

  COLORREF color = colour(0xFFFFFF);
  COLORREF color_arrow_strip = colour(0xFFD253);
  COLORREF color_frame = colour(0x000000);
  static constexpr UINT pause_ms = 500;
  static constexpr UINT short_pause_ms = 25;
  static constexpr UINT hide_pause_ms = 5000;
  static constexpr int max_text_width = 178;
  static constexpr int strip_width = 14;

  bool showing() const;
  HWND showing_for() const { return showing() ? control_ : nullptr; }
  // Where the box goes for a pointer at p, given its size.
  static RECT placement(POINT p, SIZE box, SIZE screen);

 protected:
  LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  static void watch(const MSG& m, void* self);
  void on_pointer(HWND over);
  void on_timer(UINT_PTR id);
  void show_now();
  void hide();
  void paint();

  enum class State { idle, waiting, showing, done };
  std::map<HWND, std::wstring> hints_;
  HWND control_ = nullptr;  // the control the pointer is on
  State state_ = State::idle;
  POINT pointer_{};
  bool strip_left_ = true;
  bool arrow_up_ = true;
};

}  // namespace quorvex::ui
