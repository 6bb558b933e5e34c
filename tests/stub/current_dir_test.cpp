// Changing and remembering the current drive and directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stub/current_dir.h"
#include "tests/support/recording_platform.h"

namespace {

// The list is compared whole, so setting the directory before the disk would fail; d, the fourth
// letter, gives disk 4 even in lower case.
TEST(ChangeToDir, MakesTheDriveCurrentFirst) {
  zptest::RecordingPlatform p;
  p.AddDir("D:\\WORK");
  EXPECT_EQ(ChangeToDir("d:\\WORK"), 0u);
  EXPECT_EQ(p.SystemCalls(), (std::vector<std::string>{"DosSetDefaultDisk(4)",
                                                       "DosSetCurrentDir(\"d:\\WORK\")"}));
  EXPECT_EQ(p.CurrentDirectory(), "D:\\WORK");
  EXPECT_EQ(ChangeToDir("\\NOWHERE"), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(ChangeToDir(nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(ChangeToDir(""), ERROR_INVALID_PARAMETER);
}

TEST(QueryCurrentDir, GivesDriveAndDirectory) {
  zptest::RecordingPlatform p;
  char buf[264];
  p.SetCurrentDirectory("E:\\A\\B");
  EXPECT_EQ(QueryCurrentDir(buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "E:\\A\\B");
  // Disk 0 means the current one. The call returns the path without drive and leading backslash,
  // so it is offered less than the 264 bytes of buf.
  EXPECT_EQ(p.CallsOf("DosQueryCurrentDir"),
            std::vector<std::string>{"DosQueryCurrentDir(0, 257)"});
  p.SetCurrentDirectory("C:\\");
  EXPECT_EQ(QueryCurrentDir(buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "C:\\");
  // buf still holds "C:\" from the call before, so the empty string shows that a failure clears
  // it.
  p.FailNth("DosQueryCurrentDisk", 1, ERROR_INVALID_DRIVE);
  EXPECT_EQ(QueryCurrentDir(buf, sizeof buf), ERROR_INVALID_DRIVE);
  EXPECT_STREQ(buf, "");
}

}  // namespace
