#include "core/own_output.h"

#include <algorithm>
#include <functional>

#include "core/error.h"
#include "core/restore.h"

namespace quorvex {

bool is_own_output(std::string_view file, Mode mode, const CodePage& ansi,
                   const CodePageSource& code_page_for) {
  // An ordinary page pays one search, which skips along by the length of
  // the head (a search by its first byte stops at every "<" of the page);
  // the rule of what is ours is the restore's, where it lives once.
  static const std::boyer_moore_horspool_searcher head(wrapper_head.begin(), wrapper_head.end());
  if (std::search(file.begin(), file.end(), head) == file.end()) return false;
  try {
    return restore_page(file, ansi, code_page_for).made_in(mode);
  } catch (const CharsetNotCertain& e) {
    return e.mode.made_in(mode);  // ours, though its charset cannot be told
  } catch (const Error&) {
    return false;  // our script with something else around it: a page like any other
  }
}

bool now_own_output(Files& files, const std::string& path, Mode mode, const CodePage& ansi,
                    const CodePageSource& code_page_for) {
  std::string bytes;
  return files.read_file(path, bytes) == 0 && is_own_output(bytes, mode, ansi, code_page_for);
}

}  // namespace quorvex
