// tesmor-stub: the executable. It installs the host platform, runs the
// start-up and returns its result as the exit code. The command line is
// ignored, but for the stub's own options (own_options.h), which start
// nothing. The module description below stays in the binary, where zpa
// (and any user with a hex viewer or readelf -n) finds it.
#include <pthread.h>
#include <semaphore.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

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

std::atomic<bool> ending{false};
thread_local bool endingHere = false;  // this thread ends the run
sem_t directoryGone;
// How long the end may take to remove the private directory, and the
// stack of the thread it runs on.
constexpr time_t REMOVAL_SECONDS = 5;
constexpr size_t END_STACK_BYTES = 256 * 1024;

// The box's title and text as the terminal shows them, in one write that
// needs neither memory nor the platform; then the end.
[[noreturn]] void SayLackAndExit() {
  const char* text = UnhandledErrorWithoutAllocation(ERROR_NOT_ENOUGH_MEMORY);
  struct iovec lines[] = {{const_cast<char*>("Tesmor: Error\n"), 14},
                          {const_cast<char*>(text), std::strlen(text)},
                          {const_cast<char*>("\n"), 1}};
  ssize_t written = writev(STDERR_FILENO, lines, 3);
  (void)written;
  std::_Exit(static_cast<int>(ERROR_NOT_ENOUGH_MEMORY));
}

void NoteDirectoryGone() { sem_post(&directoryGone); }

void* EndOnItsOwnThread(void*) {
  endingHere = true;
  std::_Exit(EndForLackOfMemory(NoteDirectoryGone));
}

}  // namespace

namespace __gnu_cxx {
// Only a failed allocation is thrown in the stub, and only the profile code
// catches it: anywhere else (on any thread) it ends up here. The run ends
// as every failed run does, its private directory removed and the lack in
// the error box, with the code of the lack as its exit code. A second lack
// on the way (the box needs a little memory too) says it in one line and
// ends the run at once, as does a lack before the platform is installed;
// another thread that runs short meanwhile waits for the first one's end.
//
// Nothing was unwound: the lack may have been met inside a host call that
// still holds one of the host's locks, which the removal needs as well. So
// the end runs on a thread of its own while this one waits; a removal that
// has not finished within seconds waits for this very thread, and the run
// then ends in one line, its directory left to a later run's sweep.
void __verbose_terminate_handler() {
  if (endingHere || !platformInstalled) SayLackAndExit();
  if (ending.exchange(true)) {
    for (;;) pause();
  }
  endingHere = true;
  std::free(memoryReserve);
  pthread_attr_t attributes;
  pthread_t end;
  if (sem_init(&directoryGone, 0, 0) != 0 || pthread_attr_init(&attributes) != 0 ||
      pthread_attr_setstacksize(&attributes, END_STACK_BYTES) != 0 ||
      pthread_create(&end, &attributes, EndOnItsOwnThread, nullptr) != 0)
    std::_Exit(EndForLackOfMemory());
  struct timespec until;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += REMOVAL_SECONDS;
  while (sem_timedwait(&directoryGone, &until) != 0)
    if (errno != EINTR) SayLackAndExit();
  // The end's thread ends the process once the box is closed.
  for (;;) pause();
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
