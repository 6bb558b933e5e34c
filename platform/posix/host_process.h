// Process information, the environment, the millisecond counter and threads
// on the host. The program's own module is the host executable, reported
// in OS/2 form; threads are detached POSIX threads with the asked stack.
#pragma once

#include "platform/platform.h"

namespace posixhost {

// The module handle of the program itself (pib_hmte).
constexpr HMODULE kOwnModule = 1;

class HostProcess final : public platform::Process {
 public:
  // Every operation of the facility, from its list in platform.h.
  ZP_PROCESS_OPERATIONS(ZP_DECLARE_OVERRIDE)
};

}  // namespace posixhost
