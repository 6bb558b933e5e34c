// The window calls on the host: they keep real window records (class, text,
// style, presentation parameters, position, size, visibility, parent and
// client) in the registry and tell a display what changed. Which display
// is a choice of the platform's assembly (host_platform.cpp, through
// display_choice.cpp): the terminal (terminal_display.cpp) or a desktop
// (desktop_windows.cpp, desktop_message_box.cpp, GTK loaded by
// gtk_loader.cpp). The calls themselves are in windows.cpp.
#pragma once

#include "platform/platform.h"
#include "platform/posix/windows/display.h"

namespace posixhost {

class HostWindows final : public platform::Windows {
 public:
  explicit HostWindows(Display* display) : display_(display) {}

  // Every operation of the facility, from its list in platform.h.
  ZP_WINDOWS_OPERATIONS(ZP_DECLARE_OVERRIDE)

 private:
  // Tells the display about a change of `hwnd`, when its top-level window is shown.
  void Notify(HWND hwnd, Display::Change what);

  Display* display_;
};

}  // namespace posixhost
