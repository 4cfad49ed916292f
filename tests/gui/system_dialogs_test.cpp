// The system's own open dialog and folder browser, shown by the window and
// answered as a user would: a thread of the test finds the dialog, types,
// clicks in its tree and presses its buttons while the GUI thread waits in it.
#include <cstring>
#include <set>
#include <thread>

#include "fixture.h"

#include <commctrl.h>
#include <shlobj.h>

namespace quorvex::gui_test {
namespace {

class SystemDialogs : public MainWindow {
 protected:
  void SetUp() override {
    MainWindow::SetUp();
    form->clbox.add({"htm", true});
    gui_thread = GetCurrentThreadId();
  }
  // Runs the user's steps beside the GUI thread, which clicks the button that
  // opens the dialog and waits in it.
  void with_dialog(HWND button, const std::function<void(HWND dialog)>& user) {
    std::thread t([&] {
      HWND d = helper::dialog_of(gui_thread);
      if (!d) return;
      user(d);
      // A step that failed must not leave the test waiting in the dialog.
      if (!helper::wait_for([&] { return !IsWindow(d) || !IsWindowVisible(d); })) {
        left_open = true;
        PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
      }
    });
    click(button);
    t.join();
    pump_for(50);
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const Row& r : form->rows.rows()) out.push_back(r.path);
    return out;
  }
  DWORD gui_thread = 0;
  bool left_open = false;
};

void press(HWND dialog, int id) { helper::click_at(centre_of(GetDlgItem(dialog, id))); }

std::wstring item_text(HWND tree, HTREEITEM item) {
  wchar_t buf[MAX_PATH] = {};
  TVITEMW it{};
  it.mask = TVIF_TEXT;
  it.hItem = item;
  it.pszText = buf;
  it.cchTextMax = MAX_PATH;
  SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
  return buf;
}

HTREEITEM child_named(HWND tree, HTREEITEM parent, const std::wstring& name) {
  for (auto c = reinterpret_cast<HTREEITEM>(
           SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(parent)));
       c; c = reinterpret_cast<HTREEITEM>(
              SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(c))))
    if (item_text(tree, c) == name) return c;
  return nullptr;
}

void click_item(HWND tree, HTREEITEM item) {
  SendMessageW(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));  // as scrolling would
  // The item goes in the rectangle's first bytes, as the message asks.
  RECT r{};
  std::memcpy(&r, &item, sizeof item);
  SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r));
  POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  ClientToScreen(tree, &p);
  helper::click_at(p);
}

// Names as the shell shows them, in the language Wine runs in.
std::wstring shown_name(const wchar_t* path) {
  SHFILEINFOW info{};
  SHGetFileInfoW(path, 0, &info, sizeof info, SHGFI_DISPLAYNAME);
  return info.szDisplayName;
}

std::wstring shown_name(int csidl) {
  PIDLIST_ABSOLUTE item = nullptr;
  SHFILEINFOW info{};
  if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, csidl, &item))) {
    SHGetFileInfoW(reinterpret_cast<const wchar_t*>(item), 0, &info, sizeof info,
                   SHGFI_PIDL | SHGFI_DISPLAYNAME);
    CoTaskMemFree(item);
  }
  return info.szDisplayName;
}

HTREEITEM caret(HWND tree) {
  return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
}

// Walks down the browser's tree from the desktop as a keyboard user does:
// a click on the tree, then for each level Right to open the item and Down
// to the child. True when the last one is selected.
bool choose_in_tree(HWND dialog, const std::vector<std::wstring>& names) {
  HWND tree = FindWindowExW(dialog, nullptr, WC_TREEVIEWW, nullptr);
  auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
  click_item(tree, item);
  if (caret(tree) != item) return false;
  for (const std::wstring& name : names) {
    UINT state = static_cast<UINT>(
        SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_EXPANDED));
    if (!(state & TVIS_EXPANDED)) helper::key(VK_RIGHT);
    HTREEITEM next = nullptr;
    if (!helper::wait_for([&] { return (next = child_named(tree, item, name)) != nullptr; }))
      return false;
    for (int step = 0; step < 100 && caret(tree) != next; ++step) helper::key(VK_DOWN);
    if (caret(tree) != next) return false;
    item = next;
  }
  return true;
}

TEST_F(SystemDialogs, OpenDialogOffersItsThreeTypesAndTakesSeveralFilesAtOnce) {
  TempFolder site;
  for (const char* f : {"a.htm", "b.htm", "c.txt"}) site.write(f, "<p>");
  click(form->FlatSpeedButton1.hwnd());
  std::vector<std::wstring> types;
  LRESULT first_type = -1;
  bool read_only_shown = true;
  with_dialog(form->FlatButton2.hwnd(), [&](HWND d) {
    HWND combo = GetDlgItem(d, 1136);  // "Files of type"
    for (LRESULT i = 0, n = SendMessageW(combo, CB_GETCOUNT, 0, 0); i < n; ++i) {
      wchar_t text[64] = {};
      SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
      types.push_back(text);
    }
    first_type = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    read_only_shown = IsWindowVisible(GetDlgItem(d, 1040));
    // To the folder first, then two names at once.
    helper::type(ui::widen_ansi(site.ansi()));
    helper::key(VK_RETURN);
    Sleep(300);
    helper::type(L"\"b.htm\" \"a.htm\"");
    helper::key(VK_RETURN);
  });
  EXPECT_FALSE(left_open);
  EXPECT_EQ(types, (std::vector<std::wstring>{L"HTML", L"GHTML,DHTML", L"所有文件"}));
  EXPECT_EQ(first_type, 0);
  EXPECT_FALSE(read_only_shown);
  std::vector<std::string> got = paths();
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()),
            (std::set<std::string>{site.ansi("a.htm"), site.ansi("b.htm")}));
  EXPECT_EQ(got.size(), 2u);

  with_dialog(form->FlatButton2.hwnd(), [&](HWND d) { press(d, IDCANCEL); });
  EXPECT_EQ(paths(), got) << "cancel added rows";
}

TEST_F(SystemDialogs, FolderBrowserIsTitledAndItsChoiceFillsTheEditOrScansTheFolder) {
  // A folder the tree reaches through the Unix root, under a name of its own.
  std::wstring name = L"quorvex-browse-" + std::to_wstring(GetCurrentProcessId());
  std::filesystem::path folder = std::filesystem::path(L"Z:\\tmp") / name;
  std::filesystem::create_directories(folder);
  const std::wstring computer = shown_name(CSIDL_DRIVES), drive_c = shown_name(L"C:\\");
  std::wstring title;
  bool chosen = false;
  with_dialog(form->FlatButton7.hwnd(), [&](HWND d) {
    title = helper::text_of(GetDlgItem(d, 14146));  // the browser's title line
    chosen = choose_in_tree(d, {L"/", L"tmp", name});
    press(d, IDOK);
  });
  EXPECT_FALSE(left_open);
  EXPECT_EQ(title, L"选择文件夹");
  ASSERT_TRUE(chosen);
  EXPECT_EQ(form->FlatEdit1.text(), "Z:\\tmp\\" + ui::narrow_to_ansi(name)) << "no backslash added";

  // An item without a file-system path, and a cancel, leave the edit alone.
  with_dialog(form->FlatButton7.hwnd(), [&](HWND d) {
    chosen = choose_in_tree(d, {computer});
    press(d, IDOK);
  });
  EXPECT_TRUE(chosen);
  EXPECT_EQ(form->FlatEdit1.text(), "Z:\\tmp\\" + ui::narrow_to_ansi(name));
  form->FlatEdit2.set_text("D:\\kept");
  with_dialog(form->FlatButton8.hwnd(), [&](HWND d) { press(d, IDCANCEL); });
  EXPECT_EQ(form->FlatEdit2.text(), "D:\\kept");
  std::filesystem::remove_all(folder);

  // "添加路径" on a drive's root scans it without a doubled backslash.
  form->clbox.add({"qvxroot", true});
  std::string page = "C:\\quorvex-browse-" + std::to_string(GetCurrentProcessId()) + ".qvxroot";
  HANDLE h = CreateFileA(page.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  click(form->FlatSpeedButton1.hwnd());
  with_dialog(form->FlatButton3.hwnd(), [&](HWND d) {
    chosen = choose_in_tree(d, {computer, drive_c});
    press(d, IDOK);
  });
  DeleteFileA(page.c_str());
  EXPECT_TRUE(chosen);
  EXPECT_EQ(paths(), std::vector<std::string>{page});
}

}  // namespace
}  // namespace quorvex::gui_test
