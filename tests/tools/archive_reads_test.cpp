// zpa's read-ahead of the archive file: whatever mix of seeks and reads
// the reader makes, it gets the bytes of the file at its position, the
// file's end where it ends, and the position it asked for.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/os2.h"
#include "platform/posix/host_platform.h"
#include "tests/support/scratch.h"
#include "tools/zpa/archive_reads.h"

namespace {

TEST(ArchiveReads, GivesTheFileAtEachPositionWhateverTheReadsAre) {
  zpint::Scratch s("archive-reads");
  std::string data(700 * 1024 + 77, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131 + i / 509) & 0xFF);
  zpint::WriteFile(s.Path("a.zpa"), data);
  int fd = open(s.Path("a.zpa").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_NE(fd, -1);
  ASSERT_EQ(lseek(fd, 1000, SEEK_SET), 1000);
  zpa::ArchiveReads reads(posixhost::HostPlatform().files);
  reads.watch(fd);
  EXPECT_EQ(reads.tell(fd), 1000) << "the position the descriptor had";

  struct Step {
    long seekTo;  // -1: read on from where the last read ended
    unsigned count;
  };
  // Small reads inside and across the buffer's end, large reads past it,
  // back and forth, and reads at and past the file's end.
  const Step steps[] = {
      {-1, 285},         {-1, 18},          {0, 285},           {262000, 4000},
      {-1, 300000},      {-1, 285},         {100, 65536},       {-1, 10},
      {long(data.size()) - 100, 285},       {-1, 285},          {long(data.size()) + 5, 10},
      {262143, 2},       {5, 1},
  };
  long position = 1000;
  for (const Step& step : steps) {
    SCOPED_TRACE("at " + std::to_string(step.seekTo) + ", " + std::to_string(step.count) + " bytes");
    if (step.seekTo >= 0) {
      ASSERT_EQ(reads.lseek(fd, step.seekTo, RTL_SEEK_SET), step.seekTo);
      position = step.seekTo;
    }
    std::vector<char> got(step.count);
    int n = reads.read(fd, got.data(), step.count);
    size_t left = position < long(data.size()) ? data.size() - size_t(position) : 0;
    ASSERT_EQ(n, static_cast<int>(left < step.count ? left : step.count));
    EXPECT_EQ(std::string(got.data(), size_t(n)), data.substr(size_t(position) < data.size() ? size_t(position) : data.size(), size_t(n)));
    position += n;
    EXPECT_EQ(reads.tell(fd), position);
  }
  EXPECT_EQ(reads.lseek(fd, -10, RTL_SEEK_END), long(data.size()) - 10);
  EXPECT_EQ(reads.lseek(fd, 4, RTL_SEEK_CUR), long(data.size()) - 6);
  char tail[16];
  EXPECT_EQ(reads.read(fd, tail, sizeof tail), 6);
  EXPECT_EQ(std::string(tail, 6), data.substr(data.size() - 6));
  EXPECT_EQ(reads.lseek(fd, -1, RTL_SEEK_SET), -1) << "a position before the start fails";
  EXPECT_EQ(reads.close(fd), 0);
}

// A read the file refuses fails as the platform's own read fails, with its
// error for the reader to report.
TEST(ArchiveReads, AFailedReadIsThePlatformsFailure) {
  zpint::Scratch s("archive-reads-fail");
  int fd = open(s.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_NE(fd, -1);
  zpa::ArchiveReads reads(posixhost::HostPlatform().files);
  reads.watch(fd);
  char buf[285];
  EXPECT_EQ(reads.read(fd, buf, sizeof buf), -1);
  EXPECT_NE(reads.lastError(), 0u);
  EXPECT_EQ(reads.tell(fd), 0);
  EXPECT_EQ(reads.close(fd), 0);
}

}  // namespace
