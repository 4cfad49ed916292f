// quorvex.exe: one copy at a time, COM for the shell link, the main window,
// the command line's pages through the filter into the list, then the
// message loop.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <exception>

#include "app/gui/args.h"
#include "core/filelist.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "ui/main.h"

namespace {

// Held in the global atom table while a copy runs.
constexpr char instance_atom[] = "quorvexencrypt";

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // A second copy leaves before it has touched anything; its arguments are
  // not handed on.
  if (GlobalFindAtomA(instance_atom)) return 0;
  GlobalAddAtomA(instance_atom);

  // Before any window: the settings load may write the desktop shortcut.
  CoInitialize(nullptr);
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&icc);
  try {
    auto files = quorvex::platform::native_files();
    auto ansi = quorvex::platform::ansi_code_page();
    auto shell_system = quorvex::shell::native_shell_system();

    // FormCreate runs inside: the settings, and so the filter list, are
    // loaded before the command line is looked at.
    quorvex::ui::TForm1 form(*files, *ansi, quorvex::platform::executable_path(), *shell_system);
    form.main_window = true;
    for (const std::string& arg : quorvex::gui::command_line_arguments(GetCommandLineA()))
      if (form.ism(arg)) form.rows.append(arg);
    form.show();
    quorvex::ui::run_message_loop();
  } catch (const std::exception& e) {
    quorvex::ui::show_error(e.what());
  }

  // Left behind, the atom would refuse every later start.
  if (ATOM atom = GlobalFindAtomA(instance_atom)) GlobalDeleteAtom(atom);
  CoUninitialize();
  return 0;
}
