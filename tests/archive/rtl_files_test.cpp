// The host's descriptor calls: the OS/2 personality of open (backslashes,
// case, read-only files, permissions) and its refusal to follow symbolic
// links when creating, plus the write, seek and size contracts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os2.h"
#include "platform/posix/files/host_path.h"
#include "tests/archive/archive_fixture.h"

namespace zptest {
namespace {

constexpr int CREATE = RTL_O_RDWR | RTL_O_CREAT | RTL_O_TRUNC | RTL_O_BINARY;  // 0x8302
constexpr int NORMAL = RTL_S_IREAD | RTL_S_IWRITE;                              // 0x180

class RtlFiles : public ArchiveTest {
 protected:
  // Masks off the file type, so that the result compares directly with an octal permission value.
  mode_t modeOf(const std::string& name) {
    struct stat st;
    EXPECT_EQ(stat(pathOf(name).c_str(), &st), 0) << name;
    return st.st_mode & 07777;
  }
};

TEST_F(RtlFiles, FlagValuesAreTheRuntimes) {
  EXPECT_EQ(CREATE, 0x8302);
  EXPECT_EQ(NORMAL, 0x180);
}

TEST_F(RtlFiles, CreatesWithBackslashesAndTheUmasksPermissions) {
  makeDir("sub");
  mode_t old = umask(027);
  int fd = rtl::open("sub\\new.txt", CREATE, NORMAL);
  int ro = rtl::open("readonly.txt", CREATE, RTL_S_IREAD);
  umask(old);
  ASSERT_NE(fd, -1);
  ASSERT_NE(ro, -1);
  EXPECT_EQ(rtl::write(fd, "hello", 5), 5);
  EXPECT_EQ(rtl::write(ro, "r", 1), 1);  // the new descriptor writes; the file is read-only after
  EXPECT_EQ(rtl::close(fd), 0);
  EXPECT_EQ(rtl::close(ro), 0);
  EXPECT_EQ(readFile("sub/new.txt"), "hello");
  EXPECT_EQ(modeOf("sub/new.txt"), 0640u);
  EXPECT_EQ(modeOf("readonly.txt"), 0440u);
}

TEST_F(RtlFiles, ReadOnlyOpenNeedsAnExistingFile) {
  // Without the create flag a missing file is an error, and the attempt must not leave a file
  // behind.
  EXPECT_EQ(rtl::open("missing.zpa", RTL_O_RDONLY | RTL_O_BINARY, 0), -1);
  EXPECT_FALSE(exists("missing.zpa"));
}

TEST_F(RtlFiles, CreatingReplacesAFileSpelledInAnotherCase) {
  writeFile("README.TXT", "old and longer");
  int fd = rtl::open("readme.txt", CREATE, NORMAL);
  ASSERT_NE(fd, -1);
  EXPECT_EQ(rtl::write(fd, "new", 3), 3);
  rtl::close(fd);
  EXPECT_EQ(readFile("README.TXT"), "new");
  EXPECT_FALSE(exists("readme.txt"));
}

// OS/2's read-only attribute holds for every user, the superuser included,
// and the file keeps its bytes.
TEST_F(RtlFiles, ReadOnlyFileIsNeverOpenedForWriting) {
  writeFile("locked.txt", "keep");
  ASSERT_EQ(chmod(pathOf("locked.txt").c_str(), 0444), 0);
  EXPECT_EQ(rtl::open("locked.txt", CREATE, NORMAL), -1);
  EXPECT_EQ(rtl::open("locked.txt", RTL_O_WRONLY | RTL_O_BINARY, 0), -1);
  EXPECT_EQ(readFile("locked.txt"), "keep");
  int fd = rtl::open("locked.txt", RTL_O_RDONLY | RTL_O_BINARY, 0);
  EXPECT_NE(fd, -1);
  rtl::close(fd);
}

TEST_F(RtlFiles, CreatingFollowsNoLinkBelowTheCurrentDirectory) {
  makeDir("outside");
  writeFile("outside/target.txt", "target");
  ASSERT_EQ(symlink(pathOf("outside/target.txt").c_str(), pathOf("file-link").c_str()), 0);
  ASSERT_EQ(symlink(pathOf("outside/none.txt").c_str(), pathOf("dangling").c_str()), 0);
  ASSERT_EQ(symlink(pathOf("outside").c_str(), pathOf("dir-link").c_str()), 0);
  makeDir("real");
  ASSERT_EQ(symlink(pathOf("outside").c_str(), pathOf("real/inner-link").c_str()), 0);
  ASSERT_EQ(mkfifo(pathOf("fifo").c_str(), 0644), 0);
  for (const char* name : {"file-link", "dangling", "dir-link\\x.txt", "dir-link\\target.txt",
                           "real\\inner-link\\y.txt", "fifo"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(rtl::open(name, CREATE, NORMAL), -1);
  }
  EXPECT_EQ(readFile("outside/target.txt"), "target");
  EXPECT_FALSE(exists("outside/none.txt"));
  EXPECT_FALSE(exists("outside/x.txt"));
  EXPECT_FALSE(exists("outside/y.txt"));
  // Reading follows links as always.
  int fd = rtl::open("file-link", RTL_O_RDONLY | RTL_O_BINARY, 0);
  EXPECT_NE(fd, -1);
  rtl::close(fd);
}

// A link in the part of the path the caller did not spell out (here the
// current directory) is the caller's own choice and is followed.
TEST_F(RtlFiles, LinkInTheCurrentDirectoryIsFollowed) {
  makeDir("real");
  ASSERT_EQ(symlink(pathOf("real").c_str(), pathOf("alias").c_str()), 0);
  ASSERT_EQ(posixhost::SetCurrentDirectory(pathOf("alias").c_str()), NO_ERROR);
  int fd = rtl::open("made.txt", CREATE, NORMAL);
  ASSERT_NE(fd, -1);
  rtl::close(fd);
  EXPECT_TRUE(exists("real/made.txt"));
}

TEST_F(RtlFiles, WriteSeekTellLengthAndRead) {
  int fd = rtl::open("data.bin", CREATE, NORMAL);
  ASSERT_NE(fd, -1);
  std::string big = SampleBytes(1 << 20);
  EXPECT_EQ(rtl::write(fd, big.data(), static_cast<unsigned>(big.size())), static_cast<int>(big.size()));
  EXPECT_EQ(rtl::tell(fd), 1 << 20);
  EXPECT_EQ(rtl::lseek(fd, 5000000, RTL_SEEK_SET), 5000000);  // beyond the end
  EXPECT_EQ(rtl::filelength(fd), 1 << 20);
  char buf[16];
  EXPECT_EQ(rtl::read(fd, buf, sizeof buf), 0);
  EXPECT_EQ(rtl::lseek(fd, -10, RTL_SEEK_END), (1 << 20) - 10);
  EXPECT_EQ(rtl::read(fd, buf, sizeof buf), 10);
  EXPECT_EQ(rtl::lseek(fd, -1, RTL_SEEK_SET), -1);
  EXPECT_EQ(rtl::close(fd), 0);
  EXPECT_EQ(rtl::close(fd), -1);
  EXPECT_EQ(rtl::read(fd, buf, 1), -1);
  EXPECT_EQ(rtl::filelength(fd), -1);

  int ro = rtl::open("data.bin", RTL_O_RDONLY | RTL_O_BINARY, 0);
  EXPECT_EQ(rtl::write(ro, "x", 1), -1);
  rtl::close(ro);
}

// Two descriptors of one file opened for appending (two runs writing one
// trace): each write lands at the end, none over the other's.
TEST_F(RtlFiles, AppendingDescriptorsNeverOverwriteEachOther) {
  constexpr int APPEND = RTL_O_WRONLY | RTL_O_CREAT | RTL_O_APPEND | RTL_O_BINARY;
  int first = rtl::open("trace.log", APPEND, NORMAL);
  int second = rtl::open("trace.log", APPEND, NORMAL);
  ASSERT_NE(first, -1);
  ASSERT_NE(second, -1);
  EXPECT_EQ(rtl::write(first, "one\n", 4), 4);
  EXPECT_EQ(rtl::write(second, "two\n", 4), 4);
  EXPECT_EQ(rtl::write(first, "three\n", 6), 6);
  rtl::close(first);
  rtl::close(second);
  EXPECT_EQ(readFile("trace.log"), "one\ntwo\nthree\n");
}

TEST_F(RtlFiles, UnlinkMapsThePath) {
  makeDir("d");
  writeFile("d/Gone.txt", "x");
  // Separator and case both differ from the name on disk, so the mapping must handle the two
  // together. The second call fails because the file is gone.
  EXPECT_EQ(rtl::unlink("d\\gone.TXT"), 0);
  EXPECT_FALSE(exists("d/Gone.txt"));
  EXPECT_EQ(rtl::unlink("d\\gone.txt"), -1);
}

}  // namespace
}  // namespace zptest
