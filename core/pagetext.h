#pragma once
// A file's bytes as the run reads them: each line preceded by CR LF, line
// ends LF or CR LF, a lone CR dropped, a Ctrl-Z at a line start ends it all.
#include <string>
#include <string_view>

namespace quorvex {

std::string page_text(std::string_view file_bytes);

// The page text of bytes from inside the text, neither its first line's
// CR LF nor the end: every LF made CR LF, every CR dropped. Writes within
// room bytes at out (twice the bytes are always enough); returns the end.
char* page_text_lines(char* out, std::string_view bytes, std::size_t room);

}  // namespace quorvex
