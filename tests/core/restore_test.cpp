// An encrypted page gives back the file it was made from, in every mode and
// charset, and encrypting that file gives the encrypted one again; a file
// that cannot be given back exactly is refused with its reason.
#include "core/restore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "core/charset.h"
#include "core/error.h"
#include "core/narrow.h"
#include "core/page_format.h"
#include "core/pagetext.h"
#include "core/transform.h"
#include "support.h"

namespace quorvex {
namespace {

const CodePageSource own_code_page = [](unsigned id) { return platform::shared_code_page(id); };

// The ANSI code page under test: the system's own where it is that one
// (Wine's locale), else the same by number.
const CodePage& ansi(unsigned id) {
  static std::unique_ptr<CodePage> system = platform::ansi_code_page(id);
  return system->id() == id ? *system : test::cp(id);
}

// Wine has no GB18030 (see Gb18030.FourByteCharacterOrNoSuchCodePage).
bool missing_here(unsigned id) { return id == cp_gb18030 && !platform::shared_code_page(id); }

// What the run writes for a file: its page text, widened in its own charset,
// behind its mark and, for a whole page, its charset declaration.
std::string encrypt_file(std::string_view bytes, Mode mode, const CodePage& ansi_cp,
                         int* pieces = nullptr, const CodePageSource& look_up = own_code_page) {
  PageCodePage c = choose_code_page(bytes, ansi_cp, look_up);
  Encrypted e = encrypt_page(page_text(bytes.substr(c.bom)), mode, *c.cp, {}, bytes.substr(0, c.bom),
                             mode == Mode::whole_page ? charset_declaration(bytes) : std::string());
  if (pieces) *pieces = e.pieces;
  return e.text;
}

using test::expected_file;

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::filesystem::path> corpus_pages() {
  std::vector<std::filesystem::path> pages;
  for (auto& e : std::filesystem::recursive_directory_iterator(QUORVEX_CORPUS)) {
    std::string ext = e.path().extension().string();
    if (ext == ".html" || ext == ".htm") pages.push_back(e.path());
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

const char* mode_name(Mode m) {
  switch (m) {
    case Mode::whole_page:
      return "whole page";
    case Mode::script_only:
      return "script only";
    case Mode::body_only:
      return "body only";
    case Mode::all_scripts:
      return "all scripts";
  }
  return "";
}

constexpr Mode all_modes[] = {Mode::whole_page, Mode::script_only, Mode::body_only, Mode::all_scripts};

std::string error_of(std::string_view file, const CodePage& cp,
                     const CodePageSource& source = own_code_page) {
  try {
    restore_page(file, cp, source);
  } catch (const Error& e) {
    return e.what();
  }
  return "(restored)";
}

std::string uncertain(std::string_view list) {
  return format_message(msg::charset_uncertain, list);
}

// Bytes that are no character of the charset widen to the substitute, which
// gives other bytes back: such a page cannot come back byte for byte.
bool holds_foreign_bytes(std::string_view bytes, const CodePage& cp) {
  std::u16string w = widen_all(cp, bytes);
  const Narrowing& n = narrowing_of(cp);
  std::string back;
  for (char16_t u : w)
    for (unsigned i = 0; i < n.len[u]; ++i) back += static_cast<char>(n.bytes[u] >> (8 * i));
  return back != bytes;
}

TEST(Restore, CorpusRoundTripsInEveryModeAndCodePage) {
  test::expect_ansi_code_page_in_force();
  std::vector<std::filesystem::path> pages = corpus_pages();
  ASSERT_GE(pages.size(), 20u);
  int restored = 0;
  std::string foreign;
  for (unsigned id : {936u, 1252u}) {
    const CodePage& cp = ansi(id);
    for (const auto& path : pages) {
      const std::string bytes = read_all(path);
      const PageCodePage charset = choose_code_page(bytes, cp, own_code_page);
      const bool lossy = holds_foreign_bytes(bytes.substr(charset.bom), *charset.cp);
      if (lossy) foreign += "  " + path.string() + " under code page " + std::to_string(id) + "\n";
      for (Mode mode : all_modes) {
        SCOPED_TRACE(path.string() + ", " + mode_name(mode) + ", code page " + std::to_string(id));
        int pieces = 0;
        const std::string encrypted = encrypt_file(bytes, mode, cp, &pieces);
        if (pieces == 0) {
          // Nothing was hidden, so there is nothing to undo.
          EXPECT_EQ(error_of(encrypted, cp), msg::not_encrypted);
          continue;
        }
        Restored r = restore_page(encrypted, cp, own_code_page);
        EXPECT_TRUE(r.made_in(mode)) << mode_name(r.mode);
        EXPECT_EQ(r.pieces, pieces);
        EXPECT_EQ(r.code_page, charset.cp->id());
        // A foreign byte comes back as the substitute, and only where it
        // was escaped.
        if (!lossy) {
          EXPECT_TRUE(r.text == expected_file(bytes)) << "restored text differs";
        } else if (mode == Mode::whole_page) {
          EXPECT_FALSE(r.text == expected_file(bytes));
        }
        EXPECT_TRUE(encrypt_file(r.text, mode, cp) == encrypted) << "encrypting it again differs";
        ++restored;
      }
    }
  }
  EXPECT_GT(restored, static_cast<int>(pages.size()) * 2);
  if (!foreign.empty())
    std::printf("Pages with bytes their charset does not have:\n%s", foreign.c_str());
}

// The restored file ends every line with CR LF, so that it reads as the
// page text the encryption read, however the original ended.
TEST(Restore, EncryptingTheRestoredFileGivesTheSameBytes) {
  const struct {
    const char* name;
    std::string file;
    std::string restored;
  } cases[] = {
      {"an empty file", "", ""},
      {"one line feed", "\n", "\r\n"},
      {"a line and an empty one", "A\n\n", "A\r\n\r\n"},
      {"no final line break", "A", "A\r\n"},
      {"LF line ends", "<p>a</p>\n<p>b</p>\n", "<p>a</p>\r\n<p>b</p>\r\n"},
      {"a lone CR and a Ctrl-Z line", "a\rb\n\x1A<p>gone</p>\n", "ab\r\n"},
      {"a Ctrl-Z inside a line stays", "a\x1A" "b", "a\x1A" "b\r\n"},
      {"a mark and two empty lines", "\xEF\xBB\xBF\n\n", "\xEF\xBB\xBF\r\n\r\n"},
  };
  for (const auto& c : cases) {
    for (Mode mode : all_modes) {
      const std::string body = "<body><script language=js>f()</script></body>";
      // Script and body modes need their tags: in front of the case's text.
      const std::string file = mode == Mode::whole_page ? c.file : body + c.file;
      const std::string restored = mode == Mode::whole_page ? c.restored : expected_file(file);
      SCOPED_TRACE(std::string(c.name) + ", " + mode_name(mode));
      const std::string encrypted = encrypt_file(file, mode, ansi(1252));
      Restored r = restore_page(encrypted, ansi(1252), own_code_page);
      EXPECT_EQ(r.text, restored);
      EXPECT_EQ(encrypt_file(r.text, mode, ansi(1252)), encrypted);
    }
  }
}

// The run reads the charset from the file's first 1024 bytes. Its line ends
// were LF or CR LF, which the page text does not tell: the restore goes
// ahead when every original it can have been was widened alike, and names
// the charsets that were possible when not.
TEST(Restore, CharsetDeclaredAtTheEdgeOfTheFirst1024Bytes) {
  const std::string declaration = "<meta charset=windows-1252>";
  // The original: lines of eight bytes, then x up to the declaration, whose
  // label ends at the file's byte `last` (1-based; its ">" may lie behind
  // the 1024 bytes), then é in the charset the run chose.
  auto original = [&](const std::string& eol, std::size_t last, bool declared) {
    const std::size_t at = last + 1 - declaration.size();
    std::string file;
    while (file.size() + 8 <= at) file += std::string(8 - eol.size(), 'x') + eol;
    file.resize(at, 'x');
    return file + declaration + "<p>caf" + (declared ? "\xE9" : "\xA8\xA6") + "</p>" + eol;
  };
  const struct {
    const char* eol;
    std::size_t last;
    bool declared;  // inside the first 1024 bytes, so the run widened in 1252
    std::string outcome;
  } cases[] = {
      // With CR LF in the page text a declaration moves back; with LF line
      // ends read as CR LF it may have stood further in.
      {"\n", 1023, true, uncertain("936、1252")},
      {"\n", 1024, true, uncertain("936、1252")},
      // The run kept the declaration, its label cut there, in front; CR LF
      // line ends would put its "<meta" behind the 1024 bytes.
      {"\n", 1025, false, std::string(msg::charset_not_kept)},
      {"\r\n", 1023, true, "(restored)"},
      {"\r\n", 1024, true, "(restored)"},
      {"\r\n", 1025, false, uncertain("936、1252")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.eol == std::string("\n") ? "LF" : "CR LF") + ", label ending at byte " +
                 std::to_string(c.last));
    const std::string file = original(c.eol, c.last, c.declared);
    ASSERT_EQ(file.find(declaration) + declaration.size() - 1, c.last);
    ASSERT_EQ(detect_page_charset(file).code_page, c.declared ? 1252u : 0u);
    const std::string encrypted = encrypt_file(file, Mode::whole_page, ansi(936));
    EXPECT_EQ(error_of(encrypted, ansi(936)), c.outcome);
    if (c.outcome == "(restored)") {
      Restored r = restore_page(encrypted, ansi(936), own_code_page);
      EXPECT_EQ(r.text, expected_file(file));
      EXPECT_EQ(r.code_page, c.declared ? 1252u : 936u);
    }
  }
}

// Each of these was once restored with other bytes and reported restored.
TEST(Restore, PagesWhoseCharsetTheRestoreCannotTell) {
  const struct {
    const char* name;
    std::string file;
    unsigned ansi_id;
    Mode mode;
    std::string outcome;
  } cases[] = {
      {"240 short LF lines, then windows-1252",
       [] {
         std::string s;
         for (int i = 0; i < 240; ++i) s += "xxx\n";
         return s + "<meta charset=windows-1252><p>caf\xE9</p>";
       }(),
       936, Mode::whole_page, uncertain("936、1252")},
      // 400 × 中 in UTF-8 put the declaration past the first 1024 bytes; in
      // GBK they would not, and a GBK page declared so encrypts alike.
      {"a UTF-8 page behind 400 Chinese characters declares gbk",
       [] {
         std::string s;
         for (int i = 0; i < 400; ++i) s += "\xE4\xB8\xAD";
         return s + "<meta charset=gbk><p>\xE4\xB8\xAD</p>";
       }(),
       65001, Mode::whole_page, uncertain("65001、936")},
      {"a UTF-8 page declares itself behind 700 bytes of comment",
       [] {
         std::string s = "<!-- ";
         while (s.size() < 700) s += "\xE4\xB8\xAD";
         return s + " --><meta charset=utf-8><p>\xE4\xB8\xAD</p>";
       }(),
       936, Mode::whole_page, "(restored)"},
      {"the same in body mode", [] {
         std::string s = "<!-- ";
         while (s.size() < 700) s += "\xE4\xB8\xAD";
         return s + " --><meta charset=utf-8><body><p>\xE4\xB8\xAD</p></body>";
       }(),
       936, Mode::body_only, "(restored)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string encrypted = encrypt_file(c.file, c.mode, ansi(c.ansi_id));
    EXPECT_EQ(error_of(encrypted, ansi(c.ansi_id)), c.outcome);
    if (c.outcome == "(restored)") {
      EXPECT_EQ(restore_page(encrypted, ansi(c.ansi_id), own_code_page).text, expected_file(c.file));
    }
  }
}

// Whole-page files with the page's doctype in front of "<HTML>", as the
// transform writes them when it keeps the doctype.
TEST(Restore, WholePageWithTheDoctypeInFront) {
  const std::string doctype =
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\"\r\n  "
      "\"http://www.w3.org/TR/html4/strict.dtd\">";
  const struct {
    const char* name;
    std::string mark;
    std::string doctype;
    std::string rest;  // the file behind the doctype and its line end
    unsigned ansi_id, code_page;
  } cases[] = {
      {"ANSI, no mark", "", doctype, "<html><body>\xD6\xD0\xCE\xC4</body></html>", 936, 936},
      {"UTF-8 mark", "\xEF\xBB\xBF", doctype,
       "<html><body>\xE4\xB8\xAD\xE6\x96\x87 \xF0\xA0\x80\x80</body></html>", 936, 65001},
      {"declared big5", "", doctype, "<html><head><meta charset=big5></head><body>\xA4\xA4</body></html>",
       936, 950},
      {"lower-case doctype, one line", "", "<!doctype html>", "<p>caf\xE9</p>", 1252, 1252},
      // A lead byte in front of a blank is no character: the string holds
      // the substitute, the doctype in front the page's own bytes.
      {"a byte GBK lacks inside the doctype", "", "<!DOCTYPE html PUBLIC \"\x81 x\">", "<p>\xD6\xD0</p>",
       936, 936},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = c.mark + c.doctype + "\r\n" + c.rest;
    const CodePage& a = ansi(c.ansi_id);
    const std::string encrypted = encrypt_file(file, Mode::whole_page, a);
    // The doctype stands between the mark and "<HTML>".
    ASSERT_EQ(encrypted.substr(c.mark.size(), c.doctype.size() + 2), c.doctype + "\r\n");
    Restored r = restore_page(encrypted, a, own_code_page);
    EXPECT_EQ(r.text, expected_file(file));
    EXPECT_EQ(r.code_page, c.code_page);
    // Pages encrypted before the doctype was kept have none in front; where
    // the string alone holds it, a byte it lacks comes back as the substitute.
    const std::string older = c.mark + encrypted.substr(c.mark.size() + c.doctype.size() + 2);
    Restored o = restore_page(older, a, own_code_page);
    if (std::string(c.name).find("lacks") == std::string::npos)
      EXPECT_EQ(o.text, expected_file(file)) << "the form without the doctype";
    else
      EXPECT_EQ(o.text, "<!DOCTYPE html PUBLIC \"?x\">\r\n<p>\xD6\xD0</p>\r\n");
  }
}

// The form that keeps the page's charset declaration in front of "<HTML>"
// (behind the mark and the doctype), made by hand: the charset is read from
// it, and the string must hold the same declaration.
TEST(Restore, WholePageWithTheCharsetDeclarationInFront) {
  auto whole = [](const std::string& front, std::u16string_view text) {
    return front + "<HTML>\r\n" + std::string(wrapper_head) + escapestr(text) + std::string(wrapper_tail) +
           "</HTML>";
  };
  const std::string big5 = "<meta charset=big5>";
  std::u16string lines;
  for (int i = 0; i < 400; ++i) lines += u"x\r\n";
  const std::string gb2312 = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">";
  const std::string unknown = "<meta charset=klingon>";
  const std::string upper = "<META CHARSET=\"UTF-8\">";
  const struct {
    const char* name;
    std::string file;
    unsigned ansi_id;
    std::string outcome;  // the restored file, or the error
    unsigned code_page;
  } cases[] = {
      {"meta charset", whole(big5 + "\r\n", u"\r\n" + utf8_to_utf16(big5) + u"<p>\u4E2D</p>"), 1252,
       big5 + "<p>\xA4\xA4</p>\r\n", 950},
      {"http-equiv with gb2312", whole(gb2312 + "\r\n", u"\r\n" + utf8_to_utf16(gb2312) + u"<p>\u4E2D</p>"),
       1252, gb2312 + "<p>\xD6\xD0</p>\r\n", 936},
      {"upper case", whole(upper + "\r\n", u"\r\n" + utf8_to_utf16(upper) + u"<p>\u4E2D</p>"), 936,
       upper + "<p>\xE4\xB8\xAD</p>\r\n", 65001},
      {"behind the doctype and a comment",
       whole("<!DOCTYPE html>\r\n" + big5 + "\r\n",
             u"\r\n<!DOCTYPE html>\r\n<!-- c -->" + utf8_to_utf16(big5) + u"<p>\u4E2D</p>"),
       1252, "<!DOCTYPE html>\r\n<!-- c -->" + big5 + "<p>\xA4\xA4</p>\r\n", 950},
      {"behind a mark", whole("\xEF\xBB\xBF" + big5 + "\r\n", u"\r\n" + utf8_to_utf16(big5) + u"<p>\u4E2D</p>"),
       1252, "\xEF\xBB\xBF" + big5 + "<p>\xE4\xB8\xAD</p>\r\n", 65001},
      // Moved whatever its label: the run widened by the next one it knows.
      {"an unknown label, then gbk",
       whole(unknown + "\r\n", u"\r\n" + utf8_to_utf16(unknown) + u"<meta charset=gbk><p>\u4E2D</p>"), 1252,
       unknown + "<meta charset=gbk><p>\xD6\xD0</p>\r\n", 936},
      {"the string holds another declaration",
       whole(big5 + "\r\n", u"\r\n<meta charset=gbk><p>\u4E2D</p>"), 1252,
       format_message(msg::front_differs, "<meta>"), 0},
      {"the string holds none", whole(big5 + "\r\n", u"\r\n<p>\u4E2D</p>"), 1252,
       format_message(msg::front_differs, "<meta>"), 0},
      // 400 LF lines held it among the first 1024 bytes; with CR LF it would
      // stand behind them, and encrypting the file would take ANSI.
      {"a declaration CR LF line ends would move out",
       whole(big5 + "\r\n", u"\r\n" + lines + utf8_to_utf16(big5) + u"<p>\u4E2D</p>"), 1252,
       std::string(msg::charset_not_kept), 0},
      // Kept in front, it stood among them, but their end may have cut its
      // label, and GBK holds the text too.
      {"the same where ANSI holds the text",
       whole(big5 + "\r\n", u"\r\n" + lines + utf8_to_utf16(big5) + u"<p>\u4E2D</p>"), 936,
       uncertain("936、950"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Restored r = restore_page(c.file, ansi(c.ansi_id), own_code_page);
      EXPECT_EQ(r.text, c.outcome);
      EXPECT_EQ(r.code_page, c.code_page);
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), c.outcome);
    }
  }
}

// The head of a file tells the run that it is no whole-page output of
// ours, so that a big page can be escaped before the rest is read: every
// head of a whole-page output may still be one, a head of a page or of
// another mode's output is not, unless the page begins with a <meta>,
// which the restore lets run to any "<HTML>" behind it.
TEST(Restore, HeadsOfWholePageOutputsMayBeOnesHeadsOfOtherFilesAreNot) {
  const std::string text = "<p>\xD6\xD0\xCE\xC4</p>\r\n<p>b</p>\n";
  const std::string long_doctype = "<!DOCTYPE html PUBLIC \"" + std::string(3000, 'x') + "\">\n";
  const struct {
    std::string page;
    bool head_tells;
  } pages[] = {
      {text, true},
      {"<!DOCTYPE html>\n" + text, true},
      {long_doctype + text, true},
      {"<html><meta charset=\"gbk\">\n" + text, true},
      {"<meta charset=\"gbk\">\n" + text, false},
      {"<!doctype html>\r\n<meta http-equiv=\"Content-Type\"\n content=\"text/html; charset=utf-8\">" + text, false},
      {"\xEF\xBB\xBF<meta charset=utf-8>" + text, false},
  };
  for (const auto& [page, head_tells] : pages) {
    SCOPED_TRACE(testing::PrintToString(page.substr(0, 40)));
    const std::string out = encrypt_file(page, Mode::whole_page, ansi(936));
    ASSERT_NO_THROW(restore_page(out, ansi(936), own_code_page));
    for (std::size_t n = 0; n <= out.size(); ++n)
      ASSERT_TRUE(may_restore_as_whole_page(std::string_view(out).substr(0, n), own_code_page)) << "cut at " << n;
    for (Mode other : {Mode::body_only, Mode::script_only}) {
      const std::string in_place = encrypt_file("<body><script language=js>f()</script>" + page + "</body>", other,
                                                ansi(936));
      EXPECT_FALSE(may_restore_as_whole_page(in_place, own_code_page));
    }
    EXPECT_EQ(may_restore_as_whole_page(page + std::string(2000, 'a'), own_code_page), !head_tells);
  }
  EXPECT_TRUE(may_restore_as_whole_page(long_doctype.substr(0, 2000), own_code_page)) << "the doctype goes on";
}

TEST(Restore, MalformedFilesAreRefusedWithTheirReason) {
  const std::string head = "<HTML>\r\n" + std::string(wrapper_head);
  const std::string tail = std::string(wrapper_tail) + "</HTML>";
  const std::string good =
      encrypt_file("<html><body>abc</body></html>", Mode::whole_page, ansi(1252));
  const std::string wrapper = good.substr(8, good.size() - 8 - 7);
  const std::string body = encrypt_file("<p>a</p>\n<body>x</body>", Mode::body_only, ansi(1252));
  const struct {
    const char* name;
    std::string file;
    std::string message;
  } cases[] = {
      {"a plain page", "<html><body>abc</body></html>", std::string(msg::not_encrypted)},
      {"an empty file", "", std::string(msg::not_encrypted)},
      {"a cut string", good.substr(0, good.size() - 40), std::string(msg::escaped_string_cut)},
      {"a string closed without the rest of the wrapper", head + "%41\")</SCRIPT>",
       std::string(msg::escaped_string_cut)},
      {"%u12", head + "%0D%0A%u12" + tail, format_message(msg::bad_escape, "\"%u12\"")},
      {"%u12 in front of another escape", head + "%u12%41" + tail,
       format_message(msg::bad_escape, "\"%u12\"")},
      {"%ZZ", head + "%0D%0A%ZZ%41" + tail, format_message(msg::bad_escape, "\"%ZZ\"")},
      {"a plain letter", head + "%0D%0Aabc" + tail, format_message(msg::bad_escape, "\"abc\"")},
      {"a lone percent sign at the end", head + "%41%" + tail,
       format_message(msg::bad_escape, "\"%\"")},
      {"two wrappers in whole mode", "<HTML>\r\n" + wrapper + wrapper + "</HTML>",
       std::string(msg::two_wrappers)},
      {"text behind </HTML>", good + "\r\n<p>x</p>", std::string(msg::text_outside_wrapper)},
      {"text in front of the wrapper", "<HTML>\r\n<p>x</p>" + wrapper + "</HTML>",
       std::string(msg::text_outside_wrapper)},
      {"text in front of <HTML>", "<p>x</p>\r\n" + good, std::string(msg::not_as_encrypted)},
      {"a body span that is no body",
       body.substr(0, body.find("%3C%62")) + "%3C%62%6F%64%79%3E%3C%2F%70%3E" +
           body.substr(body.find(wrapper_tail)),
       std::string(msg::not_body_span)},
      {"a body string behind a <body of the page", "\r\n<body>\r\n" + wrapper.substr(0, wrapper_head.size()) +
           "%3C%62%6F%64%79%3E%3C%2F%62%6F%64%79%3E" + std::string(wrapper_tail),
       std::string(msg::not_body_span)},
      {"a script-mode string that is no script block", "\r\n<p>a</p>" + wrapper,
       std::string(msg::not_script_blocks)},
      {"two strings that could each be the body",
       "\r\n<p>a</p>\r\n" + std::string(wrapper_head) + escapestr(u"<body>a</body>") + std::string(wrapper_tail) +
           "\r\n" + std::string(wrapper_head) + escapestr(u"<body>b</body>") + std::string(wrapper_tail),
       std::string(msg::two_body_strings)},
      {"a character code page 1252 has not", head + "%0D%0A%u4E2D" + tail,
       format_message(format_message(msg::not_in_code_page, "U+4E2D"), 1252L)},
      {"a lone surrogate on a UTF-8 page", "\xEF\xBB\xBF" + head + "%0D%0A%uD800%41" + tail,
       format_message(format_message(msg::not_in_code_page, "U+D800"), 65001L)},
      // Text the run never reads from a file: it would read back otherwise.
      {"a lone CR", head + "%0D%0A%41%0D%42" + tail, std::string(msg::not_page_text)},
      {"a lone LF", head + "%0D%0A%41%0A%42" + tail, std::string(msg::not_page_text)},
      {"a line that begins with Ctrl-Z", head + "%0D%0A%41%0D%0A%1A%42" + tail,
       std::string(msg::not_page_text)},
      {"no line break in front of the first line", head + "%41" + tail, std::string(msg::not_page_text)},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.file, ansi(1252)), c.message) << c.name;
  // U+FEFF in front of a UTF-8 page's first line would be read as its mark.
  EXPECT_EQ(error_of(head + "%0D%0A%uFEFF" + escapestr(u"<meta charset=utf-8>") + tail, ansi(1252)),
            std::string(msg::not_page_text));
}

// A byte the charset does not define widens to the substitute and may take
// the byte behind it along; the file is then given back with the
// substitute, or refused when what was taken mattered.
TEST(Restore, BytesTheCharsetLacks) {
  const struct {
    const char* name;
    std::string file;
    Mode mode;
    std::string outcome;  // the restored file, or the error
  } cases[] = {
      {"a lone lead byte at the end", "<p>x\x81", Mode::whole_page, "<p>x?\r\n"},
      {"a lead byte in front of a blank", "<p>\x81 x</p>", Mode::whole_page, "<p>?x</p>\r\n"},
      {"a lead byte in front of a tag", "<p>\x81</p>", Mode::whole_page, "<p>?/p>\r\n"},
      {"a lead byte in front of a line end", "x\xE4\ny", Mode::whole_page, std::string(msg::not_page_text)},
      {"a lead byte in front of </body>", "<BODY\xA6</body>", Mode::body_only,
       std::string(msg::not_body_span)},
      {"a lead byte in front of </script>", "<script language=js>f('\xA6</script>", Mode::script_only,
       std::string(msg::not_script_blocks)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string encrypted = encrypt_file(c.file, c.mode, ansi(936));
    try {
      Restored r = restore_page(encrypted, ansi(936), own_code_page);
      EXPECT_EQ(r.text, c.outcome);
      EXPECT_EQ(encrypt_file(r.text, c.mode, ansi(936)), encrypted);
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), c.outcome);
    }
  }
}

// A lone CR in front of a Ctrl-Z kept it from beginning a line; with CR LF
// line ends it would, and the rest of the page would not be read.
TEST(Restore, ACtrlZThatALoneCrKeptFromBeginningALine) {
  for (const std::string file : {"\r\x1A" "a", "x\n\r\x1A" "a\n"}) {
    for (Mode mode : {Mode::whole_page, Mode::body_only}) {
      const std::string page = mode == Mode::whole_page ? file : "<body>b</body>\n" + file;
      EXPECT_EQ(error_of(encrypt_file(page, mode, ansi(1252)), ansi(1252)), msg::not_page_text)
          << testing::PrintToString(page);
    }
  }
}

// Pages encrypted with every inline script (--all-scripts) come back as
// they were, in that mode, and encrypt to the same bytes again; a page whose
// blocks are all "<script language=" blocks is the output of either mode.
TEST(Restore, PagesEncryptedWithEveryInlineScript) {
  const OutputMode inline_scripts{Mode::all_scripts}, either{Mode::script_only, true};
  const struct {
    const char* name;
    std::string file;
    unsigned ansi_id;
    OutputMode mode;
    int pieces;
    unsigned code_page;
  } cases[] = {
      {"inline scripts of several kinds",
       "<head><script>a()</script><script type=\"text/javascript\">b()</script>\r\n"
       "<script type=application/javascript>c()</script><SCRIPT TYPE=\"TEXT/ECMASCRIPT\">d()</SCRIPT>\r\n"
       "<script language=\"JavaScript\">e()</script></head>\r\n",
       1252, inline_scripts, 5, 1252},
      {"src, module and JSON stay as they are",
       "<script src=a.js></script><script type=module>import m from './m.js'</script>\r\n"
       "<script type=application/json>{\"a\":1}</script><script type=application/ld+json>{}</script>\r\n"
       "<script>x()</script>\r\n",
       1252, inline_scripts, 1, 1252},
      {"comments, CDATA and a script that writes a script",
       "<!-- <script>c()</script> --><script>//<![CDATA[\r\nif (a<b) f();\r\n//]]></script>\r\n"
       "<script><!--\r\ndocument.write(\"<script>x()<\\/script>\");\r\n//--></script>\r\n",
       1252, inline_scripts, 2, 1252},
      {"a <script language= block in a comment is no inline script",
       "<!-- <script language=js>old()</script> --><script>f()</script>\r\n", 1252, inline_scripts, 1, 1252},
      {"noscript, textarea and template stay",
       "<noscript><script>n()</script></noscript><textarea><script>t()</script></textarea>\r\n"
       "<template><script>p()</script></template><script>f()</script>\r\n",
       1252, inline_scripts, 1, 1252},
      {"only <script language= blocks", "<p>a</p><script language=javascript>f()</script>\r\n<p>b</p>\r\n", 1252,
       either, 1, 1252},
      {"GBK, undeclared", "<p>\xD6\xD0\xCE\xC4</p><script>var s='\xD6\xD0\xCE\xC4';</script>\r\n", 936,
       inline_scripts, 1, 936},
      // 表 ends in 5C, a backslash, and ・ is what invalid pairs widen to.
      {"Shift_JIS, undeclared",
       "<p>\x95\x5C\x81\x45\x81\x45</p><script>var s='\x95\x5C\x81\x45';</script>\r\n", 932, inline_scripts, 1,
       932},
      {"Shift_JIS, declared", "<meta charset=shift_jis><script>var s='\x81\x45\x82\xA0';</script>\r\n", 1252,
       inline_scripts, 1, 932},
      {"windows-1252 under GBK", "<meta charset=windows-1252><script>var s='caf\xE9';</script>\r\n", 936,
       inline_scripts, 1, 1252},
      {"UTF-8 as the ANSI code page", "<script>var s='\xE4\xB8\xAD \xF0\x9F\x98\x80';</script>\r\n", 65001,
       inline_scripts, 1, 65001},
      {"UTF-8 behind a mark", "\xEF\xBB\xBF<script>var s='\xC3\xA9';</script><script src=x.js></script>\r\n",
       936, inline_scripts, 1, 65001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int pieces = 0;
    const std::string encrypted = encrypt_file(c.file, Mode::all_scripts, ansi(c.ansi_id), &pieces);
    ASSERT_EQ(pieces, c.pieces);
    Restored r = restore_page(encrypted, ansi(c.ansi_id), own_code_page);
    EXPECT_EQ(r.mode, c.mode.mode);
    EXPECT_EQ(r.all_scripts_alike, c.mode.all_scripts_alike);
    EXPECT_EQ(r.pieces, c.pieces);
    EXPECT_EQ(r.code_page, c.code_page);
    EXPECT_TRUE(r.text == expected_file(c.file)) << testing::PrintToString(r.text);
    EXPECT_TRUE(encrypt_file(r.text, Mode::all_scripts, ansi(c.ansi_id)) == encrypted);
  }
}

// Where the restored text would not cut into the same blocks, or its
// charset is in doubt, the file is refused; one in doubt is still told
// apart as an output of every inline script.
TEST(Restore, PagesOfEveryInlineScriptThatCannotComeBack) {
  // A lead byte takes the "<" of the end tag along.
  const std::string lead_byte = encrypt_file("<script>f('\xA6</script>", Mode::all_scripts, ansi(936));
  EXPECT_EQ(error_of(lead_byte, ansi(936)), msg::not_script_blocks);
  // A string that is no inline script of the page it stands in.
  const std::string in_comment =
      "\r\n<!-- " + std::string(wrapper_head) + escapestr(u"<script>f()</script>") + std::string(wrapper_tail) + " -->";
  EXPECT_EQ(error_of(in_comment, ansi(1252)), msg::not_script_blocks);

  std::string lines;
  for (int i = 0; i < 240; ++i) lines += "xxx\n";
  std::u16string chinese;
  for (int i = 0; i < 400; ++i) chinese += u'\u4E2D';
  const struct {
    const char* name;
    std::string file;
    unsigned ansi_id;
  } in_doubt[] = {
      // LF line ends kept the declaration among the first 1024 bytes; the
      // script's é narrows to other bytes in each charset.
      {"a declaration near byte 1024", encrypt_file(lines + "<meta charset=utf-8><script>s='\xC3\xA9'</script>\n",
                                                    Mode::all_scripts, ansi(936)),
       936},
      // Narrowed in GBK the declaration stands among the first 1024 bytes,
      // in UTF-8 behind them: neither would have been chosen.
      {"neither charset chosen again",
       encrypt_page(page_text("<script>s='" + utf16_to_utf8(chinese) + "'</script><meta charset=utf-8>"),
                    Mode::all_scripts, test::cp(65001))
           .text,
       936},
  };
  for (const auto& c : in_doubt) {
    SCOPED_TRACE(c.name);
    try {
      restore_page(c.file, ansi(c.ansi_id), own_code_page);
      ADD_FAILURE() << "restored";
    } catch (const CharsetNotCertain& e) {
      EXPECT_EQ(e.mode.mode, Mode::all_scripts);
      EXPECT_TRUE(e.mode.made_in(Mode::all_scripts));
      EXPECT_FALSE(e.mode.made_in(Mode::script_only));
    }
  }
}

// Text of the page outside its encrypted part may hold what looks like our
// wrapper; only the wrapper the run wrote is undone.
TEST(Restore, PagesThatShowOurWrapperInTheirOwnText) {
  const std::string shown = "<SCRIPT LANGUAGE=\"Javascript\">\n<!--\ndocument.write(unescape(\"";
  const struct {
    const char* name;
    std::string file;
    Mode mode;
  } cases[] = {
      {"in a script string in front of the body",
       "<head><script>var s='" + shown + "';</script></head><body><p>x</p></body>", Mode::body_only},
      {"behind the body", "<body><p>x</p></body><script>var s='" + shown + "';</script>", Mode::body_only},
      {"behind the last block, with no end tag",
       "<script language=js>f()</script><p>" + shown + "</p>", Mode::script_only},
      {"a page encrypted in script mode, then in body mode",
       encrypt_file("<head><script language=js>f()</script></head><body>b</body>", Mode::script_only,
                    ansi(1252)),
       Mode::body_only},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string encrypted = encrypt_file(c.file, c.mode, ansi(1252));
    Restored r = restore_page(encrypted, ansi(1252), own_code_page);
    EXPECT_EQ(r.mode, c.mode);
    EXPECT_EQ(r.text, expected_file(c.file));
  }
}

TEST(Restore, ModeAndCharsetComeFromTheFile) {
  const struct {
    const char* name;
    std::string file;
    Mode mode;
    unsigned ansi_id;
    unsigned code_page;
  } cases[] = {
      {"whole page, meta in the string", "<meta charset=utf-8><p>\xE4\xB8\xAD</p>",
       Mode::whole_page, 1252, 65001},
      {"whole page, undeclared GBK", "<p>\xD6\xD0</p>", Mode::whole_page, 936, 936},
      {"body, meta in the plain head", "<head><meta charset=gbk></head><body>\xD6\xD0</body>",
       Mode::body_only, 1252, 936},
      {"script, mark in front",
       "\xEF\xBB\xBF<script language=js>document.write('\xC3\xA9')</script>", Mode::script_only,
       936, 65001},
      // The block in front grows past 1024 bytes when it is escaped, so the
      // declaration is found in the page that comes back.
      {"script block in front of the declaration",
       "<head><script language=js>" + std::string(400, 'x') +
           "</script><meta charset=big5></head><p>\xA4\xA4</p>",
       Mode::script_only, 1252, 950},
      {"the same with characters ANSI has not in the block",
       "<head><script language=js>document.write('\xE4\xB8\xAD')" + std::string(400, 'x') +
           "</script><meta charset=utf-8></head><p>\xC3\xA9</p>",
       Mode::script_only, 1252, 65001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string encrypted = encrypt_file(c.file, c.mode, ansi(c.ansi_id));
    Restored r = restore_page(encrypted, ansi(c.ansi_id), own_code_page);
    EXPECT_EQ(r.mode, c.mode);
    EXPECT_EQ(r.code_page, c.code_page);
    EXPECT_EQ(r.text, expected_file(c.file));
  }
}

TEST(Restore, WithoutCharsetLookUpEveryPageIsAnsi) {
  // As the run without a look-up: the mark is three ANSI bytes of the string.
  const std::string file = "\xEF\xBB\xBF<meta charset=utf-8><p>\xC3\xA9</p>";
  std::string encrypted = encrypt_file(file, Mode::whole_page, ansi(1252), nullptr, {});
  Restored r = restore_page(encrypted, ansi(1252), {});
  EXPECT_EQ(r.code_page, 1252u);
  EXPECT_EQ(r.text, expected_file(file, 0));
}

// unescape() takes hex digits of either case, and so does the restore, in
// short strings and in the long runs that go sixteen characters at a time.
TEST(Restore, EscapesOfEitherCase) {
  const std::string head = "<HTML>\r\n" + std::string(wrapper_head);
  const std::string tail = std::string(wrapper_tail) + "</HTML>";
  std::string long_upper = "%0D%0A", long_lower = "%0d%0a", long_text;
  for (int i = 0; i < 100; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    char esc[4];
    std::snprintf(esc, sizeof esc, "%%%02X", static_cast<unsigned>(c));
    long_upper += esc;
    std::snprintf(esc, sizeof esc, "%%%02x", static_cast<unsigned>(c));
    long_lower += esc;
    long_text += c;
  }
  const struct {
    const char* name;
    std::string escaped;
    std::string restored;
  } cases[] = {
      {"%6f", "%0d%0a%6f", "o\r\n"},
      {"%6F", "%0D%0A%6F", "o\r\n"},
      {"%u00e9 and %E9", "%0D%0A%u00e9%e9", "\xE9\xE9\r\n"},
      {"a long run in upper case", long_upper, long_text + "\r\n"},
      {"a long run in lower case", long_lower, long_text + "\r\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(restore_page(head + c.escaped + tail, ansi(1252), own_code_page).text, c.restored) << c.name;
}

TEST(Restore, ProgressRunsOncePerStringAndEndsAtZero) {
  std::string page = "<p>" + std::string(50000, 'a') + "</p>";
  std::string encrypted = encrypt_file(page, Mode::whole_page, ansi(1252));
  std::vector<std::size_t> maxima, positions;
  int pumps = 0;
  Progress p;
  p.set_max = [&](std::size_t m) { maxima.push_back(m); };
  p.set_position = [&](std::size_t v) { positions.push_back(v); };
  p.pump = [&] { ++pumps; };
  p.block = 1000;
  EXPECT_EQ(restore_page(encrypted, ansi(1252), own_code_page, p).text, expected_file(page));
  ASSERT_EQ(maxima.size(), 1u);
  EXPECT_GE(pumps, 10);
  ASSERT_FALSE(positions.empty());
  EXPECT_EQ(positions.back(), 0u);
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end() - 1));
  EXPECT_LE(positions[positions.size() - 2], maxima[0]);
}

const unsigned every_code_page[] = {936,  950,  932,  949,  874,  1250, 1251, 1252,
                                    1253, 1254, 1255, 1256, 1257, 1258, 65001, 54936};

std::string bytes_of(const Narrowing& n, char16_t u) {
  std::string seq;
  for (unsigned i = 0; i < n.len[u]; ++i) seq += static_cast<char>(n.bytes[u] >> (8 * i));
  return seq;
}

// Every unit that widening gives, from any byte or pair of bytes (and
// GB18030's four-byte characters), has bytes that widen back to it, also
// with text behind them; a unit that invalid pairs widen to as well gets
// the bytes of its own character.
TEST(Narrowing, EveryWidenedCharacterNarrowsBack) {
  for (unsigned id : every_code_page) {
    SCOPED_TRACE("code page " + std::to_string(id));
    if (missing_here(id)) continue;
    const CodePage* cp = platform::shared_code_page(id);
    ASSERT_NE(cp, nullptr);
    const Narrowing& n = narrowing_of(*cp);
    EXPECT_TRUE(n.ascii_plain);
    std::vector<std::string> seqs;
    for (unsigned a = 0; a < 256; ++a) {
      seqs.push_back(std::string(1, static_cast<char>(a)));
      if (cp->is_lead_byte(static_cast<unsigned char>(a)) || (id == cp_gb18030 && a >= 0x81))
        for (unsigned b = 0; b < 256; ++b) seqs.push_back({static_cast<char>(a), static_cast<char>(b)});
    }
    if (id == cp_utf8)
      for (char32_t u = 0x80; u < 0x10000; ++u)
        if (u < 0xD800 || u >= 0xE000) seqs.push_back(utf16_to_utf8(std::u16string(1, static_cast<char16_t>(u))));
    if (id == cp_gb18030)
      for (unsigned b1 = 0x81; b1 <= 0x84; ++b1)
        for (unsigned b3 = 0x81; b3 <= 0xFE; ++b3)
          seqs.push_back({static_cast<char>(b1), '\x35', static_cast<char>(b3), '\x36'});
    std::size_t wrong = 0;
    std::string first_wrong;
    for (const std::string& seq : seqs) {
      for (char16_t u : widen_all(*cp, seq)) {
        if (u >= 0xD800 && u < 0xE000) continue;  // pairs: CharactersOfSeveralBytes
        const std::string back = bytes_of(n, u);
        if (!back.empty() && widen_all(*cp, back + "A<") == std::u16string{u, u'A', u'<'}) continue;
        if (!wrong++) first_wrong = testing::PrintToString(seq);
      }
    }
    EXPECT_EQ(wrong, 0u) << "first: " << first_wrong;
  }
  // 932's "・" is also what invalid pairs widen to.
  const Narrowing& sjis = narrowing_of(*platform::shared_code_page(932));
  EXPECT_EQ(bytes_of(sjis, 0x30FB), "\x81\x45");
}

TEST(Narrowing, CharactersOfSeveralBytes) {
  const struct {
    unsigned id;
    std::string bytes;
  } cases[] = {
      {65001, "\xEF\xBF\xBD"},      // U+FFFD itself, not a stray byte that widens to it
      {65001, "\xF0\xA0\x80\x80"},  // U+20000
      {65001, "\xF0\x9F\x98\x80"},  // U+1F600
      {54936, "\x95\x32\x82\x36"},  // U+20000
      {54936, "\x81\x30\x81\x30"},  // U+0080, four bytes in the basic plane
      {54936, "\x84\x31\xA4\x39"},  // U+FFFF
  };
  for (const auto& c : cases) {
    if (missing_here(c.id)) continue;
    const CodePage* cp = platform::shared_code_page(c.id);
    ASSERT_NE(cp, nullptr);
    std::u16string wide = widen_all(*cp, c.bytes);
    std::string escaped = escapestr(wide);
    std::string file =
        "<HTML>\r\n" + std::string(wrapper_head) + "%0D%0A" + escaped + std::string(wrapper_tail) + "</HTML>";
    if (c.id == 65001)
      file = "\xEF\xBB\xBF" + file;
    else
      file = "<HTML>\r\n" + std::string(wrapper_head) + escapestr(u"\r\n<meta charset=gb18030>") +
             escaped + std::string(wrapper_tail) + "</HTML>";
    Restored r = restore_page(file, ansi(1252), own_code_page);
    EXPECT_EQ(r.code_page, c.id);
    const std::size_t n = c.bytes.size() + 2;
    EXPECT_TRUE(r.text.size() >= n && r.text.substr(r.text.size() - n) == c.bytes + "\r\n") << escaped;
  }
}

// Every "%80" to "%FF" of a GB18030 page narrows to four bytes, more than the
// three bytes of its escape: the restore makes room for the longest.
TEST(Narrowing, DenseCharactersOfTheLongestSequence) {
  const struct {
    unsigned id;
    std::string declaration, character;
  } cases[] = {
      {54936, "<meta charset=\"gb18030\">", "\x81\x30\x8B\x36"},  // ö, escaped %F6
      {65001, "<meta charset=\"utf-8\">", "\xC3\xB6"},
      {936, "<meta charset=\"gbk\">", "\xA8\xA6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("code page " + std::to_string(c.id));
    if (missing_here(c.id)) continue;
    std::string file = c.declaration;
    for (int i = 0; i < 5000; ++i) file += c.character;
    const std::string encrypted = encrypt_file(file, Mode::whole_page, ansi(1252));
    Restored r = restore_page(encrypted, ansi(1252), own_code_page);
    EXPECT_EQ(r.code_page, c.id);
    EXPECT_TRUE(r.text == expected_file(file));
  }
}

// A lone lead byte is no character, whatever the platform widens it to: a
// map that took it for one would give bytes that join the next.
TEST(Narrowing, LoneLeadBytesOfGb18030AreNoCharacter) {
  if (missing_here(cp_gb18030)) GTEST_SKIP() << "this system has no code page 54936";
  // GB18030 as a platform may give it: no lead bytes (Windows names none
  // for a code page of four-byte characters), a lone first byte widening
  // to U+FFFD.
  class LoneLeadAsReplacement final : public CodePage {
   public:
    unsigned id() const override { return cp_gb18030; }
    bool is_lead_byte(unsigned char) const override { return false; }
    void widen(std::string_view bytes, std::u16string& out) const override {
      if (bytes.size() == 1 && static_cast<unsigned char>(bytes[0]) >= 0x81 &&
          static_cast<unsigned char>(bytes[0]) <= 0xFE)
        out += u'\uFFFD';
      else
        real_.widen(bytes, out);
    }

   private:
    const CodePage& real_ = *platform::shared_code_page(cp_gb18030);
  } seam;
  const Narrowing n = make_narrowing(seam);
  EXPECT_EQ(bytes_of(n, 0xFFFD), "\x84\x31\xA4\x37");
  EXPECT_EQ(bytes_of(n, 0x4E2D), "\xD6\xD0");
}

TEST(Narrowing, OneMapPerCodePageWhateverThreadAsks) {
  const CodePage* cp = platform::shared_code_page(950);
  ASSERT_NE(cp, nullptr);
  std::vector<const Narrowing*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = &narrowing_of(*cp); });
  for (auto& t : threads) t.join();
  for (const Narrowing* n : seen) {
    EXPECT_EQ(n, seen[0]);
    EXPECT_EQ(n->len[0x4E2D], 2);  // 中, A4 A4
  }
}

}  // namespace
}  // namespace quorvex
