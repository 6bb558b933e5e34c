// The terminal's foreground for sessions (see terminal_handover.h).
#include "platform/posix/terminal_handover.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace posixhost {
namespace {

// A process outside the foreground that sets it gets SIGTTOU unless that
// is blocked: blocked here for this thread alone, around the one call.
bool SetForeground(pid_t group) {
  sigset_t ttou, before;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &before);
  bool done = tcsetpgrp(STDIN_FILENO, group) == 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return done;
}

}  // namespace

bool HandTerminalTo(pid_t group) {
  // Fails (ENOTTY) unless standard input is the controlling terminal.
  if (tcgetpgrp(STDIN_FILENO) != getpgrp()) return false;
  return SetForeground(group);
}

void TakeTerminalBack(pid_t group) {
  if (tcgetpgrp(STDIN_FILENO) == group) SetForeground(getpgrp());
}

void FollowSessionStop(pid_t group, int stopSignal) {
  pid_t foreground = tcgetpgrp(STDIN_FILENO);
  bool byTerminal = stopSignal == SIGTTIN || stopSignal == SIGTTOU;
  if (byTerminal && (foreground == group || foreground == getpgrp())) {
    if (foreground == group || SetForeground(group)) {
      kill(-group, SIGCONT);
      return;
    }
  }
  TakeTerminalBack(group);
  // The whole process stops here, this thread included, until continued
  // (with SIGSTOP when SIGTSTP is ignored, or a background run would
  // continue the group into the same stop over and over).
  struct sigaction tstp = {};
  bool ignored = sigaction(SIGTSTP, nullptr, &tstp) == 0 && tstp.sa_handler == SIG_IGN;
  kill(getpid(), ignored ? SIGSTOP : SIGTSTP);
  HandTerminalTo(group);
  kill(-group, SIGCONT);
}

}  // namespace posixhost
