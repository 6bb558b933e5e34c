// Properties of the built stub executable itself: no archive magic in its
// bytes, its module description, its size and what it needs at run time.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/scratch.h"

namespace {

std::string StubBytes() { return zpint::ReadFile(STUB_PATH); }

// The stub scans its own executable for the archive header; its own bytes
// must not hold the magic, or a stub with nothing appended would find a
// false header inside itself.
TEST(StubBinary, HoldsNoArchiveMagic) {
  std::string bytes = StubBytes();
  ASSERT_GT(bytes.size(), 1000u);
  const std::string magic("\x77\x04\x02\xBE", 4);
  EXPECT_EQ(bytes.find(magic), std::string::npos);
}

TEST(StubBinary, CarriesItsModuleDescription) {
  std::string description = std::string("@#") + ZP_VENDOR +
                            ":1.0.8#@ Tesmor self-extracting archive EXE stub";
  EXPECT_NE(StubBytes().find(description + '\0'), std::string::npos);
}

#if !defined(ZP_SANITIZED) && !defined(ZP_THREAD_SANITIZED)
// The archive appended to the stub is found by a scan of the first 200,000
// bytes: the stub and the archive's 532-byte header must both lie inside
// it, with some room for a toolchain whose output differs a little.
TEST(StubBinary, StaysBelowTheScanLimit) {
  EXPECT_LT(StubBytes().size(), 199000u) << "the archive scan looks at 200,000 bytes";
}

// Only the C library: the parts of the C++ runtime that the stub uses are
// linked in (its bzip2 decoder is the reader's own), which spares every run
// the loading of the shared C++ runtime and lets the stub start where that
// is missing or old.
TEST(StubBinary, NeedsOnlyTheCLibrary) {
  std::string command = std::string("readelf -d '") + STUB_PATH + "'";
  std::FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ASSERT_EQ(pclose(p), 0) << out;
  size_t pos = 0;
  int needed = 0;
  while ((pos = out.find("(NEEDED)", pos)) != std::string::npos) {
    size_t open = out.find('[', pos), close = out.find(']', open);
    std::string lib = out.substr(open + 1, close - open - 1);
    pos = close;
    ++needed;
    bool runtime = lib.rfind("libc.so", 0) == 0 || lib.rfind("ld-linux", 0) == 0;
    EXPECT_TRUE(runtime) << lib;
  }
  EXPECT_GT(needed, 0) << out;
  // Packed relative relocations would tie the stub to C libraries of 2022
  // and later, which many of the machines it is downloaded to lack.
  EXPECT_EQ(out.find("(RELR)"), std::string::npos) << out;
}
#endif

}  // namespace
