#pragma once
// The system's list view in report style, showing a FileList in virtual mode:
// the view asks for the rows it paints, so a hundred thousand rows cost no
// more than ten. One column, pictures of a 16 x 16 image list by row state,
// whole-row selection of several rows, no sorting, no editing in place. The
// selection is the list's: the two are kept the same both ways.
#include "ui/controls/window.h"

#include <commctrl.h>

#include <functional>
#include <string>

#include "core/filelist.h"

namespace quorvex::ui {

class FileListView : public Window {
 public:
  void create(HWND parent, int x, int y, int w, int h, std::wstring heading, int heading_width);
  // Both the small and the state image list, as the original form set them.
  void set_images(HIMAGELIST images);
  // Shows the rows of list from now on; takes the list's listener.
  void show(FileList& list);

  // Told after the view has followed a change of the list.
  std::function<void(FileList::Change, std::size_t first, std::size_t count)> on_rows_changed;

  // The rows the view knows of, once it has caught up with the list.
  int item_count();
  // Tells the view of rows appended since the last turn of the loop.
  void catch_up();

 protected:
  LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp) override;
  bool on_reflected(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

 private:
  void follow(FileList::Change change, std::size_t first, std::size_t count);
  void selection_to_view();
  void selection_from_view(int first, int last, bool selected);
  void fill_item(LVITEMW& item);

  FileList* list_ = nullptr;
  bool syncing_ = false;
  // Appends are told to the view once per turn of the message loop, and at
  // most every catch_up_interval: the system's list view takes time in
  // proportion to the rows for every new count, and a folder scan turns the
  // loop once per file, so a count per turn made a scan quadratic too.
  bool count_behind_ = false;
  bool timer_set_ = false;
  DWORD last_catch_up_ = 0;
  // Rows whose state changed are drawn again at most every redraw_interval:
  // a run that finishes hundreds of rows a second paints what a person can
  // see, not every row.
  void redraw_changed();
  std::size_t changed_first_ = 0, changed_last_ = 0;
  bool changed_ = false;
  bool redraw_timer_set_ = false;
  DWORD last_redraw_ = 0;
};

}  // namespace quorvex::ui
