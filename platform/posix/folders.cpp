/*
 * Hands each entry that readdir returns, "." and ".." included, to the caller's function, in no
 * sorted order.
 */
#include <dirent.h>
#include <sys/stat.h>

#include "platform/platform.h"

namespace quorvex::platform {

bool list_folder(const std::string& folder, const std::function<void(const FolderEntry&)>& f) {
  std::string p = folder;
  for (char& c : p)
    if (c == '\\') c = '/';
  DIR* d = ::opendir(p.c_str());
  if (!d) return false;
  while (dirent* e = ::readdir(d)) {
    FolderEntry entry;
    entry.name = e->d_name;
    bool dir = e->d_type == DT_DIR;
    // d_type does not tell what a link leads to, so stat follows it; folder must end in a
    // separator for the joined path.
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st;
      dir = ::stat((p + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    entry.is_folder = dir;
    f(entry);
  }
  ::closedir(d);
  return true;
}

}  // namespace quorvex::platform
