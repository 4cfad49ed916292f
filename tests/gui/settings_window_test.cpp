// The settings files as the window reads them at creation and writes them at
// close: through the system's profile functions on misuc.dat beside the
// executable, the click handlers of the shell options raised by the load,
// and errors that reach the error box while the window goes on.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/codepage.h"
#include "core/files.h"
#include "core/settings/values.h"
#include "tests/support/fake_shell.h"
#include "platform/platform.h"
#include "support.h"
#include "ui/main.h"

namespace quorvex::gui_test {

using test::FakeShell;
namespace {

// Registry paths as the fake shell records them. They serve both as keys into shell.keys and as
// text in the expected change lists.
const std::string htm_command = FakeShell::command(".htm");
const std::string html_command = FakeShell::command(".html");

// A window started and closed as the program does it, as often as a test
// likes, over one executable folder and one in-memory shell.
class SettingsWindow : public ::testing::Test {
 protected:
  // Puts the pointer near the top left corner, since a click of an earlier test leaves it where
  // that click landed.
  void SetUp() override { move_to({2, 2}); }
  // The form goes first, while the objects it was built with still exist. The attribute is reset
  // even if a test stopped early with misuc.dat read-only, so that the folder can be deleted
  // afterwards.
  void TearDown() override {
    form.reset();
    SetFileAttributesW((home.path / "misuc.dat").c_str(), FILE_ATTRIBUTE_NORMAL);
    pump_for(20);
  }

  // Uses the same folder and fake shell each time, so a second call acts like the next run of the
  // program. The new form is built before the assignment destroys the old one, so tests that need
  // the old one gone first call form.reset().
  void start() {
    form = std::make_unique<ui::TForm1>(*files, *ansi, exe(), shell);
    form->show();
    pump_for(50);
  }
  // As a close request from the system: true when the window went.
  bool close() {
    // The wait tests this saved handle. Only the window goes here: the TForm1 object stays until
    // form is reset or replaced. A close that is refused ends in false after the timeout.
    HWND h = form->hwnd();
    PostMessageW(h, WM_CLOSE, 0, 0);
    return pump_until([&] { return !IsWindow(h); });
  }
  std::string exe() const { return home.ansi("quorvex.exe"); }
  // The options on by default, applied in key order: verb, shortcut, autorun.
  std::vector<std::string> applied_at_first_start() const {
    // One entry per logged change, compared as a whole list, so the order counts. Empty brackets
    // stand for the key's default value. cBox5 gives the first five entries, cBox6 the save and
    // the refresh, and cBox8 the last two.
    return {"create " + htm_command,  "write " + htm_command + " []",
            "create " + html_command, "write " + html_command + " []",
            "notify",                 "save " + shell.link(),
            "refresh",                "create " + FakeShell::run,
            "write " + FakeShell::run + " [Quorvex Encryptor]"};
  }
  std::string boxes() const {
    // One digit per box from cBox1 to cBox9: "101110110" means that 1, 3, 4, 5, 7 and 8 are
    // checked.
    std::string s;
    for (const ui::CheckBox* b : {&form->cBox1, &form->cBox2, &form->cBox3, &form->cBox4, &form->cBox5,
                                  &form->cBox6, &form->cBox7, &form->cBox8, &form->cBox9})
      s += b->checked() ? '1' : '0';
    return s;
  }
  std::string flags() const {
    // The digits stand for input, menu, autorun and desktop, in that order, so "1110" means that
    // all but the desktop flag are set. This is not the order of the boxes, where cBox6 (shortcut)
    // comes before cBox8 (autorun).
    std::string s;
    for (bool f : {form->inputflag, form->menuflag, form->autorunflag, form->desktopflag}) s += f ? '1' : '0';
    return s;
  }
  std::string filters() const {
    // Each entry ends in a blank, the last one too, so expected strings look like "+htm -asp ".
    std::string s;
    for (const FilterEntry& e : form->clbox.entries()) s += (e.checked ? "+" : "-") + e.text + " ";
    return s;
  }
  RECT place() const {
    RECT r{};
    GetWindowRect(form->hwnd(), &r);
    return r;
  }
  std::string stored(const char* section, const char* key) const {
    // Reads the file as the system does, ignoring the case of section and key. The default text
    // tells a key that is absent from one stored empty.
    char buf[512] = {};
    GetPrivateProfileStringA(section, key, "<missing>", buf, sizeof buf, home.ansi("misuc.dat").c_str());
    return buf;
  }
  void set_read_only(bool on) {
    SetFileAttributesW((home.path / "misuc.dat").c_str(), on ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
  }

  TempFolder home;
  std::unique_ptr<Files> files = platform::native_files();
  std::unique_ptr<CodePage> ansi = platform::ansi_code_page();
  FakeShell shell;
  // Declared last, so it is destroyed before the shell, code page and file objects handed to its
  // constructor, and before the folder is removed.
  std::unique_ptr<ui::TForm1> form;
};

// A folder name in the ANSI code page the tests run under.
std::string ansi_folder() {
  // Either form holds bytes above 0x7F, so the path survives a round trip only if each step keeps
  // to the ANSI code page.
  return GetACP() == 936 ? "D:\\\xCD\xF8\xD5\xBE\\" /* 网站 */ : "D:\\Caf\xE9\\";
}

TEST_F(SettingsWindow, FirstStartWithNeitherFile) {
  // The literal 272 and 159 below are expected on a screen of this size. On another one the test
  // stops here instead of failing later with a puzzling position.
  ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  ASSERT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
  {
    // Has to exist before start(): an error box waits for an answer, and the catcher's own thread
    // is what presses OK.
    ErrorBoxCatcher box;
    start();
    pump_until([&] { return box.boxes() > 0; });
    EXPECT_EQ(box.boxes(), 1);
    EXPECT_EQ(box.text(), L"文件没找到.");
    EXPECT_EQ(box.caption(), L"Quorvex");
    EXPECT_TRUE(box.had_error_icon());
  }
  EXPECT_TRUE(IsWindowVisible(form->hwnd())) << "the window opens all the same";
  // The missing misuc.dat raises no error: the start leaves one with just a line break in it. The
  // single box above is about filt.dat.
  EXPECT_EQ(home.read("misuc.dat"), "\r\n");
  RECT r = place();
  EXPECT_EQ(r.left, 272);
  EXPECT_EQ(r.top, 159);
  WindowPosition def = ui::default_form_position();
  EXPECT_EQ(r.left, def.left);
  EXPECT_EQ(r.top, def.top);
  // With no stored keys, boxes 5 to 9 default to on and 1 to 4 to off. The flags follow: no input
  // option, but menu, autorun and desktop set.
  EXPECT_EQ(boxes(), "000011111");
  EXPECT_EQ(flags(), "0111");
  EXPECT_EQ(form->FlatEdit1.text(), "");
  EXPECT_EQ(form->FlatEdit2.text(), "c:\\encrypt\\");
  EXPECT_EQ(filters(), "");
  // The options on by default applied the shell items, in key order.
  EXPECT_EQ(shell.changes(), applied_at_first_start());
  // The page's path is quoted too, so that one with blanks arrives whole.
  EXPECT_EQ(shell.keys[htm_command][""].data, "\"" + exe() + "\" \"%1\"");
  EXPECT_EQ(shell.keys[html_command][""].data, "\"" + exe() + "\" \"%1\"");
  EXPECT_EQ(shell.keys[FakeShell::run]["Quorvex Encryptor"].data, "\"" + exe() + "\"");

  // A second catcher counts from zero, so this shows that the save at close raises no box,
  // although filt.dat does not exist yet and has to be created.
  ErrorBoxCatcher none;
  ASSERT_TRUE(close());
  EXPECT_EQ(none.boxes(), 0);
  EXPECT_TRUE(home.exists("filt.dat"));
  EXPECT_EQ(home.read("filt.dat"), "");
  EXPECT_EQ(stored("form1", "top"), "159");
  EXPECT_EQ(stored("form1", "left"), "272");
  EXPECT_EQ(stored("check", "c5"), "1");
  EXPECT_EQ(stored("check", "c1"), "0");
  EXPECT_EQ(stored("txt", "outputpath"), "c:\\encrypt\\");
}

TEST_F(SettingsWindow, RoundTripRestoresEverything) {
  home.write("misuc.dat", as_built_settings);
  home.write("filt.dat", "");
  start();
  form->cBox1.set_checked(true);
  form->cBox3.set_checked(true);
  form->cBox4.set_checked(true);  // before the path: nothing to scan
  click(form->cBox5.hwnd());
  form->cBox7.set_checked(true);
  click(form->cBox8.hwnd());
  form->FlatEdit1.set_text(ansi_folder());
  form->FlatEdit2.set_text("E:\\out dir\\");
  // SWP_NOSIZE makes the two zeros for the size irrelevant. Only the position changes, to left 100
  // and top 50, which are the numbers expected in the file.
  SetWindowPos(form->hwnd(), nullptr, 100, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  form->clbox.add({"htm", true});
  form->clbox.add({"asp", false});
  // By the title bar's close button, as the user closes it.
  HWND h = form->hwnd();
  click(form->FlatButton1.hwnd());
  ASSERT_TRUE(pump_until([&] { return !IsWindow(h); }));

  // The first character of a line is the check mark and the rest is the entry, so {"asp", false}
  // becomes "0asp".
  EXPECT_EQ(home.read("filt.dat"), "1htm\r\n0asp\r\n");
  // Compares every byte, so the order of sections and keys and the line ends are fixed too.
  // allscripts is written although none of the boxes stands for it.
  EXPECT_EQ(home.read("misuc.dat"),
            "[form1]\r\ntop=50\r\nleft=100\r\n"
            "[check]\r\nc1=1\r\nc2=0\r\nc3=1\r\nc4=1\r\nc5=1\r\nc6=0\r\nc7=1\r\nc8=1\r\nc9=0\r\n"
            "allscripts=0\r\n"
            "[txt]\r\ninputpath=" + ansi_folder() + "\r\noutputpath=E:\\out dir\\\r\n");

  // Only the log is emptied. The fake's keys and files stay, as a registry would between two runs,
  // so changes() then shows just what the second start does.
  shell.log.clear();
  start();
  RECT r = place();
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 50);
  EXPECT_EQ(boxes(), "101110110");
  EXPECT_EQ(flags(), "1110");
  EXPECT_EQ(form->FlatEdit1.text(), ansi_folder());
  EXPECT_EQ(form->FlatEdit2.text(), "E:\\out dir\\");
  EXPECT_EQ(filters(), "+htm -asp ");
  // The extension matches regardless of case, but only against checked entries: "asp" is in the
  // list unchecked and so is refused.
  EXPECT_TRUE(form->ism("D:\\a.HTM"));
  EXPECT_FALSE(form->ism("D:\\a.asp"));
  // The verb is there already; the autorun value is written again.
  EXPECT_EQ(shell.changes(), (std::vector<std::string>{"create " + FakeShell::run,
                                                      "write " + FakeShell::run + " [Quorvex Encryptor]"}));
}

// allscripts has no control: read at start, it reaches the run, and the
// close writes it back.
TEST_F(SettingsWindow, AllScriptsKeyReachesTheRunAndIsKept) {
  // The shell options are stored as off, which keeps their handlers out of this test. The output
  // path is given without a closing backslash, and the result is still expected inside that
  // folder.
  home.write("misuc.dat", "[check]\r\nc2=1\r\nc5=0\r\nc6=0\r\nc8=0\r\nc9=1\r\nallscripts=1\r\n[txt]\r\noutputpath=" +
                              home.ansi("out") + "\r\n");
  home.write("filt.dat", "1htm\r\n");
  home.write("p.htm", "<p>x</p><script>f()</script>");
  start();
  form->rows.append(home.ansi("p.htm"));
  click(form->FlatSpeedButton1.hwnd());
  click(form->FlatButton6.hwnd());
  // The run goes on while messages are pumped. The row's image turning to 1 is the sign that the
  // page is done and its output can be read.
  ASSERT_TRUE(pump_until([&] { return form->rows.at(0).image == 1; }));
  const std::string out = home.read("out\\p.htm");
  // rfind with position 0 can match only at the start, so this is a prefix test: the markup before
  // the script is kept as it was.
  EXPECT_EQ(out.rfind("\r\n<p>x</p><SCRIPT LANGUAGE=\"Javascript\">", 0), 0u) << out;
  // The page's script tag and call with each character written as a percent sign and its hex code:
  // "<" is %3C, "s" is %73 and "(" is %28.
  EXPECT_NE(out.find("%3C%73%63%72%69%70%74%3E%66%28%29"), std::string::npos) << out;
  ASSERT_TRUE(close());
  EXPECT_EQ(stored("check", "allscripts"), "1");
}

// Values as the system's GetPrivateProfileStringA hands them to the window.
TEST_F(SettingsWindow, StoredValuesInTheWindow) {
  // The file text gives top before left, while the expected numbers are left, then top. Both $10
  // and 0x10 are read as hex 16. The system strips the outer quotes from " 7", and the leading
  // blank that remains is accepted. 1e3 is rejected as a whole, so both values fall back to 272
  // and 159.
  struct Case {
    const char* name;
    std::string misuc;
    int left, top;
    // A value that is no number falls back to the default of its own key: "yes" leaves c1 off and
    // c5 on, which gives "000010000" once c6 to c9 are stored as 0.
    std::string boxes;
  } cases[] = {
      {"negative and $ hex", "[form1]\r\ntop=-20\r\nleft=$10\r\n", 16, -20, "000011111"},
      {"0x hex, off-screen", "[form1]\r\ntop=0x10\r\nleft=5000\r\n", 5000, 16, "000011111"},
      {"quoted blank", "[form1]\r\ntop=\" 7\"\r\n", 272, 7, "000011111"},
      {"1e3 is no integer", "[form1]\r\ntop=1e3\r\nleft=1e3\r\n", 272, 159, "000011111"},
      {"yes under c1 and c5", "[check]\r\nc1=yes\r\nc5=yes\r\nc6=0\r\nc7=0\r\nc8=0\r\nc9=0\r\n", 272, 159,
       "000010000"},
  };
  for (const Case& c : cases) {
    home.write("misuc.dat", c.misuc);
    // An empty filter file is enough to avoid the error box, so the count of zero below speaks for
    // the misuc.dat values alone.
    home.write("filt.dat", "");
    ErrorBoxCatcher box;
    start();
    RECT r = place();
    EXPECT_EQ(r.left, c.left) << c.name;
    EXPECT_EQ(r.top, c.top) << c.name;
    EXPECT_EQ(boxes(), c.boxes) << c.name;
    EXPECT_EQ(box.boxes(), 0) << c.name;
    // Destroys this window before the next round rewrites its files. Otherwise it would live until
    // the next start() replaced it.
    form.reset();
  }
}

TEST_F(SettingsWindow, SaveKeepsWhatItDoesNotKnow) {
  // Holds a section and a key the window has no use for, and known names in another case, to show
  // that the save changes single keys and does not rewrite the file.
  home.write("misuc.dat",
             "[other]\r\nkeep=1\r\n[FORM1]\r\nTop=10\r\nwidth=480\r\n[check]\r\nc5=0\r\nc6=0\r\nc8=0\r\n");
  home.write("filt.dat", "1htm\n2asp\n");
  start();
  // A leading 2 counts as unchecked, as a 0 does, which is why the save below writes "0asp".
  EXPECT_EQ(filters(), "+htm -asp ");
  form->cBox2.set_checked(true);
  ASSERT_TRUE(close());
  EXPECT_EQ(stored("other", "keep"), "1");
  EXPECT_EQ(stored("form1", "width"), "480");
  EXPECT_EQ(stored("form1", "top"), "10");
  EXPECT_EQ(stored("check", "c2"), "1");
  std::string bytes = home.read("misuc.dat");
  // The first and the last match being the same means that the section occurs exactly once.
  EXPECT_EQ(bytes.find("[FORM1]"), bytes.rfind("[FORM1]")) << bytes;
  EXPECT_EQ(bytes.find("[form1]"), std::string::npos) << "one section, found regardless of case";
  EXPECT_EQ(home.read("filt.dat"), "1htm\r\n0asp\r\n") << "LF-only lines come back as CR LF";
}

TEST_F(SettingsWindow, ReadOnlyMisucDatKeepsTheWindowOpenUntilASaveGoesThrough) {
  home.write("misuc.dat", as_built_settings);
  home.write("filt.dat", "1htm\r\n");
  start();
  form->cBox1.set_checked(true);
  form->clbox.add({"asp", false});
  // Set after the load and the two changes, so that the save is the only step that can fail.
  set_read_only(true);
  {
    ErrorBoxCatcher box;
    HWND h = form->hwnd();
    // Posted by hand because close() would wait out its whole timeout for a window that is meant
    // to stay.
    PostMessageW(h, WM_CLOSE, 0, 0);
    ASSERT_TRUE(pump_until([&] { return box.boxes() > 0; }));
    // Gives a window that is wrongly closing the time to disappear before the checks below.
    pump_for(100);
    EXPECT_EQ(box.text(), L"无法写入 " + ui::widen_ansi(home.ansi("misuc.dat")) + L".");
    EXPECT_TRUE(IsWindow(h));
    EXPECT_TRUE(IsWindowVisible(h)) << "a failing save keeps the window";
  }
  EXPECT_EQ(home.read("misuc.dat"), as_built_settings);
  // filt.dat comes after misuc.dat in the save, so the failure leaves it untouched: the added
  // "asp" is still absent.
  EXPECT_EQ(home.read("filt.dat"), "1htm\r\n") << "nothing after the failing write";

  set_read_only(false);
  ErrorBoxCatcher none;
  ASSERT_TRUE(close()) << "the next close saves again";
  EXPECT_EQ(none.boxes(), 0);
  EXPECT_EQ(stored("check", "c1"), "1");
  EXPECT_EQ(home.read("filt.dat"), "1htm\r\n0asp\r\n");
}

TEST_F(SettingsWindow, ShellOptionsStoredAsOnAreAppliedAtEveryStart) {
  home.write("misuc.dat", "[check]\r\nc5=1\r\nc6=1\r\nc8=1\r\n");
  home.write("filt.dat", "");
  // What later starts repeat. The verb keys exist by then, so their create and write entries and
  // the notify are absent, while the shortcut and the autorun value are written each time.
  const std::vector<std::string> again = {"save " + shell.link(), "refresh", "create " + FakeShell::run,
                                          "write " + FakeShell::run + " [Quorvex Encryptor]"};
  start();
  EXPECT_EQ(shell.changes(), applied_at_first_start());
  EXPECT_TRUE(shell.keys.count(htm_command));
  EXPECT_TRUE(shell.files.count(shell.link()));
  EXPECT_EQ(flags(), "0111");
  form.reset();  // gone without a close: nothing removed

  for (int i = 0; i < 2; ++i) {
    shell.log.clear();
    start();
    EXPECT_EQ(shell.changes(), again) << "start " << i + 2;
    EXPECT_EQ(flags(), "0111");
    form.reset();
  }

  // Items left by a copy elsewhere: the autorun value follows this copy, the
  // verb keeps its command.
  shell.keys[htm_command][""].data = "\"C:\\old\\quorvex.exe\" %1";
  // Both values now name another folder. The next start corrects just this one, as it writes the
  // autorun value without looking at what is there.
  shell.keys[FakeShell::run]["Quorvex Encryptor"].data = "\"C:\\old\\quorvex.exe\"";
  start();
  EXPECT_EQ(shell.keys[htm_command][""].data, "\"C:\\old\\quorvex.exe\" %1");
  EXPECT_EQ(shell.keys[FakeShell::run]["Quorvex Encryptor"].data, "\"" + exe() + "\"");
}

TEST_F(SettingsWindow, ShellOptionsStoredAsOffRemoveNothingAtStart) {
  home.write("misuc.dat", "[check]\r\nc4=0\r\nc5=0\r\nc6=0\r\nc8=0\r\n");
  home.write("filt.dat", "");
  shell.add_key(htm_command);
  shell.keys[htm_command][""].data = "\"C:\\old\\quorvex.exe\" %1";
  shell.keys[FakeShell::run]["Quorvex Encryptor"].data = "\"C:\\old\\quorvex.exe\"";
  // Indexing the map creates an entry, which is enough for the shortcut to count as present.
  shell.files[shell.link()];
  start();
  EXPECT_EQ(shell.changes(), std::vector<std::string>{});
  EXPECT_EQ(shell.keys[htm_command][""].data, "\"C:\\old\\quorvex.exe\" %1");
  EXPECT_TRUE(shell.keys[FakeShell::run].count("Quorvex Encryptor"));
  EXPECT_TRUE(shell.files.count(shell.link()));
  // c7 and c9 are not in the file and default to on, hence the two digits.
  EXPECT_EQ(boxes(), "000000101");
  EXPECT_EQ(flags(), "0000");

  // Unchecked by the user, the verb goes.
  click(form->cBox5.hwnd());
  // The option was stored as off, so the first click checks the box and this second one unchecks
  // it and removes the verb, even though its command came from another folder.
  click(form->cBox5.hwnd());
  EXPECT_FALSE(shell.keys.count(FakeShell::verb(".htm")));
  EXPECT_FALSE(form->menuflag);
}

// The paths are loaded after the boxes, so cBox4 set on at start finds no
// folder to fill the list from.
TEST_F(SettingsWindow, StoredInputOptionScansNothingAtStart) {
  // A page that passes the filter and lies in the stored input folder. A scan at start would list
  // it, which gives the empty list below its meaning.
  home.write("a.htm", "<html></html>");
  home.write("misuc.dat", "[check]\r\nc4=1\r\nc5=0\r\nc6=0\r\nc8=0\r\n[txt]\r\ninputpath=" + home.ansi() +
                              "\r\n");
  home.write("filt.dat", "1htm\r\n");
  start();
  EXPECT_TRUE(form->cBox4.checked());
  EXPECT_TRUE(form->inputflag);
  EXPECT_EQ(form->FlatEdit1.text(), home.ansi());
  EXPECT_EQ(form->rows.size(), 0u);
}

// A shell error while the load runs ends the load at that box; the window
// opens, and its save spares what the load never read.
TEST_F(SettingsWindow, ShellErrorAtStartEndsTheLoadThere) {
  const std::string misuc =
      "[form1]\r\ntop=40\r\nleft=30\r\n"
      "[check]\r\nc1=1\r\nc5=1\r\nc6=1\r\nc7=0\r\nc8=1\r\nc9=1\r\n"
      "[txt]\r\ninputpath=D:\\in\\\r\noutputpath=E:\\out\\\r\n";
  home.write("misuc.dat", misuc);
  home.write("filt.dat", "1htm\r\n0asp\r\n");
  // The load reaches the shell first through c5, so creating the .htm verb key is the step that
  // fails. The position and c1 to c4 have been read by then.
  shell.fail_create = true;
  {
    ErrorBoxCatcher box;
    start();
    pump_until([&] { return box.boxes() > 0; });
    EXPECT_EQ(box.boxes(), 1);
    EXPECT_EQ(box.text(), L"创建键失败 \\Software\\Classes\\SystemFileAssociations\\.htm\\shell\\Encrypt HTML File\\command.");
  }
  EXPECT_TRUE(IsWindowVisible(form->hwnd()));
  RECT r = place();
  EXPECT_EQ(r.left, 30);
  EXPECT_EQ(r.top, 40);
  // Boxes 7 and 9 are on by default, yet show 0 here: a default is applied when its key is read,
  // not when the window is built.
  EXPECT_EQ(boxes(), "100010000") << "cBox5 keeps its new state; the later boxes are unread";
  EXPECT_TRUE(form->menuflag) << "flipped by its handler";
  EXPECT_EQ(flags(), "0100");
  EXPECT_EQ(form->FlatEdit2.text(), "");
  EXPECT_EQ(filters(), "");

  {
    ErrorBoxCatcher none;
    ASSERT_TRUE(close());
    EXPECT_EQ(none.boxes(), 0);
  }
  EXPECT_EQ(stored("check", "c1"), "1");
  // The box shows 0 while the file says 1. A save that wrote all boxes would turn the user's
  // option off after a passing shell error.
  EXPECT_EQ(stored("check", "c6"), "1") << "unread, so not overwritten";
  EXPECT_EQ(stored("check", "c9"), "1");
  EXPECT_EQ(stored("txt", "outputpath"), "E:\\out\\");
  EXPECT_EQ(home.read("filt.dat"), "1htm\r\n0asp\r\n");
}

TEST_F(SettingsWindow, ShellErrorOfAClickGoesToTheErrorBox) {
  home.write("misuc.dat", as_built_settings);
  home.write("filt.dat", "");
  start();
  // Set after the start, so that the load is undisturbed and the click meets the error.
  shell.fail_create = true;
  ErrorBoxCatcher box;
  click(form->cBox5.hwnd());
  ASSERT_TRUE(pump_until([&] { return box.boxes() > 0; }));
  EXPECT_EQ(box.text(), L"创建键失败 \\Software\\Classes\\SystemFileAssociations\\.htm\\shell\\Encrypt HTML File\\command.");
  // The box and the flag change before the shell is called and are not taken back when it fails.
  EXPECT_TRUE(form->cBox5.checked());
  EXPECT_TRUE(form->menuflag);
  EXPECT_TRUE(IsWindowVisible(form->hwnd()));
}

// The real registry of the test prefix, once: the verb comes with the click
// and goes with the next. The keys are removed whatever the outcome.
TEST_F(SettingsWindow, ClickingTheVerbOptionChangesTheRealRegistry) {
  const char* associations = "Software\\Classes\\SystemFileAssociations";
  // Takes the pointer by value, so the copy kept in Cleanup does not depend on the local variable.
  auto wipe = [associations] {
    RegDeleteTreeA(HKEY_CURRENT_USER, associations);
    RegDeleteKeyA(HKEY_CURRENT_USER, associations);
  };
  struct Cleanup {
    std::function<void()> wipe;
    // A failed ASSERT returns from the test at once, and the destructor still removes the keys.
    ~Cleanup() { wipe(); }
  } cleanup{wipe};
  // Clears keys left by an earlier run, so that a verb found below can only come from the click.
  wipe();

  home.write("misuc.dat", as_built_settings);
  home.write("filt.dat", "");
  auto real = shell::native_shell_system();
  // Built by hand, since start() always passes the in-memory shell.
  form = std::make_unique<ui::TForm1>(*files, *ansi, exe(), *real);
  form->show();
  pump_for(50);

  click(form->cBox5.hwnd());
  for (const char* ext : {".htm", ".html"}) {
    const std::string command = std::string(associations) + "\\" + ext + "\\shell\\Encrypt HTML File\\command";
    char data[512] = {};
    // Set anew for each extension, because the call replaces it with the length of the data it
    // read.
    LONG size = sizeof data;
    ASSERT_EQ(RegQueryValueA(HKEY_CURRENT_USER, command.c_str(), data, &size), ERROR_SUCCESS) << ext;
    EXPECT_EQ(std::string(data), "\"" + exe() + "\" \"%1\"");
  }

  click(form->cBox5.hwnd());
  HKEY k = nullptr;
  // Not just the verb but the parent key is gone: switching the option off also removes the levels
  // it leaves empty.
  EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, associations, 0, KEY_READ, &k), ERROR_SUCCESS) << "verb removed";
  // The form is a member and would outlive the real shell object, which is local to this test.
  form.reset();
}

}  // namespace
}  // namespace quorvex::gui_test
