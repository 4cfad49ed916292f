#pragma once
// The add-filter dialog: one edit that lowers what is typed into it, "确定"
// that appends its text to the filter list as an unchecked entry, "取消"
// (also Esc) that empties it. Made once, hidden between showings, so it
// keeps its place and, when closed by its title bar, its text.
#include <string>

#include "ui/controls/check_list_box.h"
#include "ui/controls/edit.h"
#include "ui/controls/push_button.h"
#include "ui/controls/window.h"

namespace quorvex::ui {

class TForm2 : public Window {
 public:
  explicit TForm2(CheckListBox& clbox);
  ~TForm2() override;
  // Hidden, at its design place; owner is the main window.
  void create(HWND owner);

  // Returns when the dialog closes; the owner takes no input meanwhile.
  void ShowModal();
  bool modal() const { return modal_; }

  void Button1Click();
  void Button2Click();

  Edit Edit1;
  PushButton Button1;
  PushButton Button2;

 protected:
  LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  void close() { modal_ = false; }
  CheckListBox& clbox_;
  HFONT font_ = nullptr;
  HBRUSH ground_ = nullptr;
  HWND last_focus_ = nullptr;
  bool modal_ = false;
};

}  // namespace quorvex::ui
