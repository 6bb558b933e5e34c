// Deleting the runtime files from a directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stub/cleanup.h"
#include "tests/support/recording_platform.h"

namespace {

// A missing name does not keep the names after it: every one is tried, in
// the order of the list, and the first failure is reported.
TEST(DeleteFilesInDir, TriesEveryNameAndReportsTheFirstFailure) {
  zptest::RecordingPlatform p;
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

TEST(DeleteFilesInDir, JoinsWithOneBackslash) {
  zptest::RecordingPlatform p;
  const char* names[] = {"a", "b"};
  EXPECT_EQ(DeleteFilesInDir("C:\\", names, 2), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(p.CallsOf("DosDelete"),
            (std::vector<std::string>{"DosDelete(\"C:\\a\")", "DosDelete(\"C:\\b\")"}));
}

TEST(DeleteFilesInDir, NeverDeletesThroughACutPath) {
  zptest::RecordingPlatform p;
  std::string dir = "C:\\" + std::string(250, 'd');
  EXPECT_EQ(DeleteFilesInDir(dir.c_str(), RuntimeFileNames, RUNTIME_FILE_COUNT),
            ERROR_FILENAME_EXCED_RANGE);
  EXPECT_EQ(p.CountOf("DosDelete"), 0u);
}

}  // namespace
