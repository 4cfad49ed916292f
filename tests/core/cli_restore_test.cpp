// quorvex-cli --restore on real folders: pages encrypted by the console come
// back byte for byte, and a file that is not ours is left as it was.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "cli_support.h"
#include "platform/platform.h"

namespace quorvex {
namespace {

using test::TempFolder;

using Args = std::vector<std::string>;

using Result = test::CliResult;
using test::cli;
using test::shown;


// Pages as a restore gives them back: every line ending in CR LF. Each has
// a qualifying script block and a body, so every mode has work.
const std::map<std::string, std::string> site = {
    {"doctype.htm",
     "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML "
     "4.01//EN\">\r\n<html><head><title>d</title></head>\r\n"
     "<body><p>doctype</p>\r\n<script "
     "language=javascript>document.title='x'</script></body>\r\n</html>\r\n"},
    // 中文 and 中 in GBK; the declaration, not the ANSI code page, decides.
    {"sub/gbk.html",
     "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\"></head>\r\n"
     "<body><p>\xD6\xD0\xCE\xC4</p><script language=\"JavaScript\">var s='\xD6\xD0';</script>\r\n"
     "</body></html>\r\n"},
    // 中 and é in UTF-8 behind a byte-order mark.
    {"sub/deeper/bom.htm",
     "\xEF\xBB\xBF<html><head><meta charset=utf-8></head>\r\n<body><p>\xE4\xB8\xAD</p>"
     "<script language=javascript>var s='\xC3\xA9';</script></body></html>\r\n"},
};

std::vector<Args> ansi_code_pages() {
#ifdef _WIN32
  test::expect_ansi_code_page_in_force();
  return {{}};  // the system's
#else
  return {{"--codepage", "936"}, {"--codepage", "1252"}};
#endif
}

Args operator+(Args a, const Args& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(CliRestore, EveryModeComesBackInPlaceAndIntoAMirroredOutputFolder) {
  for (const Args& mode : std::vector<Args>{{}, {"--script-only"}, {"--body-only"}}) {
    for (const Args& codepage : ansi_code_pages()) {
      const std::string name =
          (mode.empty() ? "whole page" : mode[0]) + (codepage.empty() ? "" : " " + codepage[1]);
      SCOPED_TRACE(name);
      TempFolder dir;
      for (const auto& [rel, bytes] : site) dir.write("site/" + rel, bytes);

      Result enc =
          cli(mode + codepage +
              Args{"--recursive", "--out", dir.path("enc").string(), dir.path("site").string()});
      ASSERT_EQ(enc.code, 0) << enc.out;
      ASSERT_NE(enc.out.find("3 encrypted, 0 with nothing"), std::string::npos) << enc.out;
      std::map<std::string, std::string> encrypted;
      for (const auto& [rel, bytes] : site) {
        encrypted[rel] = dir.read("enc/" + rel);
        ASSERT_NE(encrypted[rel], bytes) << rel;
      }

      // Into an output folder: the tree below it mirrors the one given.
      Result out = cli(codepage + Args{"--restore", "--recursive", "--out",
                                       dir.path("back").string(), dir.path("enc").string()});
      EXPECT_EQ(out.code, 0) << out.out;
      EXPECT_NE(out.out.find("3 restored, 0 with nothing to restore, 0 failed, 0 missing"), std::string::npos)
          << out.out;
      EXPECT_NE(out.out.find("restored: " + shown(dir, "enc/sub/gbk.html") + "\n"),
                std::string::npos)
          << out.out;
      for (const auto& [rel, bytes] : site) {
        EXPECT_EQ(dir.read("back/" + rel), bytes) << rel;
        EXPECT_EQ(dir.read("enc/" + rel), encrypted[rel]) << rel << ": the source stays";
      }

      // A restored page encrypts to the same bytes as the first time.
      Result again =
          cli(mode + codepage +
              Args{"--recursive", "--out", dir.path("again").string(), dir.path("back").string()});
      EXPECT_EQ(again.code, 0) << again.out;
      for (const auto& [rel, bytes] : site)
        EXPECT_EQ(dir.read("again/" + rel), encrypted[rel]) << rel;

      // In place, without a backup.
      Result here = cli(codepage + Args{"--restore", "--recursive", dir.path("enc").string()});
      EXPECT_EQ(here.code, 0) << here.out;
      for (const auto& [rel, bytes] : site) {
        EXPECT_EQ(dir.read("enc/" + rel), bytes) << rel;
        EXPECT_FALSE(dir.exists("enc/" + rel + ".bak")) << rel;
      }
      EXPECT_EQ(std::distance(std::filesystem::recursive_directory_iterator(dir.path("enc")),
                              std::filesystem::recursive_directory_iterator()),
                5)
          << "three pages and two folders, no temporary file left";
    }
  }
}

// Pages written in one ANSI code page without a declaration come back byte
// for byte only under it (tests/corpus/pages.json).
const std::map<std::string, unsigned> undeclared = {{"ours/gbk-undeclared.html", 936},
                                                    {"ours/cp1252-undeclared.html", 1252}};

bool is_page(const std::string& rel) {
  const std::string ext = std::filesystem::path(rel).extension().string();
  return ext == ".htm" || ext == ".html";
}

bool has_wrapper(const std::string& file) {
  return file.find("<SCRIPT LANGUAGE=\"Javascript\">\r\n<!--\r\ndocument.write(unescape(\"") !=
         std::string::npos;
}

// A site encrypted in any mode, then restored into an output folder, is the
// site again: each page restored to its page text or, where the mode found
// nothing to encrypt, written as it was, every other file copied.
TEST(CliRestore, ACorpusEncryptedInEachModeComesBackWhole) {
  for (const Args& codepage : ansi_code_pages()) {
    const unsigned in_force = codepage.empty() ? platform::ansi_code_page()->id()
                                               : static_cast<unsigned>(std::stoul(codepage[1]));
    SCOPED_TRACE("code page " + std::to_string(in_force));
    TempFolder dir;
    std::filesystem::copy(QUORVEX_CORPUS, dir.path("site"), std::filesystem::copy_options::recursive);
    for (const auto& [rel, id] : undeclared)
      if (id != in_force) std::filesystem::remove(dir.path("site/" + rel));
    const std::map<std::string, std::string> site = test::tree(dir.path("site"));

    int n = 0;
    for (const Args& mode : std::vector<Args>{{}, {"--script-only"}, {"--body-only"}, {"--all-scripts"}}) {
      SCOPED_TRACE(mode.empty() ? "whole page" : mode[0]);
      const std::string enc = "enc" + std::to_string(n), back = "back" + std::to_string(n++);
      Result e = cli(mode + codepage +
                     Args{"--recursive", "--out", dir.path(enc).string(), dir.path("site").string()});
      ASSERT_EQ(e.code, 0) << e.out;
      Result r = cli(codepage + Args{"--restore", "--recursive", "--out", dir.path(back).string(),
                                     dir.path(enc).string()});
      EXPECT_EQ(r.code, 0) << r.out;
      const std::map<std::string, std::string> got = test::tree(dir.path(back));
      EXPECT_EQ(got.size(), site.size());
      int restored = 0, unchanged = 0;
      for (const auto& [rel, bytes] : site) {
        auto it = got.find(rel);
        ASSERT_NE(it, got.end()) << rel << " is missing from the restored tree";
        if (!is_page(rel)) {
          EXPECT_TRUE(it->second == bytes) << rel << ": copied unchanged";
        } else if (const std::string encrypted = dir.read(enc + "/" + rel); has_wrapper(encrypted)) {
          ++restored;
          EXPECT_TRUE(it->second == test::expected_file(bytes)) << rel << ": restored";
        } else {
          ++unchanged;
          EXPECT_TRUE(it->second == encrypted) << rel << ": written as it was";
          EXPECT_NE(r.out.find("nothing to restore: " + shown(dir, enc + "/" + rel) + "\n"), std::string::npos)
              << rel;
        }
      }
      EXPECT_GT(restored, 0);
      if (!mode.empty()) {
        EXPECT_GT(unchanged, 0) << "pages without a block or span of the mode";
      }
    }

    // A damaged wrapper fails the run and is left as it was; the rest is done.
    // Cut inside the string, behind whatever stands in front of the wrapper.
    const std::string whole = dir.read("enc0/gnu/bc.html");
    const std::string cut = whole.substr(0, whole.find("document.write(unescape(\"") + 100);
    dir.write("enc0/gnu/bc.html", cut);
    Result r = cli(codepage + Args{"--restore", "--recursive", "--out", dir.path("damaged").string(),
                                   dir.path("enc0").string()});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("not restored, left as it was: " + shown(dir, "enc0/gnu/bc.html") + ": "),
              std::string::npos)
        << r.out;
    EXPECT_EQ(dir.read("enc0/gnu/bc.html"), cut);
    EXPECT_FALSE(dir.exists("damaged/gnu/bc.html"));
    EXPECT_EQ(dir.read("damaged/gnu/time.html"), test::expected_file(site.at("gnu/time.html")));
  }
}

// What --help and the README promise of the restored file.
TEST(CliRestore, TheRestoredFileIsThePageTextTheEncryptionRead) {
  TempFolder dir;
  const std::string original = "<p>a</p>\n<p>b\rc</p>\r\n<p>d</p>\n\x1A<p>after Ctrl-Z</p>\n";
  dir.write("p.htm", original);
  ASSERT_EQ(cli({dir.path("p.htm").string()}).code, 0);
  const std::string first = dir.read("p.htm");

  Result r = cli({"--restore", dir.path("p.htm").string()});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(dir.read("p.htm"), "<p>a</p>\r\n<p>bc</p>\r\n<p>d</p>\r\n")
      << "every line ending in CR LF, the lone CR dropped, nothing from the Ctrl-Z line on";

  ASSERT_EQ(cli({dir.path("p.htm").string()}).code, 0);
  EXPECT_EQ(dir.read("p.htm"), first);

  Result help = cli({"--help"});
  for (const char* promise : {"--restore", "every line of the original ending in CR LF",
                              "final\n                    line break added", "lone CRs dropped", "Ctrl-Z",
                              "same bytes as the first\n                    encryption"})
    EXPECT_NE(help.out.find(promise), std::string::npos) << promise;
}

// A damaged wrapper of ours fails; a file with no wrapper at all has nothing
// to restore and is no failure. Neither is touched, nor given a backup.
TEST(CliRestore, DamagedWrappersFailAndFilesWithoutOneHaveNothingToRestore) {
  TempFolder dir;
  const std::string page = "<html><body><p>page</p></body></html>\r\n";
  dir.write("good.htm", page);
  dir.write("cut.htm", page);
  ASSERT_EQ(cli({dir.path("good.htm").string(), dir.path("cut.htm").string()}).code, 0);
  const std::string good = dir.read("good.htm");
  const std::string cut = dir.read("cut.htm").substr(0, 100);  // inside the escaped string
  dir.write("cut.htm", cut);
  dir.write("plain.htm", page);
  dir.write("cut.htm.bak", "the backup of an earlier run");

  Result r =
      cli({"--restore", "--backup", dir.path("cut.htm").string(), dir.path("plain.htm").string(),
           dir.path("good.htm").string(), dir.path("missing.htm").string()});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("not restored, left as it was: " + shown(dir, "cut.htm") +
                       ": 加密字符串不完整.\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("nothing to restore: " + shown(dir, "plain.htm") + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("restored: " + shown(dir, "good.htm") + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("missing: " + shown(dir, "missing.htm") + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 restored, 1 with nothing to restore, 1 failed, 1 missing"), std::string::npos) << r.out;

  EXPECT_EQ(dir.read("cut.htm"), cut);
  EXPECT_EQ(dir.read("plain.htm"), page);
  // Nothing was rewritten for them, so no backup was made or replaced.
  EXPECT_EQ(dir.read("cut.htm.bak"), "the backup of an earlier run");
  EXPECT_FALSE(dir.exists("plain.htm.bak"));
  // The page that came back keeps its encrypted form beside it.
  EXPECT_EQ(dir.read("good.htm"), page);
  EXPECT_EQ(dir.read("good.htm.bak"), good);

  // Alone, a plain page is a run with nothing to do.
  Result plain = cli({"--restore", dir.path("plain.htm").string()});
  EXPECT_EQ(plain.code, 0) << plain.out;
  EXPECT_EQ(plain.out, "nothing to restore: " + shown(dir, "plain.htm") +
                           "\n0 restored, 1 with nothing to restore, 0 failed, 0 missing\n");
}

// A second restore of the page would find no wrapper left.
TEST(CliRestore, APageNamedTwiceIsRestoredOnce) {
  TempFolder dir;
  const std::string page = "<p>twice</p>\r\n";
  dir.write("a.htm", page);
  ASSERT_EQ(cli({dir.path("a.htm").string()}).code, 0);
  Result r = cli({"--restore", dir.path("a.htm").string(), dir.path("a.htm").string()});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("2 restored, 0 with nothing to restore, 0 failed"), std::string::npos) << r.out;
  EXPECT_EQ(dir.read("a.htm"), page);
}

// Pages that a restore once overran its buffer on, could not give back, or
// gave back in another charset while saying "restored".
TEST(CliRestore, PagesOnceRestoredWrongOrNotAtAll) {
  std::string gb18030 = "<meta charset=\"gb18030\">";
  for (int i = 0; i < 5000; ++i) gb18030 += "\x81\x30\x8B\x36";  // ö
  std::string late = "";
  for (int i = 0; i < 240; ++i) late += "xxx\n";
  late += "<meta charset=utf-8><p>caf\xC3\xA9</p>\n";
  const struct {
    const char* name;
    std::string page;
    std::string line;  // what the restore prints for it
    std::string restored;
  } cases[] = {
      {"GB18030, every letter four bytes", gb18030, "restored: ", gb18030 + "\r\n"},
      {"Shift_JIS \"・\"", "<meta charset=shift_jis><p>\x81\x45</p>\n", "restored: ",
       "<meta charset=shift_jis><p>\x81\x45</p>\r\n"},
      {"a declaration that LF line ends kept among the first 1024 bytes", late,
       "not restored, left as it was: ", ""},
  };
  for (const Args& codepage : ansi_code_pages()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      if (c.page == gb18030 && !platform::shared_code_page(54936)) continue;  // none under Wine
      TempFolder dir;
      dir.write("p.htm", c.page);
      ASSERT_EQ(cli(codepage + Args{dir.path("p.htm").string()}).code, 0);
      const std::string encrypted = dir.read("p.htm");
      Result r = cli(codepage + Args{"--restore", dir.path("p.htm").string()});
      EXPECT_NE(r.out.find(c.line + shown(dir, "p.htm")), std::string::npos) << r.out;
      if (c.restored.empty()) {
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.out.find("无法确定加密时所用的字符集"), std::string::npos) << r.out;
        EXPECT_EQ(dir.read("p.htm"), encrypted);
      } else {
        EXPECT_EQ(r.code, 0);
        EXPECT_TRUE(dir.read("p.htm") == c.restored);
      }
    }
  }
}

TEST(CliRestore, ModeOptionsAreForEncryption) {
  for (const char* mode : {"--script-only", "--body-only"}) {
    Result r = cli({"--restore", mode, "a.htm"});
    EXPECT_EQ(r.code, 2) << mode;
    EXPECT_NE(r.err.find(mode), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace quorvex
