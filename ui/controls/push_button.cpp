#include "ui/controls/push_button.h"

namespace quorvex::ui {

void PushButton::create(HWND parent, int id, int x, int y, int w, int h, std::wstring caption) {
  // BS_PUSHBUTTON, never BS_DEFPUSHBUTTON: Enter is not a click of its own.
  create_system(L"BUTTON", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, x, y, w, h,
                parent, caption.c_str());
  SetWindowLongPtrW(hwnd(), GWLP_ID, id);
}

bool PushButton::on_reflected(UINT msg, WPARAM wp, LPARAM, LRESULT& result) {
  if (msg != WM_COMMAND || HIWORD(wp) != BN_CLICKED) return false;
  click();
  result = 0;
  return true;
}

}  // namespace quorvex::ui
