#include <windows.h>

#include "platform/platform.h"

namespace quorvex::platform {

bool list_folder(const std::string& folder, const std::function<void(const FolderEntry&)>& f) {
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA((folder + "*.*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return false;
  // Closed also when the caller's work for an entry throws.
  struct Close {
    HANDLE h;
    ~Close() { FindClose(h); }
  } close{h};
  do {
    FolderEntry e;
    e.name = data.cFileName;
    e.is_folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    e.is_volume_label = false;  // FindFirstFile never lists the volume label
    f(e);
  } while (FindNextFileA(h, &data));
  return true;
}

}  // namespace quorvex::platform
