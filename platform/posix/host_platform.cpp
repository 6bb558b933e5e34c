// Assembly of the host's platform (see host_platform.h). The instances live
// for the whole process and are never destroyed, so that a thread still
// running at exit never calls into a destroyed facility.
#include "platform/posix/host_platform.h"

#include <csignal>
#include <cstdlib>

#include "platform/posix/windows/display_choice.h"
#include "platform/posix/files/host_path.h"
#include "platform/posix/files/host_files.h"
#include "platform/posix/windows/host_messages.h"
#include "platform/posix/process/host_process.h"
#include "platform/posix/profile/host_profile.h"
#include "platform/posix/process/host_sessions.h"
#include "platform/posix/windows/host_windows.h"
#include "platform/posix/windows/terminal_display.h"

namespace posixhost {

platform::Platform& HostPlatform() {
  static platform::Platform* host = [] {
    // A write beyond the file-size limit is a full disk to the caller, with
    // its ordinary error, not a signal that ends the run without a word and
    // leaves a partial file. Started programs get the default back.
    std::signal(SIGXFSZ, SIG_IGN);
    static HostFiles* files = new HostFiles;
    static HostProfile* profile = new HostProfile;
    static HostProcess* process = new HostProcess;
    static HostSessions* sessions = new HostSessions;
    static HostMessages* messages = new HostMessages;
    static TerminalDisplay* terminal = new TerminalDisplay;
    static DisplayChoice* display = new DisplayChoice(terminal);
    static HostWindows* windows = new HostWindows(display);
    return new platform::Platform{files, profile, process, sessions, messages, windows};
  }();
  return *host;
}

void KeepLargeBlocksForReuse(size_t bytes) {
  // The library raises its mapping threshold to the size of a mapped block
  // that is freed (and keeps twice that at the top of its heap), and goes on
  // adjusting it afterwards; setting the threshold outright would stop that.
  // The block is never touched, so it costs a map and an unmap, no pages.
  void* volatile block = std::malloc(bytes);
  std::free(block);
}

std::string UserRuntimeDirectory() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (dir == nullptr || dir[0] != '/') return std::string();
  return ToOs2Path(dir);
}

}  // namespace posixhost
