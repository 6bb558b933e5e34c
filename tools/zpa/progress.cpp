// The progress bar. It appears only after kDelay, so that work that ends
// quickly never draws it, and is redrawn at most every kInterval.
#include "tools/zpa/progress.h"

#include <unistd.h>

#include <cstdio>

namespace zpa {
namespace {

constexpr auto kDelay = std::chrono::milliseconds(800);
constexpr auto kInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30;

bool lineOnScreen = false;

}  // namespace

std::string MegabytesText(uint64_t bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return buf;
}

void ClearProgressLine() {
  if (!lineOnScreen) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  lineOnScreen = false;
}

Progress::Progress(const std::string& label, uint64_t total)
    : label_(label),
      total_(total),
      enabled_(total > 0 && isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

Progress::~Progress() { finish(); }

void Progress::advance(uint64_t bytes) {
  done_ += bytes;
  if (done_ > total_) done_ = total_;
  if (!enabled_) return;
  auto now = std::chrono::steady_clock::now();
  if (now - start_ < kDelay) return;
  if (shown_ && lineOnScreen && now - lastDraw_ < kInterval) return;
  lastDraw_ = now;
  draw();
}

void Progress::draw() {
  int percent = static_cast<int>(done_ * 100 / total_);
  int filled = static_cast<int>(done_ * kBarWidth / total_);
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kBarWidth - filled), '.');
  std::fprintf(stderr, "\r\033[K%s [%s] %3d%%  %s of %s", label_.c_str(), bar.c_str(), percent,
               MegabytesText(done_).c_str(), MegabytesText(total_).c_str());
  std::fflush(stderr);
  shown_ = true;
  everShown_ = true;
  lineOnScreen = true;
}

void Progress::finish() {
  if (shown_) ClearProgressLine();
  shown_ = false;
  enabled_ = false;
}

}  // namespace zpa
