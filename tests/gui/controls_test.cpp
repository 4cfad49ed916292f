// The controls of our layer, on the real form: what a user's press, key or
// pointer does to them, and what the screen then shows.
#include <string>
#include <thread>

#include "fixture.h"
#include "tests/support/common_controls.h"

namespace quorvex::gui_test {
namespace {

std::uint32_t pixel_of(HWND control, int x, int y) {
  RECT r;
  GetWindowRect(control, &r);
  return capture(r).at(x, y);
}

void key_down(WORD vk) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  SendInput(1, &in, sizeof in);
}

void key_up(WORD vk) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(1, &in, sizeof in);
}

RECT item_rect(const ui::FileListView& lv, int item) {
  RECT r{};
  r.left = LVIR_BOUNDS;
  SendMessageW(lv.hwnd(), LVM_GETITEMRECT, item, reinterpret_cast<LPARAM>(&r));
  return r;
}

}  // namespace

// The window's tests carry the program's manifest: what they see is what
// the program shows, with Common Controls 6.
TEST_F(MainWindow, ControlsComeFromCommonControls6) {
  std::string path;
  EXPECT_TRUE(test::is_common_controls_6(GetModuleHandleW(L"comctl32.dll"), path)) << path;
}

TEST_F(MainWindow, CheckBoxRaisesItsClickOnEveryChangeByUserOrProgram) {
  int clicks = 0;
  form->cBox1.on_click = [&] { ++clicks; };
  form->cBox1.set_checked(true);
  EXPECT_EQ(clicks, 1);
  form->cBox1.set_checked(true);  // no change, no click
  EXPECT_EQ(clicks, 1);
  click(form->cBox1.hwnd());
  EXPECT_EQ(clicks, 2);
  EXPECT_FALSE(form->cBox1.checked());
  key(VK_SPACE);  // the box has the focus after the click
  EXPECT_EQ(clicks, 3);
  EXPECT_TRUE(form->cBox1.checked());

  // The toggle flags follow their boxes through their handlers.
  form->cBox4.set_checked(true);
  EXPECT_TRUE(form->inputflag);
  click(form->cBox4.hwnd());
  EXPECT_FALSE(form->inputflag);
  for (auto [box, flag] : {std::pair{&form->cBox5, &form->menuflag}, {&form->cBox6, &form->desktopflag},
                           {&form->cBox8, &form->autorunflag}}) {
    click(box->hwnd());
    EXPECT_TRUE(*flag);
    EXPECT_TRUE(box->checked());
  }
}

TEST_F(MainWindow, FilterListKeepsOrderAndTogglesBySquareAndSpace) {
  for (const char* e : {"htm", "b", "a", "asp"}) form->clbox.add({e, std::string(e) == "htm"});
  std::vector<std::string> texts;
  for (const FilterEntry& e : form->clbox.entries()) texts.push_back(e.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"htm", "b", "a", "asp"})) << "the list was sorted";
  EXPECT_EQ(SendMessageW(form->clbox.hwnd(), LB_GETITEMHEIGHT, 0, 0), 16);
  EXPECT_TRUE(form->ism("page.HTM"));
  EXPECT_FALSE(form->ism("page.asp"));

  HWND list = form->clbox.hwnd();
  auto row_point = [&](int row, int x) { return at(list, x, row * 16 + 8); };
  // A click on the square of row 3 ticks asp.
  move_to(row_point(3, 8));
  press(MOUSEEVENTF_LEFTDOWN);
  release(MOUSEEVENTF_LEFTUP);
  EXPECT_TRUE(form->clbox.entries()[3].checked);
  EXPECT_TRUE(form->ism("page.asp"));
  // A click on the text selects and ticks nothing.
  move_to(row_point(1, 60));
  press(MOUSEEVENTF_LEFTDOWN);
  release(MOUSEEVENTF_LEFTUP);
  EXPECT_EQ(form->clbox.selected(), 1);
  EXPECT_FALSE(form->clbox.entries()[1].checked);
  // Space toggles the selected row, twice back.
  key(VK_SPACE);
  EXPECT_TRUE(form->clbox.entries()[1].checked);
  key(VK_SPACE);
  EXPECT_FALSE(form->clbox.entries()[1].checked);
  EXPECT_TRUE(form->clbox.entries()[0].checked) << "another row changed";
}

TEST_F(MainWindow, FilterListPopupMenuDeletesTheSelectedEntry) {
  for (const char* e : {"htm", "asp", "php"}) form->clbox.add({e, false});
  HWND list = form->clbox.hwnd();
  move_to(at(list, 60, 16 + 8));
  press(MOUSEEVENTF_LEFTDOWN);
  release(MOUSEEVENTF_LEFTUP);
  ASSERT_EQ(form->clbox.selected(), 1);
  // The menu runs its own loop; the keys that pick "删除" come from outside.
  std::thread keys([] {
    if (!helper::wait_for_menu()) return;
    key_down(VK_UP);  // from no item to the last one, "删除"
    key_up(VK_UP);
    Sleep(100);
    key_down(VK_RETURN);
    key_up(VK_RETURN);
  });
  press(MOUSEEVENTF_RIGHTDOWN);
  release(MOUSEEVENTF_RIGHTUP);
  keys.join();
  pump_for(100);
  std::vector<std::string> texts;
  for (const FilterEntry& e : form->clbox.entries()) texts.push_back(e.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"htm", "php"}));
}

TEST_F(MainWindow, FlatButtonShowsRestHoverAndDownAndClicksOnReleaseOverIt) {
  int clicks = 0;
  form->FlatButton2.on_click = [&] { ++clicks; };
  click(form->FlatSpeedButton1.hwnd());
  HWND b = form->FlatButton2.hwnd();
  RECT r;
  GetClientRect(b, &r);
  struct Look {
    std::uint32_t face, top_left, bottom_right;
  };
  auto look = [&] {
    return Look{pixel_of(b, 3, 3), pixel_of(b, 0, 0), pixel_of(b, r.right - 1, r.bottom - 1)};
  };

  Look rest = look();
  EXPECT_EQ(rest.face, 0xACD2E1u);
  EXPECT_EQ(rest.top_left, 0x00FFFFu);
  EXPECT_EQ(rest.bottom_right, 0x00FFFFu);

  POINT centre = centre_of(b);
  move_to(centre);
  EXPECT_EQ(form->FlatButton2.look(), ui::FaceLook::hover);
  Look hover = look();
  EXPECT_EQ(hover.face, 0xEBEAE1u);        // the pack's ColorFocused
  EXPECT_EQ(hover.top_left, 0xFFFFFFu);    // raised
  EXPECT_EQ(hover.bottom_right, 0x000000u);

  press(MOUSEEVENTF_LEFTDOWN);
  EXPECT_EQ(form->FlatButton2.look(), ui::FaceLook::down);
  Look down = look();
  EXPECT_EQ(down.face, 0xD9D6C5u);         // ColorDown
  EXPECT_EQ(down.top_left, 0x000000u);     // sunken
  EXPECT_EQ(down.bottom_right, 0xFFFFFFu);
  EXPECT_EQ(GetFocus(), b) << "a pressed flat button takes the focus";

  move_to({centre.x, centre.y + 40});
  release(MOUSEEVENTF_LEFTUP);
  EXPECT_EQ(clicks, 0) << "released off the button";

  move_to(centre);
  press(MOUSEEVENTF_LEFTDOWN);
  EXPECT_EQ(clicks, 0) << "the click comes with the release";
  release(MOUSEEVENTF_LEFTUP);
  EXPECT_EQ(clicks, 1);
  move_to({2, 2});
  EXPECT_TRUE(pump_until([&] { return form->FlatButton2.look() == ui::FaceLook::rest; }));
}

TEST_F(MainWindow, FlatEditGroundFollowsFocusAndHover) {
  HWND e1 = form->FlatEdit1.hwnd(), e2 = form->FlatEdit2.hwnd();
  EXPECT_EQ(pixel_of(e1, 2, 2), 0xB7D9E6u);
  EXPECT_EQ(pixel_of(e1, 0, 0), 0xD9F9F8u) << "frame";
  click(e1);
  EXPECT_EQ(GetFocus(), e1);
  EXPECT_EQ(pixel_of(e1, 2, 2), 0xFFFFFFu) << "focused";
  // Hovering the other edit while this one has the focus changes nothing.
  move_to(centre_of(e2));
  EXPECT_EQ(pixel_of(e2, 2, 2), 0xB7D9E6u);
  // With no edit focused, the hovered one takes the focused ground.
  key(VK_TAB);
  EXPECT_NE(GetFocus(), e1);
  EXPECT_EQ(pixel_of(e1, 2, 2), 0xB7D9E6u);
  EXPECT_EQ(pixel_of(e2, 2, 2), 0xFFFFFFu);
  move_to({2, 2});
  EXPECT_TRUE(pump_until([&] { return pixel_of(e2, 2, 2) == 0xB7D9E6u; }));
}

TEST_F(MainWindow, FlatEditHoldsAnsiText) {
  const std::string path = "C:\\\xD6\xD0\xCE\xC4\\out";  // 中文 in code page 936
  if (GetACP() != 936) GTEST_SKIP() << "needs code page 936";
  form->FlatEdit2.set_text(path);
  EXPECT_EQ(form->FlatEdit2.text(), path);
  wchar_t shown[64] = {};
  GetWindowTextW(form->FlatEdit2.hwnd(), shown, 64);
  EXPECT_STREQ(shown, L"C:\\中文\\out");
}

namespace {
// A timer that notes, when it rings, which control's hint shows.
struct Referee {
  static inline ui::FlatHint* hint = nullptr;
  static inline HWND neighbour = nullptr;
  static inline bool rang = false, shown_by_then = false;
  static void CALLBACK ring(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    if (rang) return;
    rang = true;
    shown_by_then = hint->showing_for() == neighbour;
  }
};
}  // namespace

TEST_F(MainWindow, HintsShowAfterAPauseMoveOnQuicklyAndGoAfterFiveSeconds) {
  ui::FlatHint& hint = form->FlatHint1;
  POINT p = centre_of(form->FlatSpeedButton2.hwnd());
  auto came = std::chrono::steady_clock::now();
  move_to(p);
  pump_for(250);
  // A stalled machine may pump past the pause; only a hint seen sooner is wrong.
  if (hint.showing()) {
    EXPECT_GE(std::chrono::steady_clock::now() - came, std::chrono::milliseconds(ui::FlatHint::pause_ms))
        << "shown before the pause";
  }
  EXPECT_TRUE(pump_until([&] { return hint.showing(); }));
  EXPECT_EQ(hint.showing_for(), form->FlatSpeedButton2.hwnd());
  EXPECT_EQ(hint.hint(hint.showing_for()), L"程序配置");

  // Upper-left quarter of a 1024 x 768 screen: 12 pixels down and right.
  ASSERT_LT(p.x, 512);
  ASSERT_LT(p.y, 384);
  RECT box;
  GetWindowRect(hint.hwnd(), &box);
  EXPECT_EQ(box.left, p.x + 12);
  EXPECT_EQ(box.top, p.y + 12);
  Shot shot = capture(box);
  shot.save("hint");
  EXPECT_EQ(shot.at(0, 0), 0x000000u) << "frame";
  EXPECT_EQ(shot.at(3, shot.height() - 3), 0xFFD253u) << "arrow strip on the pointer's side";
  EXPECT_EQ(shot.at(shot.width() - 3, shot.height() - 3), 0xFFFFFFu) << "ground";
  EXPECT_GT(shot.count_other_than(0xFFFFFF, {20, 2, shot.width() - 2, shot.height() - 2}), 10)
      << "no text";

  // The neighbour's hint follows at once: before a timer set after the move
  // and shorter than the pause, as timers that are due come in the order
  // they fall due, however late the pump.
  auto moved = std::chrono::steady_clock::now();
  move_to(centre_of(form->FlatSpeedButton1.hwnd()));
  Referee::hint = &hint;
  Referee::neighbour = form->FlatSpeedButton1.hwnd();
  Referee::rang = Referee::shown_by_then = false;
  SetTimer(nullptr, 0, ui::FlatHint::pause_ms / 2, Referee::ring);
  EXPECT_TRUE(pump_until([] { return Referee::rang; }));
  EXPECT_TRUE(Referee::shown_by_then) << "the neighbour's hint waited";
  EXPECT_EQ(hint.showing_for(), form->FlatSpeedButton1.hwnd());
  EXPECT_EQ(hint.hint(hint.showing_for()), L"转换 Html 代码为不可识别文字的最好方法");
  // Wrapped to lines of at most 178 pixels of text.
  GetWindowRect(hint.hwnd(), &box);
  EXPECT_LE(box.right - box.left, 1 + 14 + 4 + 178 + 4 + 1);
  EXPECT_GT(box.bottom - box.top, 30) << "one line only";

  EXPECT_TRUE(pump_until([&] { return !hint.showing(); }));
  auto shown_for = std::chrono::steady_clock::now() - moved;
  EXPECT_GE(shown_for, std::chrono::milliseconds(4800)) << "taken away too early";

  // A control without a hint shows none.
  move_to(at(form->FlatPanel1.hwnd(), 40, 290));
  pump_for(900);
  EXPECT_FALSE(hint.showing());
}

TEST_F(MainWindow, EditHintIsItsTextAsOfTheLastMouseMove) {
  form->FlatEdit1.set_text("D:\\site\\pages\\a very long folder name\\that does not fit");
  move_to(centre_of(form->FlatEdit1.hwnd()));
  EXPECT_TRUE(pump_until([&] { return form->FlatHint1.showing(); }));
  EXPECT_EQ(form->FlatHint1.hint(form->FlatEdit1.hwnd()),
            L"D:\\site\\pages\\a very long folder name\\that does not fit");
  form->FlatEdit1.set_text("D:\\other");  // typed while the pointer rests
  EXPECT_EQ(form->FlatHint1.hint(form->FlatEdit1.hwnd()),
            L"D:\\site\\pages\\a very long folder name\\that does not fit");
  POINT c = centre_of(form->FlatEdit1.hwnd());
  move_to({c.x + 3, c.y});
  EXPECT_EQ(form->FlatHint1.hint(form->FlatEdit1.hwnd()), L"D:\\other");
  form->FlatEdit2.set_text("");
  move_to(centre_of(form->FlatEdit2.hwnd()));
  pump_for(900);
  EXPECT_NE(form->FlatHint1.showing_for(), form->FlatEdit2.hwnd()) << "an empty text shows no hint";
}

TEST_F(MainWindow, TabKeyFollowsTheOptionsPageOrder) {
  click(form->FlatEdit1.hwnd());
  ASSERT_EQ(GetFocus(), form->FlatEdit1.hwnd());
  struct Stop {
    const char* name;
    HWND hwnd;
  } order[] = {
      {"cBox5", form->cBox5.hwnd()},   {"cBox6", form->cBox6.hwnd()}, {"cBox7", form->cBox7.hwnd()},
      {"cBox8", form->cBox8.hwnd()},   {"FlatEdit2", form->FlatEdit2.hwnd()},
      {"clbox", form->clbox.hwnd()},   {"cBox1", form->cBox1.hwnd()}, {"cBox2", form->cBox2.hwnd()},
      {"cBox3", form->cBox3.hwnd()},   {"cBox4", form->cBox4.hwnd()}, {"cBox9", form->cBox9.hwnd()},
      {"FlatEdit1", form->FlatEdit1.hwnd()},
  };
  for (const Stop& s : order) {
    key(VK_TAB);
    EXPECT_EQ(GetFocus(), s.hwnd) << "expected " << s.name;
  }
  // On the operation page the list is the only stop.
  click(form->FlatSpeedButton1.hwnd());
  SetFocus(form->lv1.hwnd());
  key(VK_TAB);
  EXPECT_EQ(GetFocus(), form->lv1.hwnd());
}

TEST_F(MainWindow, ListViewShowsAHundredThousandRowsAndSharesTheSelection) {
  for (int i = 0; i < 100000; ++i) form->rows.append("C:\\pages\\page" + std::to_string(i) + ".htm");
  EXPECT_EQ(form->lv1.item_count(), 100000);
  click(form->FlatSpeedButton1.hwnd());
  wchar_t text[64] = {};
  LVITEMW item{};
  item.pszText = text;
  item.cchTextMax = 64;
  SendMessageW(form->lv1.hwnd(), LVM_GETITEMTEXTW, 99999, reinterpret_cast<LPARAM>(&item));
  EXPECT_STREQ(text, L"C:\\pages\\page99999.htm");

  // A click selects a row, Shift+Down extends the selection; the list knows.
  auto click_row = [&](int row) {
    RECT r = item_rect(form->lv1, row);
    move_to(at(form->lv1.hwnd(), r.left + 100, (r.top + r.bottom) / 2));
    press(MOUSEEVENTF_LEFTDOWN);
    release(MOUSEEVENTF_LEFTUP);
  };
  click_row(1);
  EXPECT_EQ(form->rows.selected_count(), 1u);
  key_down(VK_SHIFT);
  key(VK_DOWN);
  key(VK_DOWN);
  key_up(VK_SHIFT);
  pump_for(50);
  EXPECT_EQ(form->rows.selected_count(), 3u);
  for (int row : {1, 2, 3}) EXPECT_TRUE(form->rows.at(row).selected) << row;
  click_row(5);
  EXPECT_EQ(form->rows.selected_count(), 1u) << "a plain click selects one row";
  click_row(1);
  key_down(VK_SHIFT);
  key(VK_DOWN);
  key_up(VK_SHIFT);
  pump_for(50);

  // The delete button takes the focus; the selection stays until it acts.
  click(form->FlatButton4.hwnd());
  EXPECT_EQ(form->rows.size(), 99998u);
  EXPECT_EQ(form->lv1.item_count(), 99998);
  EXPECT_EQ(form->rows.at(1).path, "C:\\pages\\page3.htm");
  EXPECT_EQ(SendMessageW(form->lv1.hwnd(), LVM_GETSELECTEDCOUNT, 0, 0), 0);
  click(form->FlatButton5.hwnd());
  EXPECT_EQ(form->lv1.item_count(), 0);
}

}  // namespace quorvex::gui_test
