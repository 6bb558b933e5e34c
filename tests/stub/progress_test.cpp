// The progress window and the message loop: window calls and placement, the
// result message, and the ends that must never hang.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "stub/process_values.h"
#include "stub/progress.h"
#include "stub/trace.h"
#include "tests/stub/fixtures.h"
#include "tests/support/recording_platform.h"

namespace {

const char TEMP[] = "C:\\TMP\\PRIV";
const char OWN[] = "D:\\DOWNLOAD\\SETUP.EXE";

class Progress : public ::testing::Test {
 protected:
  void SetUp() override {
    std::strcpy(ownExePath, OWN);
    anchorBlock = zptest::RecordingPlatform::ANCHOR;
    p.SetCurrentDirectory("D:\\DOWNLOAD");
    p.AddDir(TEMP);
    p.AddFile(OWN, stubtest::SelfExtractor("1.0.8"));
  }
  void TearDown() override {
    ownExePath[0] = '\0';
    anchorBlock = NULLHANDLE;
  }

  // Keeps the window calls and the thread's start in their recorded order. The worker's file calls
  // are left out, so the expected list does not depend on how it unpacks.
  std::vector<std::string> WindowCalls() {
    std::vector<std::string> out;
    for (const std::string& c : p.SystemCalls())
      if (c.rfind("Win", 0) == 0 || c.rfind("DosCreateThread", 0) == 0) out.push_back(c);
    return out;
  }

  zptest::RecordingPlatform p;
};

// The window appears once the worker notes that it unpacks, not before.
TEST_F(Progress, ShowsTheWindowOnceUnpackingBeginsAndReturnsTheWorkersResult) {
  EXPECT_EQ(UnpackWithProgress(TEMP), 0u);
  EXPECT_EQ(WindowCalls(),
            (std::vector<std::string>{
                "WinCreateWindow(2, \"#3\", \"\", 0x0, 0, 0, 0, 0, 0, 4, 0, null, null)",
                "DosCreateThread(0, 288000)",
                "WinPostMsg(200, 0x1001, 0, 0)",
                "WinPostMsg(200, 0x1000, 0, 0)",
                "WinGetMsg(1, 0, 0, 0)",
                "WinCreateStdWindow(1, 0x400000, 0x1100, \"#5\", null, 0x501, 0, 0)",
                "WinSetPresParam(101, 1, 4, 00000000)",
                "WinSetPresParam(101, 3, 4, FFFFFF00)",
                "WinSetPresParam(101, 15, 16, 392E5761727053616E7320426F6C6400)",
                "WinSetWindowText(101, \"Please wait while Tesmor unpacks itself...\")",
                "WinQuerySysValue(1, 21)",
                "WinQuerySysValue(1, 20)",
                "WinSetWindowPos(100, 3, 212, 344, 600, 80, 0x8B)",
                "WinDispatchMsg(1, 200, 0x1001, 0)",
                "WinGetMsg(1, 0, 0, 0)",
                "WinDispatchMsg(1, 200, 0x1000, 0)",
                "WinDestroyWindow(200)",
                "WinDestroyWindow(100)",
            }));
  EXPECT_EQ(p.FilesIn(TEMP).size(), 5u);
}

// Nothing to unpack (no archive carries the runtime, or the first one
// cannot be read): no "please wait" at all.
// A window that cannot be shown (a terminal that takes no text) stops
// nothing, and the trace says its text was not shown.
TEST_F(Progress, AWindowThatCannotBeShownIsTraced) {
  p.SetEnv("TESMOR_STUB_LOG", "C:\\TRACE.LOG");
  TraceStart();
  p.FailNth("WinSetWindowPos", 1);
  EXPECT_EQ(UnpackWithProgress(TEMP), 0u);
  TraceEnd();
  EXPECT_EQ(p.FilesIn(TEMP).size(), 5u);
  EXPECT_NE(p.FileContents("C:\\TRACE.LOG")
                .find("progress window: not shown: Please wait while Tesmor unpacks itself...\n"),
            std::string::npos)
      << p.FileContents("C:\\TRACE.LOG");
}

TEST_F(Progress, NothingToUnpackShowsNoWindow) {
  for (const char* own : {"", "damaged"}) {
    SCOPED_TRACE(own);
    zptest::RecordingPlatform r;
    r.SetCurrentDirectory("D:\\DOWNLOAD");
    r.AddDir(TEMP);
    r.AddFile(OWN, own[0] == '\0' ? stubtest::SelfExtractor("") : std::string("MZ not an archive"));
    EXPECT_NE(UnpackWithProgress(TEMP), 0u);
    EXPECT_EQ(r.CountOf("WinCreateStdWindow"), 0u);
    EXPECT_EQ(r.CountOf("WinSetWindowText"), 0u);
    EXPECT_EQ(r.CallsOf("WinDestroyWindow"), std::vector<std::string>{"WinDestroyWindow(200)"});
  }
}

// The width gives (599 - 600) / 2 = 0, where rounding down would give -1; the height gives (1023 -
// 80) / 2 = 471.
TEST_F(Progress, CentredWithDivisionTowardZero) {
  p.screenWidth = 599;
  p.screenHeight = 1023;
  UnpackWithProgress(TEMP);
  EXPECT_EQ(p.CallsOf("WinSetWindowPos"),
            std::vector<std::string>{"WinSetWindowPos(100, 3, 0, 471, 600, 80, 0x8B)"});
}

TEST_F(Progress, OtherMessagesAreDispatchedBeforeTheResult) {
  p.QueueMessage(100, 0x23, 5, 0);
  p.QueueMessage(300, WM_USER, 77, 0);  // WM_USER, but not to the result window
  EXPECT_EQ(UnpackWithProgress(TEMP), 0u);
  EXPECT_EQ(p.CallsOf("WinDispatchMsg"),
            (std::vector<std::string>{"WinDispatchMsg(1, 100, 0x23, 5)",
                                      "WinDispatchMsg(1, 300, 0x1000, 77)",
                                      "WinDispatchMsg(1, 200, 0x1001, 0)",
                                      "WinDispatchMsg(1, 200, 0x1000, 0)"}));
}

TEST_F(Progress, NoResultWindowStartsNoWorker) {
  p.FailNth("WinCreateWindow", 1);
  APIRET rc = UnpackWithProgress(TEMP);
  EXPECT_EQ(rc, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(p.CountOf("DosCreateThread"), 0u);
  EXPECT_EQ(p.CountOf("WinGetMsg"), 0u);
  EXPECT_EQ(p.CountOf("WinDestroyWindow"), 0u);
}

TEST_F(Progress, WorkerThatCannotStartReportsTheCode) {
  p.FailNth("DosCreateThread", 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(UnpackWithProgress(TEMP), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(p.CountOf("WinGetMsg"), 0u);
  EXPECT_EQ(p.CallsOf("WinDestroyWindow"), std::vector<std::string>{"WinDestroyWindow(200)"});
}

TEST_F(Progress, QuitBeforeTheResultIsAnError) {
  p.QueueMessage(0, WM_QUIT, 0, 0);
  EXPECT_EQ(UnpackWithProgress(TEMP), UNPACK_INTERRUPTED);
  EXPECT_EQ(p.CountOf("WinDispatchMsg"), 0u);
  EXPECT_EQ(p.CallsOf("WinDestroyWindow"), std::vector<std::string>{"WinDestroyWindow(200)"});
}

// The first thread waits for the result alone, so a result the window
// refuses is tried again and sent to the first thread's queue itself as
// WM_QUIT: the loop ends with the worker's own result. Refused every time,
// the loop is left to end otherwise (here: the empty queue), and it still
// ends with the worker's result, never "interrupted" for a worker that
// finished.
TEST_F(Progress, ResultTheWindowRefusesStillEndsTheLoop) {
  struct Case {
    const char* name;
    unsigned windowFails;  // the first n posts to the window fail (99: all)
    unsigned queueFails;   // the first n posts to the queue fail (99: all)
    APIRET result;
    size_t queuePosts, pauses;
  };
  for (const Case& c : {Case{"the window refuses once", 1, 0, NO_ERROR, 1, 0},
                        Case{"the queue refuses twice", 99, 2, NO_ERROR, 3, 2},
                        Case{"refused every time", 99, 99, NO_ERROR, 5, 4}}) {
    SCOPED_TRACE(c.name);
    zptest::RecordingPlatform r;
    r.SetCurrentDirectory("D:\\DOWNLOAD");
    r.AddDir(TEMP);
    r.AddFile(OWN, stubtest::SelfExtractor("1.0.8"));
    messageQueue = zptest::RecordingPlatform::QUEUE;
    // The first post is the worker's notice that it unpacks; the result's
    // posts follow.
    for (unsigned n = 1; n <= c.windowFails && n <= 5; ++n) r.FailNth("WinPostMsg", n + 1);
    if (c.windowFails == 99) r.FailFrom("WinPostMsg", 2);
    if (c.queueFails == 99) r.FailFrom("WinPostQueueMsg", 1);
    else for (unsigned n = 1; n <= c.queueFails; ++n) r.FailNth("WinPostQueueMsg", n);
    EXPECT_EQ(UnpackWithProgress(TEMP), c.result);
    messageQueue = NULLHANDLE;
    EXPECT_EQ(r.CountOf("WinPostQueueMsg"), c.queuePosts);
    EXPECT_EQ(r.CountOf("DosSleep"), c.pauses);
    if (c.result == NO_ERROR) {
      EXPECT_EQ(r.CallsOf("WinPostQueueMsg").back(), "WinPostQueueMsg(2, 0x2A, 0, 1)");
      EXPECT_EQ(r.FilesIn(TEMP).size(), 5u);
    }
  }
}

// A failure too reaches the first thread when every post is refused: the
// code it ends with is the one a delivered result gives.
TEST_F(Progress, AFailureWhosePostsAreAllRefusedKeepsItsCode) {
  auto run = [](bool refused) {
    zptest::RecordingPlatform r;
    r.SetCurrentDirectory("D:\\DOWNLOAD");
    r.AddDir(TEMP);
    r.AddFile(OWN, "not an archive");
    messageQueue = zptest::RecordingPlatform::QUEUE;
    if (refused) {
      r.FailFrom("WinPostMsg", 1);
      r.FailFrom("WinPostQueueMsg", 1);
    }
    APIRET rc = UnpackWithProgress(TEMP);
    messageQueue = NULLHANDLE;
    return rc;
  };
  APIRET delivered = run(false);
  EXPECT_NE(delivered, NO_ERROR);
  EXPECT_NE(delivered, UNPACK_INTERRUPTED);
  EXPECT_EQ(run(true), delivered);
}

TEST_F(Progress, WorkerOnARealThread) {
  // The loop may now be waiting before the worker posts, which the other tests do not exercise.
  p.threadMode = zptest::ThreadMode::Real;
  p.AddFile(OWN, stubtest::SelfExtractor(""));
  p.AddFile("D:\\DOWNLOAD\\tesmor-1.0.8.exe", stubtest::SelfExtractor("1.0.8"));
  EXPECT_EQ(UnpackWithProgress(TEMP), 0u);
  EXPECT_EQ(p.FilesIn(TEMP).size(), 5u);
}

}  // namespace
