// Process information, the environment, the millisecond counter, threads,
// random bytes and the end-of-run request on the host (process.cpp, the
// request in end_of_run.cpp). The program's own
// module is the host executable, reported in OS/2 form; threads are
// detached POSIX threads with the asked stack, which DosWaitThread can wait
// for; the end of the run is the request of end_of_run.h, with 128 + the
// signal as its exit code, as a shell reports a program that a signal ended.
#pragma once

#include "platform/platform.h"

namespace posixhost {

// The module handle of the program itself (pib_hmte).
constexpr HMODULE OWN_MODULE = 1;

class HostProcess final : public platform::Process {
 public:
  // Every operation of the facility, from its list in platform.h.
  ZP_PROCESS_OPERATIONS(ZP_DECLARE_OVERRIDE)
};

}  // namespace posixhost
