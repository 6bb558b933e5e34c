// The terminal's foreground while a session runs. A session leads a process
// group of its own (so that the end of the run reaches its children); when
// this run owns the terminal's foreground, that group is handed the
// foreground too, or a console program reading the terminal would be
// stopped by it (SIGTTIN) and the run would wait for ever. The terminal is
// standard input, and only while it is this process's controlling
// terminal with this process's group in the foreground.
#pragma once

#include <sys/types.h>

namespace posixhost {

// Gives the foreground to `group` when this process's group has it; true
// when it was handed.
bool HandTerminalTo(pid_t group);

// Takes the foreground back for this process's group, when `group` still
// has it (the group's end, on every path).
void TakeTerminalBack(pid_t group);

// A handed session's group was stopped by `stopSignal`. Stopped by the
// terminal before the hand-over took effect: it is continued. Stopped by
// the user (Ctrl-Z) or while this run is in the background: the terminal
// goes back, this process stops as well so that its shell sees the job
// stopped, and once continued in the foreground it hands the terminal on
// again and continues the group.
void FollowSessionStop(pid_t group, int stopSignal);

}  // namespace posixhost
