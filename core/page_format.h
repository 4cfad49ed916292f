#pragma once
// What the encryption writes and the restore reads, in one place: the script
// wrapper and the lines around a whole page, the tags the modes cut at, the
// byte-order mark, and the charset a page is widened in. A rule that both
// directions kept a copy of drifted apart once, and the restore then wrote
// other bytes than the page had.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/codepage.h"

namespace quorvex {

inline constexpr std::string_view wrapper_head =
    "<SCRIPT LANGUAGE=\"Javascript\">\r\n<!--\r\ndocument.write(unescape(\"";
inline constexpr std::string_view wrapper_tail = "\"))\r\n//--></SCRIPT>\r\n";
// Around the wrapper of a whole page.
inline constexpr std::string_view html_head = "<HTML>\r\n";
inline constexpr std::string_view html_tail = "</HTML>";
// In front of every line of the page text; behind a doctype or a charset
// declaration kept in front of a whole page; in front of a body's wrapper.
inline constexpr std::string_view line_break = "\r\n";
inline constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";

// The tags the modes find, in small letters (find_lowered).
inline constexpr std::string_view body_start = "<body";
inline constexpr std::string_view body_end = "</body>";
inline constexpr std::string_view script_start = "<script language=";
inline constexpr std::string_view script_test = "script language=";
inline constexpr std::string_view script_end = "</script>";

// What whole-page output puts in front of the wrapper: lead, then the
// doctype and the charset declaration (each with CR LF, when there is one),
// then html_head. The browser takes its rendering mode and its charset from
// them before any script runs; the string still holds both.
std::string whole_page_front(std::string_view lead, std::string_view doctype,
                             std::string_view declaration);

// The charset a file's page text is widened in, as the browser reads the
// file: a byte-order mark (its bytes stay in front of the output, outside
// the escaped text), else a charset declared among the first 1024 bytes,
// else the ANSI code page. A declared code page the system lacks is ANSI
// too. Without a look-up every page is ANSI and a mark is text like any other.
struct PageCodePage {
  const CodePage* cp = nullptr;
  std::size_t bom = 0;
  bool utf16 = false;  // refused: the page text is 8-bit
};
PageCodePage choose_code_page(std::string_view file, const CodePage& ansi,
                              const CodePageSource& code_page_for);
// The code page a declared number comes to: its own, or ANSI.
const CodePage& declared_code_page(unsigned id, const CodePage& ansi,
                                   const CodePageSource& code_page_for);

// Turns a page text into the file it is read from, every line ending in
// CR LF: the line break in front of the first line moved behind the last.
// False for a text that is not empty and does not begin with a line break.
bool page_text_to_file(std::string& text);
// True when reading file gives the page text it was turned from: no lone
// CR or LF, no line that begins with Ctrl-Z.
bool reads_back(std::string_view file);

// Body-only mode's span: the first "<body" through the first "</body>"
// behind it, [begin, end).
bool body_span(std::string_view page, std::size_t& begin, std::size_t& end);

// Script-only mode's blocks in page order, each [begin, end) from the "<" of
// its start tag through the ">" of its end tag, found by the mode's passes.
// Every byte outside them stays as it is.
class ScriptOnlyBlocks {
 public:
  explicit ScriptOnlyBlocks(std::string_view page) : page_(page) {}
  bool next(std::size_t& begin, std::size_t& end);

 private:
  std::string_view page_;
  std::size_t rest_ = 0;  // where the next pass starts
  // A position found earlier is still the first one while it lies in the
  // rest; a page of many blocks is not searched again from each.
  std::size_t start_ = 0, test_ = 0;
  bool start_known_ = false, test_known_ = false;
};

}  // namespace quorvex
