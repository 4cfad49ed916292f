#pragma once
// Which code page a page's own bytes ask for, decided as a browser does:
// a byte-order mark first, then a charset declared near the top.
#include <cstddef>
#include <string_view>

namespace quorvex {

struct PageCharset {
  unsigned code_page = 0;   // 0: nothing said, the ANSI code page applies
  std::size_t bom = 0;      // bytes of a UTF-8 byte-order mark at the start
  bool utf16 = false;       // a UTF-16 byte-order mark: refused
};

// Code page of a charset label (utf-8, gbk, big5, windows-1252, ...), or 0.
unsigned code_page_of_label(std::string_view label);

// Looks at no more than the first 1024 bytes.
PageCharset detect_page_charset(std::string_view file_bytes);

}  // namespace quorvex
