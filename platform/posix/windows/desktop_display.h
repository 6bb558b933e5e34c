// The display for a desktop: real windows through the toolkit (GTK 3, see
// gtk_loader.h). A shown top-level window becomes a toolkit window in the
// place, size and style its records give, showing its text (a frame its
// client's) and activated; a frame has a title bar only with FCF_TITLEBAR,
// a task list entry only with FCF_TASKLIST, and a dialog border with
// FCF_DLGBORDER. The message box is the toolkit's modal message dialog
// with one OK button. The screen is the desktop's primary monitor.
//
// Only the thread that loaded the toolkit calls it: what other threads ask
// goes to the `other` display. The queue of a thread that shows a window
// waits in the toolkit's event loop from then on (see event_loop.h), so
// that its windows stay painted while it waits for messages, and a post
// from any thread wakes it.
#pragma once

#include <sys/types.h>

#include <vector>

#include "platform/posix/windows/display.h"
#include "platform/posix/windows/event_loop.h"
#include "platform/posix/windows/gtk_loader.h"

namespace posixhost {

struct WindowRecord;

// The X11 instance name and class of every window shown.
constexpr char DESKTOP_WINDOW_NAME[] = "tesmor";
constexpr char DESKTOP_WINDOW_CLASS[] = "Tesmor";

class DesktopDisplay final : public Display, public EventLoop {
 public:
  // `gtk` was loaded on the calling thread. `other` serves the calls of
  // other threads; `echo`, when given, is also told everything shown (for
  // a record of the texts on standard error).
  DesktopDisplay(const GtkApi* gtk, Display* other, Display* echo);

  LONG ScreenWidth() override;
  LONG ScreenHeight() override;
  bool Shown(HWND topLevel) override;
  void Hidden(HWND topLevel) override;
  void Changed(HWND topLevel, HWND window, Change what) override;
  void Destroyed(const std::vector<HWND>& windows) override;
  ULONG MessageBox(const char* title, const char* text, ULONG style) override;

  void Serve() override;
  void Wake() override;

 private:
  // The toolkit's widgets of one shown top-level window, and the style
  // sheets given to the window (its border) and to its text.
  struct Widgets {
    HWND frame = NULLHANDLE;
    void* window = nullptr;
    void* label = nullptr;
    void* windowStyle = nullptr;
    void* textStyle = nullptr;
  };

  bool OnToolkitThread() const;
  GtkRectangle Screen();
  // Gives `widget` the text with the toolkit's setter `set`.
  void SetText(void (*set)(void*, const char*), void* widget, const char* text);
  void* NewStyle(void* widget);
  Widgets* Find(HWND frame);
  Widgets* Create(const WindowRecord& frame);
  // Brings the widgets of a top-level window up to date with its records
  // (text, style, place); with `show`, makes them first when needed, then
  // shows and activates the window.
  void Refresh(HWND topLevel, bool show);

  const GtkApi* gtk_;
  Display* other_;
  Display* echo_;
  pid_t thread_;
  std::vector<Widgets> shown_;  // the stub shows one window at a time
};

}  // namespace posixhost
