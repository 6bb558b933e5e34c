// The start-up: own path, choice of the temporary directory, the private
// unpacking directory, the message box and the process result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stub/process_values.h"
#include "stub/start_up.h"
#include "stub/temp_dir.h"
#include "tests/stub/fixtures.h"
#include "tests/support/recording_platform.h"

namespace {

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
  void TearDown() override { OwnExePath[0] = '\0'; }

  std::vector<std::string> Created() { return p.CallsOf("DosCreateDir"); }

  zptest::RecordingPlatform p;
};

TEST_F(StartUp, SilentRunReturns0AndRemovesItsDirectory) {
  p.AddFile(OWN, stubtest::SelfExtractor("1.0.8"));
  p.SetEnv("TMP", "C:\\TMP");
  EXPECT_EQ(StubMain("C:\\DEFAULT"), 0);
  EXPECT_STREQ(OwnExePath, OWN);
  EXPECT_EQ(Created(), std::vector<std::string>{"DosCreateDir(\"C:\\TMP\\tesmor-4242-1000\")"});
  ASSERT_EQ(p.Starts().size(), 1u);
  EXPECT_EQ(p.Starts()[0].PgmName, "C:\\TMP\\tesmor-4242-1000\\TESMOR.EXE");
  EXPECT_EQ(p.CallsOf("DosDeleteDir"),
            std::vector<std::string>{"DosDeleteDir(\"C:\\TMP\\tesmor-4242-1000\")"});
  EXPECT_FALSE(p.DirExists("C:\\TMP\\tesmor-4242-1000"));
  EXPECT_EQ(p.CountOf("WinMessageBox"), 0u);
  EXPECT_EQ(p.LiveAllocations(), 0u);
  auto calls = p.SystemCalls();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[0], "WinInitialize(0)");
  EXPECT_EQ(calls[1], "WinCreateMsgQueue(1, 0)");
  EXPECT_EQ(calls[2], "DosGetInfoBlocks()");
  EXPECT_EQ(calls[3], "DosQueryModuleName(77, 260)");
}

TEST_F(StartUp, ErrorShowsTheBoxAndReturnsItsResult) {
  EXPECT_EQ(StubMain("C:\\DEFAULT"), 1);
  ASSERT_EQ(p.MessageBoxTexts().size(), 1u);
  auto box = p.CallsOf("WinMessageBox");
  ASSERT_EQ(box.size(), 1u);
  EXPECT_EQ(box[0],
            "WinMessageBox(1, 1, \"An unhandled error occurred in the self-extracting archive. "
            "The following error was reported: 15015\", \"Tesmor: Error\", 1, 0x4040)");
  EXPECT_EQ(p.LiveAllocations(), 0u);
  EXPECT_EQ(p.CountOf("DosDeleteDir"), 1u);
}

struct TempCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> env;
  const char* base;
};

class TempChoice : public StartUp, public ::testing::WithParamInterface<TempCase> {};

TEST_P(TempChoice, FirstSetAndNotEmptyWins) {
  for (const auto& e : GetParam().env) p.SetEnv(e.first, e.second);
  StubMain("C:\\DEFAULT");
  EXPECT_EQ(Created(), std::vector<std::string>{std::string("DosCreateDir(\"") +
                                                GetParam().base + "\\tesmor-4242-1000\")"});
}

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
  p.AddDir("C:\\TMP\\tesmor-4242-1000");
  p.AddFile("C:\\TMP\\tesmor-4242-1000\\TESMOR.EXE", "planted");
  p.AddFile("C:\\TMP\\TESMOR.EXE", "planted");
  EXPECT_EQ(StubMain("C:\\DEFAULT"), 0);
  ASSERT_EQ(p.Starts().size(), 1u);
  EXPECT_EQ(p.Starts()[0].PgmName, "C:\\TMP\\tesmor-4242-1001\\TESMOR.EXE");
  EXPECT_EQ(p.FileContents("C:\\TMP\\TESMOR.EXE"), "planted");
  EXPECT_EQ(p.FileContents("C:\\TMP\\tesmor-4242-1000\\TESMOR.EXE"), "planted");
  EXPECT_FALSE(p.DirExists("C:\\TMP\\tesmor-4242-1001"));
}

TEST_F(StartUp, DirectoryThatCannotBeMadeGivesThePathError) {
  p.SetEnv("TMP", "C:\\MISSING");
  p.AddFile(OWN, stubtest::SelfExtractor("1.0.8"));
  EXPECT_EQ(StubMain("C:\\DEFAULT"), 1);
  EXPECT_EQ(p.MessageBoxTexts(),
            std::vector<std::string>{"An unhandled error occurred in the self-extracting archive. "
                                     "The following error was reported: 3"});
  EXPECT_EQ(p.CountOf("DosFindFirst"), 0u);
  EXPECT_EQ(p.CountOf("DosDeleteDir"), 0u);
}

TEST_F(StartUp, FailedLaunchKeepsTheUnpackedFiles) {
  p.SetEnv("TMP", "C:\\TMP");
  p.AddFile(OWN, stubtest::SelfExtractor("1.0.8"));
  p.HoldQueue("\\queues\\tesmor_stub.que");
  EXPECT_EQ(StubMain("C:\\DEFAULT"), 1);
  EXPECT_EQ(p.MessageBoxTexts(),
            std::vector<std::string>{"An unhandled error occurred in the self-extracting archive. "
                                     "The following error was reported: 332"});
  EXPECT_EQ(p.FilesIn("C:\\TMP\\tesmor-4242-1000").size(), 5u);
}

TEST_F(StartUp, NoMessageWhenTheTextCouldNotBeComposed) {
  p.FailFrom("malloc", 1);
  EXPECT_EQ(StubMain("C:\\DEFAULT"), 0);
  EXPECT_EQ(p.CountOf("WinMessageBox"), 0u);
}

TEST(PrivateTempDir, NamesThatWouldNotFitAreNotMade) {
  zptest::RecordingPlatform p;
  std::string base = "C:\\" + std::string(230, 'b');
  char out[CCHMAXPATH];
  EXPECT_EQ(CreatePrivateTempDir(base.c_str(), out, sizeof out), ERROR_FILENAME_EXCED_RANGE);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(p.CountOf("DosCreateDir"), 0u);
}

// A name whose creation fails although nothing shows there (a dangling link,
// say) is passed over too.
TEST(PrivateTempDir, NameThatCannotBeMadeIsPassedOver) {
  zptest::RecordingPlatform p;
  p.AddDir("C:\\TMP");
  p.FailNth("DosCreateDir", 1, ERROR_ACCESS_DENIED);
  char out[CCHMAXPATH];
  EXPECT_EQ(CreatePrivateTempDir("C:\\TMP", out, sizeof out), 0u);
  EXPECT_STREQ(out, "C:\\TMP\\tesmor-4242-1001");
  EXPECT_TRUE(p.DirExists(out));
}

TEST(PrivateTempDir, EveryNameTakenLeavesNoName) {
  zptest::RecordingPlatform p;
  for (int i = 0; i < 16; ++i) p.AddDir("C:\\TMP\\tesmor-4242-" + std::to_string(1000 + i));
  char out[CCHMAXPATH];
  EXPECT_NE(CreatePrivateTempDir("C:\\TMP", out, sizeof out), 0u);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(p.CountOf("DosCreateDir"), 16u);
}

}  // namespace
