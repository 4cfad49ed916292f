// quorvex.exe itself: its command line through the filter into the list, the
// first paint, and a close that ends the process with exit code 0.
#include "support.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/gui/args.h"

namespace quorvex::gui_test {
namespace {

std::filesystem::path built_program() {
  // The build tree's path, seen through Wine's drive for the Unix root.
  std::string unix_path = QUORVEX_EXE;
  for (char& c : unix_path)
    if (c == '/') c = '\\';
  return std::filesystem::path("Z:" + unix_path);
}

struct FoundWindow {
  DWORD process;
  HWND hwnd;
};

BOOL CALLBACK find_form(HWND h, LPARAM lp) {
  auto* f = reinterpret_cast<FoundWindow*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  wchar_t cls[32] = {};
  GetClassNameW(h, cls, 32);
  if (pid == f->process && std::wstring(cls) == L"TForm1" && IsWindowVisible(h)) {
    f->hwnd = h;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK find_list_view(HWND h, LPARAM out) {
  wchar_t cls[32] = {};
  GetClassNameW(h, cls, 32);
  if (std::wstring(cls) != WC_LISTVIEWW) return TRUE;
  *reinterpret_cast<HWND*>(out) = h;
  return FALSE;
}

}  // namespace

TEST(CommandLine, SplitsAsTheProgramExpects) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  } cases[] = {
      {"quorvex.exe", {}},
      {"\"C:\\Program Files\\Q\\quorvex.exe\" a.htm b.txt", {"a.htm", "b.txt"}},
      {"q.exe \"D:\\my site\\a.htm\"", {"D:\\my site\\a.htm"}},
      {"q.exe D:\\my site\\a.htm", {"D:\\my", "site\\a.htm"}},
      {"q.exe \"C:\\dir\\\" next", {"C:\\dir\\", "next"}},
      {"q.exe   a.htm\t\tb.htm  ", {"a.htm", "b.htm"}},
      {"q.exe a\"b c\"d", {"ab cd"}},
      {"q.exe \"\" a.htm", {"a.htm"}},
      {"q.exe D:\\\xD6\xD0\\a.htm", {"D:\\\xD6\xD0\\a.htm"}},
  };
  for (const Case& c : cases) EXPECT_EQ(gui::command_line_arguments(c.line), c.args) << c.line;
}

TEST(Program, PutsCommandLinePagesThroughTheFilterAndEndsWithExitCodeZero) {
  TempFolder home;
  std::filesystem::path exe = home.path / "quorvex.exe";
  std::filesystem::copy_file(built_program(), exe);
  home.write("filt.dat", "1htm\r\n0txt\r\n");

  std::wstring line = L"\"" + exe.wstring() +
                      L"\" D:\\site\\a.htm D:\\site\\b.txt \"D:\\my site\\c.HTM\" D:\\my site\\d.htm";
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION pi{};
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             home.path.c_str(), &si, &pi));
  FoundWindow found{pi.dwProcessId, nullptr};
  bool painted = pump_until(
      [&] {
        if (!found.hwnd) EnumWindows(find_form, reinterpret_cast<LPARAM>(&found));
        if (!found.hwnd) return false;
        RECT r;
        GetWindowRect(found.hwnd, &r);
        return capture(RECT{r.left + 5, r.top + 5, r.left + 6, r.top + 6}).at(0, 0) == 0x00D500;
      },
      15000);
  auto first_paint = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(painted) << "no window painted";
  RecordProperty("first_paint_ms",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(first_paint).count()));
  if (found.hwnd) {
    // a.htm, "D:\my site\c.HTM" and the second half of the unquoted d.htm
    // ("site\d.htm") pass; b.txt and "D:\my" do not.
    HWND list = nullptr;
    EnumChildWindows(found.hwnd, find_list_view, reinterpret_cast<LPARAM>(&list));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3);
    PostMessageW(found.hwnd, WM_CLOSE, 0, 0);
  }
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

}  // namespace quorvex::gui_test
