#include "core/scan.h"

#include <set>
#include <utility>

namespace quorvex {
namespace {

using Visited = std::set<std::pair<std::uint64_t, std::uint64_t>>;

// False when the folder was seen before in this scan.
bool first_visit(const std::string& folder, const ScanHooks& hooks, Visited& visited) {
  FileIdentity id = hooks.identify(folder);
  // Without an identity the folder is scanned: a real loop has one.
  return !id.known || visited.emplace(id.volume, id.index).second;
}

void scan(bool subfolders, const std::string& folder, const ScanHooks& hooks, Visited& visited) {
  if (hooks.entered) hooks.entered(folder);
  hooks.list_folder(folder, [&](const FolderEntry& e) {
    if (hooks.pump) hooks.pump();
    if (e.is_folder) {
      if (subfolders && e.name != "." && e.name != "..") {
        std::string sub = folder + std::string(e.name) + "\\";
        if (first_visit(sub, hooks, visited)) scan(subfolders, sub, hooks, visited);
      }
      return;
    }
    if (e.is_volume_label) return;
    if (hooks.accept(e.name))
      hooks.append(folder + std::string(e.name));
    else if (hooks.other)
      hooks.other(folder + std::string(e.name));
  });
}

}  // namespace

void searchnews(bool subfolders, const std::string& folder, const ScanHooks& hooks) {
  Visited visited;
  if (subfolders) first_visit(folder, hooks, visited);
  scan(subfolders, folder, hooks, visited);
}

}  // namespace quorvex
