// The three shell options' click handlers against an in-memory registry and
// desktop: which items each click adds or removes, and what it reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/codepage.h"
#include "core/error.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "tests/support/error_of.h"
#include "tests/support/fake_shell.h"

namespace quorvex::shell {
namespace {

// The blanks in this path make the quotes around the program in the verb and autorun values
// matter: without them the command would split at the first blank.
const std::string exe = "C:\\Program Files\\Quorvex Tool\\quorvex.exe";
const std::string desktop = test::default_desktop;

using test::FakeShell;

const std::string& run = FakeShell::run;
const std::string& old_run = FakeShell::old_run;
const std::string& folders = FakeShell::folders;
const std::string link = desktop + "\\Quorvex.lnk";
const std::string htm = FakeShell::command(".htm"), html = FakeShell::command(".html");

// Built on first use and kept for the rest of the run, so the reference handed out stays valid
// across tests.
const CodePage& gbk() {
  static std::unique_ptr<CodePage> cp = platform::code_page(936);
  return *cp;
}

using test::error_of;

// googletest makes a new fixture object per test, so sys and flag start fresh there. Tests that
// loop over cases reset them by hand. The one flag serves all three options, so a test that clicks
// two of them has to set it again in between.
class Handlers : public ::testing::Test {
 public:
  FakeShell sys;
  bool flag = false;
  void verb_click() { cBox5Click(flag, sys, exe); }
  void shortcut_click() { cBox6Click(flag, sys, exe, gbk()); }
  void autorun_click() { cBox8Click(flag, sys, exe); }
  // No key left open: a close after the last open or create.
  bool closed() const {
    // Searches from the newest entry back to the last open or create, then looks for a close newer
    // than it. For open, close, create the range is empty and the answer is false. A log without
    // any close also gives false, so this can only be asked after a click that uses the registry.
    auto opened = std::find_if(sys.log.rbegin(), sys.log.rend(), [](const std::string& l) {
      return l.rfind("open ", 0) == 0 || l.rfind("create ", 0) == 0;
    });
    return sys.current.empty() && std::find(sys.log.rbegin(), opened, "close") != opened;
  }
  bool logged(const std::string& entry) const {
    return std::find(sys.log.begin(), sys.log.end(), entry) != sys.log.end();
  }
};

TEST_F(Handlers, EachClickFlipsTheFlagAndTwoClicksEndWhereTheyBegan) {
  struct Case {
    const char* name;
    std::function<void(Handlers&)> click;
    // Takes a non-const shell because looking inside a key uses operator[], which adds the key
    // when it is missing. The verb case checks count first for that reason.
    std::function<bool(FakeShell&)> present;
  };
  const Case cases[] = {
      {"verb", [](Handlers& h) { h.verb_click(); },
       [](FakeShell& s) { return s.keys.count(htm) && s.keys[htm].count("") && s.keys.count(html); }},
      {"shortcut", [](Handlers& h) { h.shortcut_click(); },
       [](FakeShell& s) { return s.files.count(link) > 0; }},
      {"autorun", [](Handlers& h) { h.autorun_click(); },
       [](FakeShell& s) { return s.keys[run].count("Quorvex Encryptor") > 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from true on an empty shell, the first click clears items that are not there and
    // the second one adds them. Both directions are thus tried as the first click.
    for (bool start : {false, true}) {
      sys = FakeShell();
      flag = start;
      c.click(*this);
      EXPECT_EQ(flag, !start);
      EXPECT_EQ(c.present(sys), !start) << "the click acts on the new value";
      c.click(*this);
      EXPECT_EQ(flag, start);
      EXPECT_EQ(c.present(sys), start);
    }
  }
}

TEST_F(Handlers, VerbGoesToBothPageExtensionsOfTheUserAndTheShellIsTold) {
  verb_click();
  for (const char* ext : {".htm", ".html"}) {
    SCOPED_TRACE(ext);
    // Has to come before the lookups below: operator[] would create the missing key and hide the
    // failure as an empty one.
    ASSERT_TRUE(sys.keys.count(FakeShell::verb(ext)));
    EXPECT_TRUE(sys.keys[FakeShell::verb(ext)].empty()) << "the verb key carries no value, Explorer shows its name";
    EXPECT_EQ(sys.keys[FakeShell::command(ext)][""].data,
              "\"C:\\Program Files\\Quorvex Tool\\quorvex.exe\" \"%1\"");
    EXPECT_EQ(sys.keys[FakeShell::command(ext)][""].type, "REG_SZ");
  }
  EXPECT_FALSE(sys.keys.count(FakeShell::old_verb)) << "nothing machine-wide";
  // The order is part of the check: each key is created and then its default value written, .htm
  // before .html, and the shell is notified once, after both are complete.
  EXPECT_EQ(sys.changes(), (std::vector<std::string>{"create " + htm, "write " + htm + " []", "create " + html,
                                                     "write " + html + " []", "notify"}));
  EXPECT_TRUE(closed());
}

// Unchecking takes away the verb and the keys made on its way to it, and
// nothing that was there before.
TEST_F(Handlers, VerbRemovalLeavesTheRegistryAsItWas) {
  struct Case {
    const char* name;
    std::function<void(FakeShell&)> arrange;
  };
  const Case cases[] = {
      {"nothing of the user's under SystemFileAssociations", [](FakeShell&) {}},
      {"another program's verb beside ours",
       [](FakeShell& s) { s.add_key(FakeShell::associations + "\\.htm\\shell\\Edit\\command"); }},
      {"a value on the extension's key", [](FakeShell& s) {
         s.add_key(FakeShell::associations + "\\.html");
         s.keys[FakeShell::associations + "\\.html"]["PerceivedType"] = {"REG_SZ", "text"};
       }},
      {"another extension's entry", [](FakeShell& s) { s.add_key(FakeShell::associations + "\\.txt\\shell"); }},
      {"no classes key of the user's at all", [](FakeShell& s) {
         // erase returns the next iterator, so the loop steps on by hand only when it keeps an
         // entry. What is left has no key at or below the user's Classes, and the removal must not
         // leave one behind.
         for (auto it = s.keys.begin(); it != s.keys.end();)
           it = it->first.rfind("HKCU\\Software\\Classes", 0) == 0 ? s.keys.erase(it) : std::next(it);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sys = FakeShell();
    c.arrange(sys);
    // Taken after arrange, so the comparison at the end covers the other program's keys and values
    // as well as the absence of ours.
    const auto before = sys.keys;
    flag = false;
    verb_click();
    // Drops the entries of the checking click, so that the notify looked for below must come from
    // the unchecking one.
    sys.log.clear();
    verb_click();
    EXPECT_TRUE(sys.keys == before);
    for (const auto& entry : sys.keys)
      EXPECT_TRUE(before.count(entry.first)) << "left behind: " << entry.first;
    EXPECT_FALSE(sys.keys.count(FakeShell::verb(".htm")));
    EXPECT_TRUE(logged("notify"));
    EXPECT_TRUE(closed());
  }
}

// Checking fills in a command only where none exists. Here .htm already has one and keeps it,
// while .html gets ours. Unchecking does not compare commands: both verbs go, whichever copy wrote
// them.
TEST_F(Handlers, VerbOfAnotherCopyKeepsItsCommandUntilUnchecked) {
  sys.add_key(htm);
  sys.keys[htm][""] = {"REG_SZ", "\"D:\\old copy\\quorvex.exe\" \"%1\""};
  verb_click();
  EXPECT_EQ(sys.keys[htm][""].data, "\"D:\\old copy\\quorvex.exe\" \"%1\"");
  EXPECT_EQ(sys.keys[html][""].data, "\"C:\\Program Files\\Quorvex Tool\\quorvex.exe\" \"%1\"")
      << "the extension without one gets ours";
  verb_click();
  EXPECT_FALSE(sys.keys.count(FakeShell::verb(".htm")));
  EXPECT_FALSE(sys.keys.count(FakeShell::verb(".html")));
}

// An older build wrote HKEY_CLASSES_ROOT and the machine's Run key;
// clearing an option takes those away too, where the user may.
TEST_F(Handlers, ClearingAlsoRemovesWhatOlderBuildsPutInTheOldPlaces) {
  struct Case {
    const char* name;
    bool refused;
  };
  for (const Case& c : {Case{"administrator", false}, Case{"standard user", true}}) {
    SCOPED_TRACE(c.name);
    sys = FakeShell();
    sys.add_key(FakeShell::old_command);
    sys.keys[FakeShell::old_command][""] = {"REG_SZ", "\"D:\\old\\quorvex.exe\" %1"};
    sys.keys[old_run]["Quorvex Encryptor"] = {"REG_SZ", "\"D:\\old\\quorvex.exe\""};
    sys.keys[run]["Quorvex Encryptor"] = {"REG_SZ", "\"D:\\old\\quorvex.exe\""};
    // Refusing the parent of the old verb and the old Run key stands for a user without
    // machine-wide rights. The handlers have to pass over both without an error.
    if (c.refused) sys.refused = {"HKCR\\htmlfile\\shell", old_run};

    flag = true;
    EXPECT_EQ(error_of([&] { verb_click(); }), "<none>");
    // The verb click has just turned the flag to false. Without this reset the autorun click would
    // add the value instead of clearing it.
    flag = true;
    EXPECT_EQ(error_of([&] { autorun_click(); }), "<none>");
    // With the old places refused the leftovers stay, count 1. With access they go, count 0.
    EXPECT_EQ(sys.keys.count(FakeShell::old_verb), c.refused ? 1u : 0u);
    EXPECT_EQ(sys.keys[old_run].count("Quorvex Encryptor"), c.refused ? 1u : 0u);
    EXPECT_FALSE(sys.keys[run].count("Quorvex Encryptor")) << "the user's own value goes in any case";
    EXPECT_EQ(sys.keys[old_run]["Other Program"].data, "y.exe");
    EXPECT_TRUE(sys.keys.count("HKCR\\htmlfile\\shell"));
    // No user verb was arranged, so the old one is the only verb that can go. When its removal is
    // refused nothing changed, and no notice may be sent.
    EXPECT_EQ(logged("notify"), !c.refused) << "the shell hears of a verb that went";
    EXPECT_TRUE(closed());
  }
}

TEST_F(Handlers, CheckingNeverWritesTheOldPlaces) {
  verb_click();
  // Back to false so that this click also checks its option rather than clearing it.
  flag = false;
  autorun_click();
  // Looks at every log entry, not just writes, so checking an option may not even open a key under
  // the two machine-wide roots.
  for (const std::string& l : sys.log) {
    EXPECT_EQ(l.find("HKCR"), std::string::npos) << l;
    EXPECT_EQ(l.find("HKLM"), std::string::npos) << l;
  }
}

TEST_F(Handlers, RemovingAbsentItemsTouchesNothing) {
  flag = true;
  verb_click();
  flag = true;
  autorun_click();
  flag = true;
  shortcut_click();
  // The shortcut's file is deleted without first asking whether it exists, so that one entry is
  // allowed. For the registry options, a key or value that is absent must not lead to a delete.
  for (const std::string& l : sys.log)
    EXPECT_TRUE(l.rfind("delete", 0) != 0 || l == "delete file " + link) << l;
  EXPECT_FALSE(logged("notify"));
  // The one value left is the Other Program entry that a new FakeShell starts with.
  EXPECT_EQ(sys.keys[run].size(), 1u) << "other programs' autorun values stay";
}

// The flag is flipped before the work starts, so it holds the new state even when the handler
// throws. Registry messages name the key without its root, and value messages quote the name,
// which is '' for a key's default value.
TEST_F(Handlers, FailuresThrowTheirMessageAfterTheFlagFlippedAndCloseTheKey) {
  struct Case {
    const char* name;
    std::function<void(FakeShell&)> arrange;
    std::function<void(Handlers&)> click;
    // Creation failures start from false, so the click adds. The two desktop cases start from
    // true, because the Desktop value is read only on removal.
    bool start;
    std::string message;
  };
  const Case cases[] = {
      {"verb key not created", [](FakeShell& s) { s.fail_create = true; },
       [](Handlers& h) { h.verb_click(); }, false,
       "创建键失败 \\Software\\Classes\\SystemFileAssociations\\.htm\\shell\\Encrypt HTML File\\command"},
      {"verb key refused", [](FakeShell& s) { s.refused = {html}; }, [](Handlers& h) { h.verb_click(); }, false,
       "创建键失败 \\Software\\Classes\\SystemFileAssociations\\.html\\shell\\Encrypt HTML File\\command"},
      {"verb command not written", [](FakeShell& s) { s.failing_writes = {""}; },
       [](Handlers& h) { h.verb_click(); }, false, "失败设置数据给 ''"},
      {"run key refused", [](FakeShell& s) { s.refused = {run}; }, [](Handlers& h) { h.autorun_click(); }, false,
       "创建键失败 \\Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
      {"autorun not written", [](FakeShell& s) { s.failing_writes = {"Quorvex Encryptor"}; },
       [](Handlers& h) { h.autorun_click(); }, false, "失败设置数据给 'Quorvex Encryptor'"},
      {"desktop value of a wrong type", [](FakeShell& s) { s.keys[folders]["Desktop"].type = "REG_DWORD"; },
       [](Handlers& h) { h.shortcut_click(); }, true, "无效数据类型 'Desktop'"},
      {"desktop value not read", [](FakeShell& s) { s.failing_reads = {"Desktop"}; },
       [](Handlers& h) { h.shortcut_click(); }, true, "失败获取数据给 'Desktop'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sys = FakeShell();
    // Put there before arrange so that the removal cases have a file they could wrongly delete.
    sys.files[link] = {};
    c.arrange(sys);
    flag = c.start;
    EXPECT_EQ(error_of([&] { c.click(*this); }), c.message);
    EXPECT_EQ(flag, !c.start);
    EXPECT_TRUE(closed());
    EXPECT_TRUE(sys.files.count(link)) << "nothing deleted after a failed read";
  }
}

// Unlike the verb, an autorun value that already exists is overwritten, so a program that was
// moved gets its new path at the next click. The neighbouring value has to survive both the write
// and the removal.
TEST_F(Handlers, AutorunValueIsTheQuotedPathReplacingAnEarlierOne) {
  sys.keys[run]["Quorvex Encryptor"] = {"REG_SZ", "\"D:\\moved\\quorvex.exe\""};
  autorun_click();
  EXPECT_EQ(sys.keys[run]["Quorvex Encryptor"].data, "\"C:\\Program Files\\Quorvex Tool\\quorvex.exe\"");
  EXPECT_FALSE(sys.keys[old_run].count("Quorvex Encryptor"));
  EXPECT_TRUE(closed());
  autorun_click();
  EXPECT_FALSE(sys.keys[run].count("Quorvex Encryptor"));
  EXPECT_EQ(sys.keys[run]["Other Program"].data, "x.exe");
}

TEST_F(Handlers, ShortcutTargetsTheProgramFromItsFolderThenRefreshes) {
  struct Case {
    const char* name;
    std::string executable, folder;
  };
  // The folder is everything up to and including the last real backslash, so D:\quorvex.exe gives
  // D:\. In the GBK row a plain byte search would stop at the 0x5C inside the file name and return
  // too long a folder; stepping by characters gives C:\tools\.
  const Case cases[] = {
      {"plain", "C:\\q\\quorvex.exe", "C:\\q\\"},
      {"blanks", exe, "C:\\Program Files\\Quorvex Tool\\"},
      // 0x81 0x5C is one GBK character whose second byte is a backslash.
      {"gbk trail byte", "C:\\tools\\q\x81\x5C.exe", "C:\\tools\\"},
      {"drive root", "D:\\quorvex.exe", "D:\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sys = FakeShell();
    sys.files[link] = {"old", "old"};  // a start after a move replaces it
    flag = false;
    // Called directly, since shortcut_click passes the fixed exe and these cases vary the path.
    cBox6Click(flag, sys, c.executable, gbk());
    ASSERT_TRUE(sys.files.count(link));
    EXPECT_EQ(sys.files[link].target, c.executable);
    EXPECT_EQ(sys.files[link].working_folder, c.folder);
    // The full log shows that adding the shortcut opens no registry key. Only removal goes through
    // Shell Folders.
    EXPECT_EQ(sys.log, (std::vector<std::string>{"save " + link, "refresh"}));
  }
}

TEST_F(Handlers, ShortcutNotSavedShowsTheErrorAndRefreshesNothing) {
  struct Case {
    ShortcutResult::Status status;
    std::string message;
  };
  // The first message is text carried by the failed result, the second is the handler's own.
  // Either way the log ends at the attempted save, so the desktop is not refreshed for a link that
  // was not made.
  for (const Case& c : {Case{ShortcutResult::not_created, "Class not registered"},
                        Case{ShortcutResult::no_interface, "接口不被支持"}}) {
    sys = FakeShell();
    sys.shortcut_status = c.status;
    flag = false;
    EXPECT_EQ(error_of([&] { shortcut_click(); }), c.message);
    EXPECT_TRUE(flag);
    EXPECT_TRUE(sys.files.empty());
    EXPECT_EQ(sys.log, (std::vector<std::string>{"save " + link}));
  }
}

TEST_F(Handlers, ShortcutIsRemovedThroughTheShellFoldersValueWithoutRefresh) {
  sys.files[link] = {exe, "C:\\"};
  flag = true;
  shortcut_click();
  EXPECT_TRUE(sys.files.empty());
  // The file is deleted while the key is still open, and the close comes last. No refresh follows,
  // unlike after a save.
  EXPECT_EQ(sys.log, (std::vector<std::string>{"open " + folders, "delete file " + link, "close"}));
}

TEST_F(Handlers, UnknownDesktopNeitherWritesNorDeletesAtTheDriveRoot) {
  // With an empty desktop path, joining the link name would give \Quorvex.lnk, a file at the root
  // of the current drive. The handler must stop before that, without an error and with the flag
  // left on.
  sys.desktop_path.clear();
  EXPECT_EQ(error_of([&] { shortcut_click(); }), "<none>");
  EXPECT_TRUE(flag);
  EXPECT_TRUE(sys.files.empty());
  EXPECT_TRUE(sys.log.empty()) << "no save, no refresh";

  // Removal: no Desktop value, and no Shell Folders key at all.
  for (bool drop_key : {false, true}) {
    sys.log.clear();
    if (drop_key)
      sys.keys.erase(folders);
    else
      sys.keys[folders].erase("Desktop");
    flag = true;
    EXPECT_EQ(error_of([&] { shortcut_click(); }), "<none>");
    for (const std::string& l : sys.log) EXPECT_EQ(l.find("delete file"), std::string::npos) << l;
    // closed() needs a close in the log, so the handler has to close even after an open that found
    // no key.
    EXPECT_TRUE(closed());
  }
}

}  // namespace
}  // namespace quorvex::shell
