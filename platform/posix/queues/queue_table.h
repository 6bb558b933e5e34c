// The process's queues (DosCreateQueue and the calls on them). A queue name
// is a system-wide resource: while a queue lives, the process holds an
// exclusive lock on a file named after it in the user's runtime directory
// ($XDG_RUNTIME_DIR, else a private per-user directory in the host's
// temporary directory), so that a second holder, in any process of the
// user, gets ERROR_QUE_DUPLICATE. Closing the queue removes the file.
//
// Elements are written by this process only: the termination notices of the
// sessions it started (sessions.cpp). The owner opening its own queue by
// name gets the same handle back, so one DosCloseQueue ends it.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os2types.h"

namespace posixhost {

struct QueueElement {
  REQUESTDATA request{};
  std::vector<BYTE> data;
  BYTE priority = 0;
};

// One queue's contents, shared with the threads that write notices into it.
class QueueState {
 public:
  explicit QueueState(bool lifo) : lifo_(lifo) {}
  void Write(QueueElement element);
  // Takes the first element, waiting for one when `wait`. False when the
  // queue is empty (and not waiting) or was closed while waiting.
  bool Take(bool wait, QueueElement* out);
  void Close();

 private:
  std::mutex lock_;
  std::condition_variable written_;
  std::deque<QueueElement> elements_;
  bool lifo_;
  bool closed_ = false;
};

class QueueTable {
 public:
  ~QueueTable();
  APIRET Create(HQUEUE* queue, ULONG flags, const char* name);
  APIRET Open(PID* owner, HQUEUE* queue, const char* name);
  // The element's data stays valid until the next read of the queue or its
  // close.
  APIRET Read(HQUEUE queue, REQUESTDATA* request, ULONG* dataLength, void** data, ULONG element,
              BOOL32 wait, BYTE* priority);
  APIRET Close(HQUEUE queue);
  // This process's queue of that name, or null.
  std::shared_ptr<QueueState> Find(const char* name);

 private:
  struct Queue {
    std::string name;      // normalised: "\QUEUES\..." in upper case
    std::string lockPath;  // the host file holding the name
    int lockFd = -1;
    std::shared_ptr<QueueState> state;
    QueueElement lastRead;  // keeps the data the caller was given
  };
  std::mutex lock_;
  std::map<HQUEUE, Queue> queues_;
  HQUEUE nextHandle_ = 1;
};

// The OS/2 queue name in its normalised form, or empty when it is not a
// queue name (one that begins with "\QUEUES\" and has a name after it).
std::string NormalisedQueueName(const char* name);

// The host directory for queue lock files, made when it is the private
// fallback; empty (and *rc set) when none is usable.
std::string QueueLockDirectory(APIRET* rc);

}  // namespace posixhost
