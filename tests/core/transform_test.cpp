/*
 * Checks how a page becomes a script wrapper around its percent escape, by three routes: the page
 * text in one call, the same text handed piece by piece to a sink, and the file's bytes cut into
 * segments. Tables of small pages pin down what goes in front of the wrapper, what is escaped and
 * what stays plain. The segment tests compare with the page text route instead: by_page_text makes
 * the reference and Taken gathers what was sent. A segment run has a fixed order:
 * cut_into_segments accepts the page and fills a FileSegments, the caller adds the charset
 * declaration, then encrypt_segments_to escapes it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <stdexcept>

#include "core/charset.h"
#include "core/error.h"
#include "core/escape.h"
#include "core/pagetext.h"
#include "core/transform.h"
#include "support.h"

namespace quorvex {
namespace {

using test::cp;

// Head and tail come from the same constants the encoder uses, so the tables stay right when the
// wrapper's text changes; its length is held by the three sizes at the end of ByteExactCases.
std::string wrap(std::string_view escaped) {
  return std::string(wrapper_head) + std::string(escaped) + std::string(wrapper_tail);
}

// The escape of ASCII text, byte by byte: the expected side of long cases.
std::string pct(std::string_view ascii) {
  // Capitals, because the comparison is byte for byte: "%3C" and "%3c" would be different output.
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that a byte from 0x80 up gives an index from 8 to 15 and not a negative one.
  for (unsigned char c : ascii) {
    out += '%';
    // The high half first: 'a' is 0x61 and gives '6', then '1', so "%61". Characters that need the
    // %u form are added by hand in the rows, as in pct("\r\n<p>") + "%u4E2D".
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// One row of the byte-exact table, filled by position. The last three members have defaults, so a
// row that needs only all_scripts must still give empty strings for lead and file.
struct Case {
  const char* name;
  // The code page decides how many characters the bytes are: \xD6\xD0 is the one character %u4E2D
  // in 936, but the two characters %D6%D0 in 1252.
  unsigned codepage;
  // Given as page_text makes it, where a line has its CR LF in front and not behind; hence the
  // many rows that begin with "\r\n". Left empty in the rows that give file.
  std::string page;
  // Both set means body only; neither set means the whole page.
  bool script_only, body_only;
  // The complete output, with the mark from lead at its front.
  std::string expected;
  std::string lead = {};  // a byte-order mark, kept in front of everything
  // When given: the file's bytes (the mark included), from which the page
  // text and its charset declaration are made as the run makes them.
  std::string file = {};
  // Widens script-only mode from the default rule's blocks to the inline classic scripts; under
  // body_only it changes nothing.
  bool all_scripts = false;
};

// Holds a line end inside the doctype, so the rows using it show that the copy in front of the
// wrapper keeps both lines. It is a std::string, which lets the rows join it to literals with +.
const std::string xhtml_doctype =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\"\r\n"
    "  \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">";

// The modes differ in their line ends. Whole page writes "<HTML>" and CR LF, the wrapper, then
// "</HTML>"; body only puts a CR LF in front of the wrapper, so "\r\n<body>abc</body>" comes out
// beginning with two; script only adds none. The rows around byte 1024 test where a declaration
// starts, not where it ends: behind "<p>" and 1021 blanks it starts at 1024 and is left, behind
// 1000 blanks it starts at 1000, ends at 1068 and is moved whole.
TEST(EncryptText, ByteExactCases) {
  const Case cases[] = {
      {"whole page, CR LF abc", 1252, "\r\nabc", false, false,
       "<HTML>\r\n" + wrap("%0D%0A%61%62%63") + "</HTML>"},
      {"whole page, empty page", 1252, "", false, false, "<HTML>\r\n" + wrap("") + "</HTML>"},
      {"whole page, cp 936 double-byte", 936, "\r\n\xD6\xD0", false, false,
       "<HTML>\r\n" + wrap("%0D%0A%u4E2D") + "</HTML>"},
      {"whole page, cp 1252 e acute", 1252, "\xE9", false, false,
       "<HTML>\r\n" + wrap("%E9") + "</HTML>"},
      {"body only", 1252, "\r\n<body>abc</body>", false, true,
       "\r\n\r\n" + wrap("%3C%62%6F%64%79%3E%61%62%63%3C%2F%62%6F%64%79%3E")},
      {"body only keeps the capitals of the span", 1252,
       "<BODY bgcolor=white>x</BODY>tail", false, true,
       "\r\n" + wrap("%3C%42%4F%44%59%20%62%67%63%6F%6C%6F%72%3D%77%68%69%74%65%3E%78%3C%2F%42%4F%44%59%3E") +
           "tail"},
      {"body only without end tag", 1252, "\r\n<body>abc", false, true, "\r\n<body>abc"},
      {"body only without start tag", 1252, "\r\nabc</body>", false, true, "\r\nabc</body>"},
      {"body only, end tag in front of the start tag", 1252, "</body><body>x", false, true,
       "</body><body>x"},
      {"both options mean body only", 1252, "a<body><script language=js>f()</script></body>",
       true, true,
       "a\r\n" + wrap("%3C%62%6F%64%79%3E%3C%73%63%72%69%70%74%20%6C%61%6E%67%75%61%67%65%3D%6A%73"
                      "%3E%66%28%29%3C%2F%73%63%72%69%70%74%3E%3C%2F%62%6F%64%79%3E")},
      {"script only, one block", 1252, "\r\n<p>a</p><script language=js>f()</script>\r\n<p>b</p>",
       true, false,
       "\r\n<p>a</p>" +
           wrap("%3C%73%63%72%69%70%74%20%6C%61%6E%67%75%61%67%65%3D%6A%73%3E%66%28%29%3C%2F%73%63"
                "%72%69%70%74%3E") +
           "\r\n<p>b</p>"},
      {"script only, two blocks and the text between once", 1252,
       "<SCRIPT LANGUAGE=a>1</SCRIPT>mid<script language=b>2</script>end", true, false,
       wrap("%3C%53%43%52%49%50%54%20%4C%41%4E%47%55%41%47%45%3D%61%3E%31%3C%2F%53%43%52%49%50%54%3E") +
           "mid" +
           wrap("%3C%73%63%72%69%70%74%20%6C%61%6E%67%75%61%67%65%3D%62%3E%32%3C%2F%73%63%72%69%70%74%3E") +
           "end"},
      {"script only, other forms stay", 1252, "<script type=x>f()</script><script>g()</script>",
       true, false, "<script type=x>f()</script><script>g()</script>"},
      {"script only, two blanks do not match", 1252, "<script  language=js>f()</script>", true,
       false, "<script  language=js>f()</script>"},
      {"script only, another block's end tag comes first", 1252,
       "<script>a</script><script language=b>c</script>", true, false,
       "<script>a</script>" +
           wrap("%3C%73%63%72%69%70%74%20%6C%61%6E%67%75%61%67%65%3D%62%3E%63%3C%2F%73%63%72%69%70%74%3E")},
      {"script only, no end tag at all", 1252, "x<script language=a>never closed", true, false,
       "x<script language=a>never closed"},
      {"whole page, the doctype goes in front and stays in the string", 1252,
       "\r\n<!DOCTYPE html>\r\n<p>x", false, false,
       "<!DOCTYPE html>\r\n<HTML>\r\n" + wrap(pct("\r\n<!DOCTYPE html>\r\n<p>x")) + "</HTML>"},
      {"whole page, doctype behind an XML declaration, over two lines", 1252,
       "\r\n<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n" + xhtml_doctype + "\r\n<html>", false,
       false,
       xhtml_doctype + "\r\n<HTML>\r\n" +
           wrap(pct("\r\n<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n" + xhtml_doctype +
                    "\r\n<html>")) +
           "</HTML>"},
      {"whole page, doctype behind comments, any case", 1252,
       "\r\n<!-- <p> > -->\r\n<!---->\t<!doctype HTML>", false, false,
       "<!doctype HTML>\r\n<HTML>\r\n" + wrap(pct("\r\n<!-- <p> > -->\r\n<!---->\t<!doctype HTML>")) +
           "</HTML>"},
      {"whole page, doctype after the byte-order mark", 65001, "\r\n<!DOCTYPE html>\r\n\xE4\xB8\xAD",
       false, false,
       "\xEF\xBB\xBF<!DOCTYPE html>\r\n<HTML>\r\n" + wrap(pct("\r\n<!DOCTYPE html>\r\n") + "%u4E2D") +
           "</HTML>",
       "\xEF\xBB\xBF"},
      {"whole page, doctype after the first element is not moved", 1252,
       "\r\n<p>a</p><!DOCTYPE html>", false, false,
       "<HTML>\r\n" + wrap(pct("\r\n<p>a</p><!DOCTYPE html>")) + "</HTML>"},
      {"whole page, doctype after text is not moved", 1252, "\r\nx<!DOCTYPE html>", false, false,
       "<HTML>\r\n" + wrap(pct("\r\nx<!DOCTYPE html>")) + "</HTML>"},
      {"whole page, unclosed comment: no doctype", 1252, "\r\n<!-- <!DOCTYPE html>", false, false,
       "<HTML>\r\n" + wrap(pct("\r\n<!-- <!DOCTYPE html>")) + "</HTML>"},
      {"body only leaves the doctype where it is", 1252, "\r\n<!DOCTYPE html><body>x</body>", false,
       true, "\r\n<!DOCTYPE html>\r\n" + wrap(pct("<body>x</body>"))},
      {"script only leaves the doctype where it is", 1252,
       "<!DOCTYPE html><script language=a>1</script>", true, false,
       "<!DOCTYPE html>" + wrap(pct("<script language=a>1</script>"))},
      {"body only, the first of two start tags counts", 1252,
       "\r\n<!-- <body> -->\r\n<body>a</body>", false, true,
       "\r\n<!-- \r\n" + wrap(pct("<body> -->\r\n<body>a</body>"))},
      {"body only, a second start tag in the body is text", 1252,
       "<body>a<noframes><body>b</body></noframes>c", false, true,
       "\r\n" + wrap(pct("<body>a<noframes><body>b</body>")) + "</noframes>c"},

      // The page's charset declaration goes in front as it stands in the
      // page text; the string still holds the whole page.
      {"whole page, <meta charset> goes in front", 65001, "", false, false,
       "<meta charset=\"utf-8\">\r\n<HTML>\r\n" +
           wrap(pct("\r\n<html><head><meta charset=\"utf-8\"><title>t</title>")) + "</HTML>",
       "", "<html><head><meta charset=\"utf-8\"><title>t</title>"},
      {"whole page, http-equiv with charset=gb2312 behind the doctype", 936, "", false, false,
       "<!DOCTYPE html>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">\r\n"
       "<HTML>\r\n" +
           wrap(pct("\r\n<!DOCTYPE html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\" "
                    "content=\"text/html; charset=gb2312\">\r\n<p>") +
                "%u4E2D") +
           "</HTML>",
       "", "<!DOCTYPE html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">\n<p>\xD6\xD0"},
      {"whole page, a declaration behind a comment, not the one inside it", 936, "", false, false,
       "<meta charset=gbk>\r\n<HTML>\r\n" +
           wrap(pct("\r\n<!-- <meta charset=windows-1252> -->\r\n<meta charset=gbk>")) + "</HTML>",
       "", "<!-- <meta charset=windows-1252> -->\n<meta charset=gbk>"},
      {"whole page, a declaration from byte 1024 on is not moved", 1252, "", false, false,
       "<HTML>\r\n" + wrap(pct("\r\n<p>" + std::string(1021, ' ') + "<meta charset=utf-8>")) +
           "</HTML>",
       "", "<p>" + std::string(1021, ' ') + "<meta charset=utf-8>"},
      {"whole page, a declaration that ends behind byte 1024 is moved whole", 1252, "", false,
       false,
       "<meta charset=utf-8 name=\"" + std::string(40, 'x') + "\">\r\n<HTML>\r\n" +
           wrap(pct("\r\n" + std::string(1000, ' ') + "<meta charset=utf-8 name=\"" +
                    std::string(40, 'x') + "\">")) +
           "</HTML>",
       "", std::string(1000, ' ') + "<meta charset=utf-8 name=\"" + std::string(40, 'x') + "\">"},
      {"whole page, an unknown label is moved as it stands", 1252, "", false, false,
       "<meta charset=klingon>\r\n<HTML>\r\n" + wrap(pct("\r\n<meta charset=klingon><p>x")) +
           "</HTML>",
       "", "<meta charset=klingon><p>x"},
      {"whole page, the mark, then the declaration", 65001, "", false, false,
       "\xEF\xBB\xBF<meta charset=utf-8>\r\n<HTML>\r\n" +
           wrap(pct("\r\n<meta charset=utf-8>\r\n") + "%u4E2D") + "</HTML>",
       "\xEF\xBB\xBF", "\xEF\xBB\xBF<meta charset=utf-8>\n\xE4\xB8\xAD"},
      {"whole page, a declaration in capitals keeps them", 936, "", false, false,
       "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; CHARSET=GBK\">\r\n<HTML>\r\n" +
           wrap(pct("\r\n<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; CHARSET=GBK\">")) +
           "</HTML>",
       "", "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; CHARSET=GBK\">"},
      {"whole page, line ends inside the declaration as in the page text", 65001, "", false, false,
       "<meta\r\ncharset=\"utf-8\">\r\n<HTML>\r\n" + wrap(pct("\r\n<meta\r\ncharset=\"utf-8\">")) +
           "</HTML>",
       "", "<meta\ncharset=\"utf-8\"\r>"},
      {"whole page, a declaration behind a Ctrl-Z line is no part of the text", 65001, "", false,
       false, "<HTML>\r\n" + wrap(pct("\r\n<p>")) + "</HTML>", "",
       "<p>\n\x1A<meta charset=utf-8>"},
      {"body only leaves the declaration where it is", 65001, "", false, true,
       "\r\n<meta charset=utf-8>\r\n" + wrap(pct("<body>x</body>")), "",
       "<meta charset=utf-8><body>x</body>"},

      // Script-only mode taking every inline classic script.
      {"all scripts, inline blocks and language= blocks, others stay", 1252,
       "<p>a</p><script>f()</script><script src=x.js></script>"
       "<script type=module>m()</script><SCRIPT LANGUAGE=vb src=y>1</SCRIPT>end",
       true, false,
       "<p>a</p>" + wrap(pct("<script>f()</script>")) +
           "<script src=x.js></script><script type=module>m()</script>" +
           wrap(pct("<SCRIPT LANGUAGE=vb src=y>1</SCRIPT>")) + "end",
       "", "", true},
      {"all scripts, nothing to take", 1252,
       "<script src=a.js></script><script type=application/json>{}</script>", true, false,
       "<script src=a.js></script><script type=application/json>{}</script>", "", "", true},
      {"all scripts under body only is body only", 1252, "<body><script>f()</script></body>",
       true, true, "\r\n" + wrap(pct("<body><script>f()</script></body>")), "", "", true},
  };
  for (const Case& c : cases) {
    // A file row must name its byte-order mark in lead as well, since exactly that many bytes are
    // cut off before the text is made. With a wrong lead the mark would be escaped as part of the
    // page.
    const std::string page = c.file.empty() ? c.page : page_text(std::string_view(c.file).substr(c.lead.size()));
    // Searched in the file's bytes with the mark still on them, unlike the page text above. Rows
    // that give only page have no declaration, even where their text holds a meta tag.
    const std::string declaration = c.file.empty() ? "" : charset_declaration(c.file);
    // The three flags become one mode here. The mark and the declaration are handed over apart
    // from the text, because they go in front of the wrapper in plain form.
    std::string got = encrypt_page(page, mode_of(c.script_only, c.body_only, c.all_scripts),
                                   cp(c.codepage), {}, c.lead, declaration)
                          .text;
    EXPECT_EQ(got, c.expected) << c.name;
  }
  // Head and tail together take 84 bytes. "<HTML>", CR LF and "</HTML>" add 15, which is the 99 of
  // the empty page, and the five characters of "\r\nabc" at three bytes each make 114. Body only:
  // 84, two CR LF pairs and 16 characters at three bytes give 136.
  EXPECT_EQ(encrypttext("\r\nabc", false, false, cp(1252)).size(), 114u);
  EXPECT_EQ(encrypttext("", false, false, cp(1252)).size(), 99u);
  EXPECT_EQ(encrypttext("\r\n<body>abc</body>", false, true, cp(1252)).size(), 136u);
}

// The same two bytes read in the code page the system has in force. What is right depends on that
// page, so the test asks for its number before it chooses what to expect.
TEST(EncryptText, AnsiCodePageWidensThePiece) {
  test::expect_ansi_code_page_in_force();
  auto ansi = platform::ansi_code_page();
  std::string got = encrypttext("\r\n\xD6\xD0", false, false, *ansi);
  // The quote at the end of the searched text is the wrapper's own, right behind the escape, so a
  // match means that nothing follows the character. Under a code page other than these two the
  // output is not compared.
  if (ansi->id() == 936) {
    EXPECT_NE(got.find("%0D%0A%u4E2D\""), std::string::npos);
  } else if (ansi->id() == 1252) {
    EXPECT_NE(got.find("%0D%0A%D6%D0\""), std::string::npos);
  }
}

// A code unit below 0x100 takes the form %XX, any other %uXXXX with four digits. The escape works
// on units and not on characters, so the two halves of U+1F600 come out one after the other as
// %uD83D%uDE00.
TEST(EscapeStr, CodeUnitForms) {
  // The two rows with a zero inside differ in how the string is built. u"A b\0c" is read as a C
  // string and ends at the zero, leaving three units; the next row gives its length of 4, so the
  // zero stays and must come out as %00.
  const std::pair<std::u16string, std::string> cases[] = {
      {u"", ""},
      {u"a", "%61"},
      {u"\r\n", "%0D%0A"},
      {u"\u00FF", "%FF"},
      {u"\u0100", "%u0100"},
      {u"\u4E2D", "%u4E2D"},
      {u"\uFFFF", "%uFFFF"},
      {u"\U0001F600", "%uD83D%uDE00"},
      {u"A b\0c", "%41%20%62"},
      {std::u16string(u"ab\0c", 4), "%61%62%00%63"},
      // Runs long enough for the four-at-a-time path, with a wide unit in
      // every position of a group and at the very end.
      {u"abcdefgh\u4E2Dijk", "%61%62%63%64%65%66%67%68%u4E2D%69%6A%6B"},
      {u"abcde\u4E2D", "%61%62%63%64%65%u4E2D"},
      {u"\u4E2Dabcdefg", "%u4E2D%61%62%63%64%65%66%67"},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(escapestr(text), want) << want;
    // escaped_length has to foretell exactly what escapestr writes: three for a short form, six
    // for a wide one, so five letters and U+4E2D make 5 * 3 + 6 = 21.
    EXPECT_EQ(escaped_length(text), want.size()) << want;
  }
}

// Follows the calls a progress bar sees during one escape: the maximum first, then positions up to
// it, then zero to clear the bar.
TEST(EscapeStr, ProgressRunsToTheEndThenBackToZero) {
  std::u16string text(10000, u'x');
  // last starts at a value the escape cannot report, so finding 0 in it afterwards proves that the
  // bar was really put back.
  std::size_t max = 0, last = 12345, pumps = 0, highest = 0;
  Progress p;
  p.set_max = [&](std::size_t m) { max = m; };
  // The check against max also holds the order of the calls: max is still 0 at the start, so a
  // position above zero sent before set_max would fail.
  p.set_position = [&](std::size_t pos) {
    EXPECT_LE(pos, max);
    highest = std::max(highest, pos);
    last = pos;
  };
  p.pump = [&] { ++pumps; };
  // Code units done between two pumps: 10000 units in blocks of 1000 give the ten pumps expected
  // below.
  p.block = 1000;
  escapestr(text, p);
  EXPECT_EQ(max, 10000u);
  EXPECT_EQ(highest, 10000u);
  EXPECT_EQ(last, 0u);
  EXPECT_EQ(pumps, 10u);

  // A value no text here would set, to show whether set_max is called for an empty text. A call
  // with 0 would overwrite it.
  max = 77;
  escapestr(u"", p);
  EXPECT_EQ(max, 77u) << "an empty text leaves the maximum as it was";
  EXPECT_EQ(last, 0u);
}

// Counts set_max, which is called once for each escape of a text that is not empty. Two script
// blocks are therefore two escapes, not one over both and the text between them.
TEST(EncryptText, OneEscapePerPieceAndNoneWhenNothingIsEscaped) {
  int maxes = 0;
  Progress p;
  p.set_max = [&](std::size_t) { ++maxes; };
  encrypttext("<script language=a>1</script><script language=b>2</script>", true, false, cp(1252), p);
  EXPECT_EQ(maxes, 2);
  // Starts the count again for two pages that come out plain: script only finds no block and body
  // only no body, so the bar must not be touched.
  maxes = 0;
  encrypttext("<p>no tags</p>", true, false, cp(1252), p);
  encrypttext("<p>no tags</p>", false, true, cp(1252), p);
  EXPECT_EQ(maxes, 0);
}

TEST(EncryptText, LongPageCutIntoBlocksKeepsDoubleByteCharacters) {
  // Widening goes in blocks; a character must never be split between two.
  std::string page;
  // Makes 116666 bytes. Three rounds give one byte and two pairs, five bytes together, so the
  // double-byte characters begin at even and odd offsets in turn, and a cut made without looking
  // at the characters would soon split one.
  for (int i = 0; i < 70000; ++i) page += (i % 3 == 0) ? "a" : "\xD6\xD0";
  std::string got = encrypttext(page, false, false, cp(936));
  std::string_view e(got);
  // Takes off "<HTML>" with its CR LF, 8 bytes, and the head; the next line takes the tail and the
  // 7 bytes of "</HTML>". Nothing else can stand in front, as the page starts with text and so has
  // no leading doctype. The view points into got.
  e.remove_prefix(8 + wrapper_head.size());
  e.remove_suffix(wrapper_tail.size() + 7);
  // Reads the escape back and compares it with the page widened in one call. unescape throws at a
  // byte outside an escape, so a plain byte left in the middle fails the test too.
  EXPECT_EQ(test::unescape(e), widen_all(cp(936), page));
}

// The output handed out as it is made is the same text, in pieces no longer
// than the buffer except for plain parts of the page that are longer.
TEST(EncryptText, StreamedOutputIsTheSameTextInBoundedPieces) {
  // 40000 signs of one byte and 160000 characters of two. Escaped they take 3 and 6 bytes each,
  // 1080000 in all, so the text mixes both forms over a long stretch.
  std::string chinese;
  for (int i = 0; i < 200000; ++i) chinese += (i % 5 == 0) ? "<" : "\xD6\xD0";
  // Longer than the buffer on purpose: a plain part may be handed on as it stands, without being
  // copied through the buffer in pieces.
  const std::string long_plain(3 * sink_buffer, 'p');
  struct Page {
    const char* name;
    std::string text;
    Mode mode;
    // The longest piece beyond the buffer's size that the row allows. 0 means that no plain part
    // is longer than the buffer, so the buffer's size is the limit.
    std::size_t longest_plain;
  };
  const Page pages[] = {
      {"whole page of 1.4 MB", "\r\n<body>" + chinese + "</body>", Mode::whole_page, 0},
      {"body with small plain parts", "\r\n<p>x</p><body>" + chinese + "</body>tail", Mode::body_only, 0},
      {"script blocks between long plain parts",
       long_plain + "<script language=js>" + chinese + "</script>" + long_plain +
           "<SCRIPT LANGUAGE=vb>x</SCRIPT>",
       Mode::script_only, long_plain.size()},
      {"nothing to escape", long_plain, Mode::body_only, long_plain.size()},
      {"empty page", "", Mode::whole_page, 0},
  };
  for (const Page& pg : pages) {
    for (const std::string lead : {"", "\xEF\xBB\xBF"}) {
      // The reference: the same call with its output gathered into one string. Page, mode, code
      // page and mark must be the same in both calls.
      Encrypted whole = encrypt_page(pg.text, pg.mode, cp(936), {}, lead);
      std::string streamed;
      std::size_t biggest = 0, calls = 0;
      int pieces = encrypt_page_to(pg.text, pg.mode, cp(936), {}, lead, [&](std::string_view s) {
        // A sink never gets an empty piece, not even where a plain part of the page is empty.
        EXPECT_FALSE(s.empty()) << pg.name;
        streamed += s;
        biggest = std::max(biggest, s.size());
        ++calls;
      });
      // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts on a failure, for
      // some rows more than a million bytes.
      EXPECT_TRUE(streamed == whole.text) << pg.name;
      EXPECT_EQ(pieces, whole.pieces) << pg.name;
      EXPECT_LE(biggest, std::max(sink_buffer, pg.longest_plain)) << pg.name;
      // Shows that long output goes out in parts and is not gathered first. A page with nothing to
      // escape is left out, as its one plain part may go out in a single call.
      if (whole.pieces && whole.text.size() > 2 * sink_buffer) {
        EXPECT_GT(calls, 2u) << pg.name;
      }
    }
  }
}

// leading_doctype may see only the start of a page, so beside the doctype it tells whether the
// text ended before the question was settled. "</" is open, since a blank may follow and make it a
// comment, or a letter and make it an end tag; "<html>" is settled, as no doctype behind a tag
// counts.
TEST(LeadingDoctype, TellsWhenTheRestOfTheTextCouldChangeTheAnswer) {
  struct Start {
    const char* text;
    const char* doctype;
    // True goes with an empty doctype in these rows: a doctype without its ">" is not given in
    // part.
    bool needs_more;
  };
  const Start starts[] = {
      {"", "", true},
      {" \r\n\t", "", true},
      {"<!-", "", true},
      {"<!-- a comment not closed yet", "", true},
      {"<!-- a --", "", true},
      {"<", "", true},
      {"</", "", true},
      {"<!", "", true},
      {"<!doc", "", true},
      {"<?php", "", true},
      {"<!x", "", true},
      {"<!-- a --> <!DOC", "", true},
      {"<?xml version", "", true},
      {"<!DOCTYPE html", "", true},
      {"<!DOCTYPE html> rest", "<!DOCTYPE html>", false},
      {"<!-- a --><!doctype x>", "<!doctype x>", false},
      {"<html>", "", false},
      {"text", "", false},
      {"<!-- a --> <p>", "", false},
  };
  for (const Start& st : starts) {
    // Starts as the opposite of the right answer, so the test fails if the function leaves the
    // flag unwritten in either case.
    bool more = !st.needs_more;
    EXPECT_EQ(leading_doctype(st.text, &more), st.doctype) << st.text;
    EXPECT_EQ(more, st.needs_more) << st.text;
  }
}

// The start of a document as the browser's tokenizer reads it: blanks and
// comments of every kind are passed by, so a doctype behind them counts.
TEST(LeadingDoctype, CommentsEndWhereTheTokenizerEndsThem) {
  // An empty doctype means that text, a tag or an unfinished comment came first. "<!-->" is a
  // whole comment, but in "<!--!>" the "!>" belongs to the comment's text, which then runs on to
  // the "-->" behind the doctype and swallows it. "</ x>" is passed by like a comment, while
  // "</p>" is a real end tag and ends the search.
  const struct {
    const char* text;
    const char* doctype;
  } cases[] = {
      {"<!-- a --><!DOCTYPE html>", "<!DOCTYPE html>"},
      {"<!--><!DOCTYPE html>", "<!DOCTYPE html>"},
      {"<!---><!DOCTYPE html>", "<!DOCTYPE html>"},
      {"<!----><!DOCTYPE html>", "<!DOCTYPE html>"},
      {"<!-- a --!><!DOCTYPE html>", "<!DOCTYPE html>"},
      {"<!----!><!DOCTYPE html>", "<!DOCTYPE html>"},
      {"<!-- a --!> b --><!DOCTYPE html>", ""},  // " b -->" is text
      {"<!--!><!DOCTYPE html> -->", ""},       // "--!>" only ends a comment's body
      {"<!-- a -- b --><!DOCTYPE html>", "<!DOCTYPE html>"},
      {"<!-- <!-- --><!DOCTYPE html>", "<!DOCTYPE html>"},
      {"<?xml version=\"1.0\"?><!DOCTYPE html>", "<!DOCTYPE html>"},
      {"<?php echo 1 ?>\r\n<!DOCTYPE html>", "<!DOCTYPE html>"},
      {"<!x><!DOCTYPE html>", "<!DOCTYPE html>"},
      {"<![CDATA[ x ]]><!DOCTYPE html>", "<!DOCTYPE html>"},
      {"</ x><!DOCTYPE html>", "<!DOCTYPE html>"},
      {"</><!DOCTYPE html>", "<!DOCTYPE html>"},
      {"</p><!DOCTYPE html>", ""},
      {"<p><!DOCTYPE html>", ""},
      {"< !DOCTYPE html>", ""},
      {"<!DOCTYPEhtml>", "<!DOCTYPEhtml>"},
      {"<!doctype>", "<!doctype>"},
  };
  for (const auto& c : cases) EXPECT_EQ(leading_doctype(c.text), c.doctype) << c.text;
}

// What a sink was handed, in order.
struct Taken {
  std::string bytes;
  // The function holds a pointer to this object, so the Taken must stay alive and in place until
  // the run is over. It appends without a lock and relies on the pieces coming one at a time, in
  // order.
  TextSink sink() {
    return [this](std::string_view s) { bytes += s; };
  }
};

// Makes the reference for the segment tests: text and declaration from the file's bytes, then the
// whole page in one run. lead is only put in front, so the file given here must not begin with a
// mark of its own.
std::string by_page_text(std::string_view file, const CodePage& c, std::string_view lead) {
  Taken t;
  // A whole page is always one escaped piece, however often the sink is called for it.
  EXPECT_EQ(encrypt_page_to(page_text(file), Mode::whole_page, c, {}, lead, t.sink(),
                            charset_declaration(file)),
            1);
  return t.bytes;
}

// Random pages of the bytes where a cut could go wrong: line ends of every
// kind, Ctrl-Z, double-byte and UTF-8 characters, lead bytes in front of a
// line end, doctypes and comments at the start.
std::string random_page(std::mt19937& rng, std::size_t size, bool with_ctrl_z) {
  static const char* const starts[] = {"", "<!DOCTYPE html>\n", "\r\n<!-- c -->\r\n<!DOCTYPE x\r\n y>",
                                       "<?xml version=\"1.0\"?><!doctype html>", "<html>",
                                       "<!DOCTYPE html>\r\n<meta\ncharset=\"x\">"};
  // Joined without regard to characters, so new ones arise at the seams: a lone \xD6 in front of
  // "ab" takes the 'a' as its second byte in code page 936, and in front of "\r\n" it is left
  // without one.
  static const char* const parts[] = {
      "<p>", "</p>", " ", "=\"", "\">", "ab", "text ", "\r\n", "\n", "\r", "\n\n", "\r\r\n",
      "\xD6\xD0", "\xB0\xA1", "\x81\x40", "\xD6", "\xD6\r", "\xD6\n", "\xD6\r\n",
      "\xE4\xB8\xAD", "\xE4\xB8", "\x80", "\xFF", "\x81", "\x1A", "0123456789"};
  std::string page = starts[rng() % std::size(starts)];
  while (page.size() < size) {
    std::size_t k = rng() % std::size(parts);
    // Draws again instead of ending the loop. Without this a page meant to have no Ctrl-Z could
    // get one and end early.
    if (!with_ctrl_z && parts[k][0] == '\x1A') continue;
    page += parts[k];
  }
  // Half of the pages that may hold a Ctrl-Z get one at a line start, where it ends the text. It
  // goes into the second half, so that the first segments still have text in front of it. The page
  // needs at least two bytes, or the remainder would be taken by zero.
  if (with_ctrl_z && rng() % 2) page.insert(page.size() / 2 + rng() % (page.size() / 2), "\n\x1A");
  return page;
}

// The segments escape ASCII straight from the file's bytes, on each vector
// path of the encoder.
class SegmentPaths : public test::EachVectorPath {};
// Makes one run of the suite for each of scalar, sse2 and avx2. The fixture forces the path before
// a test and sets the best one again afterwards.
QUORVEX_ON_EACH_VECTOR_PATH(SegmentPaths);

TEST_P(SegmentPaths, GiveTheBytesOfThePageTextPath) {
  // A fixed seed: the generator's numbers are laid down by the C++ standard, so a failing round
  // gives the same page when it is run again.
  std::mt19937 rng(20261221);
  for (unsigned id : {936u, 932u, 1252u, 65001u}) {
    const CodePage& c = cp(id);
    std::size_t cut = 0, rounds = 0;
    // Segments this small put many edges into a short page, so line ends, characters and the end
    // of the text often fall on one.
    for (std::size_t segment : {100u, 160u, 250u}) {
      for (int round = 0; round < 120; ++round, ++rounds) {
        // From 4 to 15 segments long, as a page below four is not cut at all. One round in three
        // allows a Ctrl-Z.
        std::string page = random_page(rng, segment * (4 + rng() % 12), round % 3 == 0);
        const std::string_view lead = round % 2 ? "\xEF\xBB\xBF" : "";
        FileSegments segs;
        // Some random pages rightly refuse the cut, for example with a Ctrl-Z ending the text
        // early. They still count in rounds, which the check at the end relies on.
        if (!cut_into_segments(page, c, segs, segment)) continue;
        // Must be set between the cut and the run: encrypt_segments_to takes the declaration from
        // segs, and the cut is not asked to find it.
        segs.declaration = charset_declaration(page);
        ++cut;
        Taken t;
        EXPECT_EQ(encrypt_segments_to(segs, c, {}, lead, t.sink()), 1);
        ASSERT_TRUE(t.bytes == by_page_text(page, c, lead))
            << "code page " << id << ", segment " << segment << ", round " << round;
      }
    }
    // Each code page has 360 rounds, so more than 180 must have been cut. Without this the test
    // would also pass if every page were refused.
    EXPECT_GT(cut, rounds / 2) << "code page " << id << ": the pages must mostly be cut";
  }
}

// Bytes of a page that arrive only as they are waited for, a piece of an
// odd size at a time: a look at a byte before its wait sees a byte no page
// has. After fail_after bytes the read fails.
struct Arriving {
  // bytes gets its full size at once, so its address stays the same while it fills, and 0x1F marks
  // what has not come yet. page is a view of the caller's string, which must outlive this object.
  // Without fail_after the read never fails.
  explicit Arriving(std::string_view page, std::size_t piece, std::size_t fail_after = std::string::npos)
      : page(page), bytes(page.size(), '\x1F'), piece(piece), fail_after(fail_after) {}
  // The waiting function takes the number of bytes, counted from the start of the page, that must
  // be there when it returns. It holds a pointer to this object and travels inside the
  // FileSegments, so the object must live until the run has ended.
  std::function<void(std::size_t)> await() {
    return [this](std::size_t n) {
      // Segments wait from several threads; the lock keeps two of them from copying or moving the
      // mark of what is in at the same time.
      std::lock_guard<std::mutex> lock(m);
      // Tested before rounding and copying, so the call brings in nothing when it fails.
      if (n > fail_after) throw Error("read failed");
      // Rounds up to whole pieces but not past the end: with pieces of 61 a wait for 100 bytes
      // brings in 122. More may thus be there than was asked for, as with a real read.
      n = std::min(bytes.size(), (n + piece - 1) / piece * piece);
      // A wait for bytes that are already there changes nothing, so waits may come in any order
      // and in goes only upward.
      if (n > in) {
        std::memcpy(&bytes[in], page.data() + in, n - in);
        in = n;
      }
    };
  }
  std::string_view page;
  std::string bytes;
  std::size_t piece, fail_after, in = 0;
  std::mutex m;
};

// The same pages while they are read: each segment waits for its bytes, and
// its end is found as they come.
TEST_P(SegmentPaths, OfArrivingBytesGiveTheBytesOfThePageTextPath) {
  // A fixed seed here too, so the pages and the sizes of the arriving pieces repeat from run to
  // run.
  std::mt19937 rng(20261226);
  for (unsigned id : {936u, 1252u, 65001u}) {
    const CodePage& c = cp(id);
    std::size_t made = 0;
    for (std::size_t segment : {100u, 250u}) {
      for (int round = 0; round < 80; ++round) {
        const std::string page = random_page(rng, segment * (4 + rng() % 12), round % 3 == 0);
        Arriving arriving(page, std::size_t{1} + rng() % 97);
        FileSegments whole, segs;
        // The same page cut with all its bytes there, as the judge of whether the arriving one
        // should be cut.
        const bool cut = cut_into_segments(page, c, whole, segment);
        // With a waiting function the cut decides by the first segment and leaves the later ends
        // to the run. A refusal this early must therefore be one the full cut makes too.
        if (!cut_into_segments(arriving.bytes, c, segs, segment, arriving.await())) {
          EXPECT_FALSE(cut) << "the first segment decides alike";
          continue;
        }
        // Taken from the finished page, since arriving.bytes may still hold filler where the
        // declaration belongs.
        segs.declaration = charset_declaration(page);
        Taken t;
        try {
          encrypt_segments_to(segs, c, {}, "", t.sink());
        } catch (const NoPlaceToCut&) {
          // A later segment found no place to end, which shows only once its bytes are in. The
          // full cut must have refused the page as well; what the sink got so far is dropped.
          EXPECT_FALSE(cut) << "code page " << id << ", round " << round << ": a cut missed";
          continue;
        }
        ++made;
        ASSERT_TRUE(t.bytes == by_page_text(page, c, ""))
            << "code page " << id << ", segment " << segment << ", round " << round;
      }
    }
    // Of 160 rounds for each code page more than 50 must have run to the end, so that refusals
    // cannot make the test empty.
    EXPECT_GT(made, 50u) << "code page " << id;
  }
}

// A read that fails in the middle stops every segment's thread: the error
// comes out, and nothing behind the failure was escaped.
TEST(Segments, ReadFailingMidwayStopsTheSegments) {
  std::string page;
  while (page.size() < 200 * 64) page += "<p>\xD6\xD0 line</p>\r\n";
  const std::string whole = by_page_text(page, cp(936), "");
  // The read fails within the first segment of 64 bytes, in the middle, and with only the last
  // byte missing.
  for (std::size_t fail_after : {std::size_t{40}, page.size() / 2, page.size() - 1}) {
    Arriving arriving(page, 61, fail_after);
    FileSegments segs;
    // Stands outside the try: the cut has to succeed even when the read fails after 40 bytes, so
    // the error must come from the run.
    ASSERT_TRUE(cut_into_segments(arriving.bytes, cp(936), segs, 64, arriving.await()));
    Taken t;
    try {
      encrypt_segments_to(segs, cp(936), {}, "", t.sink());
      ADD_FAILURE() << "no error, failing after " << fail_after;
    } catch (const Error& e) {
      // The error raised in the waiting function comes out with its own message, although a
      // segment's thread may have been the one waiting.
      EXPECT_STREQ(e.what(), "read failed");
    }
    // No byte of this page gives more than three bytes of escape, so four for each byte read, and
    // 200 for the wrapper's start, leave room. A run that went on behind the failure would pass
    // this limit for the early failures.
    EXPECT_LT(t.bytes.size(), 4 * fail_after + 200) << "failing after " << fail_after;
    // Whatever reached the sink must be the beginning of the full output, without a gap or a
    // segment out of turn.
    EXPECT_TRUE(whole.compare(0, t.bytes.size(), t.bytes) == 0) << "what went out is the page's";
  }
}

// A run of bytes from 0x80 up is widened from its page text, but where it
// ends is found in the bytes: carriage returns that the page text drops may
// stand between a lead byte and its second byte, or fill a long ASCII run.
TEST_P(SegmentPaths, RunsOfOtherBytesEndWhereThePageTextAllows) {
  // 17 carriage returns are more than one 16-byte vector holds, so a lead byte and its second byte
  // can lie in different loads; 20 letters do the same for the ASCII run behind them.
  const std::string ascii(20, 'a'), crs(17, '\r');
  // Carriage returns alone vanish from the page text, so "\xD6\r\x40" is the pair \xD6\x40 and the
  // 0x40 must not be escaped as ASCII. With a line feed among them the line ends there, and the
  // lead byte stays without a second one.
  const std::pair<unsigned, std::vector<std::string>> sets[] = {
      {936,
       {"\xD6\r\x40" + ascii, "\xD6" + crs + "\x40" + ascii, "\xD6" + crs + "\xD0" + ascii,
        "\x95" + crs + "\r\x5C" + ascii, "\xD6\n" + ascii, "\xD6\r\n" + ascii, "\xD6" + crs + "\n" + ascii,
        "\xD6\xD0" + crs + ascii, "\xD6" + crs}},
      {932, {"\x82\r\xA0" + ascii, "\x81" + crs + "\x40" + ascii, "\x81\r\n\x40" + ascii}},
      {65001,
       {"\xE4\xB8" + crs + "\xAD" + ascii, "\xE4\xB8\r\n" + ascii, "\xE4\xB8" + crs + "b" + ascii,
        "\xE4" + crs + "\xB8\xAD"}},
      {1252, {"\xE9" + crs + ascii, "\xE9\r\xE9" + ascii}},
  };
  for (const auto& [id, snippets] : sets) {
    for (const std::string& snippet : snippets) {
      // Moves the snippet across offsets just below, at and above 32, and near 16 and 64, where a
      // vector load begins or ends.
      for (std::size_t at : {0u, 1u, 15u, 31u, 32u, 33u, 63u}) {
        std::string page;
        while (page.size() < 16 * 256) page += std::string(at % 7, 'x') + "<p>line</p>\r\n";
        // One copy goes to the middle and one into the first segment, which is 256 bytes long. The
        // later place is filled first, so the second insertion does not depend on it.
        page.insert(page.size() / 2 + at, snippet);
        page.insert(100 + at, snippet);
        FileSegments segs;
        // Has to succeed for all of these pages, so no snippet drops out of the comparison unseen.
        ASSERT_TRUE(cut_into_segments(page, cp(id), segs, 256)) << id << " at " << at;
        Taken t;
        encrypt_segments_to(segs, cp(id), {}, "", t.sink());
        ASSERT_TRUE(t.bytes == by_page_text(page, cp(id), ""))
            << "code page " << id << ", " << testing::PrintToString(snippet) << " at " << at;
      }
    }
  }
}

// The text may end where a segment does: the segment in front must lose the
// line feed that ends the text, though the Ctrl-Z lies behind it.
TEST(Segments, TextEndingRightAtASegmentEdge) {
  const std::size_t segment = 64;
  std::string lines;
  while (lines.size() < 12 * segment) lines += "<p>\xD6\xD0 line</p>\r\n";
  FileSegments s;
  // Cut once only to learn where the edges fall; the pages below are then built around those
  // offsets.
  ASSERT_TRUE(cut_into_segments(lines, cp(936), s, segment));
  // An end is the offset one past its segment. Edge 0 is left out, because a text ending right
  // behind the first segment is not cut; the last one tried is the final edge that still has a
  // segment behind it.
  for (std::size_t k : {std::size_t{1}, std::size_t{2}, s.ends.size() - 2}) {
    std::string page = lines;
    // The line feed becomes the last byte of segment k and the Ctrl-Z the first byte of the next,
    // so the Ctrl-Z stands at a line start and ends the text exactly at the edge. Both overwrite a
    // byte, which keeps the length and the later offsets.
    page[s.ends[k] - 1] = '\n';
    page[s.ends[k]] = '\x1A';
    FileSegments cut;
    ASSERT_TRUE(cut_into_segments(page, cp(936), cut, segment)) << k;
    // If the changed bytes had moved a cut, the Ctrl-Z would lie inside a segment and the case
    // would not be the one meant.
    ASSERT_EQ(cut.ends, s.ends) << "the same cuts, so the Ctrl-Z stands at the edge";
    Taken t;
    encrypt_segments_to(cut, cp(936), {}, "", t.sink());
    EXPECT_TRUE(t.bytes == by_page_text(page, cp(936), "")) << "ending behind segment " << k;
  }
}

// A refusal is an answer and not an error: false sends the caller to the page text route, which
// handles any page.
TEST(Segments, PagesThatAreNotCutGoTheOrdinaryWay) {
  const std::size_t segment = 64;
  std::string lines;
  while (lines.size() < 20 * segment) lines += "<p>a line</p>\r\n";
  struct Page {
    const char* name;
    std::string bytes;
  };
  // A cut needs two bytes in a row below 0x40, such as CR LF, because neither can then be the
  // second byte of a double-byte character; a page of 'b' has no such place. The other rows leave
  // the end of the text or the doctype open at the first segment.
  const Page pages[] = {
      {"below four segments", lines.substr(0, 3 * segment)},
      {"no two bytes in a row below 0x40", std::string(20 * segment, 'b')},
      {"a Ctrl-Z at a line start in the first segment", "<p>\n\x1A" + lines},
      {"a Ctrl-Z at a line start right behind the first segment",
       [&] {
         std::string p = lines;
         FileSegments s;
         EXPECT_TRUE(cut_into_segments(p, cp(1252), s, segment));
         // Inserted at the first edge, before the byte in front of it is changed; that byte lies
         // ahead of the insertion and keeps its offset. The Ctrl-Z then follows a line feed and
         // ends the text where the first segment ends.
         p.insert(s.ends[0], "\x1A");
         p[s.ends[0] - 1] = '\n';
         return p;
       }()},
      {"a doctype behind a comment longer than the first segment",
       "<!--" + std::string(2 * segment, '-') + "--><!DOCTYPE html>" + lines},
  };
  for (const Page& pg : pages) {
    FileSegments s;
    EXPECT_FALSE(cut_into_segments(pg.bytes, cp(1252), s, segment)) << pg.name;
  }
  FileSegments s;
  // The counter-check: the unchanged lines are cut, so the rows built from them are refused for
  // what was changed in them.
  EXPECT_TRUE(cut_into_segments(lines, cp(1252), s, segment)) << "the page the others are made of";
  // A system may lack this code page; code_page then gives null and the check is left out.
  if (const std::unique_ptr<CodePage> gb = platform::code_page(cp_gb18030)) {
    EXPECT_FALSE(cut_into_segments(lines, *gb, s, segment)) << "digits stand inside GB18030 characters";
  }
}

// Here the bar counts bytes of the file, while escapestr counts code units: a double-byte
// character moves it by two.
TEST(Segments, ProgressCountsThePageBytesAndEndsAtZero) {
  std::string page;
  while (page.size() < 50 * 64) page += "<p>\xD6\xD0\xCE\xC4</p>\r\n";
  FileSegments segs;
  ASSERT_TRUE(cut_into_segments(page, cp(936), segs, 64));
  std::size_t max = 0, last = 1, highest = 0, pumps = 0;
  Progress p;
  p.set_max = [&](std::size_t m) { max = m; };
  p.set_position = [&](std::size_t pos) {
    EXPECT_LE(pos, max);
    // Zero is let through because it clears the bar at the end. Segments may be finished in
    // another order than they stand in, yet the position must not fall in between.
    EXPECT_TRUE(pos == 0 || pos >= highest) << "the bar never goes back";
    highest = std::max(highest, pos);
    last = pos;
  };
  p.pump = [&] { ++pumps; };
  Taken t;
  encrypt_segments_to(segs, cp(936), p, "", t.sink());
  EXPECT_EQ(max, page.size());
  EXPECT_EQ(highest, page.size());
  EXPECT_EQ(last, 0u);
  // At least one pump for each segment, so a long page does not hold up the window.
  EXPECT_GE(pumps, segs.ends.size()) << "the window's messages run between segments";
  EXPECT_TRUE(t.bytes == by_page_text(page, cp(936), ""));
}

// A full disk halfway, or a pump that throws: the error comes out, every
// thread is back, and nothing more reaches the sink.
TEST(Segments, AnErrorStopsEveryThreadAndComesOut) {
  std::string page;
  while (page.size() < 200 * 64) page += "<p>a line of text</p>\n";
  FileSegments segs;
  ASSERT_TRUE(cut_into_segments(page, cp(1252), segs, 64));
  // Many rounds over the same segs, since threads may meet the error at a different moment each
  // time. A failed run must leave segs fit for the next one.
  for (int round = 0; round < 40; ++round) {
    // Atomic, so the counts hold whichever thread calls the sink.
    std::atomic<int> calls{0}, after{0};
    const int fail_at = 1 + round % 7;
    auto sink = [&](std::string_view) {
      // Looks at the count before raising it: reaching fail_at here means that the failing call
      // has already been made, so this one came too late. With fail_at 3 the third call throws and
      // a fourth would be counted in after.
      if (calls >= fail_at) ++after;
      if (++calls == fail_at) throw std::runtime_error("disk full");
    };
    EXPECT_THROW(encrypt_segments_to(segs, cp(1252), {}, "", sink), std::runtime_error) << round;
    EXPECT_EQ(after, 0) << "nothing written behind the failed write, round " << round;

    Progress p;
    int pumps = 0;
    // Throws on one call only, the first to the fifth by round. If the run went on after it, later
    // pumps would pass quietly and no error would come out.
    p.pump = [&] {
      if (++pumps == 1 + round % 5) throw std::runtime_error("window closed");
    };
    EXPECT_THROW(encrypt_segments_to(segs, cp(1252), p, "", [](std::string_view) {}), std::runtime_error)
        << round;
  }
}

}  // namespace
}  // namespace quorvex
