// No profile functions here: the portable INI code over the native files.
#include "platform/profile.h"

#include <unistd.h>

#include "core/settings/ini.h"
#include "platform/platform.h"

namespace quorvex::platform {
namespace {

class PosixProfile final : public ProfileStore {
 public:
  std::string read(const std::string& file, const std::string& section, const std::string& key,
                   const std::string& fallback) override {
    return ini_.read(file, section, key, fallback);
  }
  bool write(const std::string& file, const std::string& section, const std::string& key,
             const std::string& value) override {
    return ini_.write(file, section, key, value);
  }
  void flush(const std::string& file) override { ini_.flush(file); }

 private:
  // ini_ is built from *files_, so files_ must stay declared first: members are initialised in
  // declaration order.
  std::unique_ptr<Files> files_ = native_files();
  IniFileStore ini_{*files_};
};

}  // namespace

std::unique_ptr<ProfileStore> native_profile() { return std::make_unique<PosixProfile>(); }

SettingsFolders settings_folders(const std::string& executable) {
  SettingsFolders f;
  // The slash is kept: "/opt/q/run" gives "/opt/q/". Without a slash, npos + 1 wraps to 0 and the
  // folder is empty.
  f.beside = executable.substr(0, executable.find_last_of('/') + 1);
  // An empty folder counts as not writable; access asks for the real user id, not the effective
  // one.
  f.beside_writable = !f.beside.empty() && ::access(f.beside.c_str(), W_OK) == 0;
  return f;
}

}  // namespace quorvex::platform
