// Pages are widened with their own charset, and a page that keeps nothing
// hidden is not shown as encrypted.
#include <gtest/gtest.h>

#include "core/charset.h"
#include "core/error.h"
#include "core/globe.h"
#include "core/pagetext.h"
#include "core/transform.h"
#include "support.h"

namespace quorvex {
namespace {

using test::TempFolder;

// Code page 0 stands for "no known charset found". The limit cases count bytes: after 1024 blanks
// the tag starts just past the first 1024 bytes, while after 1000 blanks its 18 bytes end at 1018.
TEST(Charset, Detection) {
  const struct {
    const char* name;
    std::string head;
    unsigned code_page;
    // How many bytes the mark takes at the front: 3 for UTF-8, 0 without one.
    std::size_t bom;
  } cases[] = {
      {"UTF-8 mark", "\xEF\xBB\xBF<html>", 65001, 3},
      {"mark wins over a declaration", "\xEF\xBB\xBF<meta charset=gbk>", 65001, 3},
      {"meta charset", "<meta charset=\"utf-8\">", 65001, 0},
      {"meta charset, capitals and blanks", "<META CharSet = 'GB2312' >", 936, 0},
      {"http-equiv", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">", 936, 0},
      {"http-equiv, content first", "<meta content='text/html;charset=Big5' http-equiv=content-type>", 950, 0},
      {"gb18030", "<meta charset=gb18030>", 54936, 0},
      {"shift_jis", "<meta charset=shift_jis>", 932, 0},
      {"euc-kr", "<meta charset=euc-kr>", 949, 0},
      {"windows-1251", "<meta charset=windows-1251>", 1251, 0},
      {"iso-8859-1 reads as windows-1252", "<meta charset=iso-8859-1>", 1252, 0},
      {"self-closing", "<meta charset=utf-8/>", 65001, 0},
      {"unknown label", "<meta charset=klingon>", 0, 0},
      {"first known declaration counts", "<meta charset=foo><meta charset=gbk>", 936, 0},
      {"nothing declared", "<html><body>x</body></html>", 0, 0},
      {"charset outside meta", "<p>charset=gbk</p>", 0, 0},
      {"beyond the first 1024 bytes", std::string(1024, ' ') + "<meta charset=gbk>", 0, 0},
      {"just inside the first 1024 bytes", std::string(1000, ' ') + "<meta charset=gbk>", 936, 0},
      {"a declaration inside a comment counts as none", "<!-- <meta charset=gbk> --><p>", 0, 0},
      {"the one behind the comment counts", "<!-- <meta charset=gbk> --><meta charset=big5>", 950, 0},
      {"an unclosed comment hides the rest", "<!-- <p> <meta charset=gbk>", 0, 0},
      {"metadata is no meta", "<metadata charset=gbk>", 0, 0},
  };
  for (const auto& c : cases) {
    PageCharset got = detect_page_charset(c.head);
    EXPECT_EQ(got.code_page, c.code_page) << c.name;
    EXPECT_EQ(got.bom, c.bom) << c.name;
    EXPECT_FALSE(got.utf16) << c.name;
  }
  // Both byte orders: FF FE is little endian, FE FF big endian.
  EXPECT_TRUE(detect_page_charset("\xFF\xFE<\0h\0").utf16);
  EXPECT_TRUE(detect_page_charset("\xFE\xFF\0<").utf16);
}

// Runs one page from a temporary folder through a whole press and reads the result back from
// "out". ctx keeps references to globe, list, *files and *ansi, so those members must stay
// declared above it.
class PageRun : public ::testing::Test {
 protected:
  TempFolder dir;
  std::unique_ptr<Files> files = platform::native_files();
  // Asks for 936, yet tests that depend on GBK still check ansi->id() and skip when it is another.
  std::unique_ptr<CodePage> ansi = platform::ansi_code_page(936);
  Globe globe;
  FileList list;
  RunOptions opt{.to_output_folder = true};
  RunContext ctx{.globe = globe,
                 .list = list,
                 .files = *files,
                 .ansi = *ansi,
                 .hooks = {},
                 .code_page_for = platform::shared_code_page};

  void SetUp() override {
    test::expect_ansi_code_page_in_force();
    opt.output_path = dir.list_path("out");
    // Returns a copy of opt as it is at the moment of the call, so a test may change opt between
    // presses without touching ctx.
    ctx.hooks.options = [this] { return opt; };
  }
  std::string run_one(const std::string& bytes) {
    dir.write("p.htm", bytes);
    // Clearing makes the page entry 0 with a fresh state, whatever an earlier call left; tests
    // then read its outcome from list.at(0).
    list.clear();
    list.append(dir.list_path("p.htm"));
    test::press(ctx);
    return dir.read("out/p.htm");
  }
  // The escaped text of the first wrapper, unescaped.
  static std::u16string first_piece(const std::string& out) {
    // Expects both wrapper parts in the output. The tail is searched from the head onwards, and
    // the text between them is what gets unescaped.
    std::size_t a = out.find(wrapper_head);
    std::size_t b = out.find(wrapper_tail, a);
    return test::unescape(std::string_view(out).substr(a + wrapper_head.size(), b - a - wrapper_head.size()));
  }
};

// The same character arrives as different bytes, E4 B8 AD in UTF-8 and D6 D0 in GBK, and must come
// out as U+4E2D both times. Widening with the wrong charset would give other characters.
TEST_F(PageRun, EachPageShowsItsOwnTextInEveryMode) {
  const struct {
    const char* name;
    std::string page;
    std::u16string text;
    bool only_under_936;
  } pages[] = {
      {"UTF-8 with a mark", "\xEF\xBB\xBF<body><script language=js>w('\xE4\xB8\xAD')</script></body>", u"\u4E2D", false},
      {"UTF-8 declared", "<meta charset=utf-8><body><script language=js>w('\xE4\xB8\xAD')</script></body>", u"\u4E2D", false},
      {"GBK declared gb2312", "<meta charset=gb2312><body><script language=js>w('\xD6\xD0')</script></body>", u"\u4E2D", false},
      {"GBK undeclared", "<body><script language=js>w('\xD6\xD0')</script></body>", u"\u4E2D", true},
      {"windows-1252", "<meta charset=windows-1252><body><script language=js>w('\xE9')</script></body>", u"\u00E9", false},
  };
  for (const auto& p : pages) {
    // Without a declaration D6 D0 is read in the ANSI code page, so the expected character holds
    // only under 936.
    if (p.only_under_936 && ansi->id() != 936) continue;
    // Whole page, scripts only, body only. Each sample has a body and a script with a language
    // attribute, so that every mode finds something to encrypt.
    for (auto [script, body] : {std::pair{false, false}, {true, false}, {false, true}}) {
      opt.script_only = script;
      opt.body_only = body;
      std::u16string piece = first_piece(run_one(p.page));
      // Searched for, not compared whole, because the mode decides how much markup surrounds the
      // text.
      EXPECT_NE(piece.find(p.text), std::u16string::npos) << p.name << " script " << script << " body " << body;
      EXPECT_EQ(list.at(0).image, encrypted) << p.name;
    }
  }
}

// 嘰 ends in the byte 0x5C in GBK: an output folder named with it is a folder
// of its own, and the page goes into it, not beside it.
TEST_F(PageRun, OutputFolderEndingInATrailByte) {
#ifndef _WIN32
  GTEST_SKIP() << "POSIX file names are not in the ANSI code page";
#endif
  if (ansi->id() != 936) GTEST_SKIP() << "the name is GBK";
  // The first backslash is the separator; 87 5C is the folder's name. A check of the last byte
  // alone would take 5C for a separator already there and add none.
  opt.output_path = dir.list_path("out") + "\\\x87\x5C";
  dir.write("p.htm", "<p>x</p>");
  list.append(dir.list_path("p.htm"));
  test::press(ctx);
  EXPECT_EQ(list.at(0).image, encrypted);
  EXPECT_TRUE(files->is_file(opt.output_path + "\\p.htm"));
  // The path that results when the separator is left out: a file beside the folder, its name
  // beginning with that character.
  EXPECT_FALSE(files->is_file(opt.output_path + "p.htm"));
}

TEST_F(PageRun, MarkStaysTheFirstBytes) {
  for (auto [script, body] : {std::pair{false, false}, {true, false}, {false, true}}) {
    opt.script_only = script;
    opt.body_only = body;
    std::string out = run_one("\xEF\xBB\xBF<body><script language=a>x</script></body>");
    // Three checks: the mark opens the file, its bytes do not occur again from offset 3 on, and
    // the hidden text does not carry it as U+FEFF.
    EXPECT_EQ(out.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(out.find("\xEF\xBB\xBF", 3), std::string::npos) << "the mark is not escaped too";
    EXPECT_EQ(first_piece(out).find(u'\uFEFF'), std::u16string::npos);
  }
}

// Small and big pages (the big one goes the segments' way) alike.
TEST_F(PageRun, WholePageOutputKeepsTheDeclarationInFront) {
  // Whole lines of 17 bytes are added until 3 MiB (3145728 bytes) are reached, which ends at
  // 3145731.
  std::string lines;
  while (lines.size() < (std::size_t{3} << 20)) lines += "<p>\xD6\xD0\xCE\xC4 line</p>\n";
  const std::string declared = "<!DOCTYPE html>\n<html><head><meta charset=gbk>\n";
  // The doctype and the declaration are repeated in clear before the wrapper, with CRLF line ends
  // although the input has bare LF. The html and head tags between them are not.
  const std::string front = "<!DOCTYPE html>\r\n<meta charset=gbk>\r\n<HTML>\r\n" + std::string(wrapper_head);
  for (const std::string& body : {std::string("<p>\xD6\xD0</p>"), lines}) {
    const std::string out = run_one(declared + body);
    EXPECT_EQ(out.substr(0, front.size()), front) << body.size() << " bytes";
    // Eight characters: CR, LF and "<!DOCT".
    EXPECT_EQ(first_piece(out).substr(0, 8), u"\r\n<!DOCT") << "the string still holds the whole page";
  }
  opt.script_only = true;
  // The script below has no language attribute; the table in
  // NothingToEncryptGetsTheRedCrossAndIsPassedOverLater shows such a script left alone when this
  // option is not set.
  opt.all_scripts = true;
  const std::string page = declared + "<script>f()</script>";
  // Compared with page_text(declared), not the raw bytes, since output goes through that form.
  EXPECT_EQ(run_one(page).substr(0, page_text(declared).size()), page_text(declared))
      << "script-only output keeps the head where it was";
}

TEST_F(PageRun, UndeclaredPagesKeepTheAnsiRule) {
  // Under 936, D6 D0 is a valid pair, but E9 followed by "<" is not, so the comparison covers a
  // malformed byte as well.
  const std::string page = "<p>\xD6\xD0 \xE9</p>";
  EXPECT_EQ(run_one(page), encrypttext(page_text(page), false, false, *ansi));
}

TEST_F(PageRun, Utf16PagesAreRefusedWithAClearError) {
  // The length of 6 is needed: built from the bare literal, the string would end at the first
  // zero, after three bytes.
  dir.write("p.htm", std::string("\xFF\xFE<\0b\0", 6));
  list.append(dir.list_path("p.htm"));
  // Caught by hand, not with EXPECT_THROW, so that the message can be compared too.
  try {
    test::press(ctx);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), msg::utf16_page);
  }
  // The refusal must come before any output is written.
  EXPECT_FALSE(dir.exists("out/p.htm"));
}

// Body mode needs both tags, and script mode needs a language attribute here. Whole-page mode
// counts as encrypted even for an empty page.
TEST_F(PageRun, NothingToEncryptGetsTheRedCrossAndIsPassedOverLater) {
  const struct {
    bool script, body;
    const char* page;
    int image;
  } cases[] = {
      {false, true, "<body>no end tag", nothing_to_encrypt},
      {false, true, "no start tag</body>", nothing_to_encrypt},
      {true, false, "<script>f()</script>", nothing_to_encrypt},
      {true, false, "<script language=js>f()</script>", encrypted},
      {false, false, "nothing at all", encrypted},  // the whole page is always hidden
      {false, false, "", encrypted},
  };
  for (const auto& c : cases) {
    opt.script_only = c.script;
    opt.body_only = c.body;
    std::string out = run_one(c.page);
    EXPECT_EQ(list.at(0).image, c.image) << c.page;
    if (c.image == nothing_to_encrypt) {
      // A page with nothing to hide is still written out, as its plain page text.
      EXPECT_EQ(out, page_text(c.page)) << "written as before";
    }
  }
  opt.script_only = false;
  opt.body_only = true;
  run_one("<body>no end tag");
  // The page could be encrypted now, but the list is not cleared, so its entry keeps the earlier
  // mark. Calling run_one here would make a new entry and lose the point; the unchanged output
  // shows that the second press skipped it.
  dir.write("p.htm", "<body>now closed</body>");
  test::press(ctx);
  EXPECT_EQ(list.at(0).image, nothing_to_encrypt);
  EXPECT_EQ(dir.read("out/p.htm"), page_text("<body>no end tag"));
}

}  // namespace
}  // namespace quorvex
