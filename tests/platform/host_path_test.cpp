// The mapping of OS/2 paths to host paths: drives, separators, the current
// directory, "..", and case-insensitive lookup that keeps the case of names
// that do not exist yet.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/posix/errno_codes.h"
#include "platform/posix/files/host_path.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scratch.h"
#include "tests/support/scratch_dir.h"

namespace {

using posixhost::HostPath;
using posixhost::MapPath;
using zpint::Os2;

class HostPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zpint::MakeDirs(dir_ / "Dir");
    zpint::WriteFile(dir_ / "Dir/File.txt", "x");
    zpint::MakeDirs(dir_ / "other");
    zpint::MakeDirs(dir_ / "d");
    zpint::MakeDirs(dir_ / "d/Sub");
    posixhost::ReloadDriveTable();
    ASSERT_EQ(posixhost::SetCurrentDirectory(Os2(dir_ / "Dir").c_str()), NO_ERROR);
  }
  void TearDown() override {
    driveD_.reset();
    posixhost::ReloadDriveTable();
  }

  zptest::ScratchDir dir_;
  std::unique_ptr<zptest::ScopedEnv> driveD_{new zptest::ScopedEnv("OS2_DRIVE_D", dir_ / "d/")};
};

TEST_F(HostPathTest, MapsAsTheTableSays) {
  const std::string s = dir_.path();
  const std::string os2s = Os2(s);
  std::string rooted = os2s.substr(2);  // "\tmp\zp-platform-..."
  struct Case {
    std::string in;
    APIRET rc;
    std::string out;
  } cases[] = {
      {os2s + "\\Dir\\File.txt", NO_ERROR, s + "/Dir/File.txt"},
      {"C:" + s + "/Dir/File.txt", NO_ERROR, s + "/Dir/File.txt"},  // forward slashes
      {"c:" + rooted + "\\dir\\FILE.TXT", NO_ERROR, s + "/Dir/File.txt"},  // case ignored
      {rooted + "\\Dir", NO_ERROR, s + "/Dir"},                     // root of current drive
      {"File.txt", NO_ERROR, s + "/Dir/File.txt"},                  // relative
      {".\\.\\file.txt", NO_ERROR, s + "/Dir/File.txt"},
      {"..\\OTHER\\", NO_ERROR, s + "/other"},
      {"C:file.txt", NO_ERROR, s + "/Dir/File.txt"},  // current directory of C:
      {os2s + "\\NoDir\\Deeper", NO_ERROR, s + "/NoDir/Deeper"},    // kept as spelled
      {"D:\\", NO_ERROR, s + "/d"},
      {"D:\\SUB\\New.TXT", NO_ERROR, s + "/d/Sub/New.TXT"},  // new name keeps its case
      {"d:relative", NO_ERROR, s + "/d/relative"},           // D: is current at its root
      {"D:\\..\\escape", ERROR_PATH_NOT_FOUND, ""},
      {"C:\\..", ERROR_PATH_NOT_FOUND, ""},
      {"Q:\\x", ERROR_INVALID_DRIVE, ""},
      {"", ERROR_PATH_NOT_FOUND, ""},
  };
  for (const Case& c : cases) {
    HostPath hp;
    EXPECT_EQ(MapPath(c.in.c_str(), &hp), c.rc) << c.in;
    if (c.rc == NO_ERROR) {
      EXPECT_EQ(hp.path, c.out) << c.in;
    }
  }
}

TEST_F(HostPathTest, BaseLengthCoversWhatTheCallerDidNotSpell) {
  HostPath hp;
  ASSERT_EQ(MapPath("sub\\x", &hp), NO_ERROR);
  EXPECT_EQ(hp.path.substr(0, hp.baseLength), dir_ / "Dir");
  ASSERT_EQ(MapPath("..\\x", &hp), NO_ERROR);
  EXPECT_EQ(hp.path.substr(0, hp.baseLength), dir_.path());
  ASSERT_EQ(MapPath("D:\\Sub\\x", &hp), NO_ERROR);
  EXPECT_EQ(hp.path.substr(0, hp.baseLength), dir_ / "d");
}

TEST_F(HostPathTest, ReportsPathsInOs2FormOnTheirDrive) {
  EXPECT_EQ(posixhost::ToOs2Path("/"), "C:\\");
  EXPECT_EQ(posixhost::ToOs2Path(dir_ / "Dir/File.txt"), Os2(dir_ / "Dir/File.txt"));
  EXPECT_EQ(posixhost::ToOs2Path(dir_ / "d/Sub/a.exe"), "D:\\Sub\\a.exe");
  EXPECT_EQ(posixhost::ToOs2Path(dir_ / "d"), "D:\\");
  EXPECT_EQ(posixhost::ToOs2Path(dir_ / "dd/a"), Os2(dir_ / "dd/a"));  // not below D:'s root
}

TEST_F(HostPathTest, HostPathsMeanTheSameWithADriveMappedAroundTheWorkingDirectory) {
  // A drive whose root holds the host's working directory does not become
  // current: "/tmp" still names the host's /tmp, and the working directory
  // is current on both drives.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  std::string here = cwd;
  std::string parent = here.substr(0, here.rfind('/'));
  if (parent.empty()) GTEST_SKIP() << "the working directory lies directly below the root";
  zptest::ScopedEnv around("OS2_DRIVE_E", parent);
  posixhost::ReloadDriveTable();
  EXPECT_EQ(posixhost::CurrentDrive(), 3u);
  HostPath hp;
  ASSERT_EQ(MapPath("/tmp", &hp), NO_ERROR);
  EXPECT_EQ(hp.path, "/tmp");
  ASSERT_EQ(MapPath("E:x", &hp), NO_ERROR);
  EXPECT_EQ(hp.path, here + "/x");
}

TEST(ErrnoToApiretTest, TellsAMissingFileFromAMissingDirectory) {
  zptest::ScratchDir dir;
  EXPECT_EQ(posixhost::ErrnoToApiret(ENOENT, (dir / "missing").c_str()), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(posixhost::ErrnoToApiret(ENOENT, (dir / "no/missing").c_str()),
            ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(posixhost::ErrnoToApiret(ENOENT), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(posixhost::ErrnoToApiret(EACCES), ERROR_ACCESS_DENIED);
  EXPECT_EQ(posixhost::ErrnoToApiret(ENOSPC), ERROR_DISK_FULL);
  EXPECT_EQ(posixhost::ErrnoToApiret(EMFILE), ERROR_TOO_MANY_OPEN_FILES);
}

}  // namespace
