// Filling and emptying the file list from the window: the add buttons with
// their dialogs answered through the window's seam, the folder scan over
// real folders, drops, the input path, delete and clear.
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include "fixture.h"

namespace quorvex::gui_test {
namespace {

class Intake : public MainWindow {
 protected:
  void SetUp() override {
    MainWindow::SetUp();
    form->clbox.add({"htm", true});
    form->clbox.add({"html", true});
    form->clbox.add({"asp", false});
    form->dialogs.open_files = [this](HWND owner) {
      dialog_owner = owner;
      ++dialogs_shown;
      return open_answer;
    };
    form->dialogs.browse_folder = [this](HWND owner) {
      dialog_owner = owner;
      ++dialogs_shown;
      return browse_answer;
    };
  }

  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const Row& r : form->rows.rows()) out.push_back(r.path);
    return out;
  }
  // A file of the site, its folders made as needed.
  void make(const std::string& name) const {
    std::filesystem::create_directories((site.path / name).parent_path());
    site.write(name, "<html></html>");
  }
  // The site's folder as the shell reports a chosen folder: no backslash.
  std::string site_folder() const {
    std::string f = site.ansi();
    f.pop_back();
    return f;
  }
  // Names of a folder in the order the file system lists them.
  static std::vector<std::string> listed(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW d;
    HANDLE h = FindFirstFileW((folder / L"*").c_str(), &d);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
      std::wstring n = d.cFileName;
      if (n != L"." && n != L"..") names.push_back(ui::narrow_to_ansi(n));
    } while (FindNextFileW(h, &d));
    FindClose(h);
    return names;
  }
  void show_operation_page() { click(form->FlatSpeedButton1.hwnd()); }

  TempFolder site;
  std::vector<std::string> open_answer;
  std::string browse_answer;
  HWND dialog_owner = nullptr;
  int dialogs_shown = 0;
};

TEST_F(Intake, AddFilesAppendsTheChosenPathsThatPassTheFilterInTheDialogsOrder) {
  form->rows.append("C:\\old.htm");
  show_operation_page();
  open_answer = {"C:\\s\\b.htm", "C:\\s\\a.HTML", "C:\\s\\c.asp", "C:\\s\\d.txt", "C:\\s\\a.htm"};
  click(form->FlatButton2.hwnd());
  EXPECT_EQ(dialogs_shown, 1);
  EXPECT_EQ(dialog_owner, hwnd());
  EXPECT_EQ(paths(), (std::vector<std::string>{"C:\\old.htm", "C:\\s\\b.htm", "C:\\s\\a.HTML",
                                               "C:\\s\\a.htm"}));
  for (const Row& r : form->rows.rows()) EXPECT_EQ(r.image, waiting) << r.path;
  EXPECT_EQ(form->lv1.item_count(), 4);

  open_answer = {};  // cancelled
  click(form->FlatButton2.hwnd());
  EXPECT_EQ(dialogs_shown, 2);
  EXPECT_EQ(form->rows.size(), 4u);
}

TEST_F(Intake, FolderScanIsDepthFirstWithAndWithoutSubFolders) {
  for (const char* f : {"a.htm", "sub\\b.htm", "z.htm", "sub\\deeper\\c.html", "sub\\skip.txt"})
    make(f);
  // The order the file system gives, with each sub-folder's files standing
  // where the sub-folder comes.
  auto expected = [&](bool subfolders) {
    std::vector<std::string> out;
    for (const std::string& top : listed(site.path)) {
      if (top != "sub") {
        out.push_back(site.ansi(top));
        continue;
      }
      if (!subfolders) continue;
      for (const std::string& in_sub : listed(site.path / "sub")) {
        if (in_sub == "b.htm") out.push_back(site.ansi("sub\\b.htm"));
        if (in_sub == "deeper") out.push_back(site.ansi("sub\\deeper\\c.html"));
      }
    }
    return out;
  };
  show_operation_page();
  browse_answer = site_folder();
  for (bool subfolders : {true, false}) {
    form->rows.clear();
    form->cBox7.set_checked(subfolders);
    click(form->FlatButton3.hwnd());
    EXPECT_EQ(paths(), expected(subfolders)) << "sub-folders " << subfolders;
  }
  // Rows already there stay; the same folder again gives every file a second row.
  click(form->FlatButton3.hwnd());
  std::vector<std::string> twice = expected(false);
  for (const std::string& p : expected(false)) twice.push_back(p);
  EXPECT_EQ(paths(), twice);

  browse_answer = "";  // cancelled
  click(form->FlatButton3.hwnd());
  EXPECT_EQ(paths(), twice);
}

TEST_F(Intake, ScanOfATreeTakesHiddenAndSystemFilesButNoFolderAndSkipsWhatCannotBeRead) {
  for (const char* f : {"a.htm", "hidden.htm", "system.htm", ".dot.htm", "notes.txt",
                        "pages.htm\\inner.htm", "deep0\\shallow.htm", "late\\z.htm"})
    make(f);
  SetFileAttributesW((site.path / "hidden.htm").c_str(), FILE_ATTRIBUTE_HIDDEN);
  SetFileAttributesW((site.path / "system.htm").c_str(),
                     FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN);
  for (const char* f : {"hidden.htm", "system.htm", ".dot.htm"})
    ASSERT_TRUE(GetFileAttributesW((site.path / f).c_str()) & FILE_ATTRIBUTE_HIDDEN) << f;
  ASSERT_TRUE(GetFileAttributesW((site.path / "system.htm").c_str()) & FILE_ATTRIBUTE_SYSTEM);
  // A folder whose path is too long for the program's file calls cannot be
  // read; a page in it shows if it were.
  std::wstring deep = L"\\\\?\\" + (site.path / "deep0").wstring();
  while (deep.size() < 300) {
    deep += L"\\a-folder-of-some-length";
    CreateDirectoryW(deep.c_str(), nullptr);
  }
  std::wstring deep_page = deep + L"\\deep.htm";
  HANDLE h = CreateFileW(deep_page.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);

  browse_answer = site_folder();
  for (bool subfolders : {true, false}) {
    form->rows.clear();
    form->cBox7.set_checked(subfolders);
    form->FlatButton3Click();
    std::vector<std::string> all = paths();
    std::set<std::string> got(all.begin(), all.end());
    std::set<std::string> want = {site.ansi("a.htm"), site.ansi("hidden.htm"),
                                  site.ansi("system.htm"), site.ansi(".dot.htm")};
    if (subfolders) {
      want.insert(site.ansi("pages.htm\\inner.htm"));
      want.insert(site.ansi("deep0\\shallow.htm"));
      want.insert(site.ansi("late\\z.htm"));
    }
    EXPECT_EQ(got, want) << "sub-folders " << subfolders;
    EXPECT_EQ(all.size(), want.size()) << "a row twice";
  }
  // The long chain goes before the folder does.
  for (std::wstring p = deep_page; p.size() > 4 + site.path.wstring().size();
       p = p.substr(0, p.find_last_of(L'\\'))) {
    DeleteFileW(p.c_str());
    RemoveDirectoryW(p.c_str());
  }
}

TEST_F(Intake, DriveRootIsScannedWithoutADoubledBackslash) {
  // Only this test's page has the extension, so the root's rows are known.
  form->clbox.add({"qvxroot", true});
  std::string name = "quorvex-gui-" + std::to_string(GetCurrentProcessId()) + ".qvxroot";
  std::string page = "C:\\" + name;
  HANDLE h = CreateFileA(page.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  browse_answer = "C:\\";  // a root keeps its backslash
  form->cBox7.set_checked(false);
  form->FlatButton3Click();
  DeleteFileA(page.c_str());
  EXPECT_EQ(paths(), std::vector<std::string>{page});
}

// A drop as the shell hands it over: a DROPFILES block of ANSI names.
HDROP make_drop(const std::vector<std::string>& names) {
  std::string block;
  for (const std::string& n : names) block += n + '\0';
  // The list ends with an empty name; Wine reads one name even of an empty list.
  block.append(names.empty() ? 2 : 1, '\0');
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + block.size());
  auto* df = static_cast<DROPFILES*>(GlobalLock(mem));
  df->pFiles = sizeof(DROPFILES);
  df->fWide = FALSE;
  std::memcpy(reinterpret_cast<char*>(df) + sizeof(DROPFILES), block.data(), block.size());
  GlobalUnlock(mem);
  return static_cast<HDROP>(mem);
}

TEST_F(Intake, DropsAddThePassingNamesInOrderAndReleaseTheHandle) {
  make("sub\\in.htm");
  make("pages.htm\\in.htm");
  std::string long_name = "C:\\" + std::string(280, 'x') + ".htm";
  // A name cut to its first 255 bytes would end in ".htm" here.
  std::string cut_would_pass = "C:\\" + std::string(248, 'y') + ".htm.old";
  struct Case {
    const char* name;
    std::vector<std::string> dropped, added;
  } cases[] = {
      {"three files, two pass",
       {"C:\\d\\one.htm", "C:\\d\\two.txt", "C:\\d\\three.HTML"},
       {"C:\\d\\one.htm", "C:\\d\\three.HTML"}},
      {"folders are not scanned",
       {site.ansi("sub"), site.ansi("pages.htm")},
       {site.ansi("pages.htm")}},
      {"no names", {}, {}},
      {"long names arrive whole", {long_name, cut_would_pass}, {long_name}},
  };
  for (const Case& c : cases) {
    form->rows.clear();
    HDROP drop = make_drop(c.dropped);
    PostMessageW(hwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
    pump_for(50);
    EXPECT_EQ(paths(), c.added) << c.name;
    EXPECT_EQ(GlobalSize(drop), 0u) << c.name << ": the drop handle was not released";
  }
}

TEST_F(Intake, DeleteRemovesTheSelectedRowsAndClearRemovesAll) {
  for (int i = 0; i < 5; ++i) form->rows.append("C:\\s\\" + std::to_string(i) + ".htm");
  show_operation_page();
  click(form->FlatButton4.hwnd());  // nothing selected
  EXPECT_EQ(form->rows.size(), 5u);

  HWND lv = form->lv1.hwnd();
  auto row_point = [&](int row) {
    RECT r{};
    r.left = LVIR_BOUNDS;
    SendMessageW(lv, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r));
    return at(lv, r.left + 60, (r.top + r.bottom) / 2);
  };
  // A click on row 1, Shift+Down to row 2, then Ctrl+Down twice moves on
  // without selecting and Ctrl+Space adds row 4. (A Ctrl+click would do the
  // same, but under Wine the X server's modifiers overrule an injected Ctrl.)
  move_to(row_point(1));
  press(MOUSEEVENTF_LEFTDOWN);
  release(MOUSEEVENTF_LEFTUP);
  auto chord = [](WORD modifier, WORD vk) {
    INPUT in[4]{};
    for (INPUT& i : in) i.type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[3].ki.wVk = modifier;
    in[1].ki.wVk = in[2].ki.wVk = vk;
    in[2].ki.dwFlags = in[3].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(4, in, sizeof in[0]);
    pump_for(30);
  };
  chord(VK_SHIFT, VK_DOWN);
  chord(VK_CONTROL, VK_DOWN);
  chord(VK_CONTROL, VK_DOWN);
  chord(VK_CONTROL, VK_SPACE);
  pump_for(30);
  EXPECT_EQ(SendMessageW(lv, LVM_GETSELECTEDCOUNT, 0, 0), 3);
  ASSERT_EQ(form->rows.selected_count(), 3u);
  click(form->FlatButton4.hwnd());
  EXPECT_EQ(paths(), (std::vector<std::string>{"C:\\s\\0.htm", "C:\\s\\3.htm"}));
  EXPECT_EQ(form->lv1.item_count(), 2);

  click(form->FlatButton5.hwnd());
  EXPECT_TRUE(form->rows.empty());
  EXPECT_EQ(form->lv1.item_count(), 0);
  click(form->FlatButton5.hwnd());  // on an empty list
  EXPECT_TRUE(form->rows.empty());
}

TEST_F(Intake, InputPathBoxReplacesTheListByAScanOnlyWhenCheckedWithAPath) {
  make("a.htm");
  make("sub\\b.htm");
  TempFolder empty_site;
  empty_site.write("readme.txt", "");
  form->cBox7.set_checked(true);
  auto scan_rows = [&] {
    std::set<std::string> s;
    for (const std::string& p : paths()) s.insert(p);
    return s;
  };
  const std::set<std::string> site_rows = {site.ansi("a.htm"), site.ansi("sub\\b.htm")};
  struct Case {
    const char* name;
    std::string input_path;
    bool check;  // the box's state after the click
    std::set<std::string> rows;
  } cases[] = {
      {"checked, empty path: unchanged", "", true, {"C:\\before.htm"}},
      {"unchecked: unchanged", site_folder(), false, {"C:\\before.htm"}},
      {"checked with the folder", site_folder(), true, site_rows},
      {"checked with a trailing backslash", site.ansi(), true, site_rows},
      {"checked with a folder without pages", empty_site.ansi(), true, {}},
  };
  for (const Case& c : cases) {
    form->rows.clear();
    form->rows.append("C:\\before.htm");
    form->cBox4.set_checked(!c.check);  // from the other state, whatever it did
    form->rows.clear();
    form->rows.append("C:\\before.htm");
    form->FlatEdit1.set_text(c.input_path);
    click(form->cBox4.hwnd());
    EXPECT_EQ(form->cBox4.checked(), c.check) << c.name;
    EXPECT_EQ(form->inputflag, c.check) << c.name;
    EXPECT_EQ(scan_rows(), c.rows) << c.name;
  }
}

TEST_F(Intake, InputPathTheCodePageCannotHoldIsRefusedWithAMessage) {
  make("a.htm");
  form->cBox7.set_checked(false);
  form->rows.append("C:\\before.htm");
  std::wstring typed = ui::widen_ansi(site_folder()) + L"\u0E01";
  SetWindowTextW(form->FlatEdit1.hwnd(), typed.c_str());
  {
    ErrorBoxCatcher boxes;
    click(form->cBox4.hwnd());
    pump_until([&] { return boxes.boxes() > 0; });
    EXPECT_EQ(boxes.boxes(), 1);
    EXPECT_EQ(boxes.text(), L"路径 " + typed + L" 含有系统代码页无法表示的字符.");
  }
  EXPECT_TRUE(form->cBox4.checked());
  EXPECT_EQ(paths(), (std::vector<std::string>{"C:\\before.htm"})) << "the list is left as it was";
}

// Wine makes no links through the Windows calls (and removes none: they are
// folders to it), but runs Unix programs: links are made and removed as the
// file system's own. Each call waits for its path to appear or go, since a
// Unix program's handle does not tell when it is done.
bool run_unix(const char* program, const char* flags, std::vector<std::filesystem::path> args,
              const std::filesystem::path& watched, bool until_there) {
  using UnixName = char*(CDECL*)(LPCWSTR);
  auto unix_name = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
  if (!unix_name) return false;
  std::string exe = std::string("Z:\\bin\\") + program;
  std::string cmd = exe + " " + flags;
  for (const auto& a : args) {
    char* u = unix_name(a.c_str());
    if (!u) return false;
    cmd += std::string(" \"") + u + "\"";
    HeapFree(GetProcessHeap(), 0, u);
  }
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  if (!CreateProcessA(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  auto there = [&] { return GetFileAttributesW(watched.c_str()) != INVALID_FILE_ATTRIBUTES; };
  for (int i = 0; i < 500 && there() != until_there; ++i) Sleep(10);
  return there() == until_there;
}

// A folder link, removed with the object (before the folder it is in).
struct FolderLink {
  FolderLink(std::filesystem::path link, const std::filesystem::path& target) : path(std::move(link)) {
    made = run_unix("ln", "-s", {target, path}, path, true);
  }
  ~FolderLink() {
    if (made) run_unix("rm", "-f", {path}, path, false);
  }
  std::filesystem::path path;
  bool made = false;
};

TEST_F(Intake, FolderLinksLeadingBackToTheScanAreFollowedOnce) {
  make("a.htm");
  make("sub\\b.htm");
  FolderLink up(site.path / "sub" / "up", site.path);
  FolderLink again(site.path / "again", site.path / "sub");
  if (!up.made || !again.made) GTEST_SKIP() << "no folder links made here";
  show_operation_page();
  form->cBox7.set_checked(true);
  browse_answer = site_folder();
  click(form->FlatButton3.hwnd());
  std::vector<std::string> rows = paths();
  std::sort(rows.begin(), rows.end());
  ASSERT_EQ(rows.size(), 2u) << "a page added twice, or a loop followed";
  EXPECT_EQ(rows[0], site.ansi("a.htm"));
  EXPECT_TRUE(rows[1] == site.ansi("sub\\b.htm") || rows[1] == site.ansi("again\\b.htm")) << rows[1];
}

TEST_F(Intake, BrowseButtonsFillTheirEditOnlyWhenAFolderIsChosen) {
  form->rows.append("C:\\kept.htm");
  struct Case {
    const char* name;
    ui::FlatButton& button;
    ui::FlatEdit& edit;
  } cases[] = {{"FlatButton7", form->FlatButton7, form->FlatEdit1},
               {"FlatButton8", form->FlatButton8, form->FlatEdit2}};
  for (const Case& c : cases) {
    for (const char* before : {"", "D:\\before"}) {
      c.edit.set_text(before);
      browse_answer = "";
      click(c.button.hwnd());
      EXPECT_EQ(c.edit.text(), before) << c.name << ": cancel changed the edit";
    }
    browse_answer = "D:\\site";
    click(c.button.hwnd());
    EXPECT_EQ(c.edit.text(), "D:\\site") << c.name << ": no backslash is added";
    browse_answer = "C:\\";
    click(c.button.hwnd());
    EXPECT_EQ(c.edit.text(), "C:\\") << c.name;
  }
  EXPECT_EQ(dialogs_shown, 8);
  EXPECT_FALSE(form->cBox4.checked());
  EXPECT_FALSE(form->cBox9.checked());
  EXPECT_EQ(paths(), std::vector<std::string>{"C:\\kept.htm"}) << "browsing scanned";
}

TEST_F(Intake, WindowAnswersDuringAScanAndAClearMidwayKeepsTheRowsThatFollow) {
  for (int i = 0; i < 400; ++i) make("p" + std::to_string(i) + ".htm");
  std::vector<std::string> order;
  for (const std::string& n : listed(site.path)) order.push_back(site.ansi(n));
  show_operation_page();
  // The user presses "全部删除" once a hundred rows are in; the press is
  // input like any other, taken when the scan lets messages run.
  std::size_t appended = 0, cleared_after = 0;
  bool pressed = false;
  auto last_row = std::chrono::steady_clock::now();
  form->lv1.on_rows_changed = [&](FileList::Change change, std::size_t, std::size_t count) {
    if (change == FileList::Change::appended) appended += count;
    if (change == FileList::Change::cleared) cleared_after = appended;
    if (!pressed && appended >= 100) {
      pressed = true;
      queue_click(form->FlatButton5.hwnd());
    }
    // Until the press is taken, rows come no faster than the scan's pump
    // turns, so a quick machine cannot finish the scan before its next turn;
    // the test itself lets no message run.
    if (pressed && !cleared_after && change == FileList::Change::appended) {
      while (std::chrono::steady_clock::now() - last_row < std::chrono::milliseconds(3)) Sleep(1);
    }
    last_row = std::chrono::steady_clock::now();
  };
  browse_answer = site_folder();
  form->FlatButton3Click();
  form->lv1.on_rows_changed = nullptr;
  ASSERT_TRUE(pressed);
  ASSERT_GE(cleared_after, 100u) << "the press was not taken during the scan";
  ASSERT_LT(cleared_after, order.size()) << "the press was taken only after the scan";
  std::vector<std::string> rest(order.begin() + static_cast<std::ptrdiff_t>(cleared_after),
                                order.end());
  EXPECT_EQ(paths(), rest);
}

// Left to the window during a run, as the run follows its rows by identity:
// the file under way is finished, a removed row that waits is passed over.
TEST_F(Intake, DeleteClearAndInputPathDuringARunAreTakenAndTheRunEndsCleanly) {
  std::string line = "<p class=\"x\">The quick brown fox jumps over the lazy dog.</p>\n";
  std::string big = "<html>\n<body>\n";
  while (big.size() < (1u << 20)) big += line;
  site.write("big.htm", big + "</body>\n</html>\n");
  site.write("small.htm", "<html><body>small</body></html>\n");
  form->cBox9.set_checked(true);
  form->FlatEdit1.set_text(site_folder());
  std::vector<std::string> rescanned;
  for (const std::string& n : listed(site.path)) rescanned.push_back(site.ansi(n));
  struct Case {
    const char* name;
    HWND control;
    bool on_operation_page;
    std::vector<std::string> left;
    int left_image;
    bool small_written;
  } cases[] = {
      {"全部删除", form->FlatButton5.hwnd(), true, {}, waiting, false},
      {"删除 of the row under way",
       form->FlatButton4.hwnd(),
       true,
       {site.ansi("small.htm")},
       encrypted,
       true},
      // The new rows are not this run's: they wait for the next one.
      {"输入路径", form->cBox4.hwnd(), false, rescanned, waiting, false},
  };
  for (const Case& c : cases) {
    if (c.on_operation_page)
      form->FlatSpeedButton1Click();
    else
      form->FlatSpeedButton2Click();
    form->cBox4.set_checked(false);
    TempFolder out;
    form->FlatEdit2.set_text(out.ansi());
    form->rows.clear();
    form->rows.append(site.ansi("big.htm"));
    form->rows.append(site.ansi("small.htm"));
    form->rows.set_selected(0, true);
    pump_for(30);
    bool pressed = false, removed_during_run = false;
    form->lv1.on_rows_changed = [&](FileList::Change change, std::size_t, std::size_t) {
      if (change == FileList::Change::removed || change == FileList::Change::cleared)
        removed_during_run = form->globe.encrypting;
      if (pressed || change != FileList::Change::image) return;
      pressed = true;
      queue_click(c.control);
    };
    held->hold_until([&] { return removed_during_run; }, 256u << 10);
    ErrorBoxCatcher boxes;
    form->FlatButton6Click();
    form->lv1.on_rows_changed = nullptr;
    pump_for(50);
    EXPECT_TRUE(held->seen_in_time()) << c.name << ": the press was not taken while big.htm was written";
    EXPECT_TRUE(removed_during_run) << c.name << ": the press was not taken during the run";
    EXPECT_EQ(boxes.boxes(), 0) << c.name;
    EXPECT_EQ(paths(), c.left) << c.name;
    EXPECT_FALSE(form->globe.encrypting) << c.name;
    EXPECT_EQ(form->FlatButton6.caption(), L"开始") << c.name;
    EXPECT_TRUE(out.exists("big.htm")) << c.name << ": the file under way was not finished";
    EXPECT_EQ(out.exists("small.htm"), c.small_written) << c.name;
    for (const Row& r : form->rows.rows()) EXPECT_EQ(r.image, c.left_image) << c.name;
  }
}

TEST_F(Intake, CloseDuringAScanLetsTheScanEndThenTheWindowGoes) {
  for (int i = 0; i < 300; ++i) make("p" + std::to_string(i) + ".htm");
  bool alive_after_close = false;
  std::size_t appended = 0;
  bool asked = false;
  form->lv1.on_rows_changed = [&](FileList::Change change, std::size_t, std::size_t count) {
    if (change != FileList::Change::appended) return;
    appended += count;
    if (!asked && appended >= 50) {
      asked = true;
      PostMessageW(hwnd(), WM_CLOSE, 0, 0);
    }
    if (asked && appended >= 150) alive_after_close = IsWindow(hwnd()) != FALSE;
  };
  HWND window = hwnd();
  browse_answer = site_folder();
  form->FlatButton3Click();
  EXPECT_TRUE(alive_after_close) << "the window went during the scan";
  EXPECT_EQ(form->rows.size(), 300u);
  EXPECT_TRUE(pump_until([&] { return !IsWindow(window); }))
      << "the window stayed after the scan";
}

}  // namespace
}  // namespace quorvex::gui_test
