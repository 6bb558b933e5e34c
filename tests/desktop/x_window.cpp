// Window properties and the close request through the X library (see
// x_window.h).
#include "tests/desktop/x_window.h"

#include <cstdlib>

#ifdef ZP_HAVE_XLIB
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace zpdesk {

#ifdef ZP_HAVE_XLIB

namespace {

// The header holds the connection as void*, so files including it need no Xlib headers; this cast
// restores the type.
Display* D(void* d) { return static_cast<Display*>(d); }

// The property's items, of `format` bits each; empty when it is not there.
std::vector<unsigned long> Items(void* display, unsigned long window, const char* property,
                                 Atom type, int format, std::string* bytes) {
  std::vector<unsigned long> out;
  if (display == nullptr) return out;
  Atom actualType;
  int actualFormat;
  unsigned long count, after;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, so at most 4096 bytes (1024 atoms or values) are read. A
  // missing property still returns Success, with format 0; one of another type comes with a count
  // of 0. Both leave the result empty.
  if (XGetWindowProperty(D(display), window, XInternAtom(D(display), property, False), 0, 1024,
                         False, type, &actualType, &actualFormat, &count, &after,
                         &data) != Success)
    return out;
  if (data != nullptr && actualFormat == format) {
    if (format == 8 && bytes != nullptr) bytes->assign(reinterpret_cast<char*>(data), count);
    // Xlib hands 32-bit items as longs.
    if (format == 32)
      for (unsigned long i = 0; i < count; ++i) out.push_back(reinterpret_cast<unsigned long*>(data)[i]);
  }
  // Xlib allocates the buffer even when its format was not the one wanted, so it is freed on that
  // path too.
  if (data != nullptr) XFree(data);
  return out;
}

}  // namespace

bool XWindow::Available() { return true; }

// A failed connection leaves display_ null, and the methods then give empty results or false.
XWindow::XWindow(const std::string& display, const std::string& window)
    : display_(XOpenDisplay(display.c_str())), window_(std::strtoul(window.c_str(), nullptr, 10)) {}

XWindow::~XWindow() {
  if (display_ != nullptr) XCloseDisplay(D(display_));
}

std::vector<std::string> XWindow::Atoms(const char* property) {
  std::vector<std::string> names;
  for (unsigned long atom : Items(display_, window_, property, XA_ATOM, 32, nullptr)) {
    char* name = XGetAtomName(D(display_), atom);
    if (name != nullptr) names.push_back(name);
    XFree(name);
  }
  return names;
}

std::vector<long> XWindow::Values(const char* property) {
  std::vector<long> values;
  // Any type is accepted, but items of 8 or 16 bits still give an empty list.
  for (unsigned long v : Items(display_, window_, property, AnyPropertyType, 32, nullptr))
    values.push_back(static_cast<long>(v));
  return values;
}

std::string XWindow::Text(const char* property) {
  std::string bytes;
  // Only `bytes` matters here. It is filled by count, so embedded NULs survive: "a\0B\0" gives 4
  // bytes.
  Items(display_, window_, property, XA_STRING, 8, &bytes);
  return bytes;
}

bool XWindow::RequestClose() {
  if (display_ == nullptr) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window_;
  e.xclient.message_type = XInternAtom(D(display_), "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(D(display_), "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server sends the event to the client that created the window.
  bool sent = XSendEvent(D(display_), window_, False, NoEventMask, &e) != 0;
  // Without this the request could stay in Xlib's output buffer. `sent` does not tell whether the
  // window closes.
  XSync(D(display_), False);
  return sent;
}

#else

// These match what the Xlib build returns without a connection.
bool XWindow::Available() { return false; }
XWindow::XWindow(const std::string&, const std::string&) {}
XWindow::~XWindow() {}
std::vector<std::string> XWindow::Atoms(const char*) { return {}; }
std::vector<long> XWindow::Values(const char*) { return {}; }
std::string XWindow::Text(const char*) { return ""; }
bool XWindow::RequestClose() { return false; }

#endif

}  // namespace zpdesk
