// The display for a terminal, or no display at all. A shown window writes
// its text (a frame shows its client's text) to standard error as one
// line, and again whenever the text changes while it is shown. A message
// box writes its title on one line and its text below it; when standard
// input and standard error are both terminals it then says how to close it
// and waits for Enter (or for the end of the run). It answers MBID_OK. The
// screen counts as 1024 by 768 pixels.
#pragma once

#include <mutex>

#include "platform/posix/windows/display.h"

namespace posixhost {

class TerminalDisplay final : public Display {
 public:
  // The descriptors written to and read from (standard error and input).
  explicit TerminalDisplay(int output = 2, int input = 0) : output_(output), input_(input) {}

  LONG ScreenWidth() override { return 1024; }
  LONG ScreenHeight() override { return 768; }
  bool Shown(HWND topLevel) override;
  void Hidden(HWND) override {}
  void Changed(HWND topLevel, HWND window, Change what) override;
  void Destroyed(const std::vector<HWND>&) override {}
  ULONG MessageBox(const char* title, const char* text, ULONG style) override;

  // The line that tells how to close a box that waits.
  static constexpr const char* CLOSE_PROMPT = "Press Enter to close.\n";

 private:
  // false when the text could not be written.
  bool WriteShownText(HWND topLevel);
  // false when not all of it could be written (a closed or broken output).
  bool Write(const std::string& text);
  void WaitForEnter();
  // Waits a moment for the end-of-run request a hangup brings.
  void AwaitHangupSignal(int endOfRun);

  std::mutex lock_;
  int output_;
  int input_;
};

}  // namespace posixhost
