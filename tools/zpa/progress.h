// The progress bar of create, extract and verify: bytes done of bytes
// total on standard error, drawn only when standard error is a terminal and
// the work has already taken a while, so that short runs and redirected
// output stay clean.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zpa {

class Progress {
 public:
  // `label` names the work ("create", "extract", "verify").
  Progress(const std::string& label, uint64_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void advance(uint64_t bytes);
  // Whether the bar has been on screen.
  bool shown() const { return everShown_; }
  // Removes the bar; the destructor does it too.
  void finish();

 private:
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

}  // namespace zpa
