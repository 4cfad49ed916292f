#pragma once
// The command line as the program's arguments: split at blanks, double quotes
// group a path with blanks and are dropped, the program's own path first and
// not an argument. No backslash escapes: "C:\dir\" is the folder C:\dir\.
// An empty argument ("") names no file and is left out.
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::gui {

std::vector<std::string> command_line_arguments(std::string_view command_line);

}  // namespace quorvex::gui
