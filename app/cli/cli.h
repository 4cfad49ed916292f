#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace quorvex::cli {

// The console front end: what the window's Start button does, without a
// window. Returns the exit code: 0 all encrypted, 1 a file failed, 2 usage.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool progress_on_terminal);

}  // namespace quorvex::cli
