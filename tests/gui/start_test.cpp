// quorvex.exe started as a process: one copy at a time through the global
// atom, held while the window runs and gone after a normal close.
#include <gtest/gtest.h>

#include <filesystem>

#include "program.h"
#include "support.h"
#include "ui/controls/window.h"

namespace quorvex::gui_test {
namespace {

struct WindowSearch {
  DWORD process;
  std::vector<HWND> found;
};

BOOL CALLBACK collect_windows_of(HWND h, LPARAM lp) {
  auto* s = reinterpret_cast<WindowSearch*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  if (pid == s->process) s->found.push_back(h);
  return TRUE;
}

// Every top-level window of the process, shown or not.
std::vector<HWND> top_level_windows_of(DWORD process) {
  WindowSearch search{process, {}};
  EnumWindows(collect_windows_of, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

class Start : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GlobalFindAtomA(instance_atom), 0) << "a copy is still running";
    exe = home.path / "quorvex.exe";
    std::filesystem::copy_file(built_program(), exe);
    // Shell options off: the prefix's registry and desktop stay as they are.
    home.write("misuc.dat", as_built_settings);
    home.write("filt.dat", "1htm\r\n");
  }
  TempFolder home;
  std::filesystem::path exe;
};

TEST_F(Start, SecondCopyEndsAtOnceAndTheFirstGoesOn) {
  Program first(exe, L"D:\\site\\a.htm");
  ASSERT_NE(first.wait_for_window(), nullptr);
  EXPECT_NE(GlobalFindAtomA(instance_atom), 0) << "held while the copy runs";
  const std::vector<ListRow> rows{{L"D:\\site\\a.htm", 0}};
  ASSERT_EQ(first.rows(), rows);
  const std::string settings = home.read("misuc.dat");

  // What it does, not how fast: it ends by itself with 0 and never makes a
  // window. The bound only keeps a hang from stalling the run; the start-up
  // figures are gui_bench's.
  for (const wchar_t* args : {L"D:\\site\\b.htm", L""}) {
    Program second(exe, args);
    ASSERT_TRUE(second.started());
    bool made_window = false;
    DWORD code = 1;
    bool ended = pump_until(
        [&] {
          made_window = made_window || !top_level_windows_of(second.id()).empty();
          return second.wait_for_exit(0, code);
        },
        60000);
    std::string with = "with \"";
    with += ui::narrow_to_utf8(args);
    with += '"';
    ASSERT_TRUE(ended) << with;
    EXPECT_EQ(code, 0u) << with;
    EXPECT_FALSE(made_window) << with << ": the second copy makes no window";
    EXPECT_NE(GlobalFindAtomA(instance_atom), 0) << with << ": the first copy still holds the guard";
  }
  pump_for(200);
  EXPECT_EQ(first.rows(), rows) << "the running copy learns nothing of it";
  EXPECT_EQ(home.read("misuc.dat"), settings) << "and its settings stay";
  EXPECT_NE(GlobalFindAtomA(instance_atom), 0);

  PostMessageW(first.window(), WM_CLOSE, 0, 0);
  DWORD code = 1;
  ASSERT_TRUE(first.wait_for_exit(10000, code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(GlobalFindAtomA(instance_atom), 0) << "deleted after the loop";

  // After a normal close the next start runs.
  Program next(exe, L"");
  ASSERT_NE(next.wait_for_window(), nullptr);
  EXPECT_EQ(next.rows(), std::vector<ListRow>{});
  PostMessageW(next.window(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(next.wait_for_exit(10000, code));
}

// Errors at creation are shown, and the window opens all the same; the
// settings the failed load did read are in force for the command line.
TEST_F(Start, MissingFilterFileIsShownAndTheWindowOpens) {
  std::filesystem::remove(home.path / "filt.dat");
  Program program(exe, L"D:\\site\\a.htm");
  // The box comes up before the window is shown.
  HWND box = nullptr;
  pump_until(
      [&] {
        for (HWND h : visible_top_level_windows()) {
          DWORD pid = 0;
          GetWindowThreadProcessId(h, &pid);
          wchar_t cls[16] = {};
          GetClassNameW(h, cls, 16);
          if (pid == program.id() && std::wstring(cls) == L"#32770") box = h;
        }
        return box != nullptr;
      },
      10000);
  ASSERT_NE(box, nullptr);
  wchar_t caption[64] = {};
  GetWindowTextW(box, caption, 64);
  EXPECT_EQ(std::wstring(caption), L"Quorvex");
  std::wstring text;
  for (HWND c = GetWindow(box, GW_CHILD); c && text.empty(); c = GetWindow(c, GW_HWNDNEXT)) {
    wchar_t cls[16] = {}, t[128] = {};
    GetClassNameW(c, cls, 16);
    if (std::wstring(cls) == L"Static" && GetWindowTextW(c, t, 128) > 0) text = t;
  }
  EXPECT_EQ(text, L"文件没找到.");
  PostMessageW(box, WM_COMMAND, IDOK, 0);

  ASSERT_NE(program.wait_for_window(), nullptr);
  EXPECT_EQ(program.rows(), std::vector<ListRow>{}) << "no filter entries, so no page passes";
  PostMessageW(program.window(), WM_CLOSE, 0, 0);
  DWORD code = 1;
  EXPECT_TRUE(program.wait_for_exit(10000, code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(home.read("filt.dat"), "") << "written at close";
}

}  // namespace
}  // namespace quorvex::gui_test
