// The small helpers: deleting the runtime files, changing and remembering
// the current directory, the installed-copy lookup and the trace file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stub/cleanup.h"
#include "stub/current_dir.h"
#include "stub/installed_path.h"
#include "stub/trace.h"
#include "tests/support/recording_platform.h"

namespace {

// The trace is opened for appending and each line written in one step,
// never after a seek of its own: a second run writing the same file at the
// same time cannot overwrite its lines, nor it theirs.
TEST(Trace, AppendsEachLineInOneStep) {
  zptest::RecordingPlatform p;
  p.SetEnv("TESMOR_STUB_LOG", "C:\\TRACE.LOG");
  p.AddFile("C:\\TRACE.LOG", "another run\n");
  TraceStart();
  Trace("step", "one");
  TraceCode("step", "two", 5);
  TraceEnd();
  EXPECT_EQ(p.FileContents("C:\\TRACE.LOG"), "another run\nstep: one\nstep: two (code 5)\n");
  EXPECT_EQ(p.CallsOf("open"), std::vector<std::string>{"open(\"C:\\TRACE.LOG\", 0x8109, 0x180)"});
  EXPECT_EQ(p.CountOf("lseek"), 0u);
  EXPECT_EQ(p.CountOf("write"), 2u);
}

// A missing name does not keep the names after it: every one is tried, in
// the order of the list, and the first failure is reported.
TEST(DeleteFilesInDir, TriesEveryNameAndReportsTheFirstFailure) {
  zptest::RecordingPlatform p;
  // TESMOR.HLP is left out on purpose, so the third of the five deletes fails with two still to
  // come. OTHER.TXT is not on the list and has to survive.
  for (const char* name : {"TESMOR.EXE", "ZPARTL.DLL", "TESMOR.TMF", "TESMOR.INI", "OTHER.TXT"})
    p.AddFile(std::string("C:\\TMP\\P\\") + name, "x");
  EXPECT_EQ(DeleteFilesInDir("C:\\TMP\\P", RuntimeFileNames, RUNTIME_FILE_COUNT),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(p.FilesIn("C:\\TMP\\P"), (std::vector<std::string>{"OTHER.TXT"}));
  EXPECT_EQ(p.CallsOf("DosDelete"),
            (std::vector<std::string>{"DosDelete(\"C:\\TMP\\P\\tesmor.exe\")",
                                      "DosDelete(\"C:\\TMP\\P\\zpartl.dll\")",
                                      "DosDelete(\"C:\\TMP\\P\\tesmor.hlp\")",
                                      "DosDelete(\"C:\\TMP\\P\\tesmor.tmf\")",
                                      "DosDelete(\"C:\\TMP\\P\\tesmor.ini\")"}));
}

// The directory already ends in a backslash, and a second one must not be added. Neither file
// exists, so the result is an error; what counts here is the path in each recorded call.
TEST(DeleteFilesInDir, JoinsWithOneBackslash) {
  zptest::RecordingPlatform p;
  const char* names[] = {"a", "b"};
  EXPECT_EQ(DeleteFilesInDir("C:\\", names, 2), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(p.CallsOf("DosDelete"),
            (std::vector<std::string>{"DosDelete(\"C:\\a\")", "DosDelete(\"C:\\b\")"}));
}

TEST(DeleteFilesInDir, NeverDeletesThroughACutPath) {
  zptest::RecordingPlatform p;
  // The directory has 253 characters; a backslash and a ten-character name make 264, more than a
  // path of CCHMAXPATH (260, terminator included) can hold. Cut to fit, the path could name some
  // other file, so no delete may be issued.
  std::string dir = "C:\\" + std::string(250, 'd');
  EXPECT_EQ(DeleteFilesInDir(dir.c_str(), RuntimeFileNames, RUNTIME_FILE_COUNT),
            ERROR_FILENAME_EXCED_RANGE);
  EXPECT_EQ(p.CountOf("DosDelete"), 0u);
}

TEST(ChangeToDir, MakesTheDriveCurrentFirst) {
  zptest::RecordingPlatform p;
  p.AddDir("D:\\WORK");
  // DosSetCurrentDir changes the directory of the drive it names but does not make that drive
  // current, hence the separate call for the disk. Drives count from A as 1, so D is 4, and the
  // lower-case letter must give the same number.
  EXPECT_EQ(ChangeToDir("d:\\WORK"), 0u);
  EXPECT_EQ(p.SystemCalls(), (std::vector<std::string>{"DosSetDefaultDisk(4)",
                                                       "DosSetCurrentDir(\"d:\\WORK\")"}));
  EXPECT_EQ(p.CurrentDirectory(), "D:\\WORK");
  // A path without a drive letter is accepted and applies to the current drive; here it fails only
  // because the directory does not exist.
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
  // The system call returns the path without drive and leading backslash, so those three
  // characters are put in front. Together with the 257 asked for they make 260, although this
  // buffer has room for 264.
  EXPECT_EQ(p.CallsOf("DosQueryCurrentDir"),
            std::vector<std::string>{"DosQueryCurrentDir(0, 257)"});
  // For a root directory the system call returns an empty string, and the drive with its backslash
  // must still come out.
  p.SetCurrentDirectory("C:\\");
  EXPECT_EQ(QueryCurrentDir(buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "C:\\");
  // The buffer still holds "C:\" from the query before. A failed query has to empty it, so that a
  // caller who overlooks the result does not go on with an old directory.
  p.FailNth("DosQueryCurrentDisk", 1, ERROR_INVALID_DRIVE);
  EXPECT_EQ(QueryCurrentDir(buf, sizeof buf), ERROR_INVALID_DRIVE);
  EXPECT_STREQ(buf, "");
}

struct LookupCase {
  const char* name;
  const char* value;  // null: no key
  // May be true only with a non-null value, because the test builds the program's path from that
  // value.
  bool exeThere;
  APIRET result;
};

class InstalledPath : public ::testing::TestWithParam<LookupCase> {};

TEST_P(InstalledPath, Lookup) {
  const LookupCase& c = GetParam();
  zptest::RecordingPlatform p;
  if (c.value != nullptr) p.SetProfile("Tesmor", "Path", c.value);
  if (c.exeThere) p.AddFile(std::string(c.value) + "\\TESMOR.EXE", "x");
  // This directory exists without the program, while C:\GONE is never created. That is what
  // separates the "file not found" case from the "path not found" case.
  p.AddDir("C:\\EMPTY");
  // The old text shows that the lookup overwrites the buffer even when there is no key: that case
  // expects an empty string afterwards.
  char dir[CCHMAXPATH] = "stale";
  EXPECT_EQ(QueryInstalledPath(dir, sizeof dir), c.result);
  // The directory is handed back on failure too, so a message can name the bad entry. An overlong
  // value is cut to 259 characters and the terminator.
  EXPECT_EQ(std::string(dir), std::string(c.value ? c.value : "").substr(0, CCHMAXPATH - 1));
}

// One character more than fits into CCHMAXPATH with its terminator. The cases keep only a pointer
// to this text, so it has to live at namespace scope for the whole run.
const std::string TOO_LONG = "C:\\" + std::string(257, 'x');  // 260 characters

INSTANTIATE_TEST_SUITE_P(
    Values, InstalledPath,
    ::testing::Values(LookupCase{"no_key", nullptr, false, STUBERR_NOT_INSTALLED},
                      LookupCase{"empty", "", false, STUBERR_NOT_INSTALLED},
                      LookupCase{"drive_letter", "C:", false, STUBERR_NOT_INSTALLED},
                      LookupCase{"drive_root", "C:\\", true, 0},
                      LookupCase{"installed", "D:\\TOOLS", true, 0},
                      LookupCase{"no_exe", "C:\\EMPTY", false, ERROR_FILE_NOT_FOUND},
                      LookupCase{"no_directory", "C:\\GONE", false, ERROR_PATH_NOT_FOUND},
                      LookupCase{"longer_than_a_path", TOO_LONG.c_str(), false,
                                 ERROR_FILENAME_EXCED_RANGE}),
    [](const ::testing::TestParamInfo<LookupCase>& i) { return i.param.name; });

TEST(InstalledPathQuery, ArgumentsAndCheck) {
  zptest::RecordingPlatform p;
  p.SetProfile("Tesmor", "Path", "D:\\TOOLS");
  p.AddFile("D:\\TOOLS\\TESMOR.EXE", "x");
  char dir[CCHMAXPATH];
  ASSERT_EQ(QueryInstalledPath(dir, sizeof dir), 0u);
  // The size asked for is 261, one more than CCHMAXPATH, which lets a value of 260 characters be
  // recognised as too long instead of passing as a cut one. The empty default makes a missing key
  // read like an empty entry.
  EXPECT_EQ(p.SystemCalls(),
            (std::vector<std::string>{
                "PrfQueryProfileString(0xFFFFFFFF, \"Tesmor\", \"Path\", \"\", 261)",
                "DosQueryPathInfo(\"D:\\TOOLS\\TESMOR.EXE\", 1, 24)"}));
}

}  // namespace
