// Message queues and window records (see pm_registry.h).
#include "platform/posix/windows/pm_registry.h"

#include <time.h>

#include "platform/posix/windows/event_loop.h"

namespace posixhost {
namespace {

// Delivers messages between threads by way of window records. AddWindow stores the creating
// thread's queue in the record, so another thread can look the window up, take the shared queue
// pointer and post without holding the registry lock. The registry and each queue have separate
// locks, and DestroyQueue lets go of the first before it takes the second. A thread must create
// its queue before it can add windows.
thread_local HMQ threadQueue = NULLHANDLE;

bool passes(const QMSG& m, HWND filter, ULONG first, ULONG last) {
  // A loop that waits with a narrow filter must still be able to end.
  if (m.msg == WM_QUIT) return true;
  if (filter != NULLHANDLE && m.hwnd != filter) return false;
  if (first == 0 && last == 0) return true;
  if (first <= last) return m.msg >= first && m.msg <= last;
  // The reversed range wraps around: with first 10 and last 5, messages 12 and 3 pass while 7
  // stays queued.
  return m.msg >= first || m.msg <= last;
}

}  // namespace

ULONG MessageTime() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // 2 s and 5,000,000 ns give 2005.
  return static_cast<ULONG>(static_cast<unsigned long long>(ts.tv_sec) * 1000ull +
                            static_cast<unsigned long long>(ts.tv_nsec) / 1000000ull);
}

bool MessageQueue::Post(const QMSG& msg) {
  EventLoop* loop;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (destroyed_) return false;
    messages_.push_back(msg);
    loop = loop_;
  }
  posted_.notify_all();
  if (loop != nullptr) loop->Wake();
  return true;
}

// Messages that fail the filter keep their place and order for a later call.
bool MessageQueue::Take(HWND filter, ULONG first, ULONG last, QMSG* msg) {
  for (auto it = messages_.begin(); it != messages_.end(); ++it) {
    if (passes(*it, filter, first, last)) {
      *msg = *it;
      messages_.erase(it);
      return true;
    }
  }
  return false;
}

bool MessageQueue::Get(HWND filter, ULONG first, ULONG last, QMSG* msg) {
  std::unique_lock<std::mutex> g(lock_);
  for (;;) {
    if (destroyed_) return false;
    if (Take(filter, first, last, msg)) return true;
    if (loop_ == nullptr) {
      // The wait can end without a matching message, so the loop tests everything again.
      posted_.wait(g);
      continue;
    }
    // A post between the unlock and the wait still ends the wait: the
    // loop keeps a wake-up until it has seen it.
    EventLoop* loop = loop_;
    // Post takes this lock, so holding it while serving would block other threads, and a handler
    // posting to this queue would deadlock.
    g.unlock();
    loop->Serve();
    g.lock();
  }
}

void MessageQueue::Destroy() {
  EventLoop* loop;
  {
    std::lock_guard<std::mutex> g(lock_);
    destroyed_ = true;
    messages_.clear();
    loop = loop_;
  }
  posted_.notify_all();
  if (loop != nullptr) loop->Wake();
}

void MessageQueue::WaitIn(EventLoop* loop) {
  std::lock_guard<std::mutex> g(lock_);
  loop_ = loop;
}

PmRegistry& PmRegistry::Instance() {
  static PmRegistry registry;
  return registry;
}

HMQ PmRegistry::CreateQueue() {
  std::lock_guard<std::mutex> g(lock_);
  // A queue destroyed from another thread leaves a stale handle here; the lookup lets its owner
  // create a new one.
  if (threadQueue != NULLHANDLE && queues_.count(threadQueue) != 0) return NULLHANDLE;
  HMQ hmq = nextQueue_++;
  queues_[hmq] = std::make_shared<MessageQueue>();
  threadQueue = hmq;
  return hmq;
}

bool PmRegistry::DestroyQueue(HMQ hmq) {
  std::shared_ptr<MessageQueue> q;
  {
    std::lock_guard<std::mutex> g(lock_);
    auto it = queues_.find(hmq);
    if (it == queues_.end()) return false;
    // Keeps the queue alive after the erase; windows may hold it too, and posts to them then fail.
    q = it->second;
    queues_.erase(it);
    if (threadQueue == hmq) threadQueue = NULLHANDLE;
  }
  q->Destroy();
  return true;
}

std::shared_ptr<MessageQueue> PmRegistry::ThisThreadQueue() { return QueueOf(threadQueue); }

std::shared_ptr<MessageQueue> PmRegistry::QueueOf(HMQ hmq) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = queues_.find(hmq);
  return it == queues_.end() ? nullptr : it->second;
}

HWND PmRegistry::AddWindow(WindowRecord record) {
  std::lock_guard<std::mutex> g(lock_);
  auto q = queues_.find(threadQueue);
  if (q == queues_.end()) return NULLHANDLE;
  record.queue = q->second;
  record.handle = nextWindow_++;
  HWND h = record.handle;
  windows_[h] = std::move(record);
  return h;
}

bool PmRegistry::Find(HWND hwnd, WindowRecord* out) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = windows_.find(hwnd);
  if (it == windows_.end()) return false;
  *out = it->second;
  return true;
}

std::vector<HWND> PmRegistry::Remove(HWND hwnd) {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<HWND> gone;
  if (windows_.count(hwnd) == 0) return gone;
  gone.push_back(hwnd);
  // The list grows as it is scanned, hence the index: a window's children are appended, then their
  // children in turn.
  for (size_t i = 0; i < gone.size(); ++i)
    for (const auto& w : windows_)
      if (w.second.parent == gone[i]) gone.push_back(w.first);
  for (HWND h : gone) windows_.erase(h);
  return gone;
}

HWND PmRegistry::TopLevelOf(HWND hwnd) {
  std::lock_guard<std::mutex> g(lock_);
  // The bound ends the walk with 0 even if parents form a cycle.
  for (int depth = 0; depth < 64; ++depth) {
    auto it = windows_.find(hwnd);
    if (it == windows_.end()) return NULLHANDLE;
    if (it->second.parent == HWND_DESKTOP) return hwnd;
    hwnd = it->second.parent;
  }
  return NULLHANDLE;
}

}  // namespace posixhost
