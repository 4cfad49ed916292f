// Start and Stop on the operation page, with real files: the rows' states,
// the button's captions, the progress bar, failures, and a window that stays
// usable (and closable) while a run goes on.
#include "core/pagetext.h"
#include "core/transform.h"
#include "fixture.h"

namespace quorvex::gui_test {
namespace {

constexpr const char* small_page = "<html>\n<body>\n<p>hello</p>\n</body>\n</html>\n";

std::string long_page(std::size_t bytes) {
  std::string line = "<p>The quick brown fox jumps over the lazy dog, again and again.</p>\n";
  std::string page = "<html>\n<body>\n";
  while (page.size() < bytes) page += line;
  return page + "</body>\n</html>\n";
}

// The progress bar's done part, seen on the screen while a page escapes.
// What is painted reaches the screen a little later (Wine keeps a window's
// pixels and hands them on at its next turn), so a look that finds the old
// picture is taken again at the next tick; the page waits for it.
constexpr int done_colour = 0xFBE17B;
int probed_colour = -1;
ui::FlatProgressBar* probed_bar = nullptr;
bool probe_progress_bar() {
  if (probed_colour == done_colour) return true;
  if (probed_bar->position() < probed_bar->max() / 8) return false;
  UpdateWindow(probed_bar->hwnd());
  RECT r;
  GetWindowRect(probed_bar->hwnd(), &r);
  Shot s = capture(r);
  probed_colour = static_cast<int>(s.at(3, s.height() / 2));
  if (probed_colour != done_colour) return false;
  s.save("progress-during-run");
  return true;
}

struct Change {
  std::size_t row;
  int image;
  std::wstring caption;  // of the Start/Stop button at that moment
  bool operator==(const Change&) const = default;
};

class Run : public MainWindow {
 protected:
  void SetUp() override {
    MainWindow::SetUp();
    form->cBox9.set_checked(true);
    form->FlatEdit2.set_text(home.ansi("out"));
    form->lv1.on_rows_changed = [this](FileList::Change c, std::size_t first, std::size_t) {
      if (c != FileList::Change::image) return;
      changes.push_back({first, form->rows.at(first).image, form->FlatButton6.caption()});
      if (on_change) on_change(changes.back());
    };
    click(form->FlatSpeedButton1.hwnd());
  }
  void add(const std::string& name, const std::string& bytes) {
    home.write(name, bytes);
    form->rows.append(home.ansi(name));
  }
  // The button is pressed as a user presses it; its handler runs the run
  // before the press returns, unless the run is stopped from inside.
  void press_start() { click(form->FlatButton6.hwnd()); }
  void press_from_inside(HWND button) { queue_click(button); }

  // A site of pages of 1 to 8 KB of GBK text in folders of their own, with
  // names unique across them, so that the flat output folder holds every
  // page under its own name: site/fNN/pNNNN.htm.
  std::vector<std::string> make_site(std::size_t pages, std::size_t folders) {
    std::vector<std::string> names;
    for (std::size_t f = 0; f < folders; ++f) std::filesystem::create_directories(home.path / "site" / folder(f));
    for (std::size_t i = 0; i < pages; ++i) {
      names.push_back(page_name(i));
      const std::string rel = "site\\" + folder(i % folders) + "\\" + names.back();
      home.write(rel, page_bytes(i));
      form->rows.append(home.ansi(rel));
    }
    return names;
  }
  static std::string folder(std::size_t f) { return "f" + std::to_string(10 + f); }
  static std::string page_name(std::size_t i) { return "p" + std::to_string(10000 + i) + ".htm"; }
  static std::string page_bytes(std::size_t i) {
    std::string page = "<html><head><title>\xD6\xD0\xCE\xC4 " + std::to_string(i) + "</title></head><body>\r\n";
    const std::size_t size = 1024 + (i * 7919) % (7 * 1024);
    while (page.size() < size) page += "<p>\xD5\xE2\xCA\xC7\xD2\xBB\xB8\xF6\xCD\xF8\xD2\xB3 text</p>\r\n";
    return page + "</body></html>\r\n";
  }
  // What one page at a time makes of a page in whole-page mode.
  std::string encrypted_page(std::size_t i) const {
    return encrypttext(page_text(page_bytes(i)), false, false, *ansi);
  }
  std::size_t files_in(const std::string& name) const {
    std::size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(home.path / name)) n += e.is_regular_file();
    return n;
  }

  std::vector<Change> changes;
  std::function<void(const Change&)> on_change;
};

}  // namespace

TEST_F(Run, ThreePagesGoFromWaitingThroughBeingEncryptedToEncrypted) {
  for (const char* name : {"a.htm", "b.htm", "c.htm"}) add(name, small_page);
  ASSERT_EQ(form->FlatButton6.caption(), L"开始加密");
  press_start();
  std::vector<Change> expected = {
      {0, 3, L"停止"}, {0, 1, L"停止"}, {1, 3, L"停止"}, {1, 1, L"停止"}, {2, 3, L"停止"}, {2, 1, L"停止"},
  };
  EXPECT_EQ(changes, expected);
  EXPECT_EQ(form->FlatButton6.caption(), L"开始");
  EXPECT_FALSE(form->globe.encrypting);
  EXPECT_EQ(form->FlatProgressBar1.position(), 0u);
  for (const char* name : {"a.htm", "b.htm", "c.htm"}) {
    std::string out = home.read(std::string("out\\") + name);
    EXPECT_EQ(out.rfind("<HTML>\r\n<SCRIPT LANGUAGE=\"Javascript\">", 0), 0u) << name;
    EXPECT_EQ(home.read(name), small_page) << "the source was changed";
  }

  // Nothing is waiting any more: the next press encrypts nothing.
  changes.clear();
  press_start();
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(form->FlatButton6.caption(), L"开始");
}

TEST_F(Run, StopDuringALongPageFinishesThatPageAndStopsBeforeTheNextRow) {
  add("long.htm", long_page(16 << 20));
  add("next.htm", small_page);
  probed_colour = -1;
  probed_bar = &form->FlatProgressBar1;
  held->hold_until([&] { return probe_progress_bar() && !form->globe.encrypting; });
  on_change = [&](const Change& c) {
    if (c.row == 0 && c.image == 3) press_from_inside(form->FlatButton6.hwnd());
  };
  press_start();
  EXPECT_TRUE(held->seen_in_time());

  std::vector<Change> expected = {{0, 3, L"停止"}, {0, 1, L"开始"}};
  EXPECT_EQ(changes, expected) << "the page was not finished, or the next row was taken up";
  EXPECT_EQ(form->rows.at(1).image, 0);
  EXPECT_FALSE(form->globe.encrypting);
  EXPECT_EQ(form->FlatButton6.caption(), L"开始");
  EXPECT_EQ(form->FlatProgressBar1.position(), 0u);
  EXPECT_TRUE(home.exists("out\\long.htm"));
  EXPECT_FALSE(home.exists("out\\next.htm"));
  EXPECT_EQ(probed_colour, done_colour) << "the done part of the bar did not show";
}

TEST_F(Run, FailureShowsTheErrorBoxAndLeavesTheButtonOnStop) {
  form->FlatEdit2.set_text("");  // output folder option on, no folder
  add("a.htm", small_page);
  {
    ErrorBoxCatcher boxes;
    press_start();
    pump_until([&] { return boxes.boxes() > 0; });
    EXPECT_EQ(boxes.boxes(), 1);
    EXPECT_EQ(boxes.caption(), L"Quorvex");
    EXPECT_EQ(boxes.text(), L"无法创建目录.");
    EXPECT_TRUE(boxes.had_error_icon());
  }
  EXPECT_TRUE(form->globe.encrypting);
  EXPECT_EQ(form->FlatButton6.caption(), L"停止");
  EXPECT_EQ(form->rows.at(0).image, 3);
  EXPECT_TRUE(IsWindow(hwnd())) << "the program went on";

  // The next press only resets.
  changes.clear();
  press_start();
  EXPECT_FALSE(form->globe.encrypting);
  EXPECT_EQ(form->FlatButton6.caption(), L"开始");
  EXPECT_TRUE(changes.empty());
}

// An output path typed with a character the code page (936 here) cannot
// hold would be used with "?" in it; the run refuses it at the first page.
TEST_F(Run, OutputPathTheCodePageCannotHoldIsRefusedWhenTheRunUsesIt) {
  add("a.htm", small_page);
  std::wstring typed = ui::widen_ansi(home.ansi("out")) + L"\u0E01";
  SetWindowTextW(form->FlatEdit2.hwnd(), typed.c_str());
  {
    ErrorBoxCatcher boxes;
    press_start();
    pump_until([&] { return boxes.boxes() > 0; });
    EXPECT_EQ(boxes.boxes(), 1);
    EXPECT_EQ(boxes.text(), L"路径 " + typed + L" 含有系统代码页无法表示的字符.");
  }
  EXPECT_EQ(form->rows.at(0).image, 3);
  EXPECT_EQ(home.read("a.htm"), small_page);
  EXPECT_FALSE(std::filesystem::exists(home.path / "out?")) << "nothing written under the '?' name";
  press_start();  // resets

  // A Chinese output folder the code page holds is used as typed.
  form->rows.clear();
  add("b.htm", small_page);
  typed = ui::widen_ansi(home.ansi("out")) + L"\u4E2D\u6587";
  SetWindowTextW(form->FlatEdit2.hwnd(), typed.c_str());
  press_start();
  EXPECT_EQ(form->rows.at(0).image, 1);
  EXPECT_TRUE(std::filesystem::exists(home.path / L"out\u4E2D\u6587" / "b.htm"));
}

TEST_F(Run, PagesSwitchAndTheWindowMovesWhileARunGoesOn) {
  add("long.htm", long_page(16 << 20));
  RECT before = window_rect();
  bool options_shown_during_run = false;
  RECT during{};
  held->hold_until([&] {
    RECT now = window_rect();
    return IsWindowVisible(form->TabSheet2.hwnd()) && now.left - before.left == 30 && now.top - before.top == 20;
  });
  on_change = [&](const Change& c) {
    if (c.row == 0 && c.image == 3) {
      press_from_inside(form->FlatSpeedButton2.hwnd());
      POINT p = at(form->FlatTitlebar1.hwnd(), 100, 12);
      int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
      auto abs_move = [&](POINT q) {
        INPUT in{};
        in.type = INPUT_MOUSE;
        in.mi.dx = static_cast<LONG>((q.x * 65536LL + 32768) / w);
        in.mi.dy = static_cast<LONG>((q.y * 65536LL + 32768) / h);
        in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        return in;
      };
      INPUT drag[4] = {abs_move(p), {}, abs_move({p.x + 30, p.y + 20}), {}};
      drag[1].type = drag[3].type = INPUT_MOUSE;
      drag[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
      drag[3].mi.dwFlags = MOUSEEVENTF_LEFTUP;
      SendInput(4, drag, sizeof drag[0]);
    }
    if (c.row == 0 && c.image == 1) {
      options_shown_during_run = IsWindowVisible(form->TabSheet2.hwnd());
      GetWindowRect(hwnd(), &during);
    }
  };
  press_start();
  EXPECT_TRUE(held->seen_in_time());
  EXPECT_TRUE(options_shown_during_run);
  EXPECT_EQ(during.left - before.left, 30);
  EXPECT_EQ(during.top - before.top, 20);
  EXPECT_EQ(form->rows.at(0).image, 1);
}

TEST_F(Run, ClosingDuringARunLetsTheRunEndThenTheWindowGoes) {
  add("long.htm", long_page(16 << 20));
  add("next.htm", small_page);
  HWND window = hwnd();
  bool open_while_pending = false;
  held->hold_until([&] { return form->close_pending(); });
  on_change = [&](const Change& c) {
    if (c.row == 0 && c.image == 3) press_from_inside(form->FlatButton1.hwnd());
    if (c.row == 1 && c.image == 3) open_while_pending = form->close_pending() && IsWindow(window);
  };
  press_start();
  EXPECT_TRUE(held->seen_in_time());
  EXPECT_TRUE(open_while_pending) << "the close did not wait for the run";
  EXPECT_EQ(form->rows.at(0).image, 1);
  EXPECT_EQ(form->rows.at(1).image, 1) << "the run did not go on to its end";
  EXPECT_TRUE(pump_until([&] { return !IsWindow(window); })) << "the window stayed";
}

// A site of two thousand pages: each row shows being encrypted in its turn
// and then encrypted, in list order, with the button on "停止" throughout;
// every page is what one page at a time makes of it.
TEST_F(Run, TwoThousandRowsShowTheirStatesInListOrderAndEndEncrypted) {
  const std::vector<std::string> names = make_site(2000, 50);
  press_start();
  std::vector<Change> expected;
  for (std::size_t i = 0; i < names.size(); ++i) {
    expected.push_back({i, 3, L"停止"});
    expected.push_back({i, 1, L"停止"});
  }
  EXPECT_TRUE(changes == expected) << changes.size() << " changes, not the " << expected.size() << " in list order";
  EXPECT_EQ(form->FlatButton6.caption(), L"开始");
  EXPECT_FALSE(form->globe.encrypting);
  EXPECT_EQ(form->FlatProgressBar1.position(), 0u);
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(form->rows.at(i).image, 1) << names[i];
    ASSERT_TRUE(home.read("out\\" + names[i]) == encrypted_page(i)) << names[i];
  }
  EXPECT_EQ(files_in("out"), names.size()) << "a file of the run's own was left";
}

// Stop pressed in the middle of two thousand rows: the rows shown being
// encrypted are finished, and no row behind the stop is shown or written,
// however far the workers had got. A bigger page right behind the point of
// the press is held until the stop is seen, so the run cannot end first.
TEST_F(Run, StopInTheMiddleOfTwoThousandRowsLeavesEveryRowBehindItUntouched) {
  const std::vector<std::string> names = make_site(2000, 50);
  const std::size_t pressed_at = 1000;
  std::string big = page_bytes(pressed_at + 1);
  while (big.size() < (64u << 10)) big += "<p>\xB4\xF3 more</p>\r\n";
  home.write("site\\" + folder((pressed_at + 1) % 50) + "\\" + names[pressed_at + 1], big);
  // Held until the stop is taken: before the run starts the flag is off too.
  held->hold_until([&] { return form->rows.at(pressed_at).image == 1 && !form->globe.encrypting; }, 32u << 10);
  on_change = [&](const Change& c) {
    if (c.row == pressed_at && c.image == 1) press_from_inside(form->FlatButton6.hwnd());
  };
  press_start();
  EXPECT_FALSE(form->globe.encrypting);
  EXPECT_EQ(form->FlatButton6.caption(), L"开始");
  EXPECT_EQ(form->FlatProgressBar1.position(), 0u);
  std::size_t stop = 0;  // the first row not taken up
  while (stop < names.size() && form->rows.at(stop).image == 1) ++stop;
  EXPECT_GT(stop, pressed_at);
  EXPECT_LE(stop, pressed_at + 2) << "the press was taken late";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i < stop) {
      ASSERT_EQ(form->rows.at(i).image, 1) << names[i];
      ASSERT_TRUE(home.exists("out\\" + names[i])) << names[i];
    } else {
      ASSERT_EQ(form->rows.at(i).image, 0) << names[i];
      ASSERT_FALSE(home.exists("out\\" + names[i])) << names[i] << " was written after the stop";
    }
  }
  for (const Change& c : changes) ASSERT_LT(c.row, stop) << "row " << c.row << " was shown after the stop";
  EXPECT_EQ(files_in("out"), stop) << "work made ahead left a file";
}

// One row of two thousand cannot be written (its output is read-only): the
// run ends there through the error box with the button on "停止", the rows
// before it done, it being encrypted, the rows behind it untouched; after
// the press that resets, the next press does the rest.
TEST_F(Run, RowThatFailsAmongTwoThousandEndsTheRunAtItsRowWithItsMessage) {
  const std::vector<std::string> names = make_site(2000, 50);
  const std::size_t failing = 1234;
  std::filesystem::create_directories(home.path / "out");
  const std::string kept = home.ansi("out\\" + names[failing]);
  home.write("out\\" + names[failing], "kept");
  SetFileAttributesA(kept.c_str(), FILE_ATTRIBUTE_READONLY);
  {
    ErrorBoxCatcher boxes;
    press_start();
    pump_until([&] { return boxes.boxes() > 0; });
    EXPECT_EQ(boxes.boxes(), 1);
    EXPECT_EQ(boxes.text(), L"不能创建文件 " + ui::widen_ansi(kept) + L".");
  }
  EXPECT_TRUE(form->globe.encrypting);
  EXPECT_EQ(form->FlatButton6.caption(), L"停止");
  for (std::size_t i = 0; i < names.size(); ++i) {
    const int want = i < failing ? 1 : i == failing ? 3 : 0;
    ASSERT_EQ(form->rows.at(i).image, want) << names[i];
    if (i > failing) {
      ASSERT_FALSE(home.exists("out\\" + names[i])) << names[i] << " was written behind the failure";
    }
  }
  EXPECT_EQ(home.read("out\\" + names[failing]), "kept");
  EXPECT_EQ(files_in("out"), failing + 1) << "work made ahead left a file";

  press_start();  // resets
  EXPECT_EQ(form->FlatButton6.caption(), L"开始");
  press_start();
  for (std::size_t i = 0; i < names.size(); ++i) ASSERT_EQ(form->rows.at(i).image, i == failing ? 3 : 1) << names[i];
  EXPECT_TRUE(home.read("out\\" + names[1999]) == encrypted_page(1999));
  SetFileAttributesA(kept.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The window and quorvex-cli write the same bytes for the same pages, in
// each mode: the window's flat output folder against the console's files of
// the same names, in the folders it mirrors.
TEST_F(Run, WindowAndConsoleWriteTheSameBytes) {
  std::vector<std::pair<std::string, std::string>> pages;  // folder\\name, bytes
  for (std::size_t i = 0; i < 40; ++i) pages.push_back({folder(i % 4) + "\\" + page_name(i), page_bytes(i)});
  const char* kinds[] = {
      "<html><head><meta charset=utf-8></head><body><script language=js>w('\xE4\xB8\xAD')</script>"
      "<p>\xE4\xB8\xAD\xE6\x96\x87</p></body></html>",
      "\xEF\xBB\xBF<html><body><p>\xE4\xB8\xAD</p><script language=\"JavaScript\">f()</script></body></html>",
      "<!DOCTYPE html>\n<html><head><meta charset=gbk><script>g()</script></head>\n<body>\xD6\xD0</body></html>\n",
      "<script language=js>a()</script><p>between</p><SCRIPT LANGUAGE=vb>b()</SCRIPT>",
      "<p>no body, no script</p>\r\n\x1A after the end",
      "",
  };
  for (std::size_t k = 0; k < std::size(kinds); ++k) pages.push_back({folder(k % 4) + "\\k" + std::to_string(k) + ".htm", kinds[k]});
  for (std::size_t f = 0; f < 4; ++f) std::filesystem::create_directories(home.path / "site" / folder(f));
  for (const auto& [rel, bytes] : pages) home.write("site\\" + rel, bytes);
  const std::filesystem::path cli = [] {
    std::string p = QUORVEX_CLI;
    for (char& c : p)
      if (c == '/') c = '\\';
    return std::filesystem::path("Z:" + p);
  }();
  struct Mode {
    const char* name;
    bool script, body;
    const wchar_t* option;
  } modes[] = {{"whole page", false, false, L""}, {"script only", true, false, L" --script-only"},
               {"body only", false, true, L" --body-only"}};
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    form->rows.clear();
    for (const auto& [rel, bytes] : pages) form->rows.append(home.ansi("site\\" + rel));
    const std::string window_out = std::string("window-") + (m.script ? "s" : m.body ? "b" : "w");
    form->FlatEdit2.set_text(home.ansi(window_out));
    form->cBox2.set_checked(m.script);
    form->cBox3.set_checked(m.body);
    press_start();
    for (std::size_t i = 0; i < pages.size(); ++i) ASSERT_NE(form->rows.at(i).image, 0) << pages[i].first;

    const std::filesystem::path console_out = home.path / ("console-" + window_out);
    std::wstring line = L"\"" + cli.wstring() + L"\" --quiet --recursive --ext htm" + m.option + L" --out \"" +
                        console_out.wstring() + L"\" \"" + (home.path / "site").wstring() + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(cli.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                               home.path.c_str(), &si, &pi));
    EXPECT_TRUE(pump_until([&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; }, 120000));
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(code, 0u);
    for (const auto& [rel, bytes] : pages) {
      const std::string name = rel.substr(rel.find('\\') + 1);
      const std::string from_window = home.read(window_out + "\\" + name);
      EXPECT_FALSE(from_window.empty() && !bytes.empty()) << rel << " not written by the window";
      EXPECT_TRUE(from_window == home.read("console-" + window_out + "\\" + rel)) << rel;
    }
  }
}

}  // namespace quorvex::gui_test
