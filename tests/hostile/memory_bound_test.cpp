// Sizes and counts in an archive's headers decide nothing about how much
// memory opening it takes: a small file stays cheap, whatever it claims.
#include <gtest/gtest.h>

#include "tests/hostile/sandbox.h"

namespace zphostile {
namespace {

using zpwriter::ArchivePlan;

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
    ArchivePlan plan;
    plan.extendedData.assign(c.held, 0x5A);
    plan.extendedDataSize = 0x7FFFFFFF;
    Result r = Run(plan);
    EXPECT_EQ(r.open, c.open);
    EXPECT_LT(r.peak, 64u * 1024) << "taken for a file of a few hundred bytes";
  }
}

// Packages may share a run of file headers, but every package header that
// names the same run again adds the whole run to the catalogue once more.
// A catalogue can never hold more file headers than the file has room for.
TEST_F(MemoryBound, PackagesSharingOneRunCannotMultiplyTheCatalogue) {
  const int RUN_FILES = 600, RUN_PACKAGES = 600;  // 170 KB of file, 360000 entries
  ArchivePlan plan;
  std::vector<zpwriter::EntryPlan> run;
  for (int i = 0; i < RUN_FILES; ++i) run.push_back(Entry("f" + std::to_string(i), ""));
  plan.packages.push_back(Package(1, run));
  for (int i = 1; i < RUN_PACKAGES; ++i) {
    zpwriter::PackagePlan p = Package(static_cast<int16_t>(i + 1), {});
    p.fileCount = RUN_FILES;
    plan.packages.push_back(p);
  }
  // The entries are empty, so the plan can be written twice alike.
  zpwriter::ArchiveLayout layout;
  Write(plan, &layout);
  for (size_t i = 1; i < plan.packages.size(); ++i)
    plan.packages[i].firstFilePosition = static_cast<int32_t>(layout.packages[0].entries[0].headerOffset);
  Result r = Run(plan, false);
  EXPECT_EQ(r.open, ARCERR_INVALID_DATA);
}

// The same archive with each package naming its own run loads whole.
TEST_F(MemoryBound, ManyPackagesOfTheirOwnLoad) {
  ArchivePlan plan;
  for (int i = 0; i < 300; ++i)
    plan.packages.push_back(Package(static_cast<int16_t>(i + 1), {Entry("a" + std::to_string(i), ""),
                                                                   Entry("b" + std::to_string(i), "")}));
  Result r = Run(plan);
  EXPECT_EQ(r.open, NO_ERROR);
  EXPECT_EQ(r.outcomes.size(), 600u);
}

}  // namespace
}  // namespace zphostile
