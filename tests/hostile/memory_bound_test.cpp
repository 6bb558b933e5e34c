// Sizes and counts in an archive's headers decide nothing about how much
// memory opening it takes: a small file stays cheap, whatever it claims.
#include <gtest/gtest.h>

#include "tests/hostile/sandbox.h"

namespace zphostile {
namespace {

using zpwriter::ArchiveSpec;

class MemoryBound : public Sandbox {};

// The extended data block is never larger than what the file still holds:
// the read could fill no more. The outcome stays the one the sizes give.
TEST_F(MemoryBound, ExtendedDataSizeBeyondTheFileTakesNoMoreThanTheFile) {
  struct Case {
    const char* name;
    size_t held;  // bytes of extended data actually there
    ResultCode open;
  } cases[] = {
      {"some bytes behind the header", 100, NO_ERROR},  // a short read is accepted
      {"nothing behind the header", 0, ARCERR_HEADER_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArchiveSpec spec;
    spec.extendedData.assign(c.held, 0x5A);
    spec.extendedDataSize = 0x7FFFFFFF;
    Result r = Run(spec);
    EXPECT_EQ(r.open, c.open);
    EXPECT_LT(r.peak, 64u * 1024) << "taken for a file of a few hundred bytes";
  }
}

}  // namespace
}  // namespace zphostile
