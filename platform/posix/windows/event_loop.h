// A toolkit's event loop, for a thread whose message queue must serve it:
// while such a thread waits for its next message, it serves the toolkit's
// events instead of blocking, and a post from any thread wakes it.
#pragma once

namespace posixhost {

class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Serves the toolkit's pending events, first waiting until there is one
  // or until Wake is called. Only on the thread that serves the toolkit.
  virtual void Serve() = 0;
  // From any thread: makes a waiting Serve return, or the next one return
  // at once.
  virtual void Wake() = 0;
};

}  // namespace posixhost
