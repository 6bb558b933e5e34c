// tesmor-stub: the executable. It installs the host platform, runs the
// start-up and returns its result as the exit code. The command line is
// ignored, but for the stub's own options (own_options.h), which start
// nothing. The module description below stays in the binary, where zpa
// (and any user with a hex viewer or readelf -n) finds it.
#include <string>

#include "platform/posix/process/end_of_run.h"
#include "platform/posix/host_platform.h"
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

namespace {

// The host's shared temporary directory when none of TMP, TEMP and TMPDIR
// is set. In OS/2 form, drive C: being the host's root: a rooted "\tmp"
// would be taken relative to whatever drive is current.
const char HOST_DEFAULT_TEMP_DIR[] = "C:\\tmp";

// Above the stored copy's piece with its page of slack. Larger blocks (the
// bzip2 decoder's) are left to the library's own learning: kept from the
// start, they would raise the peak memory of a compressed run.
constexpr size_t kReusedBlockBytes = 1u << 20;

}  // namespace

int main(int argc, char** argv) {
  platform::SetCurrent(&posixhost::HostPlatform());
  // Ctrl-C, a kill or a closed terminal end the run through its ordinary
  // paths, so that it removes what it made.
  posixhost::CatchEndOfRun();
  // A message that cannot be shown (standard error a pipe whose reader
  // has gone) must not end the run where it stands.
  posixhost::IgnoreBrokenPipes();
  // The stored copy's buffer, reused from one file to the next.
  posixhost::KeepLargeBlocksForReuse(kReusedBlockBytes);
  std::string runtimeDir = posixhost::UserRuntimeDirectory();
  const char* userPrivateDir = runtimeDir.empty() ? nullptr : runtimeDir.c_str();
  int optionResult = RunOwnOption(argc - 1, argv + 1, HOST_DEFAULT_TEMP_DIR, userPrivateDir);
  if (optionResult != NOT_AN_OWN_OPTION) return optionResult;
  return StubMain(HOST_DEFAULT_TEMP_DIR, userPrivateDir);
}
