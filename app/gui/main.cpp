// quorvex.exe: COM for the shell link, the main window, the command line's
// pages through the filter into the list, then the message loop.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <exception>

#include "app/gui/args.h"
#include "core/filelist.h"
#include "platform/platform.h"
#include "ui/main.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  CoInitialize(nullptr);
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&icc);
  int exit_code = 0;
  try {
    auto files = quorvex::platform::native_files();
    auto ansi = quorvex::platform::ansi_code_page();
    std::string exe = quorvex::platform::executable_path();
    std::string folder(quorvex::folder_part(exe, *ansi));

    quorvex::ui::TForm1 form(*files, *ansi, folder);
    form.main_window = true;
    for (const std::string& arg : quorvex::gui::command_line_arguments(GetCommandLineA()))
      if (form.ism(arg)) form.rows.append(arg);
    form.show();
    quorvex::ui::run_message_loop();
  } catch (const std::exception& e) {
    quorvex::ui::show_error(e.what());
  }
  CoUninitialize();
  return exit_code;
}
