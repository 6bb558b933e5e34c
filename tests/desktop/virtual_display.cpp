// The test's own X server and its tools (see virtual_display.h).
#include "tests/desktop/virtual_display.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace zpdesk {

// Runs an X server of the test's own as a child process and questions it through command line
// tools. The constructor starts Xvfb and waits for the display number it reports; Tool hands that
// name to each program as DISPLAY, and the window queries parse what xdotool prints. The
// destructor ends the server, so a VirtualDisplay must outlive the tools run on it.
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string MissingDesktopParts() {
  for (const char* program : {"Xvfb", "xdotool", "import"})
    if (FindProgram(program).empty())
      return std::string("desktop tests skipped: ") + program +
             " is not installed (Debian: xvfb, xdotool, imagemagick)";
  // Only whether the library loads; the stub looks up its functions itself.
  void* gtk = dlopen("libgtk-3.so.0", RTLD_LAZY | RTLD_LOCAL);
  if (gtk == nullptr) return "desktop tests skipped: the toolkit library libgtk-3.so.0 is missing";
  return "";
}

VirtualDisplay::VirtualDisplay(int width, int height, const std::string& log) {
  std::string xvfb = FindProgram("Xvfb");
  int ready[2];
  if (xvfb.empty() || pipe(ready) != 0) return;
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // The write end's number goes on the command line: a descriptor from pipe() stays open across
  // exec.
  std::string fd = std::to_string(ready[1]);
  pid_ = fork();
  if (pid_ == 0) {
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    close(ready[0]);
    // Xvfb writes the display number it took to the descriptor once it
    // accepts connections.
    execl(xvfb.c_str(), xvfb.c_str(), "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
          "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
    // _exit, so that the forked copy does not run the test's exit handlers or flush its buffered
    // output a second time.
    _exit(127);
  }
  // With this copy open, read would never report the end of the pipe, and a server that died at
  // once would cost the full 20 seconds.
  close(ready[1]);
  std::string number;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The number may arrive in pieces, so reading goes on until the newline: "99\n" becomes ":99".
  // Without a newline name_ is not set.
  while (pid_ > 0 && number.find('\n') == std::string::npos &&
         std::chrono::steady_clock::now() < until) {
    pollfd p{ready[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[16];
    ssize_t n = read(ready[0], buf, sizeof buf);
    if (n <= 0) break;  // the server ended
    number.append(buf, static_cast<size_t>(n));
  }
  close(ready[0]);
  size_t nl = number.find('\n');
  if (nl != std::string::npos && nl > 0) name_ = ":" + number.substr(0, nl);
}

VirtualDisplay::~VirtualDisplay() {
  // kill with 0 or -1 would signal a whole group of processes, not one server.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // waitpid gives 0 while the server still runs. After 5 seconds SIGKILL follows, and the blocking
  // wait then reaps it, so that no zombie stays.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

zpint::RunResult VirtualDisplay::Tool(const std::string& program,
                                      const std::vector<std::string>& args, int seconds) const {
  const char* path = std::getenv("PATH");
  return zpint::Run(FindProgram(program), args, "/",
                    {{"DISPLAY", name_}, {"PATH", path != nullptr ? path : "/usr/bin:/bin"}},
                    seconds);
}

std::vector<std::string> VirtualDisplay::StubWindows(const std::string& name) const {
  // One pattern per search: the class, or else the name.
  zpint::RunResult r = Tool("xdotool", {"search", "--onlyvisible", name.empty() ? "--class" : "--name",
                                        name.empty() ? "^Tesmor$" : name});
  // One id a line, kept as text for later xdotool calls; no match gives an empty list.
  std::vector<std::string> ids;
  std::stringstream lines(r.out);
  std::string id;
  while (std::getline(lines, id))
    if (!id.empty()) ids.push_back(id);
  return ids;
}

Geometry WindowGeometry(const VirtualDisplay& display, const std::string& window) {
  // "Window 123\n  Position: 212,345 (screen: 0)\n  Geometry: 600x80\n"
  zpint::RunResult r = display.Tool("xdotool", {"getwindowgeometry", window});
  Geometry g;
  size_t at = r.out.find("Position: ");
  if (at != std::string::npos) std::sscanf(r.out.c_str() + at, "Position: %d,%d", &g.x, &g.y);
  at = r.out.find("Geometry: ");
  if (at != std::string::npos)
    std::sscanf(r.out.c_str() + at, "Geometry: %dx%d", &g.width, &g.height);
  return g;
}

bool HasEnded(const zpint::Child& child) {
  siginfo_t info{};
  // WNOWAIT leaves the child to be reaped, so a later wait can still collect its exit code. With
  // WNOHANG waitid also returns 0 when nothing has ended; si_pid then stays 0, hence the
  // comparison.
  return waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == child.pid;
}

}  // namespace zpdesk
