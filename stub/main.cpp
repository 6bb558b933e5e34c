// tesmor-stub: the executable. It installs the host platform, runs the
// start-up and returns its result as the exit code. The command line is
// ignored, but for the stub's own options (own_options.h), which start
// nothing. The module description below stays in the binary, where zpa
// (and any user with a hex viewer or readelf -n) finds it.
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/result_codes.h"

#include "platform/posix/process/end_of_run.h"
#include "platform/posix/host_platform.h"
#include "stub/messages.h"
#include "stub/own_options.h"
#include "stub/start_up.h"

#ifndef ZP_STUB_VERSION
#define ZP_STUB_VERSION "1.0.8"
#endif
#ifndef ZP_VENDOR
#define ZP_VENDOR "Tesmor Project"
#endif

#define TESMOR_STUB_DESCRIPTION \
  "@#" ZP_VENDOR ":" ZP_STUB_VERSION "#@ Tesmor self-extracting archive EXE stub"

// The description as an ELF note of its own section, where an executable of
// this kind keeps such data, as an LX module keeps it in its non-resident
// name table: zpa create --stub recognises a stub by it.
struct DescriptionNote {
  unsigned nameSize, descriptionSize, type;
  char name[8];
  char description[(sizeof TESMOR_STUB_DESCRIPTION + 3) & ~3u];
};

extern "C" {
__attribute__((used, retain, section(".note.tesmor"), aligned(4)))
const DescriptionNote TESMOR_STUB_NOTE = {7, sizeof TESMOR_STUB_DESCRIPTION, 1, "Tesmor",
                                          TESMOR_STUB_DESCRIPTION};
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace {

// Given back when an allocation has failed, so that the private
// directory's removal finds the little memory it needs. Above the
// library's mapping threshold, so that freeing it returns the address
// space itself; never touched, so it costs no pages.
void* memoryReserve;
// Whether the platform is installed: the box needs it. Set on the first
// thread before any other exists.
bool platformInstalled = false;

}  // namespace

namespace __gnu_cxx {
// Only a failed allocation is thrown in the stub, and only the profile code
// catches it: anywhere else (on any thread) it ends up here. The run ends
// as every failed run does, its private directory removed and the lack in
// the error box, with the code of the lack as its exit code. A second lack
// on the way (the box needs a little memory too) says it in one line and
// ends the run at once, as does a lack before the platform is installed;
// another thread that runs short meanwhile waits for the first one's end.
void __verbose_terminate_handler() {
  static std::atomic<bool> ending{false};
  static thread_local bool endingHere = false;
  if (!endingHere && platformInstalled) {
    if (ending.exchange(true)) {
      for (;;) pause();
    }
    endingHere = true;
    std::free(memoryReserve);
    std::_Exit(EndForLackOfMemory());
  }
  // The box's title and text as the terminal shows them.
  const char* text = UnhandledErrorWithoutAllocation(ERROR_NOT_ENOUGH_MEMORY);
  struct iovec lines[] = {{const_cast<char*>("Tesmor: Error\n"), 14},
                          {const_cast<char*>(text), std::strlen(text)},
                          {const_cast<char*>("\n"), 1}};
  ssize_t written = writev(STDERR_FILENO, lines, 3);
  (void)written;
  std::_Exit(static_cast<int>(ERROR_NOT_ENOUGH_MEMORY));
}
}  // namespace __gnu_cxx
#endif

namespace {

// The host's shared temporary directory when none of TMP, TEMP and TMPDIR
// is set. In OS/2 form, drive C: being the host's root: a rooted "\tmp"
// would be taken relative to whatever drive is current.
const char HOST_DEFAULT_TEMP_DIR[] = "C:\\tmp";

// Above the stored copy's piece with its page of slack. Larger blocks (the
// bzip2 decoder's) are left to the library's own learning: kept from the
// start, they would raise the peak memory of a compressed run.
constexpr size_t REUSED_BLOCK_BYTES = 1u << 20;

}  // namespace

int main(int argc, char** argv) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  memoryReserve = std::malloc(256 * 1024);
#endif
  platform::SetCurrent(&posixhost::HostPlatform());
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  platformInstalled = true;
#endif
  // Ctrl-C, a kill or a closed terminal end the run through its ordinary
  // paths, so that it removes what it made.
  posixhost::CatchEndOfRun();
  // A message that cannot be shown (standard error a pipe whose reader
  // has gone) must not end the run where it stands.
  posixhost::IgnoreBrokenPipes();
  // The stored copy's buffer, reused from one file to the next.
  posixhost::KeepLargeBlocksForReuse(REUSED_BLOCK_BYTES);
  std::string runtimeDir = posixhost::UserRuntimeDirectory();
  const char* userPrivateDir = runtimeDir.empty() ? nullptr : runtimeDir.c_str();
  int optionResult = RunOwnOption(argc - 1, argv + 1, HOST_DEFAULT_TEMP_DIR, userPrivateDir);
  if (optionResult != NOT_AN_OWN_OPTION) return optionResult;
  return StubMain(HOST_DEFAULT_TEMP_DIR, userPrivateDir);
}
