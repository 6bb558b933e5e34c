// SIGINT, SIGTERM and SIGHUP. While zpa writes files the first one is
// noted and the work in progress ends through its ordinary path (the file
// being written removed, the summary said); nothing in flight is left
// behind. A second one, or any one when the work is not cooperative,
// removes the pending file at once and ends the process. Either
// way the exit code is 128 plus the signal's number.
#pragma once

#include <string>

namespace zpa {

// Installs the handlers. `cooperative`: the work polls InterruptSignal()
// and ends by itself after the first signal.
void WatchInterrupts(bool cooperative);

// 0, or the signal received since WatchInterrupts.
int InterruptSignal();
int InterruptExitCode();  // 128 + InterruptSignal()

// The file being written that a signal must not leave behind (a new file
// under its final name, or a temporary one): `name` in the directory
// `dirFd` (both kept until ClearPending). One at a time: zpa writes one
// file at a time.
void SetPending(int dirFd, const char* name);
void ClearPending();

// For work that does not poll (create): a signal first writes `line`
// ("zpa: interrupted; ...") on standard error, then goes on to the handler
// that was installed before this call (or ends the process). A signal that
// is ignored stays ignored. Call it again after that handler changes.
void AnnounceInterruption(const std::string& line);

// The progress bar's line is on screen: a signal that ends the process
// erases it first.
void SetLineOnScreen(bool onScreen);

}  // namespace zpa
