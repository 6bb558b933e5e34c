// What shows the windows to the user: the backend behind the window calls.
// The window calls keep the records (pm_registry.h) and tell the display
// what changed; the display reads the records it needs and shows them its
// way. The terminal backend (terminal_display.h) writes text lines; a
// desktop backend shows real windows behind the same calls.
#pragma once

#include <vector>

#include "platform/os2types.h"

namespace posixhost {

class Display {
 public:
  enum class Change { Text, PresParams, Position };

  virtual ~Display() = default;
  // The screen in pixels.
  virtual LONG ScreenWidth() = 0;
  virtual LONG ScreenHeight() = 0;
  // A top-level window became visible, or was hidden. Shown: false when
  // the window could not be shown (a terminal that takes no text).
  virtual bool Shown(HWND topLevel) = 0;
  virtual void Hidden(HWND topLevel) = 0;
  // `window` (the top-level window or one inside it) changed while the
  // top-level window is visible.
  virtual void Changed(HWND topLevel, HWND window, Change what) = 0;
  // The windows are gone (their records already removed).
  virtual void Destroyed(const std::vector<HWND>& windows) = 0;
  // Shows a modal message box; returns the button chosen (MBID_*).
  virtual ULONG MessageBox(const char* title, const char* text, ULONG style) = 0;
};

}  // namespace posixhost
