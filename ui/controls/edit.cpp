/*
 * Wraps the system edit, converting between its wide text and the ANSI strings callers use, and
 * colours its ground when the parent reflects the colour request.
 */
#include "ui/controls/edit.h"

namespace quorvex::ui {

Edit::~Edit() {
  if (brush_) DeleteObject(brush_);
}

void Edit::create(HWND parent, int x, int y, int w, int h) {
  DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
  // The control itself lowers what is typed and what is pasted.
  if (lower_case) style |= ES_LOWERCASE;
  create_system(L"EDIT", style, 0, x, y, w, h, parent);
}

std::string Edit::text() const {
  int n = GetWindowTextLengthW(hwnd());
  // One extra element holds the terminator that GetWindowTextW writes. The second resize cuts it
  // off again, using the count really copied; a count of 0 gives an empty string.
  std::wstring w(static_cast<std::size_t>(n) + 1, L'\0');
  n = GetWindowTextW(hwnd(), w.data(), n + 1);
  w.resize(static_cast<std::size_t>(n > 0 ? n : 0));
  return narrow_to_ansi(w);
}

void Edit::set_text(std::string_view ansi) { SetWindowTextW(hwnd(), widen_ansi(ansi).c_str()); }

bool Edit::on_reflected(UINT msg, WPARAM wp, LPARAM, LRESULT& result) {
  if (msg != WM_CTLCOLOREDIT) return false;
  if (!brush_) brush_ = CreateSolidBrush(color);
  SetBkColor(reinterpret_cast<HDC>(wp), color);
  SetTextColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_WINDOWTEXT));
  result = reinterpret_cast<LRESULT>(brush_);
  return true;
}

}  // namespace quorvex::ui
