// The host's platform: one instance of each facility, assembled once.
// main and the tools install it with
// platform::SetCurrent(&posixhost::HostPlatform()).
#pragma once

#include "platform/platform.h"

namespace posixhost {

platform::Platform& HostPlatform();

}  // namespace posixhost
