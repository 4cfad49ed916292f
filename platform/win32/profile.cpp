// misuc.dat through the system's profile functions, which match names
// regardless of case and keep what they do not know.
#include <windows.h>
#include <shlobj.h>

#include <string>

#include "core/filelist.h"
#include "platform/platform.h"
#include "platform/profile.h"

namespace quorvex::platform {
namespace {

class Win32Profile final : public ProfileStore {
 public:
  std::string read(const std::string& file, const std::string& section, const std::string& key,
                   const std::string& fallback) override {
    // The call cannot say how long the value is; grow until it fits.
    std::string buf(2048, '\0');
    for (;;) {
      DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), fallback.c_str(), buf.data(),
                                         static_cast<DWORD>(buf.size()), file.c_str());
      if (n + 1 < buf.size() || buf.size() >= (1u << 20)) {
        buf.resize(n);
        return buf;
      }
      buf.resize(buf.size() * 4);
    }
  }

  bool write(const std::string& file, const std::string& section, const std::string& key,
             const std::string& value) override {
    // Windows refuses to write a read-only file; Wine run as root would
    // write it all the same.
    DWORD attrs = GetFileAttributesA(file.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY)) return false;
    return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), file.c_str()) !=
           FALSE;
  }

  void flush(const std::string& file) override {
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
  }
};

// A file made there and gone again: the folder's access list, a read-only
// medium and the program's manifest (no virtualization) answer as they would
// for the save.
bool can_make_file_in(const std::string& folder) {
  for (unsigned n = 0; n < 100; ++n) {
    std::string probe = folder + "~quorvex-" + std::to_string(GetCurrentProcessId()) + "-" +
                        std::to_string(n) + ".tmp";
    HANDLE h = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                           nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

std::string user_settings_folder() {
  char path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path)) || !path[0])
    return {};
  std::string folder(path);
  if (folder.back() != '\\') folder += '\\';
  return folder + "Quorvex\\";
}

}  // namespace

std::unique_ptr<ProfileStore> native_profile() { return std::make_unique<Win32Profile>(); }

SettingsFolders settings_folders(const std::string& executable) {
  SettingsFolders f;
  f.beside = std::string(folder_part(executable, *ansi_code_page()));
  f.beside_writable = can_make_file_in(f.beside);
  f.per_user = user_settings_folder();
  return f;
}

}  // namespace quorvex::platform
