// The terminal display (see terminal_display.h).
#include "platform/posix/terminal_display.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/posix/pm_registry.h"

namespace posixhost {

// Shows windows and message boxes as lines of text on a terminal. Showing a window and changing
// its text both lead to WriteShownText, which reads the window's record from PmRegistry. That text
// and the message box's come here, where the lock is held across partial writes so that two
// threads' texts do not mix; an error drops the rest.
void TerminalDisplay::Write(const std::string& text) {
  std::lock_guard<std::mutex> g(lock_);
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(output_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void TerminalDisplay::WriteShownText(HWND topLevel) {
  WindowRecord frame, client;
  PmRegistry& registry = PmRegistry::Instance();
  if (!registry.Find(topLevel, &frame)) return;
  std::string text = frame.text;
  // The client's text wins only when it is not empty; otherwise the frame's own stays.
  if (frame.client != NULLHANDLE && registry.Find(frame.client, &client) && !client.text.empty())
    text = client.text;
  if (!text.empty()) Write(text + "\n");
}

void TerminalDisplay::Shown(HWND topLevel) { WriteShownText(topLevel); }

void TerminalDisplay::Changed(HWND topLevel, HWND, Change what) {
  if (what == Change::Text) WriteShownText(topLevel);
}

ULONG TerminalDisplay::MessageBox(const char* title, const char* text, ULONG) {
  // OS/2 titles a box without a title "Error".
  Write(std::string(title != nullptr ? title : "Error") + "\n" + (text != nullptr ? text : "") +
        "\n");
  // Waits for Enter only at a terminal, so a run with redirected input does not stop here. End of
  // input or a read error also ends the wait.
  if (isatty(input_)) {
    char c;
    for (;;) {
      ssize_t n = ::read(input_, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || c == '\n') break;
    }
  }
  return MBID_OK;
}

}  // namespace posixhost
