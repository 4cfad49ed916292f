// window_probe FOLDER: the other half of chinese_folder.sh's window case, run
// beside quorvex.exe that the script started from a Unix command line. It
// checks that the window holds the page "FOLDER\网页 目录\首页.htm", waiting,
// presses Start as a user would, waits for the row to turn encrypted and
// closes the window. The name is written here, not passed in, so that a
// garbled command line cannot garble the expectation alike.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "program.h"
#include "support.h"
#include "ui/controls/window.h"

using namespace quorvex;
using namespace quorvex::gui_test;

namespace {

int fail(const std::string& what) {
  std::printf("window_probe: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return fail("usage: window_probe FOLDER");
  const std::wstring page = ui::widen_utf8(argv[1]) + L"\\网页 目录\\首页.htm";

  OutsideProgram program;
  std::string error = attach(program);
  if (error.empty()) error = expect_waiting_page(program, page);
  if (error.empty()) error = encrypt_the_list(program);
  if (error.empty()) error = close_window(program);
  if (!error.empty()) return fail(error);
  std::printf("window_probe: the row came up as %s and was encrypted\n", ui::narrow_to_utf8(page).c_str());
  return 0;
}
