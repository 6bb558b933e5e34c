// The terminal's foreground for sessions (see terminal_handover.h).
#include "platform/posix/process/terminal_handover.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace posixhost {
namespace {

// The terminal calls through syscall(), which the stub imports already:
// each further import of the C library adds to the stub, whose size is
// bounded.
pid_t Foreground() {
  pid_t group = -1;
  return syscall(SYS_ioctl, STDIN_FILENO, TIOCGPGRP, &group) == 0 ? group : -1;
}

pid_t OwnGroup() { return static_cast<pid_t>(syscall(SYS_getpgid, 0)); }

// A process outside the foreground that sets it gets SIGTTOU unless that
// is ignored or blocked: ignored around the one call (this process has no
// other use for it).
bool SetForeground(pid_t group) {
  sighandler_t before = signal(SIGTTOU, SIG_IGN);
  bool done = syscall(SYS_ioctl, STDIN_FILENO, TIOCSPGRP, &group) == 0;
  signal(SIGTTOU, before);
  return done;
}

}  // namespace

bool HandTerminalTo(pid_t group) {
  // Fails (ENOTTY) unless standard input is the controlling terminal.
  if (Foreground() != OwnGroup()) return false;
  return SetForeground(group);
}

void TakeTerminalBack(pid_t group) {
  if (Foreground() == group) SetForeground(OwnGroup());
}

void FollowSessionStop(pid_t group, int stopSignal) {
  pid_t foreground = Foreground();
  bool byTerminal = stopSignal == SIGTTIN || stopSignal == SIGTTOU;
  if (!byTerminal || (foreground != group && !HandTerminalTo(group))) {
    TakeTerminalBack(group);
    // The whole process stops until continued. Sent to this thread, so that
    // it stops before its next step (sent to the process, another thread
    // may take it while this one goes on).
    syscall(SYS_tgkill, getpid(), syscall(SYS_gettid), SIGTSTP);
    HandTerminalTo(group);
  }
  kill(-group, SIGCONT);
}

}  // namespace posixhost
