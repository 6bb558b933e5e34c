// Anchor blocks, message queues and the message loop on the host. Each
// thread that calls WinCreateMsgQueue gets a real queue; WinPostMsg may be
// called from any thread and puts the message into the queue of the thread
// that created the window; WinGetMsg blocks until a message is there.
#pragma once

#include "platform/platform.h"

namespace posixhost {

class HostMessages final : public platform::Messages {
 public:
  HAB WinInitialize(ULONG options) override;
  BOOL WinTerminate(HAB hab) override;
  HMQ WinCreateMsgQueue(HAB hab, LONG size) override;
  BOOL WinDestroyMsgQueue(HMQ hmq) override;
  BOOL WinGetMsg(HAB hab, QMSG* msg, HWND filter, ULONG first, ULONG last) override;
  MRESULT WinDispatchMsg(HAB hab, const QMSG* msg) override;
  BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) override;
};

}  // namespace posixhost
