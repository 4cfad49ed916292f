#pragma once
// Which code page a page's own bytes ask for, decided as a browser does:
// a byte-order mark first, then a charset declared near the top.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

struct PageCharset {
  unsigned code_page = 0;   // 0: nothing said, the ANSI code page applies
  std::size_t bom = 0;      // bytes of a UTF-8 byte-order mark at the start
  bool utf16 = false;       // a UTF-16 byte-order mark: refused
};

// The bytes a declaration counts in.
inline constexpr std::size_t prescan_bytes = 1024;

// Code page of a charset label (utf-8, gbk, big5, windows-1252, ...), or 0.
unsigned code_page_of_label(std::string_view label);

// Looks at no more than the first 1024 bytes: the first <meta> there with a
// label it knows.
PageCharset detect_page_charset(std::string_view file_bytes);

// The page's charset declaration as it stands in its page text: the first
// <meta> element among the first 1024 bytes of the file that names a
// charset (a charset attribute, or a content attribute holding "charset="),
// known label or not; empty when there is none or the text ends before it.
// Whole-page output puts it in front, so that the browser reads the page in
// the charset it was written in: it decides before any script runs.
// needs_more: file_bytes is the head of a file and the element ends behind it.
std::string charset_declaration(std::string_view file_bytes, bool* needs_more = nullptr);

// Every code page that a <meta> of text names, also by a label cut short
// (the first 1024 bytes may end inside one).
std::vector<unsigned> named_code_pages(std::string_view text);

// A page text (without a mark) reaches this far into the file it came from
// when its first 1024 bytes all had LF line ends: what possible_declarations
// needs of it.
inline constexpr std::size_t declaration_reach = 2 + 2 * prescan_bytes;

// What detect_page_charset gives for each file the page text can have come
// from, each of its line ends LF or CR LF: code page numbers, 0 for none. A
// lone CR or a Ctrl-Z line among the first 1024 bytes, which the page text
// does not keep, is not thought of.
std::vector<unsigned> possible_declarations(std::string_view page_text);

}  // namespace quorvex
