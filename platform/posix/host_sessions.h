// Sessions and queues on the host. A session is a child process: started
// without a shell, in the layer's current directory, with the caller's
// environment and the extended library path in front of LD_LIBRARY_PATH. An
// LX or MZ module runs through the loader that OS2_LX_LOADER names; a file
// the host can execute runs directly. Every child is reaped by a thread of
// its own, which then writes the termination notice into the session's
// termination queue (queue_table.h).
#pragma once

#include <mutex>
#include <string>

#include "platform/platform.h"
#include "platform/posix/queue_table.h"

namespace posixhost {

class HostSessions final : public platform::Sessions {
 public:
  APIRET DosSetExtLIBPATH(const char* path, ULONG flags) override;
  APIRET DosStartSession(const STARTDATA* start, ULONG* sessionId, PID* pid) override;
  APIRET DosCreateQueue(HQUEUE* queue, ULONG flags, const char* name) override;
  APIRET DosOpenQueue(PID* owner, HQUEUE* queue, const char* name) override;
  APIRET DosReadQueue(HQUEUE queue, REQUESTDATA* request, ULONG* dataLength, void** data,
                      ULONG element, BOOL32 wait, BYTE* priority, HEV semaphore) override;
  APIRET DosCloseQueue(HQUEUE queue) override;

 private:
  // LD_LIBRARY_PATH for a child: the extended paths mapped to host
  // directories around `inherited` (which may be null).
  std::string LibraryPathFor(const char* inherited);

  std::mutex lock_;
  std::string beginLibpath_;
  std::string endLibpath_;
  ULONG nextSession_ = 1;
  QueueTable queues_;
};

}  // namespace posixhost
