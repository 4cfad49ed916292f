#pragma once
// The console front end run in the test's own process, and the paths as it
// prints them.
#include <filesystem>
#include <fstream>
#include <map>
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

// Every file below root with its bytes, by its path below root.
inline std::map<std::string, std::string> tree(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  for (auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    files[std::filesystem::relative(e.path(), root).generic_string()] = bytes.str();
  }
  return files;
}

// Every entry below root, links not followed, with what a run could change
// of it: a folder's name, a link's target, a file's bytes, time and whether
// it may be written.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> entries;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).generic_string();
    if (e.is_symlink()) {
      entries[rel] = "link to " + fs::read_symlink(e.path()).generic_string();
    } else if (e.is_directory()) {
      entries[rel] = "folder";
    } else {
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      const bool writable = (e.status().permissions() & fs::perms::owner_write) != fs::perms::none;
      entries[rel] = bytes.str() + (writable ? " (writable, " : " (read-only, ") +
                     std::to_string(e.last_write_time().time_since_epoch().count()) + ")";
    }
  }
  return entries;
}

inline std::string shown(const TempFolder& dir, const std::string& rel) { return dir.shown(rel); }

}  // namespace quorvex::test
