// The window calls on the host: they keep real window records (class, text,
// style, presentation parameters, position, size, visibility, parent and
// client) in the registry and tell a display what changed. Which display
// is a choice of the platform's assembly (host_platform.cpp).
#pragma once

#include "platform/platform.h"
#include "platform/posix/display.h"

namespace posixhost {

class HostWindows final : public platform::Windows {
 public:
  explicit HostWindows(Display* display) : display_(display) {}

  HWND WinCreateStdWindow(HWND parent, ULONG frameStyle, ULONG* createFlags,
                          const char* clientClass, const char* title, ULONG clientStyle,
                          HMODULE resources, ULONG id, HWND* client) override;
  BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG size, const void* value) override;
  BOOL WinSetWindowText(HWND hwnd, const char* text) override;
  LONG WinQuerySysValue(HWND desktop, LONG index) override;
  BOOL WinSetWindowPos(HWND hwnd, HWND behind, LONG x, LONG y, LONG cx, LONG cy,
                       ULONG flags) override;
  HWND WinCreateWindow(HWND parent, const char* windowClass, const char* text, ULONG style, LONG x,
                       LONG y, LONG cx, LONG cy, HWND owner, HWND behind, ULONG id,
                       void* controlData, void* presParams) override;
  BOOL WinDestroyWindow(HWND hwnd) override;
  ULONG WinMessageBox(HWND parent, HWND owner, const char* text, const char* caption, ULONG id,
                      ULONG style) override;

 private:
  // Tells the display about a change of `hwnd`, when its top-level window is shown.
  void Notify(HWND hwnd, Display::Change what);

  Display* display_;
};

}  // namespace posixhost
