// The checksum: the format's spot values, and the sliced variant against the
// byte-wise one.
#include <gtest/gtest.h>

#include "archive/archive.h"
#include "archive/checksum.h"
#include "tests/archive/archive_fixture.h"

namespace {

TEST(Checksum, TableSpotValues) {
  uint32_t table[256];
  BuildCrcTable(table);
  EXPECT_EQ(table[0], 0u);
  EXPECT_EQ(table[1], 0x743BF096u);
  EXPECT_EQ(table[128], 0xEBD88320u);
  EXPECT_EQ(table[255], 0x2C16AF8Du);
}

TEST(Checksum, RegisterSpotValues) {
  // Length 0 feeds in no data, so this pins what the start value gives by itself.
  EXPECT_EQ(Checksum("", 0), 0xFFFFFFFFu);
  EXPECT_EQ(Checksum("abc", 3), 0x26384D1Du);
}

TEST(Checksum, SlicedEqualsBytewiseAtEveryLengthAndAlignment) {
  uint32_t table[256];
  BuildCrcTable(table);
  CrcSlices slices;
  BuildCrcSlices(table, &slices);
  std::string data = zptest::SampleBytes(1300, 7);
  // Starts 0 to 16 pass through each alignment to 16 bytes. Lengths grow by 7, which shares no
  // factor with 16, so their tails take each remainder: 0, 7, 14, 5 and so on.
  for (size_t start = 0; start < 17; ++start)
    for (size_t len = 0; start + len <= data.size(); len += 7) {
      uint32_t a = CrcUpdate(table, CRC_PRESET, data.data() + start, len);
      uint32_t b = CrcUpdateSliced(slices, CRC_PRESET, data.data() + start, len);
      ASSERT_EQ(a, b) << "start " << start << " length " << len;
    }
}

TEST(Checksum, ArchiveObjectBuildsTheTable) {
  // No archive is opened here: the table must be ready on a freshly constructed object.
  QVArchive archive;
  EXPECT_EQ(archive.crcTable()[0], 0u);
  EXPECT_EQ(archive.crcTable()[1], 0x743BF096u);
  EXPECT_EQ(archive.crcTable()[128], 0xEBD88320u);
  EXPECT_EQ(archive.crcTable()[255], 0x2C16AF8Du);
}

}  // namespace
