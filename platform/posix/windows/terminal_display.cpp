// The terminal display (see terminal_display.h).
#include "platform/posix/windows/terminal_display.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/posix/process/end_of_run.h"
#include "platform/posix/windows/pm_registry.h"

namespace posixhost {
namespace {

// The box does not depend on the handler's wake-up byte alone: the
// request itself is looked at every quarter second too. (A box once stayed
// open after SIGTERM on a loaded machine under the thread checker.)
constexpr int LOOK_AGAIN_MS = 250;
constexpr int HANGUP_GRACE_MS = 1000;

}  // namespace

bool TerminalDisplay::Write(const std::string& text) {
  std::lock_guard<std::mutex> g(lock_);
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(output_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool TerminalDisplay::WriteShownText(HWND topLevel) {
  WindowRecord frame, client;
  PmRegistry& registry = PmRegistry::Instance();
  if (!registry.Find(topLevel, &frame)) return true;
  std::string text = frame.text;
  if (frame.client != NULLHANDLE && registry.Find(frame.client, &client) && !client.text.empty())
    text = client.text;
  return text.empty() || Write(text + "\n");
}

bool TerminalDisplay::Shown(HWND topLevel) { return WriteShownText(topLevel); }

void TerminalDisplay::Changed(HWND topLevel, HWND, Change what) {
  if (what == Change::Text) WriteShownText(topLevel);
}

ULONG TerminalDisplay::MessageBox(const char* title, const char* text, ULONG) {
  // OS/2 titles a box without a title "Error".
  std::string shown =
      std::string(title != nullptr ? title : "Error") + "\n" + (text != nullptr ? text : "") + "\n";
  // Only someone at a terminal can answer; anyone else gets the same result
  // at once, without a prompt that no one sees or input that is not theirs.
  bool answerable = isatty(input_) && isatty(output_);
  if (answerable) shown += CLOSE_PROMPT;
  // A box no one could see was not answered.
  if (!Write(shown)) return MBID_ERROR;
  if (answerable) WaitForEnter();
  return MBID_OK;
}

void TerminalDisplay::WaitForEnter() {
  int endOfRun = EndOfRunDescriptor();
  for (;;) {
    if (EndOfRunSignal() != 0) return;
    struct pollfd fds[2] = {{input_, POLLIN, 0}, {endOfRun, POLLIN, 0}};
    int n = poll(fds, endOfRun >= 0 ? 2 : 1, LOOK_AGAIN_MS);
    if (n == 0 || (n < 0 && errno == EINTR)) continue;
    // The run was asked to end: the box closes as if answered.
    if (n < 0 || (endOfRun >= 0 && fds[1].revents != 0)) return;
    // The terminal went away: the kernel sends the session its hangup
    // signal with it, which may still be on its way to a handler. Waiting
    // a moment for it lets the run end as hung up, not as answered.
    if ((fds[0].revents & POLLHUP) != 0) {
      AwaitHangupSignal(endOfRun);
      return;
    }
    char c;
    ssize_t got = ::read(input_, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || c == '\n') return;
  }
}

void TerminalDisplay::AwaitHangupSignal(int endOfRun) {
  for (int waited = 0; waited < HANGUP_GRACE_MS && EndOfRunSignal() == 0; waited += LOOK_AGAIN_MS) {
    struct pollfd fd = {endOfRun, POLLIN, 0};
    if (poll(&fd, endOfRun >= 0 ? 1 : 0, LOOK_AGAIN_MS) > 0) return;
  }
}

}  // namespace posixhost
