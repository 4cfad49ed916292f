#pragma once
// misuc.dat's store: the system's profile functions on Windows, our own INI
// code on POSIX.
#include <memory>

#include "core/settings/store.h"

namespace quorvex::platform {

std::unique_ptr<ProfileStore> native_profile();

}  // namespace quorvex::platform
