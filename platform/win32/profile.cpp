// misuc.dat through the system's profile functions, which match names
// regardless of case and keep what they do not know.
#include <windows.h>

#include <string>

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

}  // namespace

std::unique_ptr<ProfileStore> native_profile() { return std::make_unique<Win32Profile>(); }

}  // namespace quorvex::platform
