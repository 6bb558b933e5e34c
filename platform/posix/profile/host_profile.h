// The user profile (OS2.INI) on the host: a text file in the format of
// profile_file.h, named by USER_INI, else $XDG_CONFIG_HOME/os2/OS2.INI,
// else ~/.config/os2/OS2.INI (profile.cpp). Only HINI_USERPROFILE is
// served.
//
// Reads take no lock: the file is only ever replaced whole, so a reader sees
// the old text or the new one. A write takes an exclusive lock on the file,
// reads it again, edits it, writes the result to a new file beside it and
// renames that over the old one; a writer that waited for the lock sees the
// replaced file and starts over on it, so no writer's change is lost.
#pragma once

#include <string>

#include "platform/platform.h"

namespace posixhost {

// The host path of the user profile, from the environment at this moment;
// empty when no home directory is known. `isDefault` tells whether the path
// is the default location (whose directories are made when missing).
std::string UserProfilePath(bool* isDefault);

class HostProfile final : public platform::Profile {
 public:
  // Every operation of the facility, from its list in platform.h.
  ZP_PROFILE_OPERATIONS(ZP_DECLARE_OVERRIDE)
};

}  // namespace posixhost
