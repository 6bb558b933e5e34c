// The end-of-run request (see end_of_run.h). Everything the handler
// touches is a lock-free atomic or a system call that is safe in a handler.
#include "platform/posix/process/end_of_run.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace posixhost {
namespace {

constexpr int END_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int SESSION_SLOTS = 16;

std::atomic<int> askedBy{0};
// Handlers under way: one may have read a group's slot just before it was
// emptied, and must be done before that group's id can be reused.
std::atomic<int> handlersRunning{0};
std::atomic<pid_t> sessionGroups[SESSION_SLOTS];
std::atomic<int> wakeRead{-1};
std::atomic<int> wakeWrite{-1};

static_assert(std::atomic<int>::is_always_lock_free, "a handler may only touch lock-free atomics");
static_assert(std::atomic<pid_t>::is_always_lock_free, "a handler may only touch lock-free atomics");

void Wake() {
  int fd = wakeWrite.load();
  if (fd >= 0) {
    char byte = 1;
    ssize_t ignored = write(fd, &byte, 1);
    (void)ignored;
  }
}

// A group that is stopped (a background job that read from the terminal)
// would keep the signal pending and never end: it is continued as well.
void TellGroup(pid_t group, int sig) {
  if (group <= 0) return;
  kill(-group, sig);
  kill(-group, SIGCONT);
}

void OnEndSignal(int sig) {
  int saved = errno;
  handlersRunning.fetch_add(1);
  int none = 0;
  askedBy.compare_exchange_strong(none, sig);
  // Every signal is passed on, so a second Ctrl-C reaches an installer that
  // let the first one pass.
  for (auto& slot : sessionGroups) TellGroup(slot.load(), sig);
  handlersRunning.fetch_sub(1);
  Wake();
  errno = saved;
}

}  // namespace

void CatchEndOfRun() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead.store(fds[0]);
    wakeWrite.store(fds[1]);
  }
  struct sigaction action = {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : END_SIGNALS) sigaddset(&action.sa_mask, sig);
  // Calls that were under way go on; the request is seen where it is polled.
  action.sa_flags = SA_RESTART;
  // A signal the program was started with ignored (nohup, a background
  // job) stays ignored: whoever started it asked for that.
  for (int sig : END_SIGNALS) {
    struct sigaction before = {};
    if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(sig, &action, nullptr);
  }
}

void IgnoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }

int EndOfRunSignal() { return askedBy.load(); }

void AskEndOfRun(int sig) {
  if (wakeWrite.load() < 0) return;
  int none = 0;
  askedBy.compare_exchange_strong(none, sig);
  Wake();
}

void NoteSessionSignal(int sig) {
  if (askedBy.load() == 0) return;
  for (int end : END_SIGNALS)
    if (end == sig) askedBy.store(sig);
}

int EndOfRunDescriptor() { return wakeRead.load(); }

void WatchSessionGroup(pid_t group) {
  for (auto& slot : sessionGroups) {
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, group)) break;
  }
  // Asked before the slot was taken: the handler did not see this group.
  int sig = askedBy.load();
  if (sig != 0) TellGroup(group, sig);
}

void ForgetSessionGroup(pid_t group) {
  for (auto& slot : sessionGroups) {
    pid_t held = group;
    if (slot.compare_exchange_strong(held, 0)) break;
  }
  // A handler on another thread is a few system calls long; one on this
  // thread has ended before this line runs.
  while (handlersRunning.load() != 0) {
  }
}

}  // namespace posixhost
