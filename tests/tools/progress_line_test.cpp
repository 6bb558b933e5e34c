// The progress line fits the terminal: never as wide as it (the last column
// would wrap), the bar given up first, then the rate and the time left. It
// is drawn on a terminal only, erased at the end and replaced by the
// summary.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>
#include <thread>

#include "tests/tools/zpa_harness.h"
#include "tools/zpa/progress.h"

namespace {

TEST(ProgressLine, FitsEveryWidthAndGivesUpTheBarFirst) {
  const uint64_t total = 64800000, done = 27500000;
  struct Case {
    int width;
    bool bar, timing;
  };
  const Case cases[] = {{200, true, true}, {80, true, true}, {70, true, true},
                        {60, false, true}, {35, false, false}, {12, false, false},
                        {1, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.width));
    std::string line = zpa::ProgressLine("extract", done, total, 2.0, c.width);
    EXPECT_LT(line.size(), static_cast<size_t>(std::max(c.width, 1))) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find('[') != std::string::npos, c.bar) << line;
    EXPECT_EQ(line.find("13.8 MB/s  0:03 left") != std::string::npos, c.timing) << line;
    if (c.width >= 35) {
      EXPECT_EQ(line.rfind("extract  42% ", 0), 0u) << line;
    }
  }
  EXPECT_NE(zpa::ProgressLine("verify", total, total, 2.0, 200).find("[" + std::string(40, '#') + "]"),
            std::string::npos)
      << "the bar is at most 40 wide and full at the end";
  EXPECT_EQ(zpa::ProgressLine("verify", 0, total, 0.1, 80).find("left"), std::string::npos)
      << "no rate before there is one";
}

}  // namespace

namespace {

std::string Text(size_t size) {
  std::mt19937 rng(3);
  std::string s;
  while (s.size() < size) s += "word" + std::to_string(rng() % 1000) + (rng() % 9 ? " " : "\n");
  s.resize(size);
  return s;
}

// Takes a stopped run and lets it go a few milliseconds at a time until it
// has begun writing its file (its bar exists from then on), so it is caught
// stopped there however fast it is; holds it for longer than the bar's delay
// and lets it go. False when the file never showed within a minute.
bool HoldPastTheDelay(pid_t pid, const std::string& target) {
  // The target holds nothing before, and the entry's file from its first
  // byte on.
  auto writing = [&] { return !zpint::Entries(target).empty(); };
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool seen = writing();
  while (!seen && std::chrono::steady_clock::now() < until) {
    kill(pid, SIGCONT);
    usleep(2000);
    kill(pid, SIGSTOP);
    seen = writing();
  }
  if (seen) usleep(1200000);
  kill(pid, SIGCONT);
  return seen;
}

TEST(ProgressBar, OnATerminalOnlyAndGivesWayToTheSummary) {
  zpint::Scratch s("bar");
  zpwriter::ArchivePlan plan = zpatest::DefaultHeaderPlan();
  plan.packages.resize(1);
  zpwriter::EntryPlan e = zpwriter::EntryOf("text.txt", Text(4 << 20), METHOD_BZIP2);
  e.level = 1;
  e.timeStamp = e.secondTimeStamp = 1700000000;
  plan.packages[0].entries = {e};
  zpint::WriteFile(s.Path("p.zpa"), zpatest::WriteWithWriter(plan));

  struct winsize ws = {24, 60, 0, 0};
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(s.root().c_str()) != 0) _exit(126);
    raise(SIGSTOP);  // held until the test steps it
    execl(ZPA_PATH, "zpa", "extract", "p.zpa", "-C", "T", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Read while the run goes, so nothing is lost when it ends.
  std::string screen;
  int stopped = 0;
  ASSERT_EQ(waitpid(pid, &stopped, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(stopped));
  bool held = false;
  std::thread hold([&] { held = HoldPastTheDelay(pid, s.Path("T")); });
  char buf[4096];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) screen.append(buf, static_cast<size_t>(n));
    if (n > 0 || (n < 0 && errno == EINTR)) continue;
    break;  // EIO once the child has gone
  }
  hold.join();
  EXPECT_TRUE(held) << "the run never began writing its file";
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;

  const std::string erase = "\r\033[K";
  size_t last = screen.rfind(erase);
  ASSERT_NE(last, std::string::npos) << "no bar drawn: " << screen;
  EXPECT_EQ(screen.substr(last + erase.size()), "zpa: p.zpa: 1 file extracted (4.2 MB)\r\n")
      << "erased and replaced by the summary";
  int drawn = 0;
  for (size_t at = screen.find(erase); at != last; at = screen.find(erase, at + 1)) {
    size_t end = screen.find(erase, at + 1);
    std::string line = screen.substr(at + erase.size(), end - at - erase.size());
    if (line.empty()) continue;
    ++drawn;
    EXPECT_LT(line.size(), 60u) << line;
    EXPECT_EQ(line.rfind("extract ", 0), 0u) << line;
    EXPECT_NE(line.find(" MB of 4.2 MB"), std::string::npos) << line;
  }
  EXPECT_GT(drawn, 0);

  // Into files, held the same way: no bar, no summary.
  zpint::Child child = zpint::Start(ZPA_PATH, {"extract", "p.zpa", "-C", "F"}, s.root(),
                                    {{"PATH", "/usr/bin:/bin"}}, s.Path("run"));
  kill(child.pid, SIGSTOP);
  EXPECT_TRUE(HoldPastTheDelay(child.pid, s.Path("F"))) << "the run never began writing its file";
  zpint::RunResult r = zpint::Wait(child);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
}

}  // namespace
