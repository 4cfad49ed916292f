// The console over a tree that an earlier run went over, or while it is
// being stopped: what it already encrypted, what a killed run left behind,
// and a stop in the middle.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <streambuf>

#include "app/cli/interruptions.h"
#include "cli_support.h"
#include "core/pagetext.h"
#include "core/transform.h"

namespace quorvex {
namespace {

using test::TempFolder;
using test::cli;
using test::shown;

const char* const page =
    "<html><head><script language=\"javascript\">f()</script></head><body><p>x</p></body></html>";

// A page whose only script is no "<script language=" block.
const char* const inline_page =
    "<html><head><script>f()</script><script src=a.js></script></head><body><p>x</p></body></html>";

std::string encrypted_as(std::string_view bytes, const std::vector<std::string>& mode) {
  auto has = [&](const char* option) { return std::find(mode.begin(), mode.end(), option) != mode.end(); };
  const bool all = has("--all-scripts");
  return encrypt_page(page_text(bytes), mode_of(has("--script-only") || all, has("--body-only"), all),
                      test::cp(936))
      .text;
}

std::vector<std::string> with(std::vector<std::string> options, std::initializer_list<std::string> more) {
  options.insert(options.end(), more);
  return options;
}

// An output of ours whose charset the restore cannot tell for certain (LF
// line ends kept its declaration among the first 1024 bytes) is still ours.
TEST(Rerun, AnOutputWhoseCharsetCannotBeToldIsNotEncryptedAgain) {
  std::string late;
  for (int i = 0; i < 240; ++i) late += "xxx\n";
  late += "<meta charset=utf-8><p>caf\xC3\xA9</p><script>s='\xC3\xA9'</script>\n";
  for (const std::vector<std::string>& mode : {std::vector<std::string>{}, {"--all-scripts"}}) {
    SCOPED_TRACE(mode.empty() ? "whole page" : mode[0]);
    TempFolder dir;
    dir.write("p.htm", late);
    const std::string p = dir.path("p.htm").string();
    ASSERT_EQ(cli(with(mode, {p})).code, 0);
    const std::string once = dir.read("p.htm");
    auto second = cli(with(mode, {p}));
    EXPECT_EQ(second.code, 0) << second.out;
    EXPECT_EQ(second.out.rfind("already encrypted: " + shown(dir, "p.htm") + "\n", 0), 0u) << second.out;
    EXPECT_EQ(dir.read("p.htm"), once);
  }
}

// A file that is already an output of ours in the mode asked for is left as
// it is, its backup too, and counted with the pages that have nothing to
// encrypt; in another mode, or with --again, it is encrypted.
TEST(Rerun, AnOutputOfOursInTheModeAskedForIsNotEncryptedAgain) {
  struct Case {
    std::vector<std::string> first, second;
    bool again;  // encrypted a second time
    const char* page = quorvex::page;
  };
  const Case cases[] = {
      {{}, {}, false},
      {{"--body-only"}, {"--body-only"}, false},
      {{"--script-only"}, {"--script-only"}, false},
      {{"--script-only", "--body-only"}, {"--body-only"}, false},
      {{}, {"--script-only"}, true},  // the wrapper is a script block of its own
      {{"--body-only"}, {}, true},
      {{}, {"--again"}, true},
      {{"--all-scripts"}, {"--all-scripts"}, false, inline_page},
      {{"--all-scripts"}, {"--all-scripts", "--again"}, true, inline_page},
      {{"--all-scripts"}, {"--script-only"}, true, inline_page},
      // Its only block is a "<script language=" one: either mode made it.
      {{"--script-only"}, {"--all-scripts"}, false},
      {{"--all-scripts"}, {"--script-only"}, false},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& a : c.first) name += a + " ";
    name += "then ";
    for (const std::string& a : c.second) name += a + " ";
    SCOPED_TRACE(name);
    TempFolder dir;
    dir.write("p.htm", c.page);
    const std::string p = dir.path("p.htm").string();
    auto first = cli(with(c.first, {"--backup", p}));
    ASSERT_EQ(first.code, 0) << first.out;
    const std::string once = dir.read("p.htm");
    ASSERT_EQ(once, encrypted_as(c.page, c.first));
    auto second = cli(with(c.second, {"--backup", p}));
    EXPECT_EQ(second.code, 0) << second.out;
    if (c.again) {
      EXPECT_EQ(second.out, "encrypted: " + shown(dir, "p.htm") +
                                "\n1 encrypted, 0 with nothing to encrypt, 0 failed, 0 missing\n");
      EXPECT_EQ(dir.read("p.htm"), encrypted_as(once, c.second));
      EXPECT_EQ(dir.read("p.htm.bak"), once);
    } else {
      EXPECT_EQ(second.out, "already encrypted: " + shown(dir, "p.htm") +
                                "\n0 encrypted, 1 with nothing to encrypt, 0 failed, 0 missing\n");
      EXPECT_EQ(dir.read("p.htm"), once);
      EXPECT_EQ(dir.read("p.htm.bak"), c.page) << "the backup still holds the page";
    }
  }
}

// Temporary files of ours that a killed run left are named on lines of
// their own and never taken for pages; --remove-leftovers removes them, and
// only them.
TEST(Rerun, LeftoverTemporaryFilesAreNamedAndRemovedOnlyWhenAsked) {
  TempFolder dir;
  dir.write("site/a.htm", "<p>a</p>");
  dir.write("site/~qv0", "left by a killed run");
  dir.write("site/sub/~qvz9", "left by another");
  const std::vector<std::string> not_ours = {"site/~qv", "site/~qvX", "site/~qv0.txt", "site/q~qv1"};
  for (const std::string& f : not_ours) dir.write(f, "not ours");
  dir.write("site/~qv1.htm", "<p>a page of that name</p>");
  const std::string site = dir.path("site").string();

  auto r = cli({"--recursive", site});
  EXPECT_EQ(r.code, 0) << r.out;
  const std::set<std::string> named = {"leftover temporary file: " + shown(dir, "site/~qv0"),
                                       "leftover temporary file: " + shown(dir, "site/sub/~qvz9")};
  std::set<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("leftover", 0) == 0) lines.insert(line);
  EXPECT_EQ(lines, named) << r.out;
  EXPECT_NE(r.out.find("2 encrypted, 0 with nothing to encrypt, 0 failed, 0 missing"), std::string::npos) << r.out;
  EXPECT_EQ(dir.read("site/~qv0"), "left by a killed run");

  // Nor are they files of the site, to copy into an output folder; a dry
  // run says what it would remove and removes nothing.
  auto copying = cli({"--recursive", "--out", dir.path("out").string(), site});
  EXPECT_EQ(copying.code, 0) << copying.out;
  EXPECT_FALSE(dir.exists("out/~qv0"));
  EXPECT_FALSE(dir.exists("out/sub/~qvz9"));
  EXPECT_TRUE(dir.exists("out/~qvX")) << "a file of the site like any other";
  auto dry = cli({"--recursive", "--remove-leftovers", "--dry-run", site});
  EXPECT_NE(dry.out.find("would remove leftover temporary file: " + shown(dir, "site/~qv0") + "\n"),
            std::string::npos)
      << dry.out;
  EXPECT_TRUE(dir.exists("site/~qv0"));

  auto removing = cli({"--recursive", "--remove-leftovers", site});
  EXPECT_EQ(removing.code, 0) << removing.out;
  EXPECT_NE(removing.out.find("removed leftover temporary file: " + shown(dir, "site/~qv0") + "\n"),
            std::string::npos)
      << removing.out;
  EXPECT_NE(removing.out.find("removed leftover temporary file: " + shown(dir, "site/sub/~qvz9") + "\n"),
            std::string::npos)
      << removing.out;
  EXPECT_FALSE(dir.exists("site/~qv0"));
  EXPECT_FALSE(dir.exists("site/sub/~qvz9"));
  for (const std::string& f : not_ours) EXPECT_EQ(dir.read(f), "not ours") << f;
}

// What is written to it, line by line, to a hook.
class Lines final : public std::streambuf {
 public:
  std::function<void(const std::string&)> on_line;
  std::string text;
  std::vector<std::size_t> flushed_at;  // how much text there was at each flush

 private:
  int sync() override {
    flushed_at.push_back(text.size());
    return 0;
  }
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) put(static_cast<char>(c));
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    for (std::streamsize i = 0; i < n; ++i) put(s[i]);
    return n;
  }
  void put(char c) {
    text += c;
    if (c != '\n') {
      line_ += c;
      return;
    }
    if (on_line) on_line(line_);
    line_.clear();
  }
  std::string line_;
};

// A stop asked for in the middle of an in-place run, as Ctrl-C asks: every
// page is as it was or wholly encrypted, each encrypted one has its line,
// nothing of ours is left, the summary says the run was stopped, exit 1. A
// stop before the first page leaves every page as it was.
TEST(Rerun, AStoppedRunFinishesWhatItTookUpAndSaysSo) {
  for (bool at_once : {false, true}) {
    SCOPED_TRACE(at_once ? "stopped before it began" : "stopped at its first line");
    TempFolder dir;
    const int pages = 120;
    for (int i = 0; i < pages; ++i)
      dir.write("site/d" + std::to_string(i % 6) + "/p" + std::to_string(i) + ".htm",
                "<p>" + std::to_string(i) + "</p>" + std::string(static_cast<std::size_t>(i * 50), 'x'));
    std::map<std::string, std::string> before;
    for (auto& e : std::filesystem::recursive_directory_iterator(dir.path("site")))
      if (e.is_regular_file()) before[e.path().string()] = dir.read(std::filesystem::relative(e.path(), dir.path("")).string());

    cli::Interruptions stop(false);
    if (at_once) stop.request_stop();
    Lines lines;
    lines.on_line = [&](const std::string& line) {
      if (line.rfind("encrypted: ", 0) == 0) stop.request_stop();
    };
    std::ostream out(&lines);
    std::ostringstream err;
    const int code = cli::run({"--recursive", "--jobs", "2", dir.path("site").string()}, out, err, false, &stop);
    EXPECT_EQ(code, 1) << lines.text;

    std::size_t done = 0;
    for (auto& [path, bytes] : before) {
      const std::string now = dir.read(std::filesystem::relative(path, dir.path("")).string());
      if (now == bytes) continue;
      EXPECT_EQ(now, encrypttext(page_text(bytes), false, false, test::cp(936))) << path;
      EXPECT_NE(lines.text.find("encrypted: " + path + "\n"), std::string::npos) << path << " has no line";
      ++done;
    }
    std::size_t said = 0;
    for (std::size_t at = 0; (at = lines.text.find("encrypted: ", at)) != std::string::npos; ++at) ++said;
    EXPECT_EQ(said, done);
    const std::size_t left = pages - done;
    const std::string summary = std::to_string(done) + " encrypted, 0 with nothing to encrypt, 0 failed, 0 missing, stopped: " +
                                std::to_string(left) + (left == 1 ? " page" : " pages") + " not taken up\n";
    const std::size_t summary_at = lines.text.find(summary);
    EXPECT_NE(summary_at, std::string::npos) << lines.text;
    if (at_once) {
      EXPECT_EQ(done, 0u);
    } else {
      // The lines go out as they come, not when the run is over.
      const std::size_t first_line_end = lines.text.find('\n', lines.text.find("encrypted: "));
      EXPECT_TRUE(std::any_of(lines.flushed_at.begin(), lines.flushed_at.end(),
                              [&](std::size_t at) { return at > first_line_end && at <= summary_at; }))
          << "no flush between the first line and the summary";
    }
    for (auto& e : std::filesystem::recursive_directory_iterator(dir.path("site")))
      EXPECT_TRUE(e.is_directory() || before.count(e.path().string())) << "left behind: " << e.path();
  }
}

}  // namespace
}  // namespace quorvex
