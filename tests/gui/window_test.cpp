// The main window as the user meets it: first page, navigation, the title
// bar's drag and colours, the close button, Help, and what the screen shows.
#include <algorithm>
#include <cstdio>
#include <set>

#include "fixture.h"

namespace quorvex::gui_test {
namespace {

// Colours are compared as text so that a mismatch prints readably: 0x00D500 gives #00D500, the
// leading zeros kept by the width of six.
std::string hex(std::uint32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%06X", static_cast<unsigned>(c));
  return buf;
}

// One pixel whose colour is fixed by the design. The coordinates count from the window's top-left
// corner, which is also the origin of a shot taken of the whole window.
struct Probe {
  const char* what;
  int x, y;  // in the window
  std::uint32_t expected;
};

// A wrong pixel does not end the test, so one run reports every probe that is off, each with its
// name and place.
void check_probes(const Shot& shot, std::initializer_list<Probe> probes) {
  for (const Probe& p : probes)
    EXPECT_EQ(hex(shot.at(p.x, p.y)), hex(p.expected)) << p.what << " at " << p.x << "," << p.y;
}

// The drags below take each step from the point where the button went down, so dx and dy are
// totals: steps of 20 and then 30 move the pointer 30, not 50.
POINT offset(POINT p, int dx, int dy) { return {p.x + dx, p.y + dy}; }

}  // namespace

// The expected corner, 403 and 180, is the left and top that as_built_settings holds.
TEST_F(MainWindow, FirstDisplayIsTheOptionsPageAtItsDesignedPlaceAndSize) {
  EXPECT_TRUE(IsWindowVisible(form->TabSheet2.hwnd()));
  EXPECT_FALSE(IsWindowVisible(form->TabSheet1.hwnd()));
  EXPECT_EQ(form->PageControl1.active_page(), &form->TabSheet2);
  RECT r = window_rect();
  EXPECT_EQ(r.left, 403);
  EXPECT_EQ(r.top, 180);
  EXPECT_EQ(r.right - r.left, 480);
  EXPECT_EQ(r.bottom - r.top, 427);
  // A client rectangle starts at 0,0, so right and bottom are its width and height. They equal the
  // outer size just when no border or system caption takes room.
  RECT client;
  GetClientRect(hwnd(), &client);
  EXPECT_EQ(client.right, 480) << "no frame";
  EXPECT_EQ(client.bottom, 427);
  EXPECT_EQ(form->FlatButton6.caption(), L"开始加密");
  EXPECT_EQ(form->FlatProgressBar1.position(), 0u);
  EXPECT_EQ(form->FlatProgressBar1.max(), 100u);
}

TEST_F(MainWindow, OptionsPageShowsItsColours) {
  // Frame and ground are probed as pairs a few pixels apart: the input path edit's frame is read
  // at 258,178 and its ground at 260,180. An edit shifted by a few pixels therefore fails as well
  // as one in the wrong colour.
  Shot shot = capture(hwnd());
  EXPECT_TRUE(shot.save("options-page"));
  // Window coordinates: the page lies at 98, 90 inside its panel's frame.
  check_probes(shot, {
      {"title bar", 5, 5, 0x00D500},
      {"close button face", 442, 5, 0x00FF00},
      {"close button border", 440, 3, 0xFFFF00},
      {"navigation button face", 5, 89 + 144 + 4, ground},
      {"navigation button border", 0, 89 + 144, 0x0080C0},
      {"left panel frame", 0, 89 + 280, 0xA09683},
      {"left panel ground", 5, 89 + 280, ground},
      {"page ground", 98 + 5, 90 + 300, ground},
      {"input path edit frame", 98 + 160, 90 + 88, 0xD9F9F8},
      {"input path edit ground", 98 + 162, 90 + 90, 0xB7D9E6},
      {"output path edit ground", 98 + 360 - 3, 90 + 120 + 19, 0xB7D9E6},
      {"group box frame", 98 + 176, 90 + 144 + 60, 0x00FFFF},
      {"filter list ground", 98 + 24 + 60, 90 + 176 + 60, 0xBBDBE8},
      {"browse button face", 98 + 112 + 3, 90 + 88 + 3, 0xD0D0D0},
      {"browse button border", 98 + 112, 90 + 88, 0xD9F9F8},
      {"add button face", 98 + 112 + 2, 90 + 152 + 2, 0x9CCBDC},
      {"progress bar frame", 0, 400, 0x00FFFF},
      {"progress bar ground", 5, 410, 0x000000},
  });
}

TEST_F(MainWindow, OperationPageShowsItsListAndButtons) {
  for (const char* p : {"C:\\site\\index.htm", "C:\\site\\about.html", "C:\\site\\guide.htm"})
    form->rows.append(p);
  form->rows.set_image(1, 1);
  form->rows.set_image(2, 3);
  click(form->FlatSpeedButton1.hwnd());
  // The click left the pointer on the navigation button. It is parked in the screen's corner, and
  // the button given time to return to rest, so that the shot does not catch a highlighted face.
  move_to({2, 2});
  pump_until([&] { return form->FlatSpeedButton1.look() == ui::FaceLook::rest; });
  Shot shot = capture(hwnd());
  EXPECT_TRUE(shot.save("operation-page"));
  check_probes(shot, {
      {"list ground", 98 + 200, 90 + 200, 0xFFFFFF},
      {"add-file button border", 98, 90 + 264, 0x00FFFF},
      {"add-file button face", 98 + 2, 90 + 266, 0xACD2E1},
      {"start button face", 98 + 296 + 2, 90 + 266, 0xACD2E1},
      {"page ground", 98 + 250, 90 + 300, ground},
  });
  // The rows' captions and pictures drew something on the white ground.
  RECT list = part(form->lv1);
  // The list's top 20 pixels stay out of the count, so what is drawn there cannot stand in for
  // missing rows.
  RECT rows{list.left, list.top + 20, list.right, list.top + 70};
  EXPECT_GT(shot.count_other_than(0xFFFFFF, rows), 200);
}

TEST_F(MainWindow, CaptionsAreDrawnAsChineseGlyphs) {
  // Two different characters that came out as the same box would mean the
  // font has no glyphs for them.
  HDC dc = GetDC(hwnd());
  // Text is measured in whichever font the device context holds, so the window's font goes in
  // first. The previous one goes back before the context is released.
  HGDIOBJ old = SelectObject(dc, form->font());
  SIZE one{}, two{};
  GetTextExtentPoint32W(dc, L"操", 1, &one);
  GetTextExtentPoint32W(dc, L"操作", 2, &two);
  SelectObject(dc, old);
  ReleaseDC(hwnd(), dc);
  // A width of 0 would make both character cells empty and the comparison below meaningless.
  ASSERT_GT(one.cx, 0);

  Shot shot = capture(hwnd());
  RECT b = part(form->FlatSpeedButton1);
  // Picture, gap and text are centred as one block. In a button 100 wide with text 24 wide, the
  // block is 32 + 4 + 24 = 60, starts at 20, and the text starts at 56.
  int glyph = 32, spacing = 4;
  int left = b.left + (b.right - b.left - (glyph + spacing + two.cx)) / 2 + glyph + spacing;
  int top = (b.top + b.bottom) / 2 - two.cy / 2;
  RECT first{left, top, left + one.cx, top + two.cy};
  // The second character's cell begins where the first one's advance ends and runs to the width of
  // both together.
  RECT second{left + one.cx, top, left + two.cx, top + two.cy};
  EXPECT_GT(shot.count_other_than(ground, first), 15) << "操 drew nothing";
  EXPECT_GT(shot.count_other_than(ground, second), 15) << "作 drew nothing";
  // The cells are laid over each other and compared pixel by pixel. Two identical boxes would pass
  // the counts above but give 0 here.
  int differing = 0;
  for (int y = 0; y < two.cy; ++y)
    for (int x = 0; x < one.cx; ++x)
      if (shot.at(first.left + x, top + y) != shot.at(second.left + x, top + y)) ++differing;
  EXPECT_GT(differing, 10) << "操 and 作 look the same: boxes, not glyphs";

  // This strip of the title bar ends well short of the close button, whose border is probed at x =
  // 440, so the button's pixels cannot pass for a caption.
  RECT caption{150, 0, 330, 25};
  EXPECT_GT(shot.count_other_than(0x00D500, caption), 20) << "the title bar's caption drew nothing";

  // The test prefix maps 宋体 to the Song-style face: text in the window's
  // font comes out as wide as in that face named outright.
  auto extent_in = [&](HFONT f) {
    HDC probe = GetDC(hwnd());
    HGDIOBJ before = SelectObject(probe, f);
    SIZE size{};
    GetTextExtentPoint32W(probe, L"仅加密 Script 部分 iiiWWW", 21, &size);
    SelectObject(probe, before);
    ReleaseDC(hwnd(), probe);
    return size.cx;
  };
  // Height and weight match the window's font, which leaves the face as the difference that could
  // show. The measured text mixes Chinese characters with narrow i's and wide W's, so a face with
  // other proportions is likely to give another sum.
  HFONT uming = CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0,
                            L"AR PL UMing CN");
  EXPECT_EQ(extent_in(form->font()), extent_in(uming)) << "宋体 is not mapped to AR PL UMing CN";
  DeleteObject(uming);

  // GetObject returns the font as it was asked for, not the face the system chose. These checks
  // cover the request, the width comparison above covers the outcome.
  LOGFONTW regular{}, bold{};
  GetObjectW(form->font(), sizeof regular, &regular);
  GetObjectW(form->FlatTitlebar1.font(), sizeof bold, &bold);
  EXPECT_STREQ(regular.lfFaceName, L"宋体");
  EXPECT_EQ(regular.lfHeight, -12);
  EXPECT_EQ(regular.lfWeight, FW_NORMAL);
  EXPECT_EQ(bold.lfWeight, FW_BOLD);
  // Equal handles mean that the controls share one font object and do not merely have similar
  // ones.
  EXPECT_EQ(form->FlatButton1.font(), form->FlatTitlebar1.font());
  EXPECT_EQ(form->cBox1.font(), form->font());
  EXPECT_EQ(form->lv1.font(), form->font());
}

TEST_F(MainWindow, NavigationButtonsSwitchPagesAndStayUnpressed) {
  // The steps build on each other: each starts from the page the one before left open, and the
  // first from the options page.
  struct Step {
    ui::FlatSpeedButton* button;
    ui::TabSheet* shown;
  } steps[] = {
      {&form->FlatSpeedButton1, &form->TabSheet1},
      {&form->FlatSpeedButton1, &form->TabSheet1},  // again: nothing changes
      {&form->FlatSpeedButton2, &form->TabSheet2},
      {&form->FlatSpeedButton2, &form->TabSheet2},
      {&form->FlatSpeedButton1, &form->TabSheet1},
  };
  for (const Step& s : steps) {
    click(s.button->hwnd());
    ui::TabSheet* hidden = s.shown == &form->TabSheet1 ? &form->TabSheet2 : &form->TabSheet1;
    EXPECT_TRUE(IsWindowVisible(s.shown->hwnd()));
    EXPECT_FALSE(IsWindowVisible(hidden->hwnd()));
    EXPECT_EQ(form->PageControl1.active_page(), s.shown);
  }
  move_to({2, 2});
  // Wine tells a window the pointer left it a little later than Windows does.
  auto all_at_rest = [&] {
    // Help's button is included although no step clicks it, since the pointer may have crossed it.
    for (auto* b : {&form->FlatSpeedButton1, &form->FlatSpeedButton2, &form->FlatSpeedButton4})
      if (b->look() != ui::FaceLook::rest) return false;
    return true;
  };
  EXPECT_TRUE(pump_until(all_at_rest)) << "a navigation button stayed marked";
}

TEST_F(MainWindow, RightButtonDragDoesNotMoveTheWindow) {
  RECT before = window_rect();
  POINT p = at(form->FlatTitlebar1.hwnd(), 100, 12);
  move_to(p);
  press(MOUSEEVENTF_RIGHTDOWN);
  move_to(offset(p, 30, 20));
  move_to(offset(p, 50, 30));
  release(MOUSEEVENTF_RIGHTUP);
  // Had the right button dragged, the window would now be 50 to the right and 30 down.
  RECT after = window_rect();
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
}

TEST_F(MainWindow, LeftButtonDragMovesTheWindowByThePointerOffset) {
  RECT before = window_rect();
  POINT p = at(form->FlatTitlebar1.hwnd(), 100, 12);
  move_to(p);
  press(MOUSEEVENTF_LEFTDOWN);
  // The drag begins with the press itself, before the pointer has moved.
  EXPECT_TRUE(form->FlatTitlebar1.dragging());
  move_to(offset(p, 25, 10));
  move_to(offset(p, 60, 40));
  release(MOUSEEVENTF_LEFTUP);
  EXPECT_FALSE(form->FlatTitlebar1.dragging());
  RECT after = window_rect();
  // The two moves end 60,40 from the press point. A window that added up both offsets would land
  // at 85,50.
  EXPECT_EQ(after.left - before.left, 60);
  EXPECT_EQ(after.top - before.top, 40);
  EXPECT_EQ(after.right - after.left, 480);

  // Far to one side: nothing pulls it back onto the screen.
  POINT q = at(form->FlatTitlebar1.hwnd(), 400, 12);
  // The grip point was worked out anew because the first drag took the title bar along.
  move_to(q);
  press(MOUSEEVENTF_LEFTDOWN);
  move_to(offset(q, -500, 0));
  move_to(offset(q, -800, 0));
  release(MOUSEEVENTF_LEFTUP);
  // From the designed left of 403 this comes to 403 + 60 - 800 = -337.
  EXPECT_EQ(window_rect().left, after.left - 800);
  EXPECT_LT(window_rect().left, 0);
}

// The window owes 20 pixels to the first anchor and 30 - 20 = 10 to the second, 30 in all. A
// result of 70 would mean that the right button's release had not ended the drag.
TEST_F(MainWindow, SecondButtonTakesANewAnchorAndEitherReleaseEndsTheDrag) {
  RECT before = window_rect();
  POINT p = at(form->FlatTitlebar1.hwnd(), 100, 12);
  move_to(p);
  press(MOUSEEVENTF_LEFTDOWN);
  move_to(offset(p, 20, 0));                 // the window follows: +20
  press(MOUSEEVENTF_RIGHTDOWN);              // new anchor under the pointer
  move_to(offset(p, 30, 0));                 // +10 more
  release(MOUSEEVENTF_RIGHTUP);              // ends the drag
  EXPECT_FALSE(form->FlatTitlebar1.dragging());
  move_to(offset(p, 70, 0));                 // moves nothing now
  // Input sent this way changes the system's own button state, so the left button must come up
  // before the test ends.
  release(MOUSEEVENTF_LEFTUP);
  EXPECT_EQ(window_rect().left - before.left, 30);
  EXPECT_EQ(window_rect().top, before.top);
}

TEST_F(MainWindow, DoubleClickOnTheTitleBarDoesNothing) {
  RECT before = window_rect();
  move_to(at(form->FlatTitlebar1.hwnd(), 200, 12));
  // The pointer stays put and nothing waits between the pairs, so the system can take them for a
  // double click.
  for (int i = 0; i < 2; ++i) {
    press(MOUSEEVENTF_LEFTDOWN);
    release(MOUSEEVENTF_LEFTUP);
  }
  // There is no event to wait for when nothing should happen, so the window gets a fixed time to
  // go wrong.
  pump_for(100);
  RECT after = window_rect();
  EXPECT_TRUE(EqualRect(&before, &after));
  // A double click on a standard caption would maximise the window.
  EXPECT_FALSE(IsZoomed(hwnd()));
  EXPECT_FALSE(form->FlatTitlebar1.dragging());
}

TEST_F(MainWindow, PressingTheCloseButtonStartsNoDragAndReleasingOffItClosesNothing) {
  RECT before = window_rect();
  POINT p = centre_of(form->FlatButton1.hwnd());
  move_to(p);
  press(MOUSEEVENTF_LEFTDOWN);
  EXPECT_FALSE(form->FlatTitlebar1.dragging());
  EXPECT_EQ(form->FlatButton1.look(), ui::FaceLook::down);
  // The button comes up 60 left of and 30 below the close button's centre. Had the press also
  // started a drag, the window would have moved by that much.
  move_to(offset(p, -60, 30));
  release(MOUSEEVENTF_LEFTUP);
  pump_for(100);
  EXPECT_EQ(window_rect().left, before.left);
  EXPECT_EQ(window_rect().top, before.top);
  EXPECT_TRUE(IsWindow(hwnd())) << "released off the button, yet it closed";
}

TEST_F(MainWindow, CloseButtonClosesTheWindow) {
  // The handle is kept from before the click, because the wait asks about this window after it has
  // gone.
  HWND window = hwnd();
  click(form->FlatButton1.hwnd());
  EXPECT_TRUE(pump_until([&] { return !IsWindow(window); }));
}

TEST_F(MainWindow, CaptionColourFollowsActivation) {
  const RECT caption{150, 0, 330, 25};
  // Exact matches of the two caption colours are counted, white for active and grey for inactive,
  // so one must be absent while the other shows.
  auto colours = [&] {
    Shot s = capture(hwnd());
    return std::pair{s.count(0xFFFFFF, caption), s.count(0xA29A82, caption)};
  };
  ASSERT_TRUE(form->FlatTitlebar1.active());
  auto [white, grey] = colours();
  EXPECT_GT(white, 10);
  EXPECT_EQ(grey, 0);

  // The other window ends at 210,110, clear of the main window's designed place, so it takes the
  // activation without covering the caption.
  HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_POPUP | WS_VISIBLE | WS_BORDER, 10, 10,
                               200, 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetForegroundWindow(other);
  EXPECT_TRUE(pump_until([&] { return !form->FlatTitlebar1.active(); }));
  // The flag may change before the new colour reaches the screen, so painting gets a moment before
  // the shot.
  pump_for(50);
  std::tie(white, grey) = colours();
  EXPECT_EQ(white, 0);
  EXPECT_GT(grey, 10);
  Shot inactive = capture(hwnd());
  inactive.save("inactive");

  // A click on the window activates it again.
  click(form->Image1.hwnd());
  EXPECT_TRUE(pump_until([&] { return form->FlatTitlebar1.active(); }));
  pump_for(50);
  std::tie(white, grey) = colours();
  EXPECT_GT(white, 10);
  EXPECT_EQ(grey, 0);
  DestroyWindow(other);
}

TEST_F(MainWindow, HelpWithoutReadmeShowsNothing) {
  // With a readme present, Help would have something to show and the test would prove nothing.
  ASSERT_FALSE(home.exists("readme.chm"));
  auto before = visible_top_level_windows();
  // The catcher must be running before the click: a message box would hold the GUI thread until
  // someone pressed OK.
  ErrorBoxCatcher boxes;
  click(form->FlatSpeedButton4.hwnd());
  pump_for(1500);
  auto after = visible_top_level_windows();
  // Sets leave out the order, which follows the windows' stacking and may change without a new
  // window.
  std::set<HWND> a(before.begin(), before.end()), b(after.begin(), after.end());
  EXPECT_EQ(a, b) << "a window came up";
  // A box the catcher has already closed is missing from the second list, so it is counted
  // separately.
  EXPECT_EQ(boxes.boxes(), 0);
  EXPECT_TRUE(IsWindow(hwnd()));
  EXPECT_EQ(form->PageControl1.active_page(), &form->TabSheet2) << "Help changed the page";
}

}  // namespace quorvex::gui_test
