// The start-up: own path, choice of the temporary directory, the private
// unpacking directory, the message box and the process result.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stub/process_values.h"
#include "stub/start_up.h"
#include "stub/private_dir.h"
#include "stub/temp_dir.h"
#include "stub/trace.h"
#include "tests/stub/fixtures.h"
#include "tests/support/recording_platform.h"

namespace {

using stubtest::PrivateName;

// Runs StubMain against an in-memory platform and checks what it leaves behind: the directory it
// made, the session it started, the box it showed and its return value. The fixture sets up the
// drives and directories; each test then adds the executable, the environment or a fault before
// the call. Expected directory names come from PrivateName(n), the n-th name the stub tries, so
// the tests can spell out exact call lines. The last group calls MakePrivateDir, CheckPrivateDir
// and RemovePrivateDir directly, in that order, without the rest of the start-up.
const char OWN[] = "D:\\DOWNLOAD\\SETUP.EXE";

class StartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    p.moduleName = OWN;
    p.SetCurrentDirectory("D:\\DOWNLOAD");
    p.AddDir("C:\\TMP");
    p.AddDir("C:\\TEMP");
    p.AddDir("C:\\DEFAULT");
  }
  void TearDown() override { ownExePath[0] = '\0'; }

  // The record holds failed attempts too, so this lists the names tried, not just the directories
  // made.
  std::vector<std::string> Created() { return p.CallsOf("DosCreateDir"); }

  zptest::RecordingPlatform p;
};

TEST_F(StartUp, SilentRunReturns0AndRemovesItsDirectory) {
  p.AddFile(OWN, stubtest::SelfExtractor("1.0.8"));
  p.SetEnv("TMP", "C:\\TMP");
  EXPECT_EQ(StubMain("C:\\DEFAULT"), 0);
  EXPECT_STREQ(ownExePath, OWN);
  const std::string dir = "C:\\TMP\\" + PrivateName(1);
  EXPECT_EQ(Created(), (std::vector<std::string>{"DosCreateDir(\"" + dir + "\")",
                                                 "DosCreateDir(\"" + dir + "\\runtime\")"}));
  ASSERT_EQ(p.Starts().size(), 1u);
  EXPECT_EQ(p.Starts()[0].PgmName, dir + "\\runtime\\TESMOR.EXE");
  EXPECT_EQ(p.CallsOf("DosDeleteDir"), std::vector<std::string>{"DosDeleteDir(\"" + dir + "\")"});
  EXPECT_FALSE(p.DirExists(dir));
  EXPECT_TRUE(p.FilesIn("C:\\TMP").empty());
  EXPECT_EQ(p.CountOf("WinMessageBox"), 0u);
  EXPECT_EQ(p.LiveAllocations(), 0u);
  auto calls = p.SystemCalls();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[0], "WinInitialize(0)");
  EXPECT_EQ(calls[1], "WinCreateMsgQueue(1, 0)");
  EXPECT_EQ(calls[2], "DosGetInfoBlocks()");
  EXPECT_EQ(calls[3], "DosQueryModuleName(77, 260)");
}

// OWN has a name but no file behind it here, and that makes the run fail.
TEST_F(StartUp, ErrorShowsTheBoxAndReturnsItsResult) {
  EXPECT_EQ(StubMain("C:\\DEFAULT"), 1);
  ASSERT_EQ(p.MessageBoxTexts().size(), 1u);
  auto box = p.CallsOf("WinMessageBox");
  ASSERT_EQ(box.size(), 1u);
  EXPECT_EQ(box[0],
            "WinMessageBox(1, 1, \"An unhandled error occurred in the self-extracting archive. "
            "The following error was reported: 15015\", \"Tesmor: Error\", 1, 0x4040)");
  EXPECT_EQ(p.LiveAllocations(), 0u);
  // The failing run had already made its private directory, so it must also take it away.
  EXPECT_EQ(p.CountOf("DosDeleteDir"), 1u);
}

// One row of the table: the variables to set, and the directory that must then become the parent
// of the private one.
struct TempCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> env;
  const char* base;
};

class TempChoice : public StartUp, public ::testing::WithParamInterface<TempCase> {};

TEST_P(TempChoice, FirstSetAndNotEmptyWins) {
  for (const auto& e : GetParam().env) p.SetEnv(e.first, e.second);
  StubMain("C:\\DEFAULT");
  ASSERT_FALSE(Created().empty());
  EXPECT_EQ(Created()[0], std::string("DosCreateDir(\"") + GetParam().base + "\\" +
                              PrivateName(1) + "\")");
}

// The directories are swapped between rows so that a fixed answer cannot pass: TMPDIR points to
// C:\TMP in the second row, where TEMP must win. In the fourth row TMP is found but empty, which
// the double answers differently from a variable that is not set.
INSTANTIATE_TEST_SUITE_P(
    Variables, TempChoice,
    ::testing::Values(
        TempCase{"tmp_before_temp", {{"TMP", "C:\\TMP"}, {"TEMP", "C:\\TEMP"}}, "C:\\TMP"},
        TempCase{"temp_before_tmpdir", {{"TEMP", "C:\\TEMP"}, {"TMPDIR", "C:\\TMP"}}, "C:\\TEMP"},
        TempCase{"tmpdir", {{"TMPDIR", "C:\\TMP"}}, "C:\\TMP"},
        TempCase{"empty_counts_as_not_set", {{"TMP", ""}, {"TEMP", "C:\\TEMP"}}, "C:\\TEMP"},
        TempCase{"none_gives_the_platform_default", {}, "C:\\DEFAULT"}),
    [](const ::testing::TestParamInfo<TempCase>& i) { return i.param.name; });

// Whatever is already in the shared directory under the stub's names is
// never used: a taken name is skipped, a planted file is not touched.
TEST_F(StartUp, TakenNamesAndPlantedFilesAreLeftAlone) {
  p.AddFile(OWN, stubtest::SelfExtractor("1.0.8"));
  p.SetEnv("TMP", "C:\\TMP");
  const std::string taken = "C:\\TMP\\" + PrivateName(1);
  p.AddDir(taken);
  p.AddFile(taken + "\\TESMOR.EXE", "planted");
  p.AddFile("C:\\TMP\\TESMOR.EXE", "planted");
  EXPECT_EQ(StubMain("C:\\DEFAULT"), 0);
  ASSERT_EQ(p.Starts().size(), 1u);
  EXPECT_EQ(p.Starts()[0].PgmName, "C:\\TMP\\" + stubtest::RuntimeDir(2) + "\\TESMOR.EXE");
  EXPECT_EQ(p.FileContents("C:\\TMP\\TESMOR.EXE"), "planted");
  EXPECT_EQ(p.FileContents(taken + "\\TESMOR.EXE"), "planted");
  EXPECT_FALSE(p.DirExists("C:\\TMP\\" + PrivateName(2)));
}

TEST_F(StartUp, DirectoryThatCannotBeMadeGivesThePathError) {
  // C:\MISSING is never added, so creating a directory below it answers 3, ERROR_PATH_NOT_FOUND.
  // The default directory is not tried instead.
  p.SetEnv("TMP", "C:\\MISSING");
  p.AddFile(OWN, stubtest::SelfExtractor("1.0.8"));
  EXPECT_EQ(StubMain("C:\\DEFAULT"), 1);
  EXPECT_EQ(p.MessageBoxTexts(),
            std::vector<std::string>{"An unhandled error occurred in the self-extracting archive. "
                                     "The following error was reported: 3"});
  EXPECT_EQ(p.CountOf("DosFindFirst"), 0u);
  // Nothing was made, so nothing may be deleted.
  EXPECT_EQ(p.CountOf("DosDeleteDir"), 0u);
}

// A second stub finds the termination queue taken: its unpacked files go
// too, and so does whatever else is in its directory.
TEST_F(StartUp, FailedLaunchRemovesThePrivateDirectory) {
  p.SetEnv("TMP", "C:\\TMP");
  p.AddFile(OWN, stubtest::SelfExtractor("1.0.8"));
  // The held name makes DosCreateQueue answer ERROR_QUE_DUPLICATE, the 332 expected in the text
  // below.
  p.HoldQueue("\\queues\\tesmor_stub.que");
  EXPECT_EQ(StubMain("C:\\DEFAULT"), 1);
  EXPECT_EQ(p.MessageBoxTexts(),
            std::vector<std::string>{"An unhandled error occurred in the self-extracting archive. "
                                     "The following error was reported: 332"});
  EXPECT_FALSE(p.DirExists("C:\\TMP\\" + PrivateName(1)));
  EXPECT_TRUE(p.FilesIn("C:\\TMP").empty());
  // Gone before the box was shown.
  auto calls = p.SystemCalls();
  auto removed = std::find(calls.begin(), calls.end(),
                           "DosDeleteDir(\"C:\\TMP\\" + PrivateName(1) + "\")");
  auto box = std::find_if(calls.begin(), calls.end(),
                          [](const std::string& c) { return c.rfind("WinMessageBox(", 0) == 0; });
  // If the removal were absent, its iterator would be the end and this would fail. That the box
  // exists is settled by the MessageBoxTexts check above.
  EXPECT_LT(removed, box);
}

// A failure whose text finds no memory is no success: the run ends as a
// lack of memory does, with the fixed text that needs none, its directory
// gone and code 8 traced. A run the user ended meanwhile keeps its result.
TEST_F(StartUp, FailureWhoseTextCannotBeComposedEndsAsALackOfMemory) {
  p.SetEnv("TMP", "C:\\TMP");
  p.SetEnv("TESMOR_STUB_LOG", "C:\\TRACE.LOG");
  p.FailFrom("malloc", 1);
  EXPECT_EQ(StubMain("C:\\DEFAULT"), static_cast<int>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(p.MessageBoxTexts(),
            std::vector<std::string>{"An unhandled error occurred in the self-extracting archive. "
                                     "The following error was reported: 8"});
  EXPECT_EQ(p.CountOf("DosCreateDir"), 2u);
  EXPECT_TRUE(p.FilesIn("C:\\TMP").empty());
  const std::string trace = p.FileContents("C:\\TRACE.LOG");
  EXPECT_NE(trace.find("clean-up: the private directory (code 0)\nend: exit code 8\n"),
            std::string::npos)
      << trace;
}

TEST_F(StartUp, RunEndedByTheUserWhoseTextCannotBeComposedKeepsItsResult) {
  p.SetEnv("TMP", "C:\\TMP");
  p.endOfRunAfter = 0;
  p.FailFrom("malloc", 1);
  EXPECT_EQ(StubMain("C:\\DEFAULT"), 130);
  EXPECT_EQ(p.CountOf("WinMessageBox"), 0u);
  EXPECT_TRUE(p.FilesIn("C:\\TMP").empty());
}

// A lack of memory that ends the run outside the calls that report it ends
// it as every failed run ends: the private directory removed before the
// box, the box with the lack's code, the exit code traced; it allocates
// nothing, and its result is the lack's code, not the box's.
TEST_F(StartUp, LackOfMemoryEndsWithTheBoxAndItsCode) {
  p.SetEnv("TMP", "C:\\TMP");
  p.SetEnv("TESMOR_STUB_LOG", "C:\\TRACE.LOG");
  TraceStart();
  char dir[CCHMAXPATH];
  PreparePrivateDir("C:\\DEFAULT", nullptr, dir, sizeof dir);
  ASSERT_TRUE(p.DirExists("C:\\TMP\\" + PrivateName(1)));
  p.FailFrom("malloc", 1);
  EXPECT_EQ(EndForLackOfMemory(), static_cast<int>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(p.CallsOf("WinMessageBox"),
            std::vector<std::string>{
                "WinMessageBox(1, 1, \"An unhandled error occurred in the self-extracting archive. "
                "The following error was reported: 8\", \"Tesmor: Error\", 1, 0x4040)"});
  EXPECT_FALSE(p.DirExists("C:\\TMP\\" + PrivateName(1)));
  EXPECT_TRUE(p.FilesIn("C:\\TMP").empty());
  const std::string trace = p.FileContents("C:\\TRACE.LOG");
  EXPECT_NE(trace.find("clean-up: the private directory (code 0)\nend: exit code 8\n"),
            std::string::npos)
      << trace;
}

TEST(PrivateDir, NamesThatWouldNotFitAreNotMade) {
  zptest::RecordingPlatform p;
  // The base is 3 + 230 = 233 characters long, which leaves 260 - 233 = 27 of CCHMAXPATH,
  // terminator included, for everything added to it.
  std::string base = "C:\\" + std::string(230, 'b');
  p.AddDir(base);
  char out[CCHMAXPATH];
  EXPECT_EQ(MakePrivateDir(base.c_str(), out, sizeof out), ERROR_FILENAME_EXCED_RANGE);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(p.CountOf("DosCreateDir"), 0u);
  // The empty name still yields the cause of the earlier failure, so a later step can report it.
  EXPECT_EQ(CheckPrivateDir(out), ERROR_FILENAME_EXCED_RANGE);
  RemovePrivateDir();
}

// A name whose creation fails although nothing shows there (a dangling link,
// say) is passed over too.
TEST(PrivateDir, NameThatCannotBeMadeIsPassedOver) {
  zptest::RecordingPlatform p;
  p.AddDir("C:\\TMP");
  p.FailNth("DosCreateDir", 1, ERROR_ACCESS_DENIED);
  char out[CCHMAXPATH];
  EXPECT_EQ(MakePrivateDir("C:\\TMP", out, sizeof out), 0u);
  EXPECT_EQ(out, "C:\\TMP\\" + stubtest::RuntimeDir(2));
  EXPECT_TRUE(p.DirExists(out));
  EXPECT_TRUE(p.FileExists("C:\\TMP\\" + PrivateName(2) + "\\tesmor-stub.lck"));
  EXPECT_EQ(CheckPrivateDir(out), 0u);
  EXPECT_EQ(RemovePrivateDir(), 0u);
  EXPECT_FALSE(p.DirExists("C:\\TMP\\" + PrivateName(2)));
  EXPECT_EQ(p.OpenFileCount(), 0);
}

TEST(PrivateDir, EveryNameTakenLeavesNoName) {
  zptest::RecordingPlatform p;
  // Adding these also creates C:\TMP. All 16 names are taken, and the count below shows that the
  // search gives up after the sixteenth.
  for (int i = 1; i <= 16; ++i) p.AddDir("C:\\TMP\\" + PrivateName(i));
  char out[CCHMAXPATH];
  EXPECT_NE(MakePrivateDir("C:\\TMP", out, sizeof out), 0u);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(p.CountOf("DosCreateDir"), 16u);
  RemovePrivateDir();
}

}  // namespace
