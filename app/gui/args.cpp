/*
 * Works in one pass with a single index: each turn of the outer loop takes one argument, whose
 * bytes the inner loop gathers.
 */
#include "app/gui/args.h"

namespace quorvex::gui {

std::vector<std::string> command_line_arguments(std::string_view line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  bool first = true;
  for (;;) {
    // Blanks and control characters separate arguments.
    while (i < line.size() && static_cast<unsigned char>(line[i]) <= ' ') ++i;
    if (i >= line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || static_cast<unsigned char>(line[i]) > ' ')) {
      // A quote may come mid-word: a"b c"d gives ab cd, and one left open runs to the end.
      if (line[i] == '"')
        quoted = !quoted;
      else
        arg += line[i];
      ++i;
    }
    if (first)
      first = false;
    else if (!arg.empty())
      args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace quorvex::gui
