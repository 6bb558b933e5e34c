// The reader's library must not hold the archive magic's four bytes side by
// side: the stub that links it scans its own executable for them. The test
// scans the built library, code and data alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "archive/archive_magic.h"
#include "archive/records.h"

namespace {

TEST(ArchiveMagic, ReaderLibraryDoesNotHoldTheMagic) {
  std::ifstream in(ZP_ARCHIVE_LIBRARY, std::ios::binary);
  ASSERT_TRUE(in) << ZP_ARCHIVE_LIBRARY;
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 1000u);
  const char magic[4] = {0x77, 0x04, 0x02, static_cast<char>(0xBE)};
  EXPECT_EQ(std::search(bytes.begin(), bytes.end(), magic, magic + 4), bytes.end());
}

TEST(ArchiveMagic, MatchesOnlyTheMagic) {
  EXPECT_TRUE(IsArchiveMagic(ARCHIVE_MAGIC));
  uint8_t derived[4];
  ArchiveMagicBytes(derived);
  EXPECT_TRUE(std::equal(derived, derived + 4, ARCHIVE_MAGIC));
  for (int i = 0; i < 4; ++i) {
    uint8_t other[4] = {ARCHIVE_MAGIC[0], ARCHIVE_MAGIC[1], ARCHIVE_MAGIC[2], ARCHIVE_MAGIC[3]};
    other[i] ^= 0x01;
    EXPECT_FALSE(IsArchiveMagic(other)) << "byte " << i;
  }
}

}  // namespace
