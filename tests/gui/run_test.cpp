// Start and Stop on the operation page, with real files: the rows' states,
// the button's captions, the progress bar, failures, and a window that stays
// usable (and closable) while a run goes on.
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

}  // namespace quorvex::gui_test
