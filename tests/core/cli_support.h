#pragma once
// The console front end run in the test's own process, and the paths as it
// prints them.
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "support.h"

namespace quorvex::test {

struct CliResult {
  int code;
  std::string out, err;
};

inline CliResult cli(std::vector<std::string> args) {
  std::ostringstream out, err;
  int code = cli::run(args, out, err, false);
  return {code, out.str(), err.str()};
}

inline std::string shown(const TempFolder& dir, const std::string& rel) { return dir.shown(rel); }

}  // namespace quorvex::test
