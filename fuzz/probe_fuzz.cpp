// Fuzz target: ProbeExeVersion on an arbitrary file, with and without a
// version text buffer. Findings besides the sanitizers': a result outside
// the documented set, a result that disagrees with the version it filled
// in, a text without its terminator, the two calls disagreeing, and a
// descriptor left open.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/result_codes.h"
#include "fuzz/fuzz_scratch.h"
#include "platform/posix/host_platform.h"
#include "stub/probe.h"

namespace {

[[noreturn]] void Finding(const char* what, unsigned long value) {
  std::fprintf(stderr, "FINDING: %s: %lu\n", what, value);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::SetCurrent(&posixhost::HostPlatform());
  zpfuzz::TheScratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const zpfuzz::Scratch& s = zpfuzz::TheScratch();
  zpfuzz::WriteInput(data, size);
  int descriptor = zpfuzz::LowestFreeDescriptor();

  ModuleVersion version = {0, 0, 0};
  char text[VERSION_TEXT_SIZE + 1];
  std::memset(text, 'x', sizeof text);
  APIRET rc = ProbeExeVersion(s.input.c_str(), &version, text, VERSION_TEXT_SIZE);
  // A seek to an offset of 2 GB or more fails as a negative one (131): the
  // offsets of the file are unsigned 32-bit, the seek's are signed.
  if (rc != NO_ERROR && rc != STUBERR_INSTALLED_TOO_OLD && rc != ERROR_INVALID_EXE_SIGNATURE &&
      rc != ERROR_INVALID_DATA && rc != ERROR_NEGATIVE_SEEK)
    Finding("undocumented probe result", rc);
  if (std::memchr(text, '\0', VERSION_TEXT_SIZE) == nullptr) Finding("version text unterminated", 0);
  if (text[VERSION_TEXT_SIZE] != 'x') Finding("version text beyond its buffer", 0);
  if (rc == STUBERR_INSTALLED_TOO_OLD && !VersionBelow(version, 0, 9, 14))
    Finding("too old but not below 0.9.14", version.major);
  if (rc == NO_ERROR && (version.major | version.minor | version.revision) != 0 &&
      VersionBelow(version, 0, 9, 14))
    Finding("accepted a version below 0.9.14", version.minor);
  if (rc != NO_ERROR && rc != STUBERR_INSTALLED_TOO_OLD &&
      (version.major | version.minor | version.revision) != 0)
    Finding("version filled in on failure", rc);

  ModuleVersion again = {0, 0, 0};
  APIRET rc2 = ProbeExeVersion(s.input.c_str(), &again, nullptr, 0);
  if (rc2 != rc || std::memcmp(&again, &version, sizeof version) != 0)
    Finding("probe without a text buffer differs", rc2);

  zpfuzz::CheckAndClean(descriptor);
  return 0;
}
