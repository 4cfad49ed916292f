/*
 * Runs the command line front end in the test's own process and checks its exit code, its printed
 * text and the files it leaves. Each test that needs files builds them in its own TempFolder,
 * passes arguments to cli() and compares paths in the output through shown(), so the expected text
 * follows the form the program prints. The exit codes expected are 0 when nothing failed, 1 when a
 * page failed or was missing, and 2 for bad usage. InFolder changes the current folder of the
 * whole process, so tests that use it must not share the process with others running at the same
 * moment.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "cli_support.h"
#include "core/error.h"
#include "quorvex_version.h"

namespace quorvex {
namespace {

using test::TempFolder;

using Result = test::CliResult;
using test::cli;
using test::shown;
using test::tree;

TEST(Cli, EncryptsAFolderTreeIntoTheOutputFolder) {
  TempFolder dir;
  dir.write("site/a.htm", "<body>a</body>");
  dir.write("site/sub/b.html", "<body>b</body>");
  dir.write("site/notes.txt", "x");
  Result r = cli({"--recursive", "--out", dir.path("out").string(), dir.path("site").string()});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(dir.exists("out/a.htm"));
  EXPECT_TRUE(dir.exists("out/sub/b.html")) << "sub-folders are mirrored";
  // A text file is no page: it is copied unchanged into the output folder and left out of the
  // count, which is why three files give "2 encrypted".
  EXPECT_EQ(dir.read("out/notes.txt"), "x");
  EXPECT_NE(r.out.find("2 encrypted"), std::string::npos) << r.out;

  Result flat = cli({"--out", dir.path("out2").string(), dir.path("site").string()});
  EXPECT_EQ(flat.code, 0);
  EXPECT_TRUE(dir.exists("out2/a.htm"));
  EXPECT_TRUE(dir.exists("out2/notes.txt"));
  EXPECT_FALSE(dir.exists("out2/sub")) << "sub-folders only with --recursive";
}


// Run from inside the tree: relative paths, forward slashes and "." parts
// are made full before they enter the list.
class InFolder {
 public:
  // The old folder is read in the initializer list, before the change. If the change throws, no
  // object exists, its destructor does not run and the process stays where it was.
  explicit InFolder(const std::filesystem::path& p) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(p);
  }
  // Declare an InFolder after its TempFolder: locals are destroyed in reverse order, so the
  // process has left the folder by the time the TempFolder is destroyed.
  ~InFolder() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

TEST(Cli, RelativeAndForwardSlashPathsAreTheUsersPaths) {
  TempFolder dir;
  dir.write("pages/a.htm", "<p>a</p>");
  dir.write("pages/b.htm", "<p>b</p>");
  InFolder here(dir.path(""));
  // The second path goes into pages, out again and back in. It must come down to pages/b.htm, so
  // that its output is simply out/b.htm.
  Result r = cli({"--out", "out", "pages/a.htm", "./pages/../pages/b.htm"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(dir.exists("out/a.htm")) << r.out;
  EXPECT_TRUE(dir.exists("out/b.htm")) << r.out;
  // The trailing slash must not change what counts as the root: the page lands in out2/a.htm, not
  // in out2/pages/a.htm.
  Result folder = cli({"--out", "out2", "--recursive", "./pages/"});
  EXPECT_EQ(folder.code, 0) << folder.out;
  EXPECT_TRUE(dir.exists("out2/a.htm")) << folder.out;
}

// An extension typed with its dot; a page named from where the program
// stands is shown by its full path.
TEST(Cli, ExtensionWithItsDotAndAPageNamedFromHere) {
  TempFolder dir;
  dir.write("a.htm", "<p>a</p>");
  dir.write("b.html", "<p>b</p>");
  InFolder here(dir.path(""));
  Result r = cli({"--ext", ".htm", "./a.htm", "b.html"});
  EXPECT_EQ(r.code, 0) << r.out;
  // The whole output is compared, so the order counts too: the file that is no page is reported
  // before the encrypted one, though it was named second. "htm" must match the whole extension, so
  // b.html is left out, and that alone keeps the exit code at 0.
  EXPECT_EQ(r.out, "not a page by its extension: " + shown(dir, "b.html") + "\n" +
                       "encrypted: " + shown(dir, "a.htm") + "\n" +
                       "1 encrypted, 0 with nothing to encrypt, 0 failed, 0 missing, 1 not pages\n");
  EXPECT_EQ(dir.read("b.html"), "<p>b</p>");
}

TEST(Cli, TwoSpellingsOfOnePageWithABackup) {
  TempFolder dir;
  dir.write("a.htm", "<p>original</p>");
  InFolder here(dir.path(""));
  Result r = cli({"--backup", "--ext", "htm", "./a.htm", dir.path("a.htm").string()});
  EXPECT_EQ(r.code, 0) << r.out;
  // Both arguments name one file. Had the second spelling been handled as a page of its own, its
  // backup would have put the already encrypted text in place of the original.
  EXPECT_EQ(dir.read("a.htm.bak"), "<p>original</p>");
  EXPECT_NE(r.out.find("2 encrypted"), std::string::npos) << "each row has the outcome\n" << r.out;
}

TEST(Cli, RecursiveOutputKeepsTheTreeAndFirstOfTwoSameNamesWins) {
  TempFolder dir;
  // Each page holds its own path as text, so an output shows which source it was made from even
  // though all three share the name index.html.
  for (const char* f : {"site/index.html", "site/sub/index.html", "site/sub/deeper/index.html"})
    dir.write(f, std::string("<p>") + f + "</p>");
  Result r = cli({"--recursive", "--out", dir.path("out").string(), dir.path("site").string()});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("3 encrypted"), std::string::npos) << r.out;
  for (const char* f : {"out/index.html", "out/sub/index.html", "out/sub/deeper/index.html"})
    EXPECT_TRUE(dir.exists(f)) << f;
  // The escapes spell "sub/deeper", which occurs only in the text of the deepest page. Finding
  // them proves that the output was not made from one of the other two.
  EXPECT_NE(dir.read("out/sub/deeper/index.html").find("%73%75%62%2F%64%65%65%70%65%72"), std::string::npos)
      << "the deep page's own text";

  // Two files given by themselves share their output name: the first stays.
  Result two = cli({"--out", dir.path("flat").string(), dir.path("site/index.html").string(),
                    dir.path("site/sub/index.html").string()});
  EXPECT_EQ(two.code, 1) << two.out;
  EXPECT_NE(two.out.find("failed: " + shown(dir, "site/sub/index.html") + ": " +
                         format_message(msg::output_written_before, shown(dir, "flat/index.html")) + ".\n"),
            std::string::npos)
      << two.out;
  EXPECT_NE(two.out.find("1 encrypted, 0 with nothing to encrypt, 1 failed"), std::string::npos) << two.out;
  // Both outputs come from site/index.html, so equal bytes show that the failed second page did
  // not write over the first one's result.
  EXPECT_EQ(dir.read("flat/index.html"), dir.read("out/index.html")) << "the first page's result";
}

// Linux names are UTF-8 whatever the pages' code page: the last byte of
// "子" (E5 AD 90) would lead a GBK character and must not take the slash
// behind it.
TEST(Cli, Utf8FolderNamesAreCutAtTheirOwnSlashes) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows names are in the ANSI code page";
#else
  TempFolder dir;
  dir.write("site/\xE4\xB8\xAD\xE6\x96\x87/\xE5\xAD\x90/index.html", "<p>x</p>");
  dir.write("site/\xE5\xAD\x90/a.htm", "<p>y</p>");
  // Code page 936 is given on purpose: it applies to the pages' text, and folder names cut by its
  // rules would lose a slash behind the 0x90 byte.
  Result r = cli({"--codepage", "936", "--recursive", "--out", dir.path("out").string(),
                  dir.path("site").string()});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(dir.exists("out/\xE4\xB8\xAD\xE6\x96\x87/\xE5\xAD\x90/index.html")) << r.out;
  EXPECT_TRUE(dir.exists("out/\xE5\xAD\x90/a.htm")) << r.out;

  // This run rewrites the source, so it has to come after the run into the output folder. The
  // other way round, that run would start from encrypted text and the two results could not be
  // compared.
  Result in_place = cli({"--codepage", "936", dir.path("site/\xE5\xAD\x90/a.htm").string()});
  EXPECT_EQ(in_place.code, 0) << in_place.out;
  EXPECT_EQ(dir.read("site/\xE5\xAD\x90/a.htm"), dir.read("out/\xE5\xAD\x90/a.htm"));
#endif
}

TEST(Cli, FolderLinksLeadingBackEndTheScan) {
#ifdef _WIN32
  GTEST_SKIP() << "links are made by the POSIX build; the window's scan is tested under Wine";
#else
  TempFolder dir;
  dir.write("site/a.htm", "a");
  dir.write("site/sub/b.htm", "b");
  // A link's relative target counts from the folder that holds the link: loop is site itself, and
  // sub/up is site again. A scan that followed them blindly would find site/loop/loop/a.htm and so
  // on. also-sub is no loop but a second way to b.htm, which must still count once.
  std::filesystem::create_directory_symlink(".", dir.path("site/loop"));
  std::filesystem::create_directory_symlink("..", dir.path("site/sub/up"));
  std::filesystem::create_directory_symlink(dir.path("site/sub"), dir.path("site/also-sub"));
  Result r = cli({"--recursive", "--ext", "htm", dir.path("site").string()});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("2 encrypted, 0 with nothing to encrypt, 0 failed, 0 missing"), std::string::npos)
      << r.out;
  // %0D%0A is the line break put before the page and %61 is its "a". A second pass would have
  // escaped this wrapper too, and the plain text searched for here would be gone.
  EXPECT_NE(dir.read("site/a.htm").find("unescape(\"%0D%0A%61\")"), std::string::npos) << "encrypted once";
#endif
}

// Names that are there but are no file to read say so, in the system's
// words where it has them; a page named through a link is the page;
// ".." goes where the system goes, and is shown resolved.
TEST(Cli, NamesThatAreNoPageToReadAndNamesThroughLinks) {
#ifdef _WIN32
  GTEST_SKIP() << "pipes and links are made by the POSIX build";
#else
  TempFolder dir;
  dir.write("site/page.htm", "<p>page</p>");
  dir.write("real/x.htm", "<p>x</p>");
  std::filesystem::create_directories(dir.path("real/sub"));
  std::filesystem::create_symlink("page.htm", dir.path("site/link.htm"));
  // This link names itself, so the system gives up on it with ELOOP. It is expected as a failure
  // and not as a missing file, because the name does exist.
  std::filesystem::create_symlink("loop.htm", dir.path("site/loop.htm"));
  // Makes ".." ambiguous on purpose: down/../x.htm is real/x.htm when the link is followed first,
  // but cutting the text "down/.." would give x.htm in the top folder, where there is none.
  std::filesystem::create_directory_symlink(dir.path("real/sub"), dir.path("down"));
  // Opening a pipe for reading normally waits until someone writes to it, so a run that did not
  // check the kind of file first could hang here instead of reporting a failure.
  ASSERT_EQ(::mkfifo(dir.path("site/pipe.htm").c_str(), 0644), 0);
  Result r = cli({"--out", dir.path("out").string(), dir.path("site/link.htm").string(),
                  dir.path("site/pipe.htm").string(), dir.path("site/loop.htm").string(),
                  dir.path("down/../x.htm").string(), dir.path("site/../site/page.htm").string()});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("encrypted: " + shown(dir, "site/link.htm") + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(dir.read("out/link.htm"), dir.read("out/page.htm")) << "the page the link names";
  EXPECT_NE(r.out.find("encrypted: " + shown(dir, "real/x.htm") + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("encrypted: " + shown(dir, "site/page.htm") + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("failed: " + shown(dir, "site/pipe.htm") + ": " + std::string(msg::not_a_file) + ".\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("failed: " + shown(dir, "site/loop.htm") + ": " +
                       format_message(msg::cannot_open, "I/O 错误：" + std::generic_category().message(ELOOP)) +
                       ".\n"),
            std::string::npos)
      << r.out;
  // The three are link.htm, x.htm and page.htm. The link and its target are one page but have
  // different output names, so both outputs are written and both are counted. The two failures are
  // the pipe and the looping link.
  EXPECT_NE(r.out.find("3 encrypted, 0 with nothing to encrypt, 2 failed, 0 missing\n"), std::string::npos) << r.out;
#endif
}

TEST(Cli, InPlaceWithBackupAndModes) {
  TempFolder dir;
  dir.write("p.htm", "<p>x</p><script language=js>f()</script>");
  Result r = cli({"--backup", "--script-only", "--ext", "htm", dir.path("p.htm").string()});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(dir.read("p.htm.bak"), "<p>x</p><script language=js>f()</script>");
  // rfind with position 0 can match only at the very start, so a result of 0 means "begins with".
  // The paragraph stays readable and only the script behind it is wrapped.
  EXPECT_EQ(dir.read("p.htm").rfind("\r\n<p>x</p><SCRIPT LANGUAGE=", 0), 0u);
}

// --all-scripts is script-only mode taking inline scripts too; a page with
// none is named with the mode's own reason.
TEST(Cli, AllScriptsTakesInlineScripts) {
  TempFolder dir;
  dir.write("p.htm", "<p>x</p><script>f()</script><script src=a.js></script>");
  dir.write("none.htm", "<p>x</p><script src=a.js></script>");
  Result r = cli({"--all-scripts", "--ext", "htm", dir.path("p.htm").string(), dir.path("none.htm").string()});
  EXPECT_EQ(r.code, 0) << r.out;
  // The escapes spell "<script>f()</script>": the block is taken with its tags, although it has no
  // language attribute. The script with a src has no inline code and stays as it was.
  EXPECT_EQ(dir.read("p.htm"), "\r\n<p>x</p><SCRIPT LANGUAGE=\"Javascript\">\r\n<!--\r\ndocument.write(unescape(\""
                               "%3C%73%63%72%69%70%74%3E%66%28%29%3C%2F%73%63%72%69%70%74%3E\"))\r\n"
                               "//--></SCRIPT>\r\n<script src=a.js></script>");
  EXPECT_NE(r.out.find("nothing to encrypt: no inline script block with its </script>: " +
                       shown(dir, "none.htm")),
            std::string::npos)
      << r.out;
  // The page is encrypted by now, so code 2 is about the two options given together and not about
  // the page.
  Result restore = cli({"--restore", "--all-scripts", dir.path("p.htm").string()});
  EXPECT_EQ(restore.code, 2) << restore.err;
}

TEST(Cli, NothingToEncryptIsNamedAndCountedApart) {
  TempFolder dir;
  dir.write("nobody.htm", "<p>no body end</p>");
  // The page has no body element, which this mode needs. That is an outcome of its own and no
  // failure, so the exit code stays 0.
  Result r = cli({"--body-only", "--out", dir.path("out").string(), dir.path("nobody.htm").string()});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("nothing to encrypt"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("0 encrypted, 1 with nothing to encrypt"), std::string::npos) << r.out;
}

TEST(Cli, FailuresAndMissingFilesGiveExitOneAndTheRestIsStillDone) {
  TempFolder dir;
  dir.write("a.htm", "a");
  dir.write("ro/b.htm", "b");
  dir.write("c.htm", "c");
  // Only the file loses its write permission, not its folder. The page's own flag must therefore
  // be respected even where a new file could be created beside it and renamed over it.
  std::filesystem::permissions(dir.path("ro/b.htm"), std::filesystem::perms::owner_read);
  // c.htm stands behind both the read-only and the missing page, so "2 encrypted" is reached only
  // if the run goes on after each of them.
  Result r = cli({dir.path("a.htm").string(), dir.path("ro/b.htm").string(),
                  dir.path("missing.htm").string(), dir.path("c.htm").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("failed: "), std::string::npos) << r.out;
  // A read-only page is said to be one; the path as the user knows it.
  EXPECT_NE(r.out.find("failed: " + shown(dir, "ro/b.htm") + ": " +
                       format_message(msg::read_only_page, shown(dir, "ro/b.htm")) + ".\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("missing: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("2 encrypted, 0 with nothing to encrypt, 1 failed, 1 missing"), std::string::npos) << r.out;
  EXPECT_EQ(dir.read("ro/b.htm"), "b");
  for (auto& e : std::filesystem::directory_iterator(dir.path("ro")))
    EXPECT_EQ(e.path().filename(), "b.htm") << "no temporary file is left";
}

// One line that names what is wrong and where to read more; nothing on the
// standard output.
TEST(Cli, BadUsageIsOneLineNamingTheProblem) {
  // The arguments of one bad call and a piece of text that the error line must contain.
  struct Case {
    std::vector<std::string> args;
    const char* named;
  };
  // "--dryrun" behind a page must still be taken as an option and not as a second page. "," is a
  // list without a single extension. "4x" begins with a number but must be refused as a whole, not
  // read as 4.
  const Case cases[] = {
      {{}, "no pages or folders"},
      {{"--nonsense", "a.htm"}, "--nonsense"},
      {{"a.htm", "--dryrun"}, "--dryrun"},
      {{"--out"}, "--out"},
      {{"--ext", ",", "a.htm"}, "--ext"},
      {{"--jobs", "0", "a.htm"}, "jobs"},
      {{"--jobs", "x", "a.htm"}, "jobs"},
      {{"--jobs", "4x", "a.htm"}, "jobs"},
      {{"--jobs"}, "--jobs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    Result r = cli(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("quorvex-cli --help"), std::string::npos) << r.err;
  }
  Result help = cli({"--help"});
  EXPECT_EQ(help.code, 0);
  for (const char* option : {"--script-only", "--pages-only", "--dry-run", "--quiet", "--version"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

TEST(Cli, VersionIsTheBuildsOne) {
  Result r = cli({"--version"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "quorvex-cli " QUORVEX_VERSION_TEXT "\n");
}

// A long run's failures stand alone: no line for what went well.
TEST(Cli, QuietGivesOnlyFailuresAndTheSummary) {
  // One file for each outcome: a.htm is encrypted, b.htm has no body, ro.htm cannot replace its
  // read-only output, and style.css is copied.
  TempFolder dir;
  dir.write("site/a.htm", "<body>a</body>");
  dir.write("site/b.htm", "<p>no body</p>");
  dir.write("site/ro.htm", "<body>ro</body>");
  dir.write("site/style.css", "p {}");
  dir.write("out/ro.htm", "an old output, read-only");
  std::filesystem::permissions(dir.path("out/ro.htm"), std::filesystem::perms::owner_read);
  // Neither gone.htm nor notes.txt exists, yet only the first is reported missing. The extension
  // is judged first, so notes.txt is counted under "not pages".
  Result r = cli({"--quiet", "--body-only", "--out", dir.path("out").string(), dir.path("site").string(),
                  dir.path("gone.htm").string(), dir.path("notes.txt").string()});
  EXPECT_EQ(r.code, 1);
  // The failure names the page from the site first and then, inside the message, the output file
  // that is read-only. The page itself is writable.
  EXPECT_EQ(r.out, "failed: " + shown(dir, "site/ro.htm") + ": " +
                       format_message(msg::read_only_page, shown(dir, "out/ro.htm")) + ".\nmissing: " + shown(dir, "gone.htm") +
                       "\n1 encrypted, 1 with nothing to encrypt, 1 failed, 1 missing, 1 copied, 0 up to date, "
                       "1 not pages\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("out/style.css"), "p {}") << "quiet, not idle";
}

// Replaces every occurrence of from. Each search starts again at the beginning of the text, so
// from must not be empty and to must not contain it, or the loop would never end.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
  return text;
}

// A site with everything a run can meet, built the same way in two places:
// on workers, every output file, every line and the exit code are those of
// one page at a time.
TEST(Cli, ManyJobsGiveTheOutputsLinesAndExitCodeOfOne) {
  TempFolder dir;
  auto build = [&](const std::string& root) {
    for (int f = 0; f < 6; ++f)
      for (int p = 0; p < 40; ++p) {
        // The number differs for every page, for example 205 for folder 2 and page 5, so an output
        // that a worker put in the wrong place shows up as different bytes.
        std::string body = "<p>" + std::to_string(f * 100 + p) + " \xD6\xD0</p>";
        // Pages 3, 10, 17, 24, 31 and 38 of each folder have no body, so the body-only run meets
        // pages with nothing to encrypt among the others.
        std::string page = p % 7 == 3 ? "<p>no body here</p>" : "<body>" + body + "</body>";
        dir.write(root + "/site/f" + std::to_string(f) + "/p" + std::to_string(p) + ".htm", page);
      }
    // At 3 MiB this page takes far longer than the small ones, so with several workers later pages
    // can finish before it. The printed lines must keep their order all the same.
    dir.write(root + "/site/big.htm", "<body>" + std::string(3 << 20, 'x') + "</body>");
    dir.write(root + "/site/ro.htm", "<body>read-only</body>");
    std::filesystem::permissions(dir.path(root + "/site/ro.htm"), std::filesystem::perms::owner_read);
    // The old output at out/f2/p5.htm makes that page fail when the run writes into the output
    // folder. In place, the read-only site/ro.htm is the page that fails.
    for (const char* old : {"/out/p5.htm", "/out/f2/p5.htm"}) {
      dir.write(root + old, "an old output, read-only");
      std::filesystem::permissions(dir.path(root + old), std::filesystem::perms::owner_read);
    }
  };
  // One set of options to compare across worker counts. "OUT" stands for the output folder, whose
  // real path is known only once the run has its root.
  struct Way {
    const char* name;
    std::vector<std::string> options;
  };
  const Way ways[] = {{"in place, with backups", {"--backup"}},
                      {"into an output folder", {"--out", "OUT"}},
                      {"body only, into an output folder", {"--body-only", "--out", "OUT"}}};
  // Goes on counting over all ways and worker counts, so each of the nine runs gets a fresh
  // folder, r0 to r8, and none starts from files that another has encrypted.
  int n = 0;
  for (const Way& way : ways) {
    std::map<std::string, std::string> first_tree;
    Result first{};
    // "1" has to come first: its run fills first and first_tree, which the runs with 8 and 3
    // workers are compared with.
    for (const char* jobs : {"1", "8", "3"}) {
      SCOPED_TRACE(std::string(way.name) + ", --jobs " + jobs);
      std::string root = "r";
      root += std::to_string(n++);
      build(root);
      std::vector<std::string> args{"--recursive", "--jobs", jobs};
      for (const std::string& o : way.options)
        args.push_back(o == "OUT" ? dir.path(root + "/out").string() : o);
      // The same page twice (once through a link where there are links), a
      // missing one, and the folder around them.
      args.push_back(dir.path(root + "/site/f1/p2.htm").string());
      args.push_back(dir.path(root + "/site/missing.htm").string());
      args.push_back(dir.path(root + "/site").string());
      args.push_back(dir.path(root + "/site/./f1/p2.htm").string());
      // Two pages of one name: into an output folder the second one fails.
      args.push_back(dir.path(root + "/site/f0/p9.htm").string());
      args.push_back(dir.path(root + "/site/f3/p9.htm").string());
#ifndef _WIN32
      // The target is relative, so the link leads to the f1 of its own root in each run.
      std::filesystem::create_symlink("f1", dir.path(root + "/site/link"));
      args.push_back(dir.path(root + "/site/link/p3.htm").string());
#endif
      Result r = cli(args);
      // The roots differ from run to run, so their paths are masked before the outputs are
      // compared. Both spellings are replaced, the one used in lists and the plain one.
      r.out = replaced(r.out, dir.list_path(root), "ROOT");
      r.out = replaced(r.out, dir.path(root).string(), "ROOT");
      // The names are relative to the root, so trees from different roots compare directly.
      // Backups are among the files. The link is not descended into, so the pages of f1 appear
      // once.
      std::map<std::string, std::string> files = tree(dir.path(root));
      EXPECT_EQ(r.code, 1) << r.out;
      EXPECT_NE(r.out.find("failed: "), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("missing: "), std::string::npos) << r.out;
      if (std::string(jobs) == "1") {
        first = r;
        first_tree = files;
        continue;
      }
      EXPECT_EQ(r.out, first.out);
      EXPECT_EQ(r.code, first.code);
      // The sizes are compared before the loop below, because files[name] adds an empty entry for
      // a name that is absent. An extra file would be noticed only here.
      EXPECT_EQ(files.size(), first_tree.size());
      // Comparing inside EXPECT_TRUE makes a mismatch print just the file's name, where EXPECT_EQ
      // would print both contents, up to megabytes for big.htm.
      for (auto& [name, bytes] : first_tree) EXPECT_TRUE(files[name] == bytes) << name;
    }
  }
}

}  // namespace
}  // namespace quorvex
