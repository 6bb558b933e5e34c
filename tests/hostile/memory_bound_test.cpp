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

// Packages may share a run of file headers, but every package header that
// names the same run again adds the whole run to the catalogue once more.
// A catalogue can never hold more file headers than the file has room for.
TEST_F(MemoryBound, PackagesSharingOneRunCannotMultiplyTheCatalogue) {
  const int kRun = 600, kPackages = 600;  // 170 KB of file, 360000 entries
  ArchiveSpec spec;
  std::vector<zpwriter::EntrySpec> run;
  for (int i = 0; i < kRun; ++i) run.push_back(Entry("f" + std::to_string(i), ""));
  spec.packages.push_back(Package(1, run));
  for (int i = 1; i < kPackages; ++i) {
    zpwriter::PackageSpec p = Package(static_cast<int16_t>(i + 1), {});
    p.fileCount = kRun;
    spec.packages.push_back(p);
  }
  // The entries are empty, so the spec can be written twice alike.
  zpwriter::ArchiveLayout layout;
  Write(spec, &layout);
  for (size_t i = 1; i < spec.packages.size(); ++i)
    spec.packages[i].firstFilePosition = static_cast<int32_t>(layout.packages[0].entries[0].headerOffset);
  Result r = Run(spec, false);
  EXPECT_EQ(r.open, ARCERR_INVALID_DATA);
}

// The same archive with each package naming its own run loads whole.
TEST_F(MemoryBound, ManyPackagesOfTheirOwnLoad) {
  ArchiveSpec spec;
  for (int i = 0; i < 300; ++i)
    spec.packages.push_back(Package(static_cast<int16_t>(i + 1), {Entry("a" + std::to_string(i), ""),
                                                                   Entry("b" + std::to_string(i), "")}));
  Result r = Run(spec);
  EXPECT_EQ(r.open, NO_ERROR);
  EXPECT_EQ(r.outcomes.size(), 600u);
}

}  // namespace
}  // namespace zphostile
