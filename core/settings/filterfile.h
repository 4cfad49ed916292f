#pragma once
// filt.dat: one filter entry a line, a flag character ("1" checked) and then
// the extension.
#include <string>
#include <string_view>
#include <vector>

#include "core/filelist.h"

namespace quorvex {

// Lines end at LF or CR LF; a CR without LF is dropped; a Ctrl+Z that begins a
// line ends the file. The first character of a line is always the flag, so an
// empty line gives an empty, unchecked entry.
std::vector<FilterEntry> parse_filter_file(std::string_view bytes);

// Every line ends in CR LF; no entries, no bytes.
std::string filter_file_bytes(const std::vector<FilterEntry>& entries);

}  // namespace quorvex
