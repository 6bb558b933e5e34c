// The progress bar. It appears only after DELAY, so that work that ends
// quickly never draws it, and is redrawn at most every INTERVAL, at once
// when the terminal's width changed (SIGWINCH only sets a flag).
#include "tools/zpa/progress.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tools/zpa/interrupt.h"

namespace zpa {
namespace {

// Callers report bytes through advance or moveTo; update then decides whether a redraw is due, and
// draw has ProgressLine compose the text and writes it to standard error. The lineOnScreen flag is
// shared by the whole process and mirrored through SetLineOnScreen, so ClearProgressLine can erase
// the bar without knowing which Progress drew it. finish erases the line and switches the object
// off for good.
constexpr auto DELAY = std::chrono::milliseconds(800);
constexpr auto INTERVAL = std::chrono::milliseconds(100);
constexpr int WIDEST_BAR = 40;
constexpr int NARROWEST_BAR = 10;
constexpr int DEFAULT_WIDTH = 80;

// Differs from a bar's own shown_: after ClearProgressLine this is false while shown_ stays true,
// which makes update redraw without waiting out INTERVAL.
bool lineOnScreen = false;
volatile sig_atomic_t widthChanged = 0;

extern "C" void OnWidthChange(int) { widthChanged = 1; }

void WatchWidth() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnWidthChange;
  sigemptyset(&sa.sa_mask);
  // With SA_RESTART, a read or write that the resize interrupts is resumed instead of failing with
  // EINTR.
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, nullptr);
}

int TerminalWidth() {
  struct winsize ws;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return DEFAULT_WIDTH;
}

std::string Duration(double seconds) {
  // Rounds to the nearest second: 59.6 becomes 60 and prints as "1:00", 3725 prints as "1:02:05".
  long s = static_cast<long>(seconds + 0.5);
  char buf[32];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

std::string Rate(double bytesPerSecond) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f MB/s", bytesPerSecond / 1e6);
  return buf;
}

}  // namespace

std::string MegabytesText(uint64_t bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return buf;
}

std::string ProgressLine(const std::string& label, uint64_t done, uint64_t total, double seconds,
                         int width) {
  // Keeps the divisions below from dividing by zero; the clamp after it keeps total - done from
  // wrapping.
  if (total == 0) total = 1;
  if (done > total) done = total;
  int percent = static_cast<int>(done * 100 / total);
  char head[64];
  std::snprintf(head, sizeof head, " %3d%% ", percent);
  std::string amounts = MegabytesText(done) + " of " + MegabytesText(total);
  std::string timing;
  // The first half second gives no steady rate, and done > 0 keeps the rate nonzero for the
  // division. 30 MB of 90 MB after 10 s gives 3.0 MB/s and 0:20 left.
  if (seconds > 0.5 && done > 0) {
    double rate = static_cast<double>(done) / seconds;
    timing = "  " + Rate(rate) + "  " +
             Duration(static_cast<double>(total - done) / rate) + " left";
  }
  size_t room = width > 1 ? static_cast<size_t>(width - 1) : 0;
  std::string text = label + head;
  std::string tail = " " + amounts + timing;
  size_t fixed = text.size() + tail.size() + 2;  // the bar's brackets
  // For that example with label "verify" and width 80, room is 79 and fixed is 54, so the bar gets
  // 25 cells, 8 of them filled (30 * 25 / 90, rounded down).
  if (fixed + NARROWEST_BAR <= room) {
    int bar = static_cast<int>(std::min<size_t>(room - fixed, WIDEST_BAR));
    int filled = static_cast<int>(done * static_cast<uint64_t>(bar) / total);
    text += "[" + std::string(static_cast<size_t>(filled), '#') +
            std::string(static_cast<size_t>(bar - filled), '.') + "]" + tail;
  } else if (text.size() + tail.size() <= room) {
    // head already ends in a blank, so the tail's leading one is dropped.
    text += tail.substr(1);
  } else {
    text += amounts;
  }
  if (text.size() > room) text.resize(room);
  return text;
}

void ClearProgressLine() {
  if (!lineOnScreen) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  lineOnScreen = false;
  SetLineOnScreen(false);
}

Progress::Progress(const std::string& label, uint64_t total)
    : label_(label),
      total_(total),
      enabled_(total > 0 && isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {
  if (enabled_) WatchWidth();
}

Progress::~Progress() { finish(); }

void Progress::advance(uint64_t bytes) { moveTo(done_ + bytes); }

void Progress::moveTo(uint64_t done) {
  done_ = done > total_ ? total_ : done;
  update();
}

void Progress::update() {
  if (!enabled_) return;
  auto now = std::chrono::steady_clock::now();
  if (now - start_ < DELAY) return;
  bool resized = widthChanged != 0;
  if (!resized && shown_ && lineOnScreen && now - lastDraw_ < INTERVAL) return;
  // Cleared before draw asks for the width, so a resize that arrives during drawing sets it again
  // and the next update redraws.
  widthChanged = 0;
  lastDraw_ = now;
  draw();
}

void Progress::draw() {
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::string line = ProgressLine(label_, done_, total_, seconds, TerminalWidth());
  std::fprintf(stderr, "\r\033[K%s", line.c_str());
  std::fflush(stderr);
  shown_ = true;
  everShown_ = true;
  lineOnScreen = true;
  SetLineOnScreen(true);
}

// May be called repeatedly: RunVerify calls it and the destructor calls it again, to no effect.
void Progress::finish() {
  if (shown_) ClearProgressLine();
  shown_ = false;
  enabled_ = false;
}

}  // namespace zpa
