// Anchor blocks, message queues and the message loop on the host. Each
// thread that calls WinCreateMsgQueue gets a real queue; WinPostMsg may be
// called from any thread and puts the message into the queue of the thread
// that created the window; WinGetMsg blocks until a message is there
// (messages.cpp, over the window registry of pm_registry.cpp).
#pragma once

#include "platform/platform.h"

namespace posixhost {

class HostMessages final : public platform::Messages {
 public:
  // Every operation of the facility, from its list in platform.h.
  ZP_MESSAGES_OPERATIONS(ZP_DECLARE_OVERRIDE)
};

}  // namespace posixhost
