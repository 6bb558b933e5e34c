// An X server of the test's own (Xvfb, on a display number it picks itself
// among the free ones), and the X tools the desktop tests drive it with:
// xdotool to find windows, read their geometry and press keys, and
// ImageMagick's import for screenshots.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/scratch.h"

namespace zpdesk {

// Why the desktop tests cannot run on this machine (a missing program or
// toolkit library), or empty when they can.
std::string MissingDesktopParts();

// The full path of a program found in PATH, or empty.
std::string FindProgram(const std::string& name);

class VirtualDisplay {
 public:
  // Starts Xvfb with one screen of `width` by `height` pixels; its output
  // goes to `log`. name() is empty when it did not come up within a few
  // seconds.
  VirtualDisplay(int width, int height, const std::string& log);
  // Ends the server.
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  const std::string& name() const { return name_; }  // ":N"

  // Runs an X tool (looked up in PATH) on this display.
  zpint::RunResult Tool(const std::string& program, const std::vector<std::string>& args,
                        int seconds = 20) const;
  // The visible windows of X class "Tesmor" (the stub's), or, when `name`
  // is given, those whose name matches it (a regular expression).
  std::vector<std::string> StubWindows(const std::string& name = "") const;

 private:
  pid_t pid_ = -1;
  std::string name_;
};

struct Geometry {
  int x = -1, y = -1, width = -1, height = -1;
};
// The window's place and size as xdotool reports them; all -1 when unknown.
Geometry WindowGeometry(const VirtualDisplay& display, const std::string& window);

// True once the child has ended, without collecting it (zpint::Wait does).
bool HasEnded(const zpint::Child& child);

}  // namespace zpdesk
