#include "core/scan.h"

namespace quorvex {

void searchnews(bool subfolders, const std::string& folder, const ScanHooks& hooks) {
  hooks.list_folder(folder, [&](const FolderEntry& e) {
    if (hooks.pump) hooks.pump();
    if (e.is_folder) {
      if (subfolders && e.name != "." && e.name != "..")
        searchnews(subfolders, folder + std::string(e.name) + "\\", hooks);
      return;
    }
    if (!e.is_volume_label && hooks.accept(e.name)) hooks.append(folder + std::string(e.name));
  });
}

}  // namespace quorvex
