#include "ui/addfilter.h"

namespace quorvex::ui {
namespace {

constexpr COLORREF dialog_ground = colour(0x79B8D0);
constexpr DWORD dialog_style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr DWORD dialog_ex_style = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
// Not IDOK: Enter must not press "确定", as no button is the default one.
constexpr int button1_id = 101;

BOOL CALLBACK set_child_font(HWND child, LPARAM font) {
  SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(font), FALSE);
  return TRUE;
}

}  // namespace

TForm2::TForm2(CheckListBox& clbox) : clbox_(clbox) {}

TForm2::~TForm2() {
  if (hwnd()) DestroyWindow(hwnd());
  if (font_) DeleteObject(font_);
  if (ground_) DeleteObject(ground_);
}

void TForm2::create(HWND owner) {
  font_ =
      CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"宋体");
  ground_ = CreateSolidBrush(dialog_ground);
  RECT r{0, 0, 278, 56};
  AdjustWindowRectEx(&r, dialog_style, FALSE, dialog_ex_style);
  Window::create(L"TForm2", dialog_style, dialog_ex_style, 357, 214, r.right - r.left,
                 r.bottom - r.top, owner, L"添加文件过滤");
  Edit1.color = colour(0xD9F9F8);
  Edit1.lower_case = true;
  Edit1.create(hwnd(), 8, 16, 113, 22);
  Button1.create(hwnd(), button1_id, 128, 16, 65, 25, L"确定");
  Button2.create(hwnd(), IDCANCEL, 200, 16, 65, 25, L"取消");
  Button1.on_click = [this] { Button1Click(); };
  Button2.on_click = [this] { Button2Click(); };
  set_font(font_);
  EnumChildWindows(hwnd(), set_child_font, reinterpret_cast<LPARAM>(font_));
}

void TForm2::ShowModal() {
  if (modal_ || !hwnd()) return;
  HWND owner = GetWindow(hwnd(), GW_OWNER);
  modal_ = true;
  if (owner) EnableWindow(owner, FALSE);
  // Where it was left: it is only ever hidden, never moved back.
  ShowWindow(hwnd(), SW_SHOW);
  SetActiveWindow(hwnd());
  SetFocus(Edit1.hwnd());
  SendMessageW(Edit1.hwnd(), EM_SETSEL, 0, -1);
  run_modal_loop(modal_);
  modal_ = false;
  // The owner first, so that it takes the activation back.
  if (owner) EnableWindow(owner, TRUE);
  if (hwnd()) ShowWindow(hwnd(), SW_HIDE);
  if (owner) SetActiveWindow(owner);
}

void TForm2::Button1Click() {
  std::string text = Edit1.text();
  if (!text.empty()) clbox_.add({text, false});
  Edit1.set_text("");
  close();
}

void TForm2::Button2Click() {
  Edit1.set_text("");
  close();
}

LRESULT TForm2::on_message(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(hwnd(), &r);
      FillRect(reinterpret_cast<HDC>(wp), &r, ground_);
      return 1;
    }
    case WM_CTLCOLORBTN:
      return reinterpret_cast<LRESULT>(ground_);
    case WM_COMMAND:
      // Enter comes as IDOK from the dialog manager: it presses only the
      // button that has the focus.
      if (LOWORD(wp) == IDOK && lp == 0) {
        HWND focus = GetFocus();
        if (focus == Button1.hwnd()) Button1.click();
        if (focus == Button2.hwnd()) Button2.click();
        return 0;
      }
      break;
    case WM_CLOSE:
      // The title bar's close: nothing added, the text stays for next time.
      close();
      return 0;
    case WM_DESTROY:
      // Gone with its owner while shown: the modal loop must not outlive it.
      close();
      break;
    case WM_ACTIVATE:
      if (LOWORD(wp) == WA_INACTIVE) {
        HWND focus = GetFocus();
        last_focus_ = focus && IsChild(hwnd(), focus) ? focus : nullptr;
      } else if (last_focus_ && IsWindow(last_focus_)) {
        SetFocus(last_focus_);
        return 0;
      }
      break;
  }
  return Window::on_message(msg, wp, lp);
}

}  // namespace quorvex::ui
