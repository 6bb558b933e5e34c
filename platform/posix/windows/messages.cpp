// The message calls (see host_messages.h). The windows of this layer have
// the default window procedure only: a dispatched WM_CLOSE ends the loop of
// the window's thread, everything else is accepted and answered with 0.
#include <atomic>
#include <cstring>

#include "platform/posix/windows/host_messages.h"
#include "platform/posix/windows/pm_registry.h"

namespace posixhost {
namespace {

std::atomic<HAB> nextAnchor{1};
thread_local HAB threadAnchor = NULLHANDLE;

bool postTo(const std::shared_ptr<MessageQueue>& queue, HWND hwnd, ULONG msg, MPARAM mp1,
            MPARAM mp2) {
  if (!queue) return false;
  QMSG m{};
  m.hwnd = hwnd;
  m.msg = msg;
  m.mp1 = mp1;
  m.mp2 = mp2;
  m.time = MessageTime();
  return queue->Post(m);
}

}  // namespace

HAB HostMessages::WinInitialize(ULONG) {
  if (threadAnchor == NULLHANDLE) threadAnchor = nextAnchor++;
  return threadAnchor;
}

BOOL HostMessages::WinTerminate(HAB hab) {
  if (hab == NULLHANDLE || hab != threadAnchor) return FALSE32;
  threadAnchor = NULLHANDLE;
  return TRUE32;
}

HMQ HostMessages::WinCreateMsgQueue(HAB, LONG) { return PmRegistry::Instance().CreateQueue(); }

BOOL HostMessages::WinDestroyMsgQueue(HMQ hmq) {
  return PmRegistry::Instance().DestroyQueue(hmq) ? TRUE32 : FALSE32;
}

BOOL HostMessages::WinGetMsg(HAB, QMSG* msg, HWND filter, ULONG first, ULONG last) {
  if (msg == nullptr) return FALSE32;
  std::memset(msg, 0, sizeof *msg);
  std::shared_ptr<MessageQueue> queue = PmRegistry::Instance().ThisThreadQueue();
  // Without a queue (or once it is destroyed) there is nothing to wait for:
  // the loop ends as on WM_QUIT.
  if (!queue || !queue->Get(filter, first, last, msg)) {
    msg->msg = WM_QUIT;
    return FALSE32;
  }
  return msg->msg == WM_QUIT ? FALSE32 : TRUE32;
}

MRESULT HostMessages::WinDispatchMsg(HAB, const QMSG* msg) {
  if (msg == nullptr) return 0;
  WindowRecord w;
  if (!PmRegistry::Instance().Find(msg->hwnd, &w)) return 0;
  if (msg->msg == WM_CLOSE) postTo(w.queue, NULLHANDLE, WM_QUIT, 0, 0);
  return 0;
}

BOOL HostMessages::WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  std::shared_ptr<MessageQueue> queue;
  if (hwnd == NULLHANDLE) {
    queue = PmRegistry::Instance().ThisThreadQueue();
  } else {
    WindowRecord w;
    if (!PmRegistry::Instance().Find(hwnd, &w)) return FALSE32;
    queue = w.queue;
  }
  return postTo(queue, hwnd, msg, mp1, mp2) ? TRUE32 : FALSE32;
}

BOOL HostMessages::WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return postTo(PmRegistry::Instance().QueueOf(hmq), NULLHANDLE, msg, mp1, mp2) ? TRUE32 : FALSE32;
}

}  // namespace posixhost
