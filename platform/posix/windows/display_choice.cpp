// Choosing the display at its first use (see display_choice.h). The
// displays made here live for the rest of the process, as the platform's
// facilities do.
#include "platform/posix/windows/display_choice.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/posix/windows/desktop_display.h"
#include "platform/posix/windows/gtk_loader.h"
#include "platform/posix/windows/terminal_display.h"

namespace posixhost {
namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

}  // namespace

Display* DisplayChoice::Chosen() {
  Display* chosen = chosen_.load(std::memory_order_acquire);
  if (chosen != nullptr) return chosen;
  if (gettid() != getpid()) return terminal_;
  chosen = terminal_;
  if (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY")) {
    if (const GtkApi* gtk = LoadGtk()) {
      Display* echo = IsSet("OS2_PM_ECHO") ? new TerminalDisplay(2, -1) : nullptr;
      chosen = new DesktopDisplay(gtk, terminal_, echo);
    }
  }
  chosen_.store(chosen, std::memory_order_release);
  return chosen;
}

}  // namespace posixhost
