// Generated pages: every byte outside an encrypted piece reaches the output
// once and unchanged, and every piece unescapes to its widened source.
#include <gtest/gtest.h>

#include <random>

#include "core/ascii.h"
#include "core/filelist.h"
#include "core/transform.h"
#include "support.h"

namespace quorvex {
namespace {

using test::cp;

// Near misses stand beside the real tags: a script tag with two spaces or without a language, and
// a body tag with a space after its bracket. The bytes 95 5C are one character under 936 and two
// under 1252.
const char* const fragments[] = {
    "<script language=js>", "<SCRIPT LANGUAGE=\"Javascript\">", "<Script Language=vb>",
    "</script>", "</SCRIPT>", "<script>", "<script type=text/javascript>", "<script src=a.js>",
    "<script  language=x>", "script language=", "<body>", "<BODY bgcolor=white>", "</body>",
    "</Body>", "< body>", "<p>", "</p>", "text ", "\r\n", "\xD6\xD0", "\xB1\xEA\xCC\xE2",
    "\x95\x5C", "<", ">", "\"", "%", "\x80", "\xFF", "a", "<!DOCTYPE html>",
    "<!doctype HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\"\r\n\"x.dtd\">", "<!-- c -->",
    "<?xml version=\"1.0\"?>", " ",
};

// Both bounds of a distribution are inclusive, hence the size less one. A length of 0 gives the
// empty page, which the test must also survive.
std::string random_page(std::mt19937& rng) {
  std::uniform_int_distribution<int> len(0, 40);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(fragments) - 1);
  std::string page;
  for (int n = len(rng); n > 0; --n) page += fragments[pick(rng)];
  return page;
}

// Splits output into plain bytes and wrappers; rebuilds the widened page.
std::u16string rebuild(std::string_view page, std::string_view out, Mode mode, const CodePage& c,
                       int& pieces, std::string& first_piece_bytes_check) {
  // Plain runs are widened and pieces unescaped, then joined in output order, so the caller can
  // compare the result with the widened page. The checks are EXPECT because ASSERT needs a
  // function that returns void.
  std::u16string whole;
  pieces = 0;
  if (mode == Mode::whole_page) {
    // Only a doctype the page holds as it stands may come first, and one that
    // opens the page does.
    std::size_t html = out.find("<HTML>\r\n");
    EXPECT_NE(html, std::string_view::npos);
    std::string_view front = out.substr(0, html);
    std::string lowered = ascii_lower(page);
    std::size_t first = lowered.find_first_not_of(" \r\n");
    bool opens = first != std::string::npos && lowered.compare(first, 9, "<!doctype") == 0 &&
                 lowered.find('>', first) != std::string::npos;
    // Nothing is asked when the page does not open with a doctype: one further in may still be put
    // first, and the checks below then apply to it.
    if (opens) {
      EXPECT_FALSE(front.empty()) << page;
    }
    if (!front.empty()) {
      EXPECT_TRUE(front.size() > 2 && front.substr(front.size() - 2) == "\r\n");
      std::string_view doctype = front.substr(0, front.size() - 2);
      EXPECT_EQ(ascii_lower(doctype).rfind("<!doctype", 0), 0u) << page;
      EXPECT_EQ(doctype.back(), '>');
      EXPECT_NE(page.find(doctype), std::string_view::npos) << page;
    }
    // The frame is no part of the page: 8 bytes of opening tag with its CR LF, later 7 of closing
    // tag. The doctype in front goes too, since the piece holds the page in full and it would
    // count twice.
    out.remove_prefix(html + 8);
    EXPECT_TRUE(out.size() >= 7 && out.substr(out.size() - 7) == "</HTML>");
    out.remove_suffix(7);
  }
  for (;;) {
    std::size_t w = out.find(wrapper_head);
    std::string_view plain = out.substr(0, w);
    if (mode == Mode::body_only && w != std::string_view::npos) {
      EXPECT_TRUE(plain.size() >= 2 && plain.substr(plain.size() - 2) == "\r\n");
      plain.remove_suffix(2);  // the CR LF put in front of the wrapper
    }
    // Each run is widened on its own, so a wrapper that cut a double-byte character in two would
    // make the joined text differ from the page widened at once.
    whole += widen_all(c, plain);
    if (w == std::string_view::npos) break;
    out.remove_prefix(w + wrapper_head.size());
    std::size_t end = out.find(wrapper_tail);
    EXPECT_NE(end, std::string_view::npos);
    std::u16string piece = test::unescape(out.substr(0, end));
    std::string ascii;
    for (char16_t u : piece) ascii += u < 0x80 ? static_cast<char>(u) : '?';
    std::string low = ascii_lower(ascii);
    if (mode == Mode::script_only) {
      EXPECT_EQ(low.rfind("<script language=", 0), 0u) << ascii;
      // The size is tested first because a shorter piece would make the subtraction wrap and
      // substr throw; the empty string fails the check instead.
      EXPECT_EQ(low.size() >= 9 ? low.substr(low.size() - 9) : "", "</script>") << ascii;
    } else if (mode == Mode::body_only) {
      EXPECT_EQ(low.rfind("<body", 0), 0u) << ascii;
      EXPECT_EQ(low.size() >= 7 ? low.substr(low.size() - 7) : "", "</body>") << ascii;
    }
    if (pieces == 0) first_piece_bytes_check = ascii;
    whole += piece;
    ++pieces;
    out.remove_prefix(end + wrapper_tail.size());
  }
  return whole;
}

TEST(EncryptTextProperty, GeneratedPages) {
  // The fixed seed repeats the same pages on each run with the same standard library. Two code
  // pages, 3000 pages and three modes make 18000 encryptions.
  std::mt19937 rng(20261221);
  for (unsigned id : {936u, 1252u}) {
    const CodePage& c = cp(id);
    for (int i = 0; i < 3000; ++i) {
      std::string page = random_page(rng);
      for (Mode mode : {Mode::whole_page, Mode::script_only, Mode::body_only}) {
        Encrypted e = encrypt_page(page, mode, c);
        int pieces = 0;
        std::string first;
        std::u16string back = rebuild(page, e.text, mode, c, pieces, first);
        ASSERT_EQ(back, widen_all(c, page)) << "cp " << id << " mode " << int(mode) << " page " << page;
        ASSERT_EQ(pieces, e.pieces);
        if (mode == Mode::whole_page) {
          ASSERT_EQ(pieces, 1);
        }
        if (mode == Mode::body_only) {
          ASSERT_LE(pieces, 1);
        }
        // Stricter than the widened comparison above, since different invalid bytes may widen to
        // the same character: a page with no piece must come back byte for byte.
        if (pieces == 0) {
          ASSERT_EQ(e.text, page);
        }
      }
    }
  }
}

}  // namespace
}  // namespace quorvex
