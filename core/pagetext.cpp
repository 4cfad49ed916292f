#include "core/pagetext.h"

#include <algorithm>
#include <cstring>

namespace quorvex {

std::string page_text(std::string_view file) {
  // Ctrl-Z at a line start ends the text: find that point first so the
  // result can be sized exactly.
  std::size_t end = file.size();
  for (std::size_t line = 0; line < file.size();) {
    if (file[line] == '\x1A') {
      end = line;
      break;
    }
    const void* lf = std::memchr(file.data() + line, '\n', file.size() - line);
    if (!lf) break;
    line = static_cast<std::size_t>(static_cast<const char*>(lf) - file.data()) + 1;
  }
  std::string_view text = file.substr(0, end);
  if (text.empty()) return {};

  std::size_t lfs = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  std::size_t crs = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r'));
  std::size_t lines = lfs + (text.back() == '\n' ? 0 : 1);
  std::string out(2 * lines + text.size() - lfs - crs, '\0');

  char* o = out.data();
  const char* p = text.data();
  const char* stop = p + text.size();
  while (p < stop) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(stop - p)));
    const char* line_end = lf ? lf : stop;
    *o++ = '\r';
    *o++ = '\n';
    // Every CR inside a line is either part of its CR LF or a lone one: both go.
    while (p < line_end) {
      const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(line_end - p)));
      const char* run_end = cr ? cr : line_end;
      std::memcpy(o, p, static_cast<std::size_t>(run_end - p));
      o += run_end - p;
      p = cr ? cr + 1 : line_end;
    }
    p = lf ? lf + 1 : stop;
  }
  return out;
}

}  // namespace quorvex
