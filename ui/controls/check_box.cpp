/*
 * Wraps the system button so that user clicks and program calls both change the mark through
 * set_checked, where on_click is raised. The system control keeps the mark, and checked() reads it
 * back from there.
 */
#include "ui/controls/check_box.h"

namespace quorvex::ui {

CheckBox::~CheckBox() {
  if (brush_) DeleteObject(brush_);
}

void CheckBox::create(HWND parent, int x, int y, int w, int h, std::wstring caption) {
  // BS_CHECKBOX, not BS_AUTOCHECKBOX: every change goes through set_checked.
  create_system(L"BUTTON", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_CHECKBOX, 0, x, y, w, h, parent,
                caption.c_str());
}

bool CheckBox::checked() const {
  return SendMessageW(hwnd(), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void CheckBox::set_checked(bool checked) {
  // An unchanged state ends here, so a handler that sets the same value again does not recurse.
  // The mark is set before on_click runs, so the handler reads the new state.
  if (checked == this->checked()) return;
  SendMessageW(hwnd(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  if (on_click) on_click();
}

bool CheckBox::on_reflected(UINT msg, WPARAM wp, LPARAM, LRESULT& result) {
  switch (msg) {
    case WM_COMMAND:
      if (HIWORD(wp) != BN_CLICKED) return false;
      set_checked(!checked());
      result = 0;
      return true;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      if (!brush_) brush_ = CreateSolidBrush(color);
      HDC dc = reinterpret_cast<HDC>(wp);
      SetBkColor(dc, color);
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      result = reinterpret_cast<LRESULT>(brush_);
      return true;
    }
  }
  return false;
}

}  // namespace quorvex::ui
