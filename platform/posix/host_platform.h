// The host's platform: one instance of each facility, assembled once.
// main and the tools install it with
// platform::SetCurrent(&posixhost::HostPlatform()).
#pragma once

#include <cstddef>
#include <string>

#include "platform/platform.h"

namespace posixhost {

platform::Platform& HostPlatform();

// Tells the C library, before the first large block is asked for, that
// freed blocks of up to `bytes` are worth keeping: it takes them from its
// heap from then on and keeps a freed one for the next request, instead of
// mapping fresh zeroed pages for each and unmapping them again (as it
// learns to do on its own only after the first such block was freed). For
// a short run that copies several files through a buffer of that size.
void KeepLargeBlocksForReuse(size_t bytes);

// The user's own runtime directory ($XDG_RUNTIME_DIR) in OS/2 form, or
// empty when it is not set to an absolute path. Whether it is really
// private is for the caller to check.
std::string UserRuntimeDirectory();

}  // namespace posixhost
