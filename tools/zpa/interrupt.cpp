// The signal handlers. Inside a handler only async-signal-safe calls are
// made (unlinkat, write, _exit) on data kept in static storage. The pending
// name is written while the directory is -1 and published by setting the
// directory last (cleared first), so a handler never sees half of it; no
// system call per file is needed for that.
#include "tools/zpa/interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace zpa {
namespace {

const int END_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t received = 0;
volatile sig_atomic_t lineOnScreen = 0;
volatile sig_atomic_t pendingDir = -1;
volatile sig_atomic_t cooperating = 0;
char pendingName[512];
bool installed = false;
char announcement[1024];
struct sigaction before[3];  // by the index of END_SIGNALS

[[noreturn]] void EndNow(int sig) {
  int dir = pendingDir;
  if (dir != -1 && pendingName[0] != '\0') unlinkat(dir, pendingName, 0);
  if (lineOnScreen) {
    static const char ERASE[] = "\r\033[K";
    ssize_t ignored = write(STDERR_FILENO, ERASE, sizeof ERASE - 1);
    (void)ignored;
  }
  _exit(128 + sig);
}

extern "C" void OnInterrupt(int sig) {
  if (received != 0 || !cooperating) EndNow(sig);
  received = sig;
}

extern "C" void OnAnnounced(int sig, siginfo_t* info, void* context) {
  if (lineOnScreen) {
    static const char ERASE[] = "\r\033[K";
    ssize_t ignored = write(STDERR_FILENO, ERASE, sizeof ERASE - 1);
    (void)ignored;
  }
  ssize_t ignored = write(STDERR_FILENO, announcement, strlen(announcement));
  (void)ignored;
  for (size_t i = 0; i < sizeof END_SIGNALS / sizeof END_SIGNALS[0]; ++i) {
    if (END_SIGNALS[i] != sig) continue;
    if ((before[i].sa_flags & SA_SIGINFO) != 0) {
      before[i].sa_sigaction(sig, info, context);
      return;
    }
    void (*next)(int) = before[i].sa_handler;
    if (next != SIG_DFL && next != SIG_IGN) {
      next(sig);
      return;
    }
  }
  signal(sig, SIG_DFL);
  raise(sig);
}


}  // namespace

void WatchInterrupts(bool cooperative) {
  cooperating = cooperative ? 1 : 0;
  if (installed) return;
  installed = true;
  for (int sig : END_SIGNALS) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);  // no SA_RESTART: a blocked write returns EINTR
  }
}

int InterruptSignal() { return received; }

int InterruptExitCode() { return 128 + received; }

void SetPending(int dirFd, const char* name) {
  pendingDir = -1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  size_t n = std::strlen(name);
  if (n >= sizeof pendingName) n = sizeof pendingName - 1;
  std::memcpy(pendingName, name, n);
  pendingName[n] = '\0';
  std::atomic_signal_fence(std::memory_order_seq_cst);
  pendingDir = dirFd;
}

void ClearPending() {
  pendingDir = -1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void AnnounceInterruption(const std::string& line) {
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  size_t n = std::min(line.size(), sizeof announcement - 2);
  std::memcpy(announcement, line.data(), n);
  announcement[n] = '\n';
  announcement[n + 1] = '\0';
  for (size_t i = 0; i < sizeof END_SIGNALS / sizeof END_SIGNALS[0]; ++i) {
    struct sigaction sa, previous;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = OnAnnounced;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    sigaction(END_SIGNALS[i], &sa, &previous);
    // A signal the caller ignores (a background job's SIGINT) stays ignored.
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN) {
      sigaction(END_SIGNALS[i], &previous, nullptr);
      continue;
    }
    // Installed twice, it keeps what came before the first time.
    if ((previous.sa_flags & SA_SIGINFO) == 0 || previous.sa_sigaction != OnAnnounced)
      before[i] = previous;
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

void SetLineOnScreen(bool onScreen) { lineOnScreen = onScreen ? 1 : 0; }

}  // namespace zpa
