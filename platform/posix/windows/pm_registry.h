// The Presentation Manager state of the process: the message queue of each
// thread that made one, and the window records. Both the message calls and
// the window calls work on it, under one lock; a display backend reads the
// records to show them.
//
// A window belongs to the queue of the thread that created it: what is
// posted to the window goes there, from whichever thread posts it.
//
// A queue whose thread serves a toolkit (a desktop display) waits in the
// toolkit's event loop, so that its windows stay served; every post wakes
// that loop.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os2types.h"

namespace posixhost {

class EventLoop;

class MessageQueue {
 public:
  // False once the queue is destroyed.
  bool Post(const QMSG& msg);
  // Waits for the first message that passes the filter: the window (0 = any;
  // WM_QUIT always passes) and the range first..last (0..0 = any; first >
  // last = anything outside last+1..first-1). False when the queue is
  // destroyed while waiting.
  bool Get(HWND filter, ULONG first, ULONG last, QMSG* msg);
  void Destroy();
  // From now on Get waits by serving `loop`, which every Post and Destroy
  // wakes. Only for the queue of the thread that serves the loop.
  void WaitIn(EventLoop* loop);

 private:
  // The first message that passes the filter, taken out; under the lock.
  bool Take(HWND filter, ULONG first, ULONG last, QMSG* msg);

  std::mutex lock_;
  std::condition_variable posted_;
  std::vector<QMSG> messages_;  // few at a time: a vector is small code
  bool destroyed_ = false;
  EventLoop* loop_ = nullptr;
};

struct WindowRecord {
  HWND handle = NULLHANDLE;
  HWND parent = NULLHANDLE;  // HWND_DESKTOP, HWND_OBJECT or a window
  HWND owner = NULLHANDLE;
  std::string windowClass;   // a class atom such as WC_STATIC ("#5")
  std::string text;
  ULONG style = 0;
  ULONG frameFlags = 0;      // FCF_* of a frame made by WinCreateStdWindow
  ULONG id = 0;
  LONG x = 0, y = 0, cx = 0, cy = 0;
  bool visible = false;
  HWND client = NULLHANDLE;  // a frame's client window
  std::map<ULONG, std::vector<BYTE>> presParams;
  std::shared_ptr<MessageQueue> queue;
};

class PmRegistry {
 public:
  static PmRegistry& Instance();

  // The calling thread's queue: made once per thread (0 when it has one).
  HMQ CreateQueue();
  bool DestroyQueue(HMQ hmq);
  std::shared_ptr<MessageQueue> ThisThreadQueue();
  // The queue `hmq`, or null.
  std::shared_ptr<MessageQueue> QueueOf(HMQ hmq);

  // Adds a window owned by the calling thread's queue; 0 when the thread
  // has no queue.
  HWND AddWindow(WindowRecord record);
  // A copy of the record; false for no such window.
  bool Find(HWND hwnd, WindowRecord* out);
  // Changes the record under the lock; false for no such window.
  template <typename Change>
  bool Update(HWND hwnd, Change change) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = windows_.find(hwnd);
    if (it == windows_.end()) return false;
    change(it->second);
    return true;
  }
  // Removes the window and every window below it; returns them, the
  // window itself first.
  std::vector<HWND> Remove(HWND hwnd);
  // The top-level window (parent HWND_DESKTOP) that holds `hwnd`, or 0.
  HWND TopLevelOf(HWND hwnd);

 private:
  std::mutex lock_;
  std::map<HMQ, std::shared_ptr<MessageQueue>> queues_;
  std::map<HWND, WindowRecord> windows_;
  HMQ nextQueue_ = 1;
  HWND nextWindow_ = 0x100;  // clear of the reserved HWND_* values
};

// Milliseconds for QMSG.time.
ULONG MessageTime();

}  // namespace posixhost
