#pragma once
// The main window: title bar, banner, the three navigation buttons, the
// operation page with the file list and the options page, the progress bar.
// Controls keep their designer names; handlers are named after control and
// event.
#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/batch.h"
#include "core/filelist.h"
#include "core/globe.h"
#include "core/settings/settings.h"
#include "ui/addfilter.h"
#include "ui/controls/check_box.h"
#include "ui/controls/check_list_box.h"
#include "ui/controls/file_list_view.h"
#include "ui/controls/flat_button.h"
#include "ui/controls/flat_edit.h"
#include "ui/controls/flat_groupbox.h"
#include "ui/controls/flat_hint.h"
#include "ui/controls/flat_panel.h"
#include "ui/controls/flat_progressbar.h"
#include "ui/controls/flat_speed_button.h"
#include "ui/controls/flat_titlebar.h"
#include "ui/controls/label.h"
#include "ui/controls/page_control.h"
#include "ui/controls/picture.h"

namespace quorvex {
class CodePage;
class Files;
}  // namespace quorvex

namespace quorvex::shell {
class ShellSystem;
}

namespace quorvex::ui {

inline constexpr COLORREF form_ground = colour(0x79B8D0);

// The system's dialogs the window shows, each answered by the user. Tests
// put their own answers here.
struct SystemDialogs {
  // Op1: the chosen files as full paths, in the dialog's order; none on cancel.
  std::function<std::vector<std::string>(HWND owner)> open_files;
  // The folder browser: the chosen folder as the shell gives it; empty on
  // cancel or for an item without a file-system path.
  std::function<std::string(HWND owner)> browse_folder;
};
SystemDialogs system_dialogs();

// Where the window goes when misuc.dat holds no position: from the primary
// screen's size.
WindowPosition default_form_position();

class TForm1 : public Window {
 public:
  // executable is the program's full path: readme.chm and the settings files
  // lie beside it, and the shell options point at it. shell_system is what
  // those options change; the window only borrows it.
  TForm1(Files& files, const CodePage& ansi, std::string executable,
         shell::ShellSystem& shell_system);
  ~TForm1() override;

  // The program's main window: once it is gone the message loop ends.
  bool main_window = false;
  void show();

  // What the window holds besides its controls.
  FileList rows;        // shown by lv1
  Globe globe;          // `encrypting` and the files runs have taken up
  bool inputflag = false;
  bool menuflag = false;
  bool autorunflag = false;
  bool desktopflag = false;

  bool ism(std::string_view name) const;
  std::string selectdir();
  void searchnews(bool subfolders, const std::string& folder);
  // The path in an edit as it will be used; a path the ANSI code page cannot
  // hold is refused with an error rather than used with "?" in it.
  std::string path_in(const FlatEdit& edit) const;
  SystemDialogs dialogs = system_dialogs();
  const std::string& exe_folder() const { return exe_folder_; }
  // Runs of FlatButton6Click under way (a run may start inside another).
  int runs_under_way() const { return runs_; }
  // A close was asked for during a run; the window goes when the run returns.
  bool close_pending() const { return close_pending_; }

  // Creation and closing.
  void FormCreate();
  void FormClose();
  void loadconfig();
  void WMDROPFILES(HDROP drop);

  // Navigation, help and close.
  void FlatSpeedButton1Click();
  void FlatSpeedButton2Click();
  void FlatSpeedButton4Click();
  void FlatButton1Click();
  // The operation page.
  void FlatButton2Click();
  void FlatButton3Click();
  void FlatButton4Click();
  void FlatButton5Click();
  // Start and Stop: turns `encrypting` over and the caption with it, and
  // runs encryptall when it turned on.
  void FlatButton6Click();
  // The batch run over the list, with its end steps; a failing row throws
  // its error for the error box and leaves the flag set.
  void encryptall();
  // The options page.
  void cBox4Click();
  void cBox5Click();
  void cBox6Click();
  void cBox8Click();
  void FlatButton7Click();
  void FlatButton8Click();
  void FlatEdit1MouseMove();
  void FlatEdit2MouseMove();
  void FlatSpeedButton5Click();
  void Delete1Click();

  // The controls, in the order they are made.
  FlatHint FlatHint1;
  FlatTitlebar FlatTitlebar1;
  FlatButton FlatButton1;
  PictureBox Image1;
  FlatProgressBar FlatProgressBar1;
  FlatPanel FlatPanel1;
  FlatSpeedButton FlatSpeedButton1;
  FlatSpeedButton FlatSpeedButton2;
  FlatSpeedButton FlatSpeedButton4;
  FlatPanel FlatPanel2;
  PageControl PageControl1;
  TabSheet TabSheet1;
  TabSheet TabSheet2;
  // TabSheet1
  FileListView lv1;
  FlatButton FlatButton2;
  FlatButton FlatButton3;
  FlatButton FlatButton4;
  FlatButton FlatButton5;
  FlatButton FlatButton6;
  // TabSheet2, in Tab order first, then the controls Tab skips.
  FlatEdit FlatEdit1;
  FlatGroupBox FlatGroupBox1;
  CheckBox cBox5;
  CheckBox cBox6;
  CheckBox cBox7;
  CheckBox cBox8;
  FlatEdit FlatEdit2;
  CheckListBox clbox;
  CheckBox cBox1;
  CheckBox cBox2;
  CheckBox cBox3;
  CheckBox cBox4;
  CheckBox cBox9;
  FlatButton FlatButton7;
  FlatButton FlatButton8;
  Label Label1;
  FlatSpeedButton FlatSpeedButton5;
  // Components without a place on the screen.
  HIMAGELIST ImageList1 = nullptr;
  HMENU PopupMenu1 = nullptr;
  // The add-filter dialog, made with the window and hidden between uses.
  TForm2 Form2{clbox};

 protected:
  LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  void create_controls();
  void create_operation_page();
  void create_options_page();
  void load_pictures();
  void apply_fonts();
  void on_close_request();
  void on_activate(bool active);
  void show_popup_menu(POINT screen);
  RunContext run_context();
  // Once no run or scan is under way, a close asked for meanwhile goes ahead.
  void leave_long_work();
  SettingsEnv settings_env();
  SettingsForm settings_form();
  CheckBox& option_box(int box);

  Files& files_;
  const CodePage& ansi_;
  std::string executable_;
  std::string exe_folder_;
  shell::ShellSystem& shell_;
  std::unique_ptr<ProfileStore> profile_;
  // Where the load found the settings and the saves put them.
  SettingsFiles settings_files_;
  // What the load read, kept so that every save knows what it may write.
  SettingsRecord settings_record_;
  // misuc.dat's check/allscripts: no control shows it.
  bool all_scripts_ = false;
  HFONT font_ = nullptr;
  HFONT bold_font_ = nullptr;
  HBITMAP glyphs_[4] = {};
  HWND focus_before_deactivation_ = nullptr;
  int runs_ = 0;
  int scans_ = 0;  // folder scans under way; a close waits for them as for runs
  bool close_pending_ = false;
};

}  // namespace quorvex::ui
