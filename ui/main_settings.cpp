// The main window's creation and close, its settings files, and the three
// options that reach the shell.
#include <windows.h>
#include <shellapi.h>

#include "core/codepage.h"
#include "core/settings/settings.h"
#include "platform/profile.h"
#include "shell/shell.h"
#include "ui/main.h"

namespace quorvex::ui {

WindowPosition default_form_position() {
  return default_position(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
}

CheckBox& TForm1::option_box(int box) {
  CheckBox* boxes[] = {&cBox1, &cBox2, &cBox3, &cBox4, &cBox5, &cBox6, &cBox7, &cBox8, &cBox9};
  return *boxes[box - 1];
}

SettingsEnv TForm1::settings_env() {
  return SettingsEnv{files_, *profile_, ansi_, settings_files_, default_form_position()};
}

SettingsForm TForm1::settings_form() {
  auto window_rect = [this] {
    RECT r{};
    GetWindowRect(hwnd(), &r);
    return r;
  };
  auto move_to = [this](int left, int top) {
    SetWindowPos(hwnd(), nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  };
  SettingsForm f;
  f.set_top = [=](int top) { move_to(window_rect().left, top); };
  f.set_left = [=](int left) { move_to(left, window_rect().top); };
  f.top = [=] { return static_cast<int>(window_rect().top); };
  f.left = [=] { return static_cast<int>(window_rect().left); };
  // set_checked raises the box's click before it returns.
  f.set_box = [this](int box, bool on) { option_box(box).set_checked(on); };
  f.box = [this](int box) { return option_box(box).checked(); };
  f.set_input_path = [this](const std::string& p) { FlatEdit1.set_text(p); };
  f.set_output_path = [this](const std::string& p) { FlatEdit2.set_text(p); };
  f.input_path = [this] { return FlatEdit1.text(); };
  f.output_path = [this] { return FlatEdit2.text(); };
  f.set_all_scripts = [this](bool on) { all_scripts_ = on; };
  f.all_scripts = [this] { return all_scripts_; };
  f.set_flags = [this](const ToggleFlags& flags) {
    inputflag = flags.input;
    menuflag = flags.menu;
    autorunflag = flags.autorun;
    desktopflag = flags.desktop;
  };
  f.append_filter = [this](const FilterEntry& e) { clbox.add(e); };
  f.filters = [this] { return clbox.entries(); };
  return f;
}

void TForm1::FormCreate() {
  globe.encrypting = false;
  DragAcceptFiles(hwnd(), TRUE);
  loadconfig();  // an error here reaches the error box; the window is made all the same
}

void TForm1::loadconfig() {
  // Decided once a run: the saves go where the load looked.
  settings_files_ = settings_files(platform::settings_folders(executable_), files_);
  quorvex::loadconfig(settings_env(), settings_form(), settings_record_);
}

// A failing save throws: the window stays, and the next close saves again.
void TForm1::FormClose() { saveconfig(settings_env(), settings_form(), settings_record_); }

void TForm1::cBox5Click() { shell::cBox5Click(menuflag, shell_, executable_); }

void TForm1::cBox6Click() { shell::cBox6Click(desktopflag, shell_, executable_, ansi_); }

void TForm1::cBox8Click() { shell::cBox8Click(autorunflag, shell_, executable_); }

}  // namespace quorvex::ui
