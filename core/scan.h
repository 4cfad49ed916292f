#pragma once
// The folder scan shared by the window's folder intake and the console.
#include <functional>
#include <string>
#include <string_view>

#include "core/files.h"

namespace quorvex {

struct FolderEntry {
  std::string_view name;
  bool is_folder = false;
  bool is_volume_label = false;
};

// Calls f for every entry of folder (which ends in a backslash), hidden and
// system ones included, in the order the file system lists them. False when
// the enumeration cannot be started.
using ListFolder = std::function<bool(const std::string& folder,
                                      const std::function<void(const FolderEntry&)>& f)>;

struct ScanHooks {
  ListFolder list_folder;
  // Which folder a path names, so that links and junctions that lead back
  // to a folder of the scan end there instead of looping.
  std::function<FileIdentity(const std::string& folder)> identify;
  std::function<bool(std::string_view name)> accept;   // ism of the bare name
  std::function<void(std::string path)> append;        // a new waiting row
  std::function<void()> pump;                          // before each entry
  // Empty for the window. The files accept refused, for the console's
  // copies, and each folder as its entries are listed.
  std::function<void(std::string path)> other;
  std::function<void(const std::string& folder)> entered;
};

// Depth first: a sub-folder's files stand where the sub-folder comes. A
// folder reached a second time in one scan, by whatever link, is passed over.
void searchnews(bool subfolders, const std::string& folder, const ScanHooks& hooks);

}  // namespace quorvex
