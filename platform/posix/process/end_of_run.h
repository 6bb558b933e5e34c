// The end of a run on the host: SIGINT, SIGTERM and SIGHUP become one
// request that the logic polls through DosQueryEndOfRun, instead of ending
// the process where it stands (which would leave its files behind). The
// request is also passed on at once to the process group of every session
// that runs, as OS/2 ends a program's child sessions with it, and it makes
// a descriptor readable for the layer's own waits (the terminal's message
// box).
#pragma once

#include <sys/types.h>

namespace posixhost {

// Installs the handlers. A program that wants its signals as requests
// calls it once, early in main; without it the signals keep their usual
// effect and no request is ever seen.
void CatchEndOfRun();

// A write to a pipe whose reader has gone fails with its error instead of
// ending the process by SIGPIPE, which would leave the run's files behind.
// Started sessions get the default disposition back (they start with every
// signal at its default).
void IgnoreBrokenPipes();

// The signal that asked for the end (the first one), or 0.
int EndOfRunSignal();

// Asks the end as the signal `sig` would, without passing it on (a signal
// that reached a session alone); nothing when CatchEndOfRun was not called
// (or could not make its descriptor).
void AskEndOfRun(int sig);

// A session ended by the signal `sig`. When the end was asked and `sig` is
// one of the signals that ask it, the run ends with `sig` as its reason:
// the kernel delivers pending signals lowest number first, to this process
// and to the session alike, so the first one seen here need not be the one
// that ended the installer, and the exit code must say what the installer
// was told last. Anything else changes nothing.
void NoteSessionSignal(int sig);

// Readable once the end was asked; -1 when the handlers are not installed.
int EndOfRunDescriptor();

// Sessions to pass the request on to: the process group of a started child,
// from its start until it has been reaped. A session started after the
// request gets it at once. Once ForgetSessionGroup has returned, no signal
// is sent to the group any more, so it may be reaped.
void WatchSessionGroup(pid_t group);
void ForgetSessionGroup(pid_t group);

}  // namespace posixhost
