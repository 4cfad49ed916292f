// quorvex-cli --out over whole sites: the output folder gets every file of
// the site, the pages encrypted and the rest copied unchanged; and --dry-run
// over the same kinds of runs, which writes nothing and says what the run
// then does.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "cli_support.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;
using Result = test::CliResult;
using Args = std::vector<std::string>;
using test::cli;
using test::shown;
using test::snapshot;
using test::tree;

// Bytes that a copy made through the page reader would change: CR LF, a
// lone LF, a Ctrl-Z at a line start, NUL.
const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20);
const std::string font("wOF2\0\x01\0\0\n\x1a\r", 11);

void set_time(const TempFolder& dir, const std::string& rel, int days_ago) {
  fs::last_write_time(dir.path(rel), fs::file_time_type::clock::now() - std::chrono::hours(24 * days_ago));
}

// Pages in three folders, a style sheet, a picture, a font and a script,
// all written long ago. Natively also a link to a folder beside the site
// and a link that leads back to the site's top.
std::set<std::string> make_site(const TempFolder& dir) {
  dir.write("site/index.html", "<body><p>home</p></body>");
  dir.write("site/docs/guide.htm", "<body><p>guide</p></body>");
  dir.write("site/docs/api/ref.html", "<body><p>ref</p></body>");
  dir.write("site/style.css", "body { color: #333 }\n");
  dir.write("site/img/logo.png", png);
  dir.write("site/fonts/body.woff2", font);
  dir.write("site/js/app.js", "document.title = 'x';\nvar a = 1;\n");
  std::set<std::string> others = {"style.css", "img/logo.png", "fonts/body.woff2", "js/app.js"};
#ifndef _WIN32
  dir.write("shared/common.css", "p { margin: 0 }");
  fs::create_directory_symlink("../shared", dir.path("site/shared"));
  fs::create_directory_symlink("..", dir.path("site/docs/loop"));
  others.insert("shared/common.css");
#endif
  for (const std::string& rel : others) set_time(dir, "site/" + rel, 400);
  return others;
}

const std::set<std::string> pages = {"index.html", "docs/guide.htm", "docs/api/ref.html"};

std::set<std::string> keys(const std::map<std::string, std::string>& m) {
  std::set<std::string> out;
  for (const auto& [k, v] : m) out.insert(k);
  return out;
}

TEST(CliSite, TheOutputFolderIsTheWholeSite) {
  TempFolder dir;
  const std::set<std::string> others = make_site(dir);
  const std::string n = std::to_string(others.size());
  Result r = cli({"--recursive", "--out", dir.path("enc").string(), dir.path("site").string()});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("3 encrypted, 0 with nothing to encrypt, 0 failed, 0 missing, " + n + " copied, 0 up to date\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("copied: " + shown(dir, "site/img/logo.png") + "\n"), std::string::npos) << r.out;

  // Nothing else in it: no temporary file, no link, the loop not followed.
  std::set<std::string> want = pages;
  want.insert(others.begin(), others.end());
  const std::map<std::string, std::string> enc = snapshot(dir.path("enc"));
  std::set<std::string> files;
  for (const auto& [rel, what] : enc) {
    EXPECT_EQ(what.rfind("link", 0), std::string::npos) << rel << " is a link";
    if (what != "folder") files.insert(rel);
  }
  EXPECT_EQ(files, want);
  for (const std::string& rel : others) {
    EXPECT_TRUE(dir.read("enc/" + rel) == dir.read("site/" + rel)) << rel << ": byte for byte";
    EXPECT_EQ(fs::last_write_time(dir.path("enc/" + rel)), fs::last_write_time(dir.path("site/" + rel))) << rel;
  }

  // The pages are those of a run over the pages alone, which is today's run.
  Result alone = cli({"--pages-only", "--recursive", "--out", dir.path("alone").string(), dir.path("site").string()});
  EXPECT_EQ(alone.code, 0) << alone.out;
  EXPECT_NE(alone.out.find("3 encrypted, 0 with nothing to encrypt, 0 failed, 0 missing\n"), std::string::npos)
      << alone.out;
  const std::map<std::string, std::string> alone_files = tree(dir.path("alone"));
  EXPECT_EQ(keys(alone_files), pages);
  for (const std::string& rel : pages) {
    EXPECT_NE(dir.read("enc/" + rel).find("document.write(unescape(\""), std::string::npos) << rel;
    EXPECT_EQ(dir.read("enc/" + rel), alone_files.at(rel)) << rel;
  }

  // A second run copies nothing again.
  const std::map<std::string, std::string> before = snapshot(dir.path("enc"));
  Result again = cli({"--recursive", "--out", dir.path("enc").string(), dir.path("site").string()});
  EXPECT_EQ(again.code, 0) << again.out;
  EXPECT_NE(again.out.find(", 0 copied, " + n + " up to date\n"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("up to date: " + shown(dir, "site/style.css") + "\n"), std::string::npos) << again.out;
  for (const std::string& rel : others) EXPECT_EQ(snapshot(dir.path("enc")).at(rel), before.at(rel)) << rel;

  // A source changed since, even to as many bytes, is copied again.
  dir.write("site/js/app.js", "document.title = 'y';\nvar a = 2;\n");
  set_time(dir, "site/js/app.js", 100);
  Result changed = cli({"--recursive", "--out", dir.path("enc").string(), dir.path("site").string()});
  EXPECT_EQ(changed.code, 0) << changed.out;
  EXPECT_NE(changed.out.find("copied: " + shown(dir, "site/js/app.js") + "\n"), std::string::npos) << changed.out;
  EXPECT_EQ(dir.read("enc/js/app.js"), "document.title = 'y';\nvar a = 2;\n");
}

// Two of them, so that whatever order the folder lists its files in, a run
// that stopped at the first would leave the other one unsaid.
TEST(CliSite, AFileThatCannotBeReadFailsAloneAndTheRestIsCopied) {
  TempFolder dir;
  dir.write("site/a.htm", "<p>a</p>");
  dir.write("site/style.css", "p {}");
  dir.write("site/z.js", "f()");
  std::vector<std::string> unreadable = {"site/gone.js", "site/img/gone.png"};
#ifdef _WIN32
  // Held open by another program that lets nobody read them.
  std::vector<HANDLE> held;
  for (const std::string& rel : unreadable) {
    dir.write(rel, "locked");
    held.push_back(CreateFileA(dir.path(rel).string().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_NE(held.back(), INVALID_HANDLE_VALUE);
  }
#else
  // Links whose files are gone, as links into packages not installed are,
  // and a pipe, which no one writes into.
  fs::create_directories(dir.path("site/img"));
  for (const std::string& rel : unreadable) fs::create_symlink("nowhere", dir.path(rel));
  unreadable.push_back("site/pipe.css");
  ASSERT_EQ(::mkfifo(dir.path("site/pipe.css").c_str(), 0644), 0);
#endif
  Result r = cli({"--recursive", "--out", dir.path("enc").string(), dir.path("site").string()});
#ifdef _WIN32
  for (HANDLE h : held) CloseHandle(h);
#endif
  EXPECT_EQ(r.code, 1) << r.out;
  for (const std::string& rel : unreadable)
    EXPECT_NE(r.out.find("not copied: " + shown(dir, rel) + ": "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 encrypted, 0 with nothing to encrypt, " + std::to_string(unreadable.size()) +
                       " failed, 0 missing, 2 copied, 0 up to date\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(keys(tree(dir.path("enc"))), (std::set<std::string>{"a.htm", "style.css", "z.js"}));
  EXPECT_EQ(dir.read("enc/z.js"), "f()");
}

// A copy never replaces a file the run wrote, nor writes where the run
// reads; a file that is already its own copy is left alone.
TEST(CliSite, CopiesKeepOffWhatTheRunWroteAndReads) {
  TempFolder dir;
  dir.write("a/style.css", "a's");
  dir.write("b/style.css", "b's");
  dir.write("a/p.htm", "<p>a</p>");
  Result two = cli({"--out", dir.path("out").string(), dir.path("a").string(), dir.path("b").string()});
  EXPECT_EQ(two.code, 1) << two.out;
  EXPECT_NE(two.out.find("copied: " + shown(dir, "a/style.css") + "\n"), std::string::npos) << two.out;
  EXPECT_NE(two.out.find("not copied: " + shown(dir, "b/style.css") + ": 输出文件 " + shown(dir, "out/style.css") +
                         " 已由本次运行写入，未覆盖.\n"),
            std::string::npos)
      << two.out;
  EXPECT_EQ(dir.read("out/style.css"), "a's") << "the first is kept";

  // One folder given twice: each file is copied, once.
  Result twice = cli({"--out", dir.path("out2").string(), dir.path("a").string(), dir.path("a").string()});
  EXPECT_EQ(twice.code, 0) << twice.out;
  EXPECT_NE(twice.out.find(", 2 copied, 0 up to date"), std::string::npos) << twice.out;

  // The output folder is the site: its files are their own copies.
  const std::map<std::string, std::string> b = snapshot(dir.path("b"));
  Result same = cli({"--out", dir.path("b").string(), dir.path("b").string()});
  EXPECT_EQ(same.code, 0) << same.out;
  EXPECT_NE(same.out.find("up to date: " + shown(dir, "b/style.css") + "\n"), std::string::npos) << same.out;
  EXPECT_EQ(snapshot(dir.path("b")), b);

  // The output folder inside the site: a later run reads it as part of the
  // site, so a changed file is not copied into it.
  ASSERT_EQ(cli({"--recursive", "--out", dir.path("a/enc").string(), dir.path("a").string()}).code, 0);
  dir.write("a/style.css", "a's, changed");
  Result inside = cli({"--recursive", "--out", dir.path("a/enc").string(), dir.path("a").string()});
  EXPECT_EQ(inside.code, 1) << inside.out;
  EXPECT_NE(inside.out.find("not copied: " + shown(dir, "a/style.css") + ": 输出文件 " +
                            shown(dir, "a/enc/style.css") + " 在本次运行读取的文件夹中，未复制.\n"),
            std::string::npos)
      << inside.out;
  EXPECT_EQ(dir.read("a/enc/style.css"), "a's");
}

// A dry run's lines in the words of the run it foretells.
std::string as_run_would_say(const std::string& run_out) {
  const std::pair<const char*, const char*> words[] = {
      {"encrypted: ", "would encrypt: "},
      {"restored: ", "would restore: "},
      {"copied: ", "would copy: "},
      {"failed: ", "would fail: "},
      {"not restored, left as it was: ", "would fail: "},
      {"not copied: ", "would fail: "},
  };
  std::string out;
  std::istringstream lines(run_out);
  for (std::string line; std::getline(lines, line);) {
    for (const auto& [run, dry] : words)
      if (line.rfind(run, 0) == 0) {
        line = dry + line.substr(std::string(run).size());
        break;
      }
    if (line.find(" failed, ") != std::string::npos && line.find(": ") == std::string::npos)
      line = "dry run, nothing written: " + line;
    out += line + "\n";
  }
  return out;
}

TEST(CliSite, ADryRunWritesNothingAndSaysWhatTheRunThenDoes) {
  struct Way {
    const char* name;
    Args args;                   // ROOT/ stands for the tree's folder
    const char* says;            // a line the dry run must give, for
    const char* about;           // this file
    bool restore_first = false;  // the site is encrypted before, then restored
    bool writes = true;          // the run itself changes the tree
  };
  const Way ways[] = {
      {"in place, with backups",
       {"--backup", "--recursive", "ROOT/site", "ROOT/site/gone.htm"},
       "would fail: ", "site/ro.htm"},
      {"into an output folder, two pages of one name",
       {"--recursive", "--out", "ROOT/out", "ROOT/site", "ROOT/site/sub/index.html", "ROOT/site/gone.htm",
        "ROOT/site/other/index.html"},
       "would fail: ", "site/other/index.html"},
      {"body only, over an old output folder",
       {"--body-only", "--recursive", "--out", "ROOT/old", "ROOT/site"},
       "up to date: ", "site/style.css"},
      {"an output folder that cannot be made",
       {"--out", "ROOT/site/a.htm/out", "ROOT/site"},
       "would fail: ", "site/style.css", false, false},
      {"restored into an output folder",
       {"--restore", "--recursive", "--out", "ROOT/back", "ROOT/site", "ROOT/site/gone.htm"},
       "nothing to restore: ", "site/plain.htm", true},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    TempFolder dir;
    dir.write("site/a.htm", "<body>a</body>");
    dir.write("site/plain.htm", "<p>no body</p>");
    dir.write("site/ro.htm", "<body>read-only</body>");
    dir.write("site/sub/index.html", "<body>sub</body>");
    dir.write("site/other/index.html", "<body>other</body>");
    dir.write("site/style.css", "p {}");
    dir.write("site/img/p.png", png);
    // An output folder of an earlier run: an old read-only page, and a
    // copy of the style sheet that is up to date.
    dir.write("old/ro.htm", "an old output, read-only");
    dir.write("old/style.css", "p {}");
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    for (const char* copy : {"site/style.css", "old/style.css"}) fs::last_write_time(dir.path(copy), long_ago);
    std::filesystem::permissions(dir.path("old/ro.htm"), fs::perms::owner_read);
    if (way.restore_first) {
      // The plain page keeps no wrapper, so it has nothing to restore.
      ASSERT_EQ(cli({"--body-only", "--recursive", dir.path("site").string()}).code, 0);
      dir.write("site/cut.htm", dir.read("site/a.htm").substr(0, 90));
    }
    std::filesystem::permissions(dir.path("site/ro.htm"), fs::perms::owner_read);
    Args args;
    for (const std::string& a : way.args)
      args.push_back(a.rfind("ROOT/", 0) == 0 ? dir.path(a.substr(5)).string() : a);

    const std::map<std::string, std::string> before = snapshot(dir.path(""));
    Args dry_args = args;
    dry_args.insert(dry_args.begin(), "--dry-run");
    Result dry = cli(dry_args);
    EXPECT_TRUE(snapshot(dir.path("")) == before) << "the dry run changed the tree";

    Result real = cli(args);
    if (way.writes) {
      EXPECT_NE(snapshot(dir.path("")), before) << "the run itself did something";
    }
    EXPECT_EQ(dry.out, as_run_would_say(real.out));
    EXPECT_EQ(dry.code, real.code);
    EXPECT_NE(real.out.find(" failed, "), std::string::npos) << real.out;
    EXPECT_NE(dry.out.find("would fail: "), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find(way.says + shown(dir, way.about)), std::string::npos) << dry.out;
  }
}

}  // namespace
}  // namespace quorvex
