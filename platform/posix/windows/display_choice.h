// The display behind the window calls, chosen at its first use on the
// process's first thread: the desktop (desktop_display.h) when DISPLAY or
// WAYLAND_DISPLAY names a display server and the toolkit loads and
// connects to it, else the terminal. Deciding late keeps a run that shows
// no window, and every tool that shares the platform, from loading the
// toolkit at all. Calls from other threads before the choice go to the
// terminal.
//
// With OS2_PM_ECHO set (not empty), the desktop also writes what it shows
// to standard error as the terminal does, without waiting for Enter: a
// record of the texts for tests and bug reports.
#pragma once

#include <atomic>

#include "platform/posix/windows/display.h"

namespace posixhost {

class DisplayChoice final : public Display {
 public:
  explicit DisplayChoice(Display* terminal) : terminal_(terminal) {}

  LONG ScreenWidth() override { return Chosen()->ScreenWidth(); }
  LONG ScreenHeight() override { return Chosen()->ScreenHeight(); }
  bool Shown(HWND topLevel) override { return Chosen()->Shown(topLevel); }
  void Hidden(HWND topLevel) override { Chosen()->Hidden(topLevel); }
  void Changed(HWND topLevel, HWND window, Change what) override {
    Chosen()->Changed(topLevel, window, what);
  }
  void Destroyed(const std::vector<HWND>& windows) override { Chosen()->Destroyed(windows); }
  ULONG MessageBox(const char* title, const char* text, ULONG style) override {
    return Chosen()->MessageBox(title, text, style);
  }

 private:
  Display* Chosen();

  Display* terminal_;
  std::atomic<Display*> chosen_{nullptr};
};

}  // namespace posixhost
