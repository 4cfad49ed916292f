#pragma once
// misuc.dat's store: the system's profile functions on Windows, our own INI
// code on POSIX; and the folders the settings may lie in.
#include <memory>
#include <string>

#include "core/settings/settings.h"
#include "core/settings/store.h"

namespace quorvex::platform {

std::unique_ptr<ProfileStore> native_profile();

// The program's folder, whether a file can be made there now, and the
// user's own folder for settings (%APPDATA%\Quorvex\ on Windows; none on
// POSIX, where they stay beside the program).
SettingsFolders settings_folders(const std::string& executable);

}  // namespace quorvex::platform
