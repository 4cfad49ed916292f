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

  HWND form = wait_for_any_form(60000);
  if (!form) return fail("no window of quorvex.exe came up");
  DWORD pid = 0;
  GetWindowThreadProcessId(form, &pid);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE |
                                   PROCESS_QUERY_INFORMATION | SYNCHRONIZE,
                               FALSE, pid);
  if (!process) return fail("cannot open the program's process");

  std::vector<ListRow> rows;
  pump_until([&] { return !(rows = list_rows(process, form)).empty(); }, 10000);
  const std::vector<ListRow> waiting{{page, 0}};
  if (rows != waiting) {
    std::string seen;
    for (const ListRow& r : rows) seen += " [" + ui::narrow_to_utf8(r.path) + " @" + std::to_string(r.image) + "]";
    return fail("rows" + seen + ", not [" + ui::narrow_to_utf8(page) + " @0]");
  }

  HWND operation = child_with_text(form, L"操作");
  if (!operation) return fail("no 操作 button");
  click(operation);
  HWND start = child_with_text(form, L"开始加密");
  if (!start) return fail("no 开始加密 button");
  click(start);
  bool encrypted = pump_until(
      [&] {
        rows = list_rows(process, form);
        return rows.size() == 1 && rows[0].image == 1;
      },
      60000);
  if (!encrypted) return fail("the row did not turn encrypted");

  PostMessageW(form, WM_CLOSE, 0, 0);
  DWORD code = 1;
  bool ended = WaitForSingleObject(process, 30000) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code);
  CloseHandle(process);
  if (!ended || code != 0) return fail("the window did not end with 0 after WM_CLOSE");
  std::printf("window_probe: the row came up as %s and was encrypted\n", ui::narrow_to_utf8(page).c_str());
  return 0;
}
