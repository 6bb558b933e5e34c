// The installer launch: argument strings, program path, the start request,
// and the queue around it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "stub/launch.h"
#include "stub/process_values.h"
#include "tests/support/recording_platform.h"

namespace {

class Launch : public ::testing::Test {
 protected:
  void SetOwnPath(const std::string& path) {
    ASSERT_LT(path.size(), sizeof ownExePath);
    std::strcpy(ownExePath, path.c_str());
  }
  void Install(const std::string& dir) {
    p.SetProfile("Tesmor", "Path", dir);
    p.AddFile(dir + (dir.back() == '\\' ? "" : "\\") + "TESMOR.EXE", "LX");
  }
  void SetUp() override { SetOwnPath("D:\\DOWNLOAD\\SETUP.EXE"); }
  void TearDown() override { ownExePath[0] = '\0'; }

  zptest::RecordingPlatform p;
};

struct ArgumentCase {
  const char* name;
  const char* launchDir;
  // True adds "-S" to the arguments. The program is taken from the launch directory either way.
  bool carried;
  const char* installed;  // null: nothing in the profile
  const char* ownPath;
  const char* program;
  const char* arguments;
};

// The parameter interface is mixed in because Launch already derives from ::testing::Test;
// TestWithParam would bring in a second Test base.
class LaunchArguments : public Launch, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(LaunchArguments, BuildsProgramPathAndArgumentString) {
  const ArgumentCase& c = GetParam();
  SetOwnPath(c.ownPath);
  if (c.installed) Install(c.installed);
  p.AddDir("C:\\TMP\\P");
  EXPECT_EQ(LaunchInstaller(c.launchDir, c.carried), 0u);
  // This has to stop the test on failure, because the lines below read the first element.
  ASSERT_EQ(p.Starts().size(), 1u);
  EXPECT_EQ(p.Starts()[0].PgmName, c.program);
  EXPECT_EQ(p.Starts()[0].PgmTitle, c.program);
  EXPECT_EQ(p.Starts()[0].PgmInputs, c.arguments);
}

// The opening quote stands before "-d", so switch and directory stay one argument. In quotes the
// directory loses its final backslash, as a backslash right before the closing quote would
// commonly be read as escaping it. Unquoted "C:\" keeps its backslash, without which it would no
// longer mean the root.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchArguments,
    ::testing::Values(
        ArgumentCase{"installed_copy", "D:\\TOOLS\\INST", false, "D:\\TOOLS\\INST",
                     "D:\\DOWNLOAD\\SETUP.EXE", "D:\\TOOLS\\INST\\TESMOR.EXE",
                     "-I -dD:\\TOOLS\\INST D:\\DOWNLOAD\\SETUP.EXE"},
        ArgumentCase{"carried_with_installation", "C:\\TMP\\P", true, "D:\\TOOLS\\INST",
                     "D:\\DOWNLOAD\\SETUP.EXE", "C:\\TMP\\P\\TESMOR.EXE",
                     "-I -S -dD:\\TOOLS\\INST D:\\DOWNLOAD\\SETUP.EXE"},
        ArgumentCase{"carried_nothing_installed", "C:\\TMP\\P", true, nullptr,
                     "D:\\DOWNLOAD\\SETUP.EXE", "C:\\TMP\\P\\TESMOR.EXE",
                     "-I -S D:\\DOWNLOAD\\SETUP.EXE"},
        // Each path that holds a blank is one argument between quotes.
        ArgumentCase{"blanks_quote_each_path", "C:\\TMP\\P", true, "D:\\MY TOOLS",
                     "D:\\MY FILES\\SETUP.EXE", "C:\\TMP\\P\\TESMOR.EXE",
                     "-I -S \"-dD:\\MY TOOLS\" \"D:\\MY FILES\\SETUP.EXE\""},
        ArgumentCase{"blank_only_in_the_installed_directory", "D:\\MY TOOLS\\", false,
                     "D:\\MY TOOLS\\", "D:\\DOWNLOAD\\SETUP.EXE", "D:\\MY TOOLS\\TESMOR.EXE",
                     "-I \"-dD:\\MY TOOLS\" D:\\DOWNLOAD\\SETUP.EXE"},
        ArgumentCase{"launch_dir_ending_in_backslash", "C:\\", false, "C:\\",
                     "D:\\DOWNLOAD\\SETUP.EXE", "C:\\TESMOR.EXE",
                     "-I -dC:\\ D:\\DOWNLOAD\\SETUP.EXE"}),
    [](const ::testing::TestParamInfo<ArgumentCase>& i) { return i.param.name; });

TEST_F(Launch, StartRequestFields) {
  Install("D:\\TOOLS\\INST");
  ASSERT_EQ(LaunchInstaller("D:\\TOOLS\\INST", false), 0u);
  ASSERT_EQ(p.Starts().size(), 1u);
  const zptest::StartRequest r = p.Starts()[0];
  // 60 bytes take in the structure up to its last fields, the object buffer and its length; with a
  // smaller length the system would not look at them.
  EXPECT_EQ(r.Length, 60);
  // The termination queue is served only for a child session. An unrelated one would never report
  // its end, and the stub would wait in vain.
  EXPECT_EQ(r.Related, SSF_RELATED_CHILD);
  EXPECT_EQ(r.FgBg, SSF_FGBG_BACK);
  EXPECT_EQ(r.TraceOpt, 0);
  EXPECT_EQ(r.TermQ, "\\queues\\tesmor_stub.que");
  EXPECT_FALSE(r.hasEnvironment);
  EXPECT_EQ(r.InheritOpt, SSF_INHERTOPT_PARENT);
  EXPECT_EQ(r.SessionType, SSF_TYPE_DEFAULT);
  EXPECT_FALSE(r.hasIconFile);
  EXPECT_EQ(r.PgmHandle, 0u);
  EXPECT_EQ(r.PgmControl, 0);
  EXPECT_EQ(r.InitXPos + r.InitYPos + r.InitXSize + r.InitYSize + r.Reserved, 0);
  EXPECT_TRUE(r.hasObjectBuffer);
  EXPECT_EQ(r.ObjectBuffLen, 260u);
}

TEST_F(Launch, CallSequence) {
  Install("D:\\TOOLS\\INST");
  ASSERT_EQ(LaunchInstaller("D:\\TOOLS\\INST", false), 0u);
  // The order matters. The library path is extended before the start so that the new session can
  // find the DLLs beside the program. The queue must exist before the start, because the request
  // names it. The read then blocks until the session ends, and only after that is the queue
  // closed.
  EXPECT_EQ(p.SystemCalls(),
            (std::vector<std::string>{
                "DosSetExtLIBPATH(\"D:\\TOOLS\\INST\", 1)",
                "PrfQueryProfileString(0xFFFFFFFF, \"Tesmor\", \"Path\", \"\", 261)",
                "DosQueryPathInfo(\"D:\\TOOLS\\INST\\TESMOR.EXE\", 1, 24)",
                "DosCreateQueue(0x4, \"\\queues\\tesmor_stub.que\")",
                "DosOpenQueue(\"\\queues\\tesmor_stub.que\")",
                "DosStartSession(\"D:\\TOOLS\\INST\\TESMOR.EXE\", "
                "\"-I -dD:\\TOOLS\\INST D:\\DOWNLOAD\\SETUP.EXE\")",
                "DosReadQueue(300, 0, 0, 0)",
                "DosCloseQueue(300)",
            }));
}

// The queue name also serves as a lock between stubs: whoever comes second cannot create it and
// gives up before starting anything.
TEST_F(Launch, QueueHeldByAnotherStubStartsNothing) {
  p.HoldQueue("\\queues\\tesmor_stub.que");
  EXPECT_EQ(LaunchInstaller("C:\\TMP\\P", true), ERROR_QUE_DUPLICATE);
  EXPECT_TRUE(p.Starts().empty());
}

// Without a session nobody would ever write to the queue, so a read here would hang. The queue
// still has to be closed, and the caller gets the error of the start, not that of the close.
TEST_F(Launch, FailedStartClosesTheQueueAndWaitsForNothing) {
  p.startSessionResult = ERROR_BAD_EXE_FORMAT;
  EXPECT_EQ(LaunchInstaller("C:\\TMP\\P", true), ERROR_BAD_EXE_FORMAT);
  EXPECT_EQ(p.CountOf("DosReadQueue"), 0u);
  EXPECT_EQ(p.CountOf("DosCloseQueue"), 1u);
}

// By the time the open fails the queue has already been created. Were it left behind, the second
// launch below would get ERROR_QUE_DUPLICATE; only the first open is made to fail, so that launch
// shows whether the name was released.
TEST_F(Launch, FailedQueueOpenFreesTheName) {
  p.FailNth("DosOpenQueue", 1, ERROR_QUE_NAME_NOT_EXIST);
  EXPECT_EQ(LaunchInstaller("C:\\TMP\\P", true), ERROR_QUE_NAME_NOT_EXIST);
  EXPECT_TRUE(p.Starts().empty());
  // The name is free again for the next attempt.
  EXPECT_EQ(LaunchInstaller("C:\\TMP\\P", true), 0u);
}

TEST_F(Launch, TheLongestPartsFit) {
  // An installed directory and an own path of 259 characters each.
  std::string installed = "D:\\my " + std::string(253, 'i');
  // Six characters in front, 249 in the middle and four for the extension make 259. The blank
  // matters in both paths, since it forces the quotes that the longest argument string must have
  // room for.
  std::string own = "E:\\my " + std::string(249, 'o') + ".EXE";
  ASSERT_EQ(installed.size(), 259u);
  ASSERT_EQ(own.size(), 259u);
  SetOwnPath(own);
  Install(installed);
  ASSERT_EQ(LaunchInstaller("C:\\TMP\\P", true), 0u);
  ASSERT_EQ(p.Starts().size(), 1u);
  std::string expected = "-I -S \"-d" + installed + "\" \"" + own + "\"";
  // 6 for "-I -S ", 3 for the quote and "-d", 259 for the directory, 3 for quote, blank and quote,
  // 259 for the own path and 1 for the last quote make 531; the terminator makes 532. Any longer
  // switch needs a larger constant.
  EXPECT_EQ(expected.size() + 1, ARGUMENT_STRING_SIZE);
  EXPECT_EQ(p.Starts()[0].PgmInputs, expected);
}

TEST_F(Launch, PathsThatDoNotFitAreRefusedNotCut) {
  // The joined path comes to 520 characters, just one over the limit, so a check that is off by
  // one shows up here.
  std::string longDir = "C:\\" + std::string(506, 'd');  // 509 + "\TESMOR.EXE" > 519
  EXPECT_EQ(LaunchInstaller(longDir.c_str(), true), ERROR_FILENAME_EXCED_RANGE);
  EXPECT_TRUE(p.Starts().empty());
}

TEST(AppendArg, CopiesAtTheLengthAndRefusesWhatDoesNotFit) {
  char buf[8] = "-I ";
  // Must equal the length of the text already in the buffer, as the next piece is written at this
  // position.
  ULONG length = 3;
  EXPECT_TRUE(AppendArg(buf, sizeof buf, &length, "-S "));
  EXPECT_EQ(length, 6u);
  EXPECT_STREQ(buf, "-I -S ");
  // This fills the buffer exactly: seven characters and the terminator. The following append must
  // then change neither the text nor the length.
  EXPECT_TRUE(AppendArg(buf, sizeof buf, &length, "x"));
  EXPECT_FALSE(AppendArg(buf, sizeof buf, &length, "y"));
  EXPECT_EQ(length, 7u);
  EXPECT_STREQ(buf, "-I -S x");
}

}  // namespace
