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

BOOL CALLBACK find_any_form(HWND h, LPARAM lp) {
  wchar_t cls[16] = {};
  GetClassNameW(h, cls, 16);
  if (std::wstring(cls) != L"TForm1" || !IsWindowVisible(h)) return TRUE;
  *reinterpret_cast<HWND*>(lp) = h;
  return FALSE;
}

struct TextSearch {
  const wchar_t* text;
  HWND found;
};

// Window text of another process's control comes through WM_GETTEXT only.
BOOL CALLBACK find_by_text(HWND h, LPARAM lp) {
  auto* s = reinterpret_cast<TextSearch*>(lp);
  wchar_t text[64] = {};
  SendMessageW(h, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(text));
  if (std::wstring(text) != s->text || !IsWindowVisible(h)) return TRUE;
  s->found = h;
  return FALSE;
}

HWND child_with_text(HWND form, const wchar_t* text) {
  TextSearch s{text, nullptr};
  pump_until(
      [&] {
        EnumChildWindows(form, find_by_text, reinterpret_cast<LPARAM>(&s));
        return s.found != nullptr;
      },
      10000);
  return s.found;
}

int fail(const std::string& what) {
  std::printf("window_probe: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return fail("usage: window_probe FOLDER");
  const std::wstring page = ui::widen_utf8(argv[1]) + L"\\网页 目录\\首页.htm";

  HWND form = nullptr;
  pump_until(
      [&] {
        EnumWindows(find_any_form, reinterpret_cast<LPARAM>(&form));
        return form != nullptr;
      },
      60000);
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
