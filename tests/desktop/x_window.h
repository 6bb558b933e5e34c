// What the tests ask of a window that xdotool does not tell or do: its
// properties as a window manager reads them, and the close request a
// window manager sends when the user closes a window. Without the X
// library's development files at build time, Available() is false.
#pragma once

#include <string>
#include <vector>

namespace zpdesk {

class XWindow {
 public:
  static bool Available();
  XWindow(const std::string& display, const std::string& window);  // window: decimal id
  ~XWindow();
  XWindow(const XWindow&) = delete;
  XWindow& operator=(const XWindow&) = delete;

  // The names of the atoms of an ATOM property (_NET_WM_STATE, ...).
  std::vector<std::string> Atoms(const char* property);
  // The 32-bit values of a CARDINAL-like property (_MOTIF_WM_HINTS, ...).
  std::vector<long> Values(const char* property);
  // The bytes of a STRING property (WM_CLASS: name and class, each ended by NUL).
  std::string Text(const char* property);
  // Sends WM_DELETE_WINDOW, as a window manager's close button does.
  bool RequestClose();

 private:
  void* display_ = nullptr;
  unsigned long window_ = 0;
};

}  // namespace zpdesk
