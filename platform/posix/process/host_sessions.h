// Sessions and queues on the host. A session is a child process: started
// without a shell, in the layer's current directory, with the caller's
// environment and the extended library path in front of LD_LIBRARY_PATH. An
// LX or MZ module runs through the loader that OS2_LX_LOADER names; a file
// the host can execute runs directly. Every child is reaped by a thread of
// its own, which then writes the termination notice into the session's
// termination queue (queue_table.h). Sessions are started in
// sessions.cpp (the argument split in command_line.cpp, the terminal's
// foreground in terminal_handover.cpp); queues live in ../queues/.
#pragma once

#include <mutex>
#include <string>

#include "platform/platform.h"
#include "platform/posix/queues/queue_table.h"

namespace posixhost {

class HostSessions final : public platform::Sessions {
 public:
  // Every operation of the facility, from its list in platform.h.
  ZP_SESSIONS_OPERATIONS(ZP_DECLARE_OVERRIDE)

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
