#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace quorvex::cli {

class Interruptions;

// The console front end: what the window's Start button does, without a
// window. Returns the exit code: 0 all encrypted, 1 a file failed or the run
// was stopped, 2 usage. interruptions: what stops the run (none: nothing).
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool progress_on_terminal, Interruptions* interruptions = nullptr);

}  // namespace quorvex::cli
