// The progress bar of create, extract and verify: one line on standard
// error, by bytes, with the rate and the time left, fitted to the
// terminal's width (redrawn when the width changes) and never wrapping. It
// is drawn only when standard error is a terminal and the work has already
// taken a while, so short runs, pipes and logs stay clean; at the end it is
// erased, and the command writes its one-line summary in its place.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zpa {

class Progress {
 public:
  // `label` names the work ("create", "extract", "verify"); a total of 0
  // shows no bar (nothing to measure, or --quiet).
  Progress(const std::string& label, uint64_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `bytes` more are done / `done` bytes in all are done.
  void advance(uint64_t bytes);
  void moveTo(uint64_t done);
  // Whether the bar has been on screen.
  bool shown() const { return everShown_; }
  // Removes the bar; the destructor does it too.
  void finish();

 private:
  void update();
  void draw();

  std::string label_;
  uint64_t total_;
  uint64_t done_ = 0;
  bool enabled_;
  bool shown_ = false;
  bool everShown_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
};

// Erases the bar that is on screen, if any, so that a message can take the
// line; the bar comes back at its next update.
void ClearProgressLine();

// "3.4 MB": a byte count for people.
std::string MegabytesText(uint64_t bytes);

// The bar's line for a terminal `width` columns wide: at most width - 1
// characters (the last column would wrap on some terminals), dropping the
// bar, then the rate and time, before anything else. `seconds` is the time
// the work has taken so far.
std::string ProgressLine(const std::string& label, uint64_t done, uint64_t total, double seconds,
                         int width);

}  // namespace zpa
