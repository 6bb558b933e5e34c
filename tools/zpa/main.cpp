// zpa, the archive tool: takes the three standard descriptors, installs the
// host platform for the archive reader and runs the command line; a lack
// of memory anywhere ends the run with its own message, once what was made
// has been removed.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <new>

#include "platform/platform.h"
#include "platform/posix/host_platform.h"
#include "tools/zpa/cli.h"
#include "tools/zpa/create/replace_file.h"
#include "tools/zpa/messages.h"

namespace {

// A descriptor among 0, 1 and 2 that the caller closed would go to the
// first file zpa opens (a scratch file taking standard output's place).
// Each closed one gets /dev/null opened the wrong way round, so that it is
// taken and using it fails as using a closed descriptor does (EBADF).
void HoldClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int held = open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY));
    if (held != -1 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
}

// Where even an exception finds no memory (the library's emergency pool was
// never allocated), the run ends here instead, without unwinding.
[[noreturn]] void EndWithoutMemory() {
  std::exception_ptr thrown = std::current_exception();
  bool lack = thrown == nullptr;
  if (thrown != nullptr) {
    try {
      std::rethrow_exception(thrown);
    } catch (const std::bad_alloc&) {
      lack = true;
    } catch (...) {
    }
  }
  if (!lack) std::abort();
  zpa::RemovePendingTemporaryFile();
  static const char text[] = "zpa: out of memory: the run stopped\n";
  ssize_t written = write(STDERR_FILENO, text, sizeof text - 1);
  (void)written;
  std::_Exit(zpa::EXIT_DATA_PROBLEM);
}

// In place before any other static object is made: the command line's
// tables allocate then already.
struct TerminateHandler {
  TerminateHandler() { std::set_terminate(EndWithoutMemory); }
};
__attribute__((init_priority(101))) TerminateHandler terminateHandler;

}  // namespace

int main(int argc, char** argv) {
  HoldClosedStandardDescriptors();
  platform::SetCurrent(&posixhost::HostPlatform());
  int rc;
  try {
    rc = zpa::RunCommandLine(argc, argv);
  } catch (const std::bad_alloc&) {
    // Unwound to here: temporary files and half-made outputs are gone.
    zpa::ReportProblem("out of memory: the run stopped and removed what it had begun (fewer "
                       "threads, -j 1, need less)");
    return zpa::EXIT_DATA_PROBLEM;
  }
  if (rc != zpa::EXIT_OK) return rc;
  // Help, version and every other text that went to standard output.
  std::cout.flush();
  if (!zpa::FinishStandardOutput()) return zpa::EXIT_DATA_PROBLEM;
  if (std::cout.fail()) {
    zpa::ReportProblem("standard output: cannot be written");
    return zpa::EXIT_DATA_PROBLEM;
  }
  return rc;
}
