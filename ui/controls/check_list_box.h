#pragma once
// A list box with a flat two-state check square in front of each entry:
// 16-pixel rows, no sorting, one selected row. A click on the square or the
// space bar toggles the mark; no handler runs when a mark changes.
#include <functional>
#include <string>
#include <vector>

#include "core/filelist.h"
#include "ui/controls/window.h"

namespace quorvex::ui {

class CheckListBox : public Window {
 public:
  ~CheckListBox() override;
  void create(HWND parent, int x, int y, int w, int h);

  COLORREF color = colour(0xFFFFFF);
  // A right-click in the list, at screen coordinates.
  std::function<void(POINT)> on_context_menu;

  // The entries in list order, texts in the ANSI code page.
  const std::vector<FilterEntry>& entries() const { return entries_; }
  void add(FilterEntry entry);
  void remove_at(std::size_t index);
  void set_checked(std::size_t index, bool checked);
  // The selected row, or -1.
  int selected() const;
  static constexpr int row_height = 16;

 protected:
  LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp) override;
  bool on_reflected(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

 private:
  void draw_item(const DRAWITEMSTRUCT& item);
  void toggle(int index);
  std::vector<FilterEntry> entries_;
  HBRUSH brush_ = nullptr;
};

}  // namespace quorvex::ui
