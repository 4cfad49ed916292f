/*
 * Turns the filter list into file bytes and back; entries whose text holds no CR or LF survive the
 * round trip.
 */
#include "core/settings/filterfile.h"

namespace quorvex {

std::vector<FilterEntry> parse_filter_file(std::string_view bytes) {
  std::vector<FilterEntry> entries;
  std::size_t i = 0;
  // Tested only between lines, so a Ctrl+Z further along a line stays in the text.
  while (i < bytes.size() && bytes[i] != '\x1A') {
    std::string line;
    for (; i < bytes.size(); ++i) {
      char c = bytes[i];
      if (c == '\n') {
        ++i;
        break;
      }
      if (c == '\r') {
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
          i += 2;
          break;
        }
        continue;
      }
      line += c;
    }
    FilterEntry e;
    // Any flag but '1' reads as unchecked, and is still cut from the text.
    e.checked = !line.empty() && line[0] == '1';
    if (!line.empty()) e.text = line.substr(1);
    entries.push_back(std::move(e));
  }
  return entries;
}

std::string filter_file_bytes(const std::vector<FilterEntry>& entries) {
  std::string out;
  for (const FilterEntry& e : entries) {
    out += e.checked ? '1' : '0';
    out += e.text;
    out += "\r\n";
  }
  return out;
}

}  // namespace quorvex
