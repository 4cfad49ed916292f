/*
 * Builds the main window with its pages, ties each control to its handler, and runs the batch that
 * the Start button turns on and off. The constructor makes the fonts and then the window, whose
 * WM_CREATE comes back through on_message to make the controls and load the state. A run happens
 * inside the click that started it and pumps messages meanwhile, so any handler here can be
 * entered while a run is still on the stack. For that reason runs_ and scans_ count the work under
 * way, and a close asked for during it is kept in close_pending_ until both are back at zero.
 */
#include "ui/main.h"

#include <shellapi.h>

#include "assets/resource_ids.h"
#include "core/batch.h"
#include "core/codepage.h"
#include "core/error.h"
#include "core/files.h"
#include "platform/platform.h"
#include "platform/profile.h"
#include "ui/image/jpeg.h"

namespace quorvex::ui {
namespace {

// Sent to itself when a run that outlived a close request returns.
constexpr UINT close_after_run = WM_APP + 1;

// Numbered from 1 because TrackPopupMenu answers 0 when the menu is dismissed without a choice.
enum PopupItem : UINT { AddFileFilter1 = 1, Delete1 = 2 };

// The negative height asks for characters 12 pixels high, not for a line cell of 12. The caller
// owns the font and must delete it.
HFONT make_font(int weight) {
  return CreateFontW(-12, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"宋体");
}

// Null when the resource cannot be loaded. The caller owns the bitmap. Flags given by a caller
// replace LR_CREATEDIBSECTION, they are not added to it.
HBITMAP load_bitmap(int id, UINT flags = LR_CREATEDIBSECTION) {
  return static_cast<HBITMAP>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, flags));
}

// Resource memory belongs to the module and stays mapped with it, so nothing is freed here. Every
// failure ends in an empty Picture.
Picture load_banner() {
  HMODULE module = GetModuleHandleW(nullptr);
  // The type is spelled out in its wide form because RT_RCDATA follows the UNICODE setting and
  // would be a narrow pointer without it.
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(IDR_BANNER), MAKEINTRESOURCEW(10) /*RT_RCDATA*/);
  if (!found) return {};
  HGLOBAL data = LoadResource(module, found);
  const void* bytes = data ? LockResource(data) : nullptr;
  if (!bytes) return {};
  return decode_jpeg({static_cast<const std::uint8_t*>(bytes), SizeofResource(module, found)});
}

// TRUE keeps the enumeration going. The FALSE sent with WM_SETFONT asks for no immediate redraw.
BOOL CALLBACK set_child_font(HWND child, LPARAM font) {
  SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(font), FALSE);
  return TRUE;
}

// Colours not set here keep the defaults of FaceColours.
FaceColours nav_colours() {
  FaceColours c;
  c.color = form_ground;
  c.focused = colour(0xF8DFA5);
  c.border = colour(0x0080C0);
  return c;
}

FaceColours list_button_colours() {
  FaceColours c;
  c.color = colour(0xACD2E1);
  c.border = colour(0x00FFFF);
  return c;
}

}  // namespace

TForm1::TForm1(Files& files, const CodePage& ansi, std::string executable,
               shell::ShellSystem& shell_system)
    : files_(files),
      ansi_(ansi),
      executable_(std::move(executable)),
      exe_folder_(folder_part(executable_, ansi)),
      shell_(shell_system),
      profile_(platform::native_profile()) {
  // Both fonts must exist before Window::create: it sends WM_CREATE before it returns, and
  // create_controls already hands them out.
  font_ = make_font(FW_NORMAL);
  bold_font_ = make_font(FW_BOLD);
  Window::create(L"TForm1", WS_POPUP | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, 403, 180, 480, 427,
                 nullptr, L"Form1");
  // Comes after Window::create because the dialog needs this window's handle.
  Form2.create(hwnd());
}

// The window goes first, and its child windows with it, so no control still draws with the fonts,
// glyphs or image list deleted below. The popup menu is attached to no window and needs its own
// DestroyMenu.
TForm1::~TForm1() {
  if (hwnd()) DestroyWindow(hwnd());
  if (ImageList1) ImageList_Destroy(ImageList1);
  if (PopupMenu1) DestroyMenu(PopupMenu1);
  for (HBITMAP g : glyphs_)
    if (g) DeleteObject(g);
  DeleteObject(font_);
  DeleteObject(bold_font_);
}

void TForm1::show() {
  lv1.catch_up();  // the command line's rows are there at the first paint
  ShowWindow(hwnd(), SW_SHOW);
  UpdateWindow(hwnd());
}

// The name must be qualified: inside the class, plain ism finds this member and hides the free
// function.
bool TForm1::ism(std::string_view name) const { return quorvex::ism(name, clbox.entries(), ansi_); }

// Layout ---------------------------------------------------------------

void TForm1::create_controls() {
  FlatHint1.create(font_);

  FlatTitlebar1.titlebar_color = colour(0x00D500);
  FlatTitlebar1.active_text_color = colour(0xFFFFFF);
  FlatTitlebar1.inactive_text_color = colour(0xA29A82);
  // The bands stack without gaps in the 427 pixel height: title 0 to 25, banner 25 to 89, panels
  // 89 to 400, progress bar 400 to 427. Changing one height means moving everything below it.
  FlatTitlebar1.create(hwnd(), 0, 0, 480, 25, L"Quorvex");
  FlatButton1.colours.color = colour(0x00FF00);
  FlatButton1.colours.border = colour(0xFFFF00);
  FlatButton1.colours.focused = GetSysColor(COLOR_BTNTEXT);
  FlatButton1.colours.shadow = colour(0x008000);
  FlatButton1.create(FlatTitlebar1.hwnd(), 440, 3, 18, 18, L"X");

  Image1.color = form_ground;
  Image1.load = load_banner;
  Image1.create(hwnd(), 0, 25, 480, 64);

  FlatProgressBar1.color = colour(0x000000);
  FlatProgressBar1.color_border = colour(0x00FFFF);
  FlatProgressBar1.color_element = colour(0xFBE17B);
  FlatProgressBar1.create(hwnd(), 0, 400, 480, 27);

  FlatPanel1.color = form_ground;
  FlatPanel1.color_border = colour(0xA09683);
  FlatPanel1.create(hwnd(), 0, 89, 97, 311);
  FlatSpeedButton1.colours = nav_colours();
  FlatSpeedButton2.colours = nav_colours();
  FlatSpeedButton4.colours = nav_colours();
  // The tops are multiples of 48 while the buttons are 49 high, so the first two overlap by one
  // pixel and their borders fall together. The slot at 96 stays empty.
  FlatSpeedButton1.create(FlatPanel1.hwnd(), 0, 0, 97, 49, L"操作");
  FlatSpeedButton2.create(FlatPanel1.hwnd(), 0, 48, 97, 49, L"选项");
  FlatSpeedButton4.create(FlatPanel1.hwnd(), 0, 144, 97, 49, L"帮助");

  FlatPanel2.color = form_ground;
  FlatPanel2.color_border = colour(0xA09683);
  FlatPanel2.create(hwnd(), 97, 89, 383, 311);
  PageControl1.color = form_ground;
  // One pixel smaller than the panel on every side (381 of 383, 309 of 311), which leaves the
  // panel's border visible.
  PageControl1.create(FlatPanel2.hwnd(), 1, 1, 381, 309);
  // The sheets are added before their contents are made, since the two create functions below use
  // the sheets' windows as parents.
  PageControl1.add_page(TabSheet1);
  PageControl1.add_page(TabSheet2);
  create_operation_page();
  create_options_page();
  // As built, the options page is the active one.
  PageControl1.show_page(TabSheet2);

  FlatHint1.set_hint(Image1.hwnd(), L"Quorvex");
  FlatHint1.set_hint(FlatButton1.hwnd(), L"关闭");
  FlatHint1.set_hint(FlatSpeedButton1.hwnd(), L"转换 Html 代码为不可识别文字的最好方法");
  FlatHint1.set_hint(FlatSpeedButton2.hwnd(), L"程序配置");
  FlatHint1.set_hint(FlatSpeedButton4.hwnd(), L"寻求帮助");

  PopupMenu1 = CreatePopupMenu();
  AppendMenuW(PopupMenu1, MF_STRING, AddFileFilter1, L"添加文件过滤");
  AppendMenuW(PopupMenu1, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(PopupMenu1, MF_STRING, Delete1, L"删除");

  load_pictures();
  // Must follow the creation of all controls: the enumeration inside reaches only windows that
  // exist by then.
  apply_fonts();

  // Capturing this is sound because the controls are members and the window cannot be copied, so
  // no handler outlives the object it points to.
  FlatButton1.on_click = [this] { FlatButton1Click(); };
  FlatSpeedButton1.on_click = [this] { FlatSpeedButton1Click(); };
  FlatSpeedButton2.on_click = [this] { FlatSpeedButton2Click(); };
  FlatSpeedButton4.on_click = [this] { FlatSpeedButton4Click(); };
}

void TForm1::create_operation_page() {
  HWND page = TabSheet1.hwnd();
  lv1.create(page, 0, 0, 369, 257, L"文件名", 350);
  lv1.show(rows);
  FlatButton* buttons[] = {&FlatButton2, &FlatButton3, &FlatButton4, &FlatButton5, &FlatButton6};
  for (FlatButton* b : buttons) b->colours = list_button_colours();
  FlatButton2.create(page, 0, 264, 55, 25, L"添加文件");
  FlatButton3.create(page, 60, 264, 55, 25, L"添加路径");
  FlatButton4.create(page, 121, 264, 40, 25, L"删除");
  FlatButton5.create(page, 170, 264, 55, 25, L"全部删除");
  FlatButton6.create(page, 296, 264, 65, 25, widen_utf8(caption_text(StartCaption::first)));
  FlatButton2.on_click = [this] { FlatButton2Click(); };
  FlatButton3.on_click = [this] { FlatButton3Click(); };
  FlatButton4.on_click = [this] { FlatButton4Click(); };
  FlatButton5.on_click = [this] { FlatButton5Click(); };
  FlatButton6.on_click = [this] { FlatButton6Click(); };
}

void TForm1::create_options_page() {
  HWND page = TabSheet2.hwnd();
  const COLORREF ground = form_ground;
  for (FlatEdit* e : {&FlatEdit1, &FlatEdit2}) {
    e->color_flat = colour(0xB7D9E6);
    e->color_border = colour(0xD9F9F8);
    e->color_focused = colour(0xFFFFFF);
  }
  for (CheckBox* b : {&cBox1, &cBox2, &cBox3, &cBox4, &cBox5, &cBox6, &cBox7, &cBox8, &cBox9})
    b->color = ground;

  // Made in Tab order: the Tab key follows the order of creation.
  FlatEdit1.create(page, 160, 88, 201, 22);
  FlatGroupBox1.color = ground;
  FlatGroupBox1.color_border = colour(0x00FFFF);
  FlatGroupBox1.create(page, 176, 144, 185, 129, L"配置");
  HWND group = FlatGroupBox1.hwnd();
  // Positions are relative to the group box: 8, 24 here is 184, 168 on the page.
  cBox5.create(group, 8, 24, 169, 17, L"添加到右键快捷菜单");
  cBox6.create(group, 8, 48, 161, 17, L"在桌面添加图标");
  cBox7.create(group, 8, 72, 169, 17, L"搜索包含子菜单");
  cBox8.create(group, 8, 96, 169, 17, L"系统启动时自动运行");
  FlatEdit2.create(page, 160, 120, 201, 22);
  clbox.color = colour(0xBBDBE8);
  clbox.create(page, 24, 176, 137, 97);
  cBox1.create(page, 24, 16, 161, 17, L"创建备份文件");
  cBox2.create(page, 24, 40, 193, 17, L"仅加密 Script 部分");
  cBox3.create(page, 24, 64, 201, 17, L"仅加密 Body 部分");
  cBox4.create(page, 24, 88, 81, 17, L"输入路径 ");
  cBox9.create(page, 24, 120, 85, 25, L"输出路径 ");

  for (FlatButton* b : {&FlatButton7, &FlatButton8}) {
    b->colours.color = colour(0xD0D0D0);
    b->colours.border = colour(0xD9F9F8);
  }
  FlatButton7.create(page, 112, 88, 41, 22, L"");
  FlatButton8.create(page, 112, 120, 41, 22, L"");
  Label1.color = ground;
  Label1.create(page, 24, 152, 54, 16, L"文件过滤");
  FlatSpeedButton5.colours.color = colour(0x9CCBDC);
  FlatSpeedButton5.colours.border = colour(0xD9F9F8);
  FlatSpeedButton5.create(page, 112, 152, 49, 20, L"添加");

  // cBox1, cBox2, cBox3 and cBox9 get no handler; run_context reads their state when a run asks
  // for its options.
  cBox4.on_click = [this] { cBox4Click(); };
  cBox5.on_click = [this] { cBox5Click(); };
  cBox6.on_click = [this] { cBox6Click(); };
  cBox8.on_click = [this] { cBox8Click(); };
  FlatButton7.on_click = [this] { FlatButton7Click(); };
  FlatButton8.on_click = [this] { FlatButton8Click(); };
  FlatEdit1.on_mouse_move = [this] { FlatEdit1MouseMove(); };
  FlatEdit2.on_mouse_move = [this] { FlatEdit2MouseMove(); };
  FlatSpeedButton5.on_click = [this] { FlatSpeedButton5Click(); };
  clbox.on_context_menu = [this](POINT p) { show_popup_menu(p); };
}

void TForm1::load_pictures() {
  glyphs_[0] = load_bitmap(IDB_GLYPH_OPERATE);
  glyphs_[1] = load_bitmap(IDB_GLYPH_OPTIONS);
  glyphs_[2] = load_bitmap(IDB_GLYPH_HELP);
  glyphs_[3] = load_bitmap(IDB_GLYPH_FOLDER);
  // The buttons only borrow the bitmaps. glyphs_ owns them, and the folder picture shared by
  // FlatButton7 and FlatButton8 is held there once, so it is deleted once.
  FlatSpeedButton1.glyph = {glyphs_[0], 2};
  FlatSpeedButton2.glyph = {glyphs_[1], 1};
  FlatSpeedButton4.glyph = {glyphs_[2], 1};
  FlatButton7.glyph = {glyphs_[3], 1};
  FlatButton8.glyph = {glyphs_[3], 1};

  ImageList1 = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 4, 0);
  HBITMAP images = load_bitmap(IDB_LISTIMAGES);
  HBITMAP mask = load_bitmap(IDB_LISTMASK, LR_MONOCHROME);
  // ImageList_Add copies the pixels, so both source bitmaps can be deleted straight afterwards.
  if (images) ImageList_Add(ImageList1, images, mask);
  if (images) DeleteObject(images);
  if (mask) DeleteObject(mask);
  lv1.set_images(ImageList1);

  // LoadIconW gives a shared icon, which must not be destroyed.
  HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_QUORVEX));
  if (icon) SendMessageW(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
}

// Every control takes the window's font; the title bar and its button are bold.
void TForm1::apply_fonts() {
  set_font(font_);
  EnumChildWindows(hwnd(), set_child_font, reinterpret_cast<LPARAM>(font_));
  // The bold font comes after the enumeration, which also reaches the title bar and its button and
  // would set them back to normal weight.
  FlatTitlebar1.set_font(bold_font_);
  FlatButton1.set_font(bold_font_);
}

// Creation, closing, activation -------------------------------------------

void TForm1::on_close_request() {
  FormClose();  // a failing save throws, and the window stays
  // Work under way has pumped this very message, so its frames are still on the stack and use the
  // controls. Destroying the window now would take them away in the middle of a row.
  if (runs_ > 0 || scans_ > 0) {
    // The run or scan goes on to its end; the window goes when it returns.
    close_pending_ = true;
    return;
  }
  DestroyWindow(hwnd());
}

void TForm1::on_activate(bool active) {
  FlatTitlebar1.set_active(active);
  if (!active) {
    HWND focus = GetFocus();
    // Focus outside this window is stored as null, so an older control is not brought back by
    // mistake. WM_ACTIVATE in on_message uses the value.
    focus_before_deactivation_ = focus && IsChild(hwnd(), focus) ? focus : nullptr;
  }
}

// Navigation, help, close ----------------------------------------------

void TForm1::FlatSpeedButton1Click() { PageControl1.show_page(TabSheet1); }

void TForm1::FlatSpeedButton2Click() { PageControl1.show_page(TabSheet2); }

void TForm1::FlatSpeedButton4Click() {
  // Beside the executable, whatever the current folder; the shell's answer
  // is not looked at, so a missing file shows nothing.
  std::string help = exe_folder_ + "readme.chm";
  ShellExecuteA(hwnd(), "open", help.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// Posted, so the click handler has returned before the button's own window can be destroyed.
void TForm1::FlatButton1Click() { PostMessageW(hwnd(), WM_CLOSE, 0, 0); }

// The operation page ---------------------------------------------------

RunContext TForm1::run_context() {
  RunHooks hooks{
      .options =
          [this] {
            // Read once, so the flag and the path agree. Only a path that will be used goes
            // through path_in, which throws when the code page cannot hold it; with the box clear,
            // such text does not stop the run.
            const bool to_folder = cBox9.checked();
            return RunOptions{.backup = cBox1.checked(),
                              .script_only = cBox2.checked(),
                              .body_only = cBox3.checked(),
                              .to_output_folder = to_folder,
                              .output_path = to_folder ? path_in(FlatEdit2) : FlatEdit2.text(),
                              .all_scripts = all_scripts_};
          },
      .progress = {},
      .waiter = message_waiter};
  hooks.progress.set_max = [this](std::size_t max) { FlatProgressBar1.set_max(max); };
  hooks.progress.set_position = [this](std::size_t p) { FlatProgressBar1.set_position(p); };
  // This pump lets Stop, a close request or a further Start arrive in the middle of a run.
  hooks.progress.pump = paced_pump();
  return RunContext{.globe = globe,
                    .list = rows,
                    .files = files_,
                    .ansi = ansi_,
                    .hooks = std::move(hooks),
                    .code_page_for = platform::shared_code_page};
}

// Posted, so that an error of the work is shown before the window goes.
void TForm1::leave_long_work() {
  // With nested runs only the outermost one posts: going from 2 to 1 does nothing, going from 1 to
  // 0 sends the message.
  if (runs_ == 0 && scans_ == 0 && close_pending_) PostMessageW(hwnd(), close_after_run, 0, 0);
}

// Enters itself through the pump. The first click sets the flag and stays inside encryptall; the
// second arrives during that run, clears the flag and returns, and the run then ends. After a
// failed run the flag is still set, so the next click only clears it and the one after starts a
// run.
void TForm1::FlatButton6Click() {
  globe.encrypting = !globe.encrypting;
  if (!globe.encrypting) {
    // A run under way stops before its next row.
    FlatButton6.set_caption(widen_utf8(caption_text(StartCaption::start)));
    return;
  }
  // Set before encryptall, which does not return until the run has ended.
  FlatButton6.set_caption(widen_utf8(caption_text(StartCaption::stop)));
  encryptall();
}

void TForm1::encryptall() {
  // Counts the run for as long as this call lasts, also when it is left by an exception. Declared
  // before the context, it is destroyed after it, so the count drops once the context is gone.
  struct Under {
    TForm1& form;
    explicit Under(TForm1& f) : form(f) { ++form.runs_; }
    ~Under() {
      --form.runs_;
      form.leave_long_work();
    }
  } under(*this);
  RunContext ctx = run_context();
  const RunEnd end = run_list(ctx);
  // A failure leaves the flag set and the caption on "停止"; a stop has
  // set the caption already.
  if (end.how == RunEnd::How::failed) throw Error(end.error);
  // The code below is for a completed run only: the bar goes back to 0 and the button is ready to
  // start again.
  if (end.how == RunEnd::How::stopped) return;
  FlatProgressBar1.set_position(0);
  globe.encrypting = false;
  FlatButton6.set_caption(widen_utf8(caption_text(StartCaption::start)));
}

// The options page -----------------------------------------------------

void TForm1::FlatEdit1MouseMove() { FlatHint1.set_hint(FlatEdit1.hwnd(), widen_ansi(FlatEdit1.text())); }

// Set anew on each move, so the hint follows the current text. Edit text is in the ANSI code page
// while hints are wide, hence the conversion.
void TForm1::FlatEdit2MouseMove() { FlatHint1.set_hint(FlatEdit2.hwnd(), widen_ansi(FlatEdit2.text())); }

void TForm1::FlatSpeedButton5Click() { Form2.ShowModal(); }

void TForm1::Delete1Click() {
  int selected = clbox.selected();
  // A negative index means nothing is selected and must be tested before the cast, which would
  // turn -1 into a huge index.
  if (selected >= 0) clbox.remove_at(static_cast<std::size_t>(selected));
}

void TForm1::show_popup_menu(POINT screen) {
  // TPM_RETURNCMD makes the call return the chosen item instead of posting WM_COMMAND. A dismissed
  // menu gives 0, which matches neither test below.
  UINT item = TrackPopupMenu(PopupMenu1, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, screen.x,
                             screen.y, 0, hwnd(), nullptr);
  if (item == AddFileFilter1) FlatSpeedButton5Click();
  if (item == Delete1) Delete1Click();
}

// Messages -------------------------------------------------------------

LRESULT TForm1::on_message(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      // Controls first, since FormCreate works on them. Both run inside the constructor's call to
      // Window::create.
      create_controls();
      FormCreate();
      return 0;
    case WM_PAINT:
      paint_ground(hwnd(), form_ground, no_frame);
      return 0;
    case WM_ERASEBKGND:
      // Claims the background is erased, which avoids flicker; WM_PAINT fills the ground itself.
      return 1;
    case WM_ACTIVATE:
      on_activate(LOWORD(wp) != WA_INACTIVE);
      // The remembered control may since have been hidden by a page change, and then it gets no
      // focus. Returning 0 after SetFocus matters, because the default handling would move the
      // focus to the form itself.
      if (LOWORD(wp) != WA_INACTIVE && focus_before_deactivation_ &&
          IsWindowVisible(focus_before_deactivation_)) {
        SetFocus(focus_before_deactivation_);
        return 0;
      }
      break;
    case WM_CLOSE:
      on_close_request();
      return 0;
    case close_after_run:
      // Tested again because a new run may have started between the posting and this message. In
      // that case the window stays, and the end of that run posts the message once more.
      if (runs_ == 0 && scans_ == 0 && close_pending_) DestroyWindow(hwnd());
      return 0;
    case WM_DROPFILES:
      WMDROPFILES(reinterpret_cast<HDROP>(wp));
      return 0;
    case WM_DESTROY:
      // With main_window false, the window can go without ending the thread's message loop.
      if (main_window) PostQuitMessage(0);
      return 0;
  }
  return Window::on_message(msg, wp, lp);
}

}  // namespace quorvex::ui
