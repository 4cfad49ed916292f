// An encrypted page gives back the file it was made from, in every mode and
// charset; a file that is not one of ours is refused with its reason.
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

// What the run writes for a file: its page text, widened in its own charset,
// behind its mark.
const CodePage& charset_of(std::string_view bytes, const CodePage& ansi_cp) {
  PageCharset c = detect_page_charset(bytes);
  if (c.code_page && c.code_page != ansi_cp.id())
    if (const CodePage* own = own_code_page(c.code_page)) return *own;
  return ansi_cp;
}

std::string encrypt_file(std::string_view bytes, Mode mode, const CodePage& ansi_cp,
                         int* pieces = nullptr) {
  PageCharset c = detect_page_charset(bytes);
  const CodePage* cp = &charset_of(bytes, ansi_cp);
  Encrypted e =
      encrypt_page(page_text(bytes.substr(c.bom)), mode, *cp, {}, c.bom ? "\xEF\xBB\xBF" : "");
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

std::string error_of(std::string_view file, const CodePage& cp,
                     const CodePageSource& source = own_code_page) {
  try {
    restore_page(file, cp, source);
  } catch (const Error& e) {
    return e.what();
  }
  return "(restored)";
}

// Bytes that are no character of the charset widen to the substitute, which
// gives back "?": such a page cannot come back byte for byte.
bool holds_foreign_bytes(std::string_view bytes, const CodePage& cp) {
  std::u16string w = widen_all(cp, bytes);
  return std::count(w.begin(), w.end(), u'?') != std::count(bytes.begin(), bytes.end(), '?');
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
      const bool lossy = holds_foreign_bytes(bytes, charset_of(bytes, cp));
      if (lossy) foreign += "  " + path.string() + " under code page " + std::to_string(id) + "\n";
      for (Mode mode : {Mode::whole_page, Mode::script_only, Mode::body_only}) {
        SCOPED_TRACE(path.string() + ", " + mode_name(mode) + ", code page " + std::to_string(id));
        int pieces = 0;
        const std::string encrypted = encrypt_file(bytes, mode, cp, &pieces);
        if (pieces == 0) {
          // Nothing was hidden, so there is nothing to undo.
          EXPECT_EQ(error_of(encrypted, cp), msg::not_encrypted);
          continue;
        }
        Restored r = restore_page(encrypted, cp, own_code_page);
        EXPECT_EQ(r.mode, mode);
        EXPECT_EQ(r.pieces, pieces);
        EXPECT_EQ(r.code_page, charset_of(bytes, cp).id());
        // A foreign byte comes back as "?", and only in the escaped part.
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

// Whole-page files with the page's doctype in front of "<HTML>", as the
// transform writes them when it keeps the doctype.
TEST(Restore, WholePageWithTheDoctypeInFront) {
  const std::string doctype =
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\"\r\n  "
      "\"http://www.w3.org/TR/html4/strict.dtd\">";
  const struct {
    const char* name;
    std::string mark;
    std::string rest;  // the file behind the doctype and its line end
    unsigned code_page;
  } cases[] = {
      {"ANSI, no mark", "", "<html><body>\xD6\xD0\xCE\xC4</body></html>", 936},
      {"UTF-8 mark", "\xEF\xBB\xBF",
       "<html><body>\xE4\xB8\xAD\xE6\x96\x87 \xF0\xA0\x80\x80</body></html>", 65001},
      {"declared big5", "", "<html><head><meta charset=big5></head><body>\xA4\xA4</body></html>",
       950},
      {"lower-case doctype, one line", "", "<p>caf\xE9</p>", 1252},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dt =
        std::string(c.name).find("lower") != std::string::npos ? "<!doctype html>" : doctype;
    const std::string file = c.mark + dt + "\r\n" + c.rest;
    const CodePage& a = ansi(c.code_page == 1252 ? 1252 : 936);
    const std::string encrypted = encrypt_file(file, Mode::whole_page, a);
    // The doctype stands between the mark and "<HTML>".
    ASSERT_EQ(encrypted.substr(c.mark.size(), dt.size() + 2), dt + "\r\n");
    Restored r = restore_page(encrypted, a, own_code_page);
    EXPECT_EQ(r.text, file);
    EXPECT_EQ(r.code_page, c.code_page);
    // Pages encrypted before the doctype was kept have none in front.
    const std::string older = c.mark + encrypted.substr(c.mark.size() + dt.size() + 2);
    EXPECT_EQ(restore_page(older, a, own_code_page).text, file) << "the form without the doctype";
  }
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
      {"text in front of <HTML>", "<p>x</p>\r\n" + good, std::string(msg::not_encrypted)},
      {"a body span that is no body",
       body.substr(0, body.find("%3C%62")) + "%3C%62%6F%64%79%3E%3C%2F%70%3E" +
           body.substr(body.find(wrapper_tail)),
       std::string(msg::not_encrypted)},
      {"a script-mode string that is no script block", "\r\n<p>a</p>" + wrapper,
       std::string(msg::not_encrypted)},
      {"a character code page 1252 has not", head + "%0D%0A%u4E2D" + tail,
       format_message(format_message(msg::not_in_code_page, "U+4E2D"), 1252L)},
      {"a lone surrogate on a UTF-8 page", "\xEF\xBB\xBF" + head + "%0D%0A%uD800%41" + tail,
       format_message(format_message(msg::not_in_code_page, "U+D800"), 65001L)},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.file, ansi(1252)), c.message) << c.name;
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
  std::string encrypted = encrypt_page(page_text(file), Mode::whole_page, ansi(1252)).text;
  Restored r = restore_page(encrypted, ansi(1252), {});
  EXPECT_EQ(r.code_page, 1252u);
  EXPECT_EQ(r.text, file);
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

// Every unit the map gives bytes for widens back to itself, and every
// character of the code page has bytes.
TEST(Narrowing, IsTheInverseOfWidening) {
  for (unsigned id : {936u, 950u, 932u, 949u, 874u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u,
                      1257u, 1258u, 65001u, 54936u}) {
    SCOPED_TRACE("code page " + std::to_string(id));
    const CodePage* cp = platform::shared_code_page(id);
    // Wine has no GB18030: such a page is read as ANSI there, like the run does.
    if (!cp && id == 54936) continue;
    ASSERT_NE(cp, nullptr);
    const Narrowing& n = narrowing_of(*cp);
    EXPECT_TRUE(n.ascii_plain);
    std::size_t held = 0, wrong = 0;
    for (unsigned u = 0; u < 0x10000; ++u) {
      if (!n.len[u]) continue;
      ++held;
      std::string seq;
      for (unsigned i = 0; i < n.len[u]; ++i) seq += static_cast<char>(n.bytes[u] >> (8 * i));
      std::u16string back = widen_all(*cp, seq);
      if (back.size() != 1 || back[0] != u) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GE(held, id >= 1250 || id == 874 ? 128u : 7000u);
    // Each real double-byte character reaches a unit that has bytes.
    std::size_t missing = 0;
    if (id == 936 || id == 950 || id == 932 || id == 949)
      for (unsigned l = 0x81; l <= 0xFE; ++l)
        for (unsigned t = 0x40; t <= 0xFE; ++t) {
          std::string seq{static_cast<char>(l), static_cast<char>(t)};
          std::u16string w = widen_all(*cp, seq);
          if (w.size() == 1 && w[0] != u'?' && w[0] != 0x30FB && !n.len[w[0]]) ++missing;
        }
    EXPECT_EQ(missing, 0u);
  }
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
    const CodePage* cp = platform::shared_code_page(c.id);
    if (!cp && c.id == 54936) continue;  // none under Wine
    ASSERT_NE(cp, nullptr);
    std::u16string wide = widen_all(*cp, c.bytes);
    std::string escaped = escapestr(wide);
    std::string file =
        "<HTML>\r\n" + std::string(wrapper_head) + escaped + std::string(wrapper_tail) + "</HTML>";
    if (c.id == 65001)
      file = "\xEF\xBB\xBF" + file;
    else
      file = "<HTML>\r\n" + std::string(wrapper_head) + escapestr(u"<meta charset=gb18030>") +
             escaped + std::string(wrapper_tail) + "</HTML>";
    Restored r = restore_page(file, ansi(1252), own_code_page);
    EXPECT_EQ(r.code_page, c.id);
    const std::size_t n = c.bytes.size();
    EXPECT_TRUE(r.text.size() >= n && r.text.substr(r.text.size() - n) == c.bytes) << escaped;
  }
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
