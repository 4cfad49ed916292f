// quorvex.exe itself: its command line through the filter into the list, the
// first paint, and a close that ends the process with exit code 0.
#include "program.h"
#include "support.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/gui/args.h"

namespace quorvex::gui_test {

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
  home.write("misuc.dat", as_built_settings);
  home.write("filt.dat", "1htm\r\n0txt\r\n");

  auto started = std::chrono::steady_clock::now();
  Program program(exe, L"D:\\site\\a.htm D:\\site\\b.txt \"D:\\my site\\c.HTM\" D:\\my site\\d.htm");
  ASSERT_TRUE(program.started());
  HWND form = program.wait_for_window();
  auto first_paint = std::chrono::steady_clock::now() - started;
  ASSERT_NE(form, nullptr) << "no window painted";
  RecordProperty("first_paint_ms",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(first_paint).count()));
  // a.htm, "D:\my site\c.HTM" and the second half of the unquoted d.htm
  // ("site\d.htm") pass; b.txt and "D:\my" do not. All wait, at image 0.
  EXPECT_EQ(program.rows(), (std::vector<ListRow>{{L"D:\\site\\a.htm", 0},
                                                  {L"D:\\my site\\c.HTM", 0},
                                                  {L"site\\d.htm", 0}}));
  PostMessageW(form, WM_CLOSE, 0, 0);
  DWORD code = 1;
  EXPECT_TRUE(program.wait_for_exit(10000, code));
  EXPECT_EQ(code, 0u);
}

}  // namespace quorvex::gui_test
