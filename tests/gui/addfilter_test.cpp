// The add-filter dialog and the filter list's menu, used as a user would:
// while the dialog's own loop runs on the GUI thread, a thread of the test
// types and clicks, then the list and the dialog are looked at.
#include <cstring>
#include <functional>
#include <thread>

#include "fixture.h"

namespace quorvex::gui_test {
namespace {

class AddFilter : public MainWindow {
 public:
  ui::TForm2& dialog() { return form->Form2; }
  bool dialog_up() { return IsWindowVisible(dialog().hwnd()) != FALSE; }

  // Presses "添加" and runs steps beside the dialog until it closes.
  void with_dialog(const std::function<void()>& steps) {
    std::thread user([&] {
      if (helper::wait_for([&] { return dialog_up(); })) steps();
      // A step that failed to close it must not hang the test.
      if (!helper::wait_for([&] { return !dialog_up(); })) {
        left_open = true;
        PostMessageW(dialog().hwnd(), WM_CLOSE, 0, 0);
      }
    });
    click(form->FlatSpeedButton5.hwnd());
    user.join();
    pump_for(30);
  }

  void press_button(const ui::PushButton& b) { helper::click_at(centre_of(b.hwnd())); }

  std::vector<FilterEntry> entries() const { return form->clbox.entries(); }
  bool left_open = false;
};

TEST_F(AddFilter, FirstShowingIsAtItsDesignPlaceAndSizeAndTheMainWindowTakesNoInput) {
  RECT window{}, client{};
  std::wstring caption;
  bool main_enabled = true;
  Shot shot;
  POINT client_origin{};
  with_dialog([&] {
    GetWindowRect(dialog().hwnd(), &window);
    GetClientRect(dialog().hwnd(), &client);
    // Painted before it is looked at: the paint is sent to the dialog's thread.
    RedrawWindow(dialog().hwnd(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    shot = capture(window);
    ClientToScreen(dialog().hwnd(), &client_origin);
    caption = helper::text_of(dialog().hwnd());
    main_enabled = IsWindowEnabled(hwnd());
    press_button(dialog().Button2);
  });
  EXPECT_FALSE(left_open);
  EXPECT_EQ(window.left, 357);
  EXPECT_EQ(window.top, 214);
  EXPECT_EQ(client.right, 278);
  EXPECT_EQ(client.bottom, 56);
  EXPECT_EQ(caption, L"添加文件过滤");
  shot.save("add-filter-dialog");
  int dx = client_origin.x - window.left, dy = client_origin.y - window.top;
  EXPECT_EQ(shot.at(dx + 4, dy + 4), 0x79B8D0u) << "ground";
  EXPECT_EQ(shot.at(dx + 8 + 6, dy + 16 + 11), 0xD9F9F8u) << "edit ground";
  EXPECT_FALSE(main_enabled);
  EXPECT_TRUE(IsWindowEnabled(hwnd()));
  EXPECT_FALSE(dialog_up());
}

TEST_F(AddFilter, TypedCapitalsShowAndAreAddedInLowerCaseAsANewUncheckedRow) {
  form->clbox.add({"asp", true});
  std::wstring shown;
  with_dialog([&] {
    for (WORD vk : {'H', 'T', 'M'}) helper::key_with(VK_SHIFT, vk);
    shown = helper::text_of(dialog().Edit1.hwnd());
    press_button(dialog().Button1);
  });
  EXPECT_EQ(shown, L"htm");
  ASSERT_EQ(entries().size(), 2u);
  EXPECT_EQ(entries()[1].text, "htm");
  EXPECT_FALSE(entries()[1].checked);
  EXPECT_EQ(dialog().Edit1.text(), "") << "the edit is emptied";

  // Unchecked, it admits nothing until it is ticked (space on the selected row).
  EXPECT_FALSE(form->ism("C:\\site\\page.htm"));
  SendMessageW(form->clbox.hwnd(), LB_SETCURSEL, 1, 0);
  SetFocus(form->clbox.hwnd());
  key(VK_SPACE);
  EXPECT_TRUE(entries()[1].checked);
  EXPECT_TRUE(form->ism("C:\\site\\page.htm"));
}

TEST_F(AddFilter, PastedTextArrivesInLowerCaseAndIsAddedUnchanged) {
  with_dialog([&] {
    // What the clipboard holds is taken as it is, but for the letters' case.
    std::wstring text = L".ASP ";
    if (OpenClipboard(nullptr)) {
      EmptyClipboard();
      HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
      std::memcpy(GlobalLock(mem), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
      GlobalUnlock(mem);
      SetClipboardData(CF_UNICODETEXT, mem);
      CloseClipboard();
    }
    helper::key_with(VK_CONTROL, 'V');
    press_button(dialog().Button1);
  });
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(entries()[0].text, ".asp ") << "no trimming, no dot removed";
}

TEST_F(AddFilter, OkWithAnEmptyEditAddsNothingAndDuplicatesAreKept) {
  with_dialog([&] { press_button(dialog().Button1); });
  EXPECT_FALSE(left_open) << "an empty OK closes the dialog too";
  EXPECT_TRUE(entries().empty());
  for (int i = 0; i < 2; ++i)
    with_dialog([&] {
      helper::type(L"htm");
      press_button(dialog().Button1);
    });
  ASSERT_EQ(entries().size(), 2u);
  for (const FilterEntry& e : entries()) {
    EXPECT_EQ(e.text, "htm");
    EXPECT_FALSE(e.checked);
  }
}

TEST_F(AddFilter, EscapeAndCancelEmptyTheEditButTheTitleBarCloseKeepsIt) {
  struct Case {
    const char* name;
    std::function<void(AddFilter&)> close;
    std::string left_in_edit;
  } cases[] = {
      {"Esc", [](AddFilter&) { helper::key(VK_ESCAPE); }, ""},
      {"取消", [](AddFilter& t) { t.press_button(t.dialog().Button2); }, ""},
      {"title-bar close",
       [](AddFilter& t) {
         // Where the frame's close box is, as the window itself answers.
         RECT r;
         GetWindowRect(t.dialog().hwnd(), &r);
         for (int x = r.right - 1; x > r.right - 60; --x)
           for (int y = r.top + 1; y < r.top + 30; ++y)
             if (SendMessageW(t.dialog().hwnd(), WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCLOSE) {
               helper::click_at({x - 2, y + 2});
               return;
             }
       },
       "php"},
  };
  for (const Case& c : cases) {
    dialog().Edit1.set_text("");
    with_dialog([&] {
      helper::type(L"php");
      c.close(*this);
    });
    EXPECT_FALSE(left_open) << c.name << " did not close the dialog";
    left_open = false;
    EXPECT_TRUE(entries().empty()) << c.name;
    EXPECT_EQ(dialog().Edit1.text(), c.left_in_edit) << c.name;
  }
  // The kept text is there at the next showing, and OK adds it.
  std::wstring shown;
  with_dialog([&] {
    shown = helper::text_of(dialog().Edit1.hwnd());
    press_button(dialog().Button1);
  });
  EXPECT_EQ(shown, L"php");
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(entries()[0].text, "php");
}

TEST_F(AddFilter, EnterPressesNoButtonAndTheDialogReopensWhereItWasLeft) {
  bool still_up = false;
  with_dialog([&] {
    helper::type(L"asp");
    helper::key(VK_RETURN);
    still_up = dialog_up();
    SetWindowPos(dialog().hwnd(), nullptr, 100, 120, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    press_button(dialog().Button2);
  });
  EXPECT_TRUE(still_up) << "Enter closed the dialog: a button acted as the default";
  EXPECT_TRUE(entries().empty());
  RECT r{};
  with_dialog([&] {
    GetWindowRect(dialog().hwnd(), &r);
    helper::key(VK_ESCAPE);
  });
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 120);
}

TEST_F(AddFilter, TabGoesFromTheEditToOkAndCancelAndEnterPressesTheFocusedButton) {
  std::vector<bool> on_ok, on_cancel;
  with_dialog([&] {
    helper::type(L"asp");
    for (int i = 0; i < 2; ++i) {
      helper::key(VK_TAB);
      // GetFocus answers for its own thread only: ask the buttons instead.
      on_ok.push_back(SendMessageW(dialog().Button1.hwnd(), BM_GETSTATE, 0, 0) & BST_FOCUS);
      on_cancel.push_back(SendMessageW(dialog().Button2.hwnd(), BM_GETSTATE, 0, 0) & BST_FOCUS);
    }
    helper::key_with(VK_SHIFT, VK_TAB);  // back to "确定"
    helper::key(VK_RETURN);
  });
  EXPECT_FALSE(left_open) << "Enter on the focused 确定 did nothing";
  EXPECT_EQ(on_ok, (std::vector<bool>{true, false}));
  EXPECT_EQ(on_cancel, (std::vector<bool>{false, true}));
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(entries()[0].text, "asp");
}

TEST_F(AddFilter, PopupMenuOpensTheDialogAndDeleteNeedsASelectedRow) {
  HWND list = form->clbox.hwnd();
  // The menu runs its own loop, then the dialog its own: keys come from outside.
  auto menu_item = [&](WORD vk) {
    bool opens_dialog = vk == VK_DOWN;
    std::thread user([&, vk, opens_dialog] {
      if (!helper::wait_for_menu()) return;
      helper::key(vk);  // Down: the first item; Up: the last
      helper::key(VK_RETURN);
      if (opens_dialog && helper::wait_for([&] { return dialog_up(); })) {
        helper::type(L"htm");
        press_button(dialog().Button1);
      }
    });
    move_to(at(list, 60, 60));
    press(MOUSEEVENTF_RIGHTDOWN);
    release(MOUSEEVENTF_RIGHTUP);
    user.join();
    pump_for(50);
  };
  menu_item(VK_UP);  // "删除" on an empty list
  EXPECT_TRUE(entries().empty());
  menu_item(VK_DOWN);  // "添加文件过滤"
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(entries()[0].text, "htm");
  form->clbox.add({"asp", true});
  ASSERT_EQ(form->clbox.selected(), -1);
  menu_item(VK_UP);  // no row selected
  EXPECT_EQ(entries().size(), 2u);
  SendMessageW(list, LB_SETCURSEL, 0, 0);
  menu_item(VK_UP);
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(entries()[0].text, "asp") << "only the selected row goes";
}

}  // namespace
}  // namespace quorvex::gui_test
