#pragma once
// The system's single-line edit with a flat one-pixel border on a ground of
// its own colour. With lower_case set, every letter typed or pasted arrives
// in lower case.
#include <string>

#include "ui/controls/window.h"

namespace quorvex::ui {

class Edit : public Window {
 public:
  ~Edit() override;
  void create(HWND parent, int x, int y, int w, int h);

  COLORREF color = colour(0xFFFFFF);
  bool lower_case = false;  // read by create()

  // Text in the ANSI code page.
  std::string text() const;
  void set_text(std::string_view ansi);

 protected:
  bool on_reflected(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

 private:
  HBRUSH brush_ = nullptr;
};

}  // namespace quorvex::ui
