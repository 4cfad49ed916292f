#pragma once
// A file's bytes as the run reads them: each line preceded by CR LF, line
// ends LF or CR LF, a lone CR dropped, a Ctrl-Z at a line start ends it all.
#include <string>
#include <string_view>

namespace quorvex {

std::string page_text(std::string_view file_bytes);

}  // namespace quorvex
