// The built tesmor-stub under address-space limits from too little to
// start up to plenty: every run ends with the installer started or with
// the out-of-memory code (8, or the reader's 15020) in the box, with exit
// code 1, or 8 where a lack ends the run outside the calls that report it;
// never aborted, never "damaged", and leaves nothing in the temporary
// directory.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "common/result_codes.h"
#include "tests/support/scratch.h"
#include "tests/stub/fixtures.h"

#if !defined(ZP_SANITIZED) && !defined(ZP_THREAD_SANITIZED)

namespace {

using zpint::Os2;

const std::string UNHANDLED =
    "An unhandled error occurred in the self-extracting archive. The following error was "
    "reported: ";

// Whether the unhandled-error text names exactly `code`.
bool Reported(const std::string& err, unsigned code) {
  std::string text = UNHANDLED + std::to_string(code);
  size_t at = err.find(text);
  return at != std::string::npos &&
         (at + text.size() == err.size() || !std::isdigit(static_cast<unsigned char>(err[at + text.size()])));
}

class ShortMemory : public ::testing::Test {
 protected:
  ShortMemory() : s_("short-memory") {
    zpint::MakeDirs(s_.Path("start"));
    zpint::MakeDirs(s_.Path("tmp"));
    zpint::MakeDirs(s_.Path("run"));
    stubtest::ArchiveContents c;
    c.tesmorExe = stubtest::InstallerModule("1.0.8");
    c.stub = zpint::ReadFile(STUB_PATH);
    exe_ = s_.Path("start/setup.exe");
    zpint::WriteFile(exe_, stubtest::RuntimeArchive(c), 0755);
  }

  zpint::RunResult RunWithin(long bytes) {
    std::map<std::string, std::string> env = {
        {"PATH", "/usr/bin:/bin"},
        {"HOME", s_.root()},
        {"USER_INI", s_.Path("OS2.INI")},
        {"TMP", Os2(s_.Path("tmp"))},
        {"XDG_RUNTIME_DIR", s_.Path("run")},
        {"OS2_LX_LOADER", STANDIN_PATH},
        {"STANDIN_RECORD", s_.Path("record.txt")},
    };
    return zpint::Run("/usr/bin/prlimit", {"--as=" + std::to_string(bytes), exe_},
                      s_.Path("start"), env);
  }

  zpint::Scratch s_;
  std::string exe_;
};

TEST_F(ShortMemory, EveryLimitEndsWithTheInstallerOrTheMemoryCode) {
  bool sawLack = false;
  for (long limit = 2500000; limit <= 12000000; limit += limit < 4000000 ? 50000 : 500000) {
    SCOPED_TRACE(limit);
    zpint::RunResult r = RunWithin(limit);
    // The C library or its thread-local data could not be mapped: the stub
    // never ran.
    if (r.exitCode == 127 && (r.err.find("shared libraries") != std::string::npos ||
                              r.err.find("cannot allocate TLS") != std::string::npos))
      continue;
    bool lack = Reported(r.err, ERROR_NOT_ENOUGH_MEMORY) || Reported(r.err, ARCERR_OUT_OF_MEMORY);
    if (r.exitCode == 8) {
      // The box as for every failure, the title above the text.
      EXPECT_NE(r.err.find("Tesmor: Error\n" + UNHANDLED), std::string::npos) << r.err;
      EXPECT_TRUE(Reported(r.err, ERROR_NOT_ENOUGH_MEMORY)) << r.err;
      lack = true;
    } else if (r.exitCode == 1) {
      EXPECT_TRUE(lack) << r.err;
    } else {
      EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    sawLack = sawLack || lack;
    EXPECT_EQ(r.err.find(std::to_string(ARCERR_SCRIPT_DECOMPRESS)), std::string::npos) << r.err;
    EXPECT_TRUE(zpint::Entries(s_.Path("tmp")).empty()) << "left in the temporary directory";
  }
  EXPECT_TRUE(sawLack) << "no limit was short enough to matter";
  zpint::RunResult plenty = RunWithin(64000000);
  EXPECT_EQ(plenty.exitCode, 0) << plenty.err;
  EXPECT_TRUE(zpint::Exists(s_.Path("record.txt")));
  EXPECT_TRUE(zpint::Entries(s_.Path("tmp")).empty());
}

}  // namespace

#endif
