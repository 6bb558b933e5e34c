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
  APIRET DosGetInfoBlocks(TIB** tib, PIB** pib) override;
  APIRET DosQueryModuleName(HMODULE module, ULONG length, char* buf) override;
  APIRET DosScanEnv(const char* name, const char** value) override;
  APIRET DosQuerySysInfo(ULONG first, ULONG last, void* buf, ULONG size) override;
  APIRET DosCreateThread(TID* tid, PFNTHREAD fn, uintptr_t param, ULONG flags,
                         ULONG stackSize) override;
};

}  // namespace posixhost
