/*
 * Shows a FileList in a virtual list view and keeps the two in step. Changes of the list arrive in
 * follow, which batches appended rows and picture changes behind timers but handles removals and
 * selection changes at once. The view asks for row contents through fill_item and reports the
 * user's selection through selection_from_view. syncing_ marks a selection being copied in either
 * direction, so that its echo is not copied back.
 */
#include "ui/controls/file_list_view.h"

#include <algorithm>

namespace quorvex::ui {
namespace {
constexpr UINT catch_up_message = WM_APP + 0x51;
constexpr UINT_PTR catch_up_timer = 0x51;
constexpr DWORD catch_up_interval = 50;  // ms
constexpr UINT_PTR redraw_timer = 0x52;
constexpr DWORD redraw_interval = 33;  // ms: about 30 times a second
}  // namespace

void FileListView::create(HWND parent, int x, int y, int w, int h, std::wstring heading,
                          int heading_width) {
  create_system(WC_LISTVIEWW,
                WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA |
                    LVS_SHAREIMAGELISTS,
                0, x, y, w, h, parent);
  SendMessageW(hwnd(), LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_FLATSB,
               LVS_EX_FULLROWSELECT | LVS_EX_FLATSB);
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  column.pszText = heading.data();
  column.cx = heading_width;
  SendMessageW(hwnd(), LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
}

// LVS_SHAREIMAGELISTS leaves the image list to the caller: the view does not destroy it, so one
// handle can serve both uses.
void FileListView::set_images(HIMAGELIST images) {
  SendMessageW(hwnd(), LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
  SendMessageW(hwnd(), LVM_SETIMAGELIST, LVSIL_STATE, reinterpret_cast<LPARAM>(images));
}

void FileListView::show(FileList& list) {
  list_ = &list;
  // The listener holds a bare this and list_ a bare pointer, so the view and the list must both
  // exist for as long as changes can be reported.
  list.set_listener([this](FileList::Change c, std::size_t first, std::size_t count) {
    follow(c, first, count);
  });
  SendMessageW(hwnd(), LVM_SETITEMCOUNT, list.size(), 0);
  selection_to_view();
}

int FileListView::item_count() {
  catch_up();
  return static_cast<int>(SendMessageW(hwnd(), LVM_GETITEMCOUNT, 0, 0));
}

void FileListView::catch_up() {
  if (timer_set_) {
    KillTimer(hwnd(), catch_up_timer);
    timer_set_ = false;
  }
  // A posted message or timer that arrives after another caller has caught up finds nothing behind
  // and ends here.
  if (!count_behind_) return;
  count_behind_ = false;
  last_catch_up_ = GetTickCount();
  // The flags keep the visible rows from being repainted and the scroll position from moving while
  // rows are only added at the end.
  SendMessageW(hwnd(), LVM_SETITEMCOUNT, list_->size(), LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
}

LRESULT FileListView::on_message(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == catch_up_message || (msg == WM_TIMER && wp == catch_up_timer)) {
    catch_up();
    return 0;
  }
  if (msg == WM_TIMER && wp == redraw_timer) {
    redraw_changed();
    return 0;
  }
  return Window::on_message(msg, wp, lp);
}

void FileListView::follow(FileList::Change change, std::size_t first, std::size_t count) {
  switch (change) {
    case FileList::Change::appended:
      // Only the first append of a batch schedules a catch-up. If the last one was 20 ms ago, the
      // timer gets the remaining 30 ms; after 50 ms or more a message is posted instead. The
      // unsigned difference stays right when the tick count wraps.
      if (!count_behind_) {
        count_behind_ = true;
        DWORD since = GetTickCount() - last_catch_up_;
        if (since >= catch_up_interval) {
          PostMessageW(hwnd(), catch_up_message, 0, 0);
        } else {
          SetTimer(hwnd(), catch_up_timer, catch_up_interval - since, nullptr);
          timer_set_ = true;
        }
      }
      break;
    case FileList::Change::image:
      // Pending changes are merged into one inclusive range: rows 3 and 900 become 3 to 900. count
      // must be at least 1, since the last row is first + count - 1.
      if (!changed_) {
        changed_first_ = first;
        changed_last_ = first + count - 1;
      } else {
        changed_first_ = std::min(changed_first_, first);
        changed_last_ = std::max(changed_last_, first + count - 1);
      }
      // Set before the direct call below, because redraw_changed does nothing while this is false.
      changed_ = true;
      if (!redraw_timer_set_) {
        DWORD since = GetTickCount() - last_redraw_;
        if (since >= redraw_interval) {
          redraw_changed();
        } else {
          SetTimer(hwnd(), redraw_timer, redraw_interval - since, nullptr);
          redraw_timer_set_ = true;
        }
      }
      break;
    case FileList::Change::removed:
    case FileList::Change::cleared:
      // Positions moved: the view's own idea of the selection is stale, and
      // the whole view is drawn again.
      changed_ = false;
      // The full count is sent on the next line, so the catch_up inside selection_to_view has only
      // a leftover timer to stop.
      count_behind_ = false;
      SendMessageW(hwnd(), LVM_SETITEMCOUNT, list_->size(), 0);
      selection_to_view();
      InvalidateRect(hwnd(), nullptr, TRUE);
      break;
    case FileList::Change::selection:
      // While syncing_ is set, the change came from the view itself, which already shows it.
      if (!syncing_) {
        // The row may have been appended without the view knowing yet, and a state cannot be set
        // on a row beyond its count.
        catch_up();
        syncing_ = true;
        LVITEMW item{};
        item.stateMask = LVIS_SELECTED;
        item.state = list_->at(first).selected ? LVIS_SELECTED : 0;
        SendMessageW(hwnd(), LVM_SETITEMSTATE, first, reinterpret_cast<LPARAM>(&item));
        syncing_ = false;
      }
      break;
  }
  // After an append this can run before the view has the new count; item_count catches up first,
  // so a handler may rely on it.
  if (on_rows_changed) on_rows_changed(change, first, count);
}

void FileListView::redraw_changed() {
  if (redraw_timer_set_) {
    KillTimer(hwnd(), redraw_timer);
    redraw_timer_set_ = false;
  }
  last_redraw_ = GetTickCount();
  if (!changed_) return;
  changed_ = false;
  SendMessageW(hwnd(), LVM_REDRAWITEMS, changed_first_, changed_last_);
}

void FileListView::selection_to_view() {
  catch_up();
  syncing_ = true;
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  item.state = 0;
  // Index -1 addresses every row, so one message clears all selection and focus before the
  // selected rows are marked again.
  SendMessageW(hwnd(), LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
  item.stateMask = LVIS_SELECTED;
  item.state = LVIS_SELECTED;
  const auto& rows = list_->rows();
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].selected)
      SendMessageW(hwnd(), LVM_SETITEMSTATE, i, reinterpret_cast<LPARAM>(&item));
  syncing_ = false;
}

void FileListView::selection_from_view(int first, int last, bool selected) {
  if (!list_ || syncing_) return;
  syncing_ = true;
  int n = static_cast<int>(list_->size());
  // A virtual view reports a change of all rows at once with index -1. For an empty list this
  // gives 0 to -1, and the loop does not run.
  if (first < 0) {  // every row
    first = 0;
    last = n - 1;
  }
  last = std::min(last, n - 1);
  for (int i = first; i <= last; ++i)
    if (list_->at(static_cast<std::size_t>(i)).selected != selected)
      list_->set_selected(static_cast<std::size_t>(i), selected);
  syncing_ = false;
}

void FileListView::fill_item(LVITEMW& item) {
  if (!list_ || item.iItem < 0 || static_cast<std::size_t>(item.iItem) >= list_->size()) return;
  const Row& row = list_->at(static_cast<std::size_t>(item.iItem));
  if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
    std::wstring text = widen_ansi(row.path);
    // One character is reserved for the terminator: with a buffer of 260, a path of 300 characters
    // is cut to 259.
    std::size_t n = std::min(text.size(), static_cast<std::size_t>(item.cchTextMax - 1));
    std::copy_n(text.data(), n, item.pszText);
    item.pszText[n] = L'\0';
  }
  if (item.mask & LVIF_IMAGE) item.iImage = row.image;
  // No row ever has a state image.
  if (item.mask & LVIF_STATE) item.state &= ~LVIS_STATEIMAGEMASK;
}

bool FileListView::on_reflected(UINT msg, WPARAM, LPARAM lp, LRESULT& result) {
  if (msg != WM_NOTIFY) return false;
  const NMHDR* header = reinterpret_cast<const NMHDR*>(lp);
  switch (header->code) {
    case LVN_GETDISPINFOW:
      fill_item(reinterpret_cast<NMLVDISPINFOW*>(lp)->item);
      result = 0;
      return true;
    case LVN_ITEMCHANGED: {
      auto* change = reinterpret_cast<const NMLISTVIEW*>(lp);
      // The exclusive or leaves only the bits that changed, so a row that merely gains or loses
      // the focus is not taken for a selection change.
      if ((change->uChanged & LVIF_STATE) &&
          ((change->uOldState ^ change->uNewState) & LVIS_SELECTED))
        selection_from_view(change->iItem, change->iItem, change->uNewState & LVIS_SELECTED);
      result = 0;
      return true;
    }
    // Virtual views report a range selected in one go, as with Shift and a click, by this single
    // message; iFrom and iTo are both included.
    case LVN_ODSTATECHANGED: {
      auto* change = reinterpret_cast<const NMLVODSTATECHANGE*>(lp);
      if ((change->uOldState ^ change->uNewState) & LVIS_SELECTED)
        selection_from_view(change->iFrom, change->iTo, change->uNewState & LVIS_SELECTED);
      result = 0;
      return true;
    }
  }
  return false;
}

}  // namespace quorvex::ui
