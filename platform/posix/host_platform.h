// The host's platform: one instance of each facility, assembled once.
// main and the tools install it with
// platform::SetCurrent(&posixhost::HostPlatform()).
#pragma once

#include <string>

#include "platform/platform.h"

namespace posixhost {

platform::Platform& HostPlatform();

// The user's own runtime directory ($XDG_RUNTIME_DIR) in OS/2 form, or
// empty when it is not set to an absolute path. Whether it is really
// private is for the caller to check.
std::string UserRuntimeDirectory();

}  // namespace posixhost
