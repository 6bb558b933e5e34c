// The window calls with the terminal display: the progress window's
// records and its one line of text, object windows, and the message box.
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>

#include "platform/posix/windows/host_messages.h"
#include "platform/posix/windows/host_windows.h"
#include "platform/posix/windows/pm_registry.h"
#include "platform/posix/windows/terminal_display.h"
#include "tests/support/scratch.h"
#include "tests/support/scratch_dir.h"

namespace {

using posixhost::PmRegistry;
using posixhost::WindowRecord;

class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override { hmq_ = messages_.WinCreateMsgQueue(messages_.WinInitialize(0), 0); }
  void TearDown() override {
    messages_.WinDestroyMsgQueue(hmq_);
    close(outFd_);
  }
  std::string written() { return zpint::ReadFile(out_); }

  zptest::ScratchDir dir_;
  std::string out_ = dir_ / "stderr.txt";
  int outFd_ = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  posixhost::TerminalDisplay display_{outFd_, -1};
  posixhost::HostMessages messages_;
  posixhost::HostWindows windows_{&display_};
  HMQ hmq_ = 0;
};

TEST_F(WindowsTest, TheProgressWindowKeepsItsRecordsAndShowsItsTextOnce) {
  ULONG flags = FCF_DLGBORDER | FCF_NOBYTEALIGN;
  HWND client = 0;
  HWND frame = windows_.WinCreateStdWindow(HWND_DESKTOP, WS_ANIMATE, &flags, WC_STATIC, nullptr,
                                           SS_TEXT | DT_CENTER | DT_VCENTER, 0, 0, &client);
  ASSERT_NE(frame, NULLHANDLE);
  ASSERT_NE(client, NULLHANDLE);
  const ULONG black = 0, white = 0xFFFFFF;
  const char font[] = "9.WarpSans Bold";
  EXPECT_EQ(windows_.WinSetPresParam(client, PP_FOREGROUNDCOLOR, 4, &black), TRUE32);
  EXPECT_EQ(windows_.WinSetPresParam(client, PP_BACKGROUNDCOLOR, 4, &white), TRUE32);
  EXPECT_EQ(windows_.WinSetPresParam(client, PP_FONTNAMESIZE, sizeof font, font), TRUE32);
  EXPECT_EQ(windows_.WinSetWindowText(client, "Please wait while Tesmor unpacks itself..."),
            TRUE32);
  EXPECT_EQ(written(), "");  // nothing is shown yet

  LONG cy = windows_.WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
  LONG cx = windows_.WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
  EXPECT_EQ(cx, 1024);
  EXPECT_EQ(cy, 768);
  EXPECT_EQ(windows_.WinSetWindowPos(frame, HWND_TOP, (cx - 600) / 2, (cy - 80) / 2, 600, 80,
                                     SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE),
            TRUE32);
  EXPECT_EQ(written(), "Please wait while Tesmor unpacks itself...\n");

  WindowRecord f, c;
  ASSERT_TRUE(PmRegistry::Instance().Find(frame, &f));
  ASSERT_TRUE(PmRegistry::Instance().Find(client, &c));
  EXPECT_EQ(f.windowClass, WC_FRAME);
  EXPECT_EQ(f.frameFlags, 0x1100u);
  EXPECT_TRUE(f.visible);
  EXPECT_EQ(f.x, 212);
  EXPECT_EQ(f.y, 344);
  EXPECT_EQ(f.cx, 600);
  EXPECT_EQ(f.cy, 80);
  EXPECT_EQ(f.client, client);
  EXPECT_EQ(c.windowClass, WC_STATIC);
  EXPECT_EQ(c.style, 0x501u);
  EXPECT_EQ(c.parent, frame);
  EXPECT_EQ(c.presParams[PP_FONTNAMESIZE], std::vector<BYTE>(font, font + sizeof font));
  EXPECT_EQ(c.presParams[PP_BACKGROUNDCOLOR], (std::vector<BYTE>{0xFF, 0xFF, 0xFF, 0}));

  // A new text while shown is shown; moving is not.
  windows_.WinSetWindowText(client, "Almost done");
  windows_.WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_MOVE);
  EXPECT_EQ(written(), "Please wait while Tesmor unpacks itself...\nAlmost done\n");

  EXPECT_EQ(windows_.WinDestroyWindow(frame), TRUE32);
  EXPECT_FALSE(PmRegistry::Instance().Find(client, &c));  // the client went with its frame
  EXPECT_EQ(windows_.WinDestroyWindow(frame), FALSE32);
  EXPECT_EQ(windows_.WinSetWindowText(client, "x"), FALSE32);
}

TEST_F(WindowsTest, AnObjectWindowIsNeverShown) {
  HWND object = windows_.WinCreateWindow(HWND_OBJECT, WC_BUTTON, "hidden", WS_VISIBLE, 0, 0, 0, 0,
                                         NULLHANDLE, HWND_BOTTOM, 0, nullptr, nullptr);
  ASSERT_NE(object, NULLHANDLE);
  windows_.WinSetWindowPos(object, HWND_TOP, 0, 0, 10, 10, SWP_SHOW | SWP_SIZE);
  WindowRecord w;
  ASSERT_TRUE(PmRegistry::Instance().Find(object, &w));
  EXPECT_FALSE(w.visible);
  EXPECT_EQ(w.parent, HWND_OBJECT);
  EXPECT_EQ(written(), "");
  windows_.WinDestroyWindow(object);
}

TEST_F(WindowsTest, PresentationParametersGivenAtCreationAreKept) {
  // PRESPARAMS: byte count, then id, size and bytes of each parameter.
  alignas(4) BYTE block[4 + 12 + 12] = {};
  ULONG total = 24, id = PP_FOREGROUNDCOLOR, size = 4, red = 0xFF0000;
  std::memcpy(block, &total, 4);
  std::memcpy(block + 4, &id, 4);
  std::memcpy(block + 8, &size, 4);
  std::memcpy(block + 12, &red, 4);
  id = PP_BACKGROUNDCOLOR;
  std::memcpy(block + 16, &id, 4);
  std::memcpy(block + 20, &size, 4);
  HWND h = windows_.WinCreateWindow(HWND_DESKTOP, WC_STATIC, "t", 0, 1, 2, 3, 4, NULLHANDLE,
                                    HWND_TOP, 7, nullptr, block);
  WindowRecord w;
  ASSERT_TRUE(PmRegistry::Instance().Find(h, &w));
  EXPECT_EQ(w.presParams.size(), 2u);
  EXPECT_EQ(w.presParams[PP_FOREGROUNDCOLOR], (std::vector<BYTE>{0, 0, 0xFF, 0}));
  EXPECT_EQ(w.id, 7u);
  windows_.WinDestroyWindow(h);
}

// A window whose text the terminal does not take was not shown.
TEST_F(WindowsTest, AWindowWhoseTextCannotBeWrittenIsNotShown) {
  int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  posixhost::TerminalDisplay display(full, -1);
  posixhost::HostWindows windows(&display);
  ULONG flags = FCF_DLGBORDER;
  HWND client = 0;
  HWND frame = windows.WinCreateStdWindow(HWND_DESKTOP, 0, &flags, WC_STATIC, nullptr, SS_TEXT,
                                          0, 0, &client);
  ASSERT_NE(frame, NULLHANDLE);
  EXPECT_EQ(windows.WinSetWindowText(client, "Please wait"), TRUE32);
  EXPECT_EQ(windows.WinSetWindowPos(frame, HWND_TOP, 0, 0, 600, 80, SWP_SIZE | SWP_SHOW), FALSE32);
  windows.WinDestroyWindow(frame);
  close(full);
}

TEST_F(WindowsTest, TheMessageBoxWritesTitleAndTextAndAnswersOk) {
  int notATerminal = open("/dev/null", O_RDONLY | O_CLOEXEC);
  posixhost::TerminalDisplay display(outFd_, notATerminal);
  posixhost::HostWindows windows(&display);
  EXPECT_EQ(windows.WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Something failed: 15015",
                                  "Tesmor: Error", 1, MB_OK | MB_ERROR | MB_MOVEABLE),
            MBID_OK);
  EXPECT_EQ(written(), "Tesmor: Error\nSomething failed: 15015\n");
  close(notATerminal);
}

// Only with a terminal on both sides is there someone to answer: then the
// box says how to close it and reads one line; with either side not a
// terminal it returns at once and reads nothing.
TEST_F(WindowsTest, TheMessageBoxWaitsForEnterOnlyWithATerminalOnBothSides) {
  struct Case {
    const char* name;
    bool inputIsTerminal, outputIsTerminal;
  };
  for (const Case& c : {Case{"both", true, true}, Case{"input only", true, false},
                        Case{"output only", false, true}}) {
    SCOPED_TRACE(c.name);
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no terminal";
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK), 0);
    // What the user typed: a line that ends the box, then more that it must leave.
    ASSERT_EQ(write(master, "ok\nrest\n", 8), 8);
    int input = c.inputIsTerminal ? slave : pipeFds[0];
    int output = c.outputIsTerminal ? slave : outFd_;
    posixhost::TerminalDisplay display(output, input);
    EXPECT_EQ(display.MessageBox("Tesmor: Error", "text", MB_OK), MBID_OK);

    std::string shown;
    if (c.outputIsTerminal) {
      // All of it is written by now, but a terminal hands it out in pieces
      // (the echo of what was typed first).
      struct pollfd ready = {master, POLLIN, 0};
      while (poll(&ready, 1, 100) > 0) {
        char out[256];
        ssize_t n = read(master, out, sizeof out);
        if (n <= 0) break;
        shown.append(out, static_cast<size_t>(n));
      }
    } else {
      shown = written();
    }
    bool waits = c.inputIsTerminal && c.outputIsTerminal;
    EXPECT_EQ(shown.find("Press Enter to close.") != std::string::npos, waits) << shown;
    if (c.inputIsTerminal) {
      char buf[16] = {};
      ASSERT_GT(read(slave, buf, sizeof buf - 1), 0);
      // Lines come one by one from a terminal: the first one is still there.
      EXPECT_STREQ(buf, waits ? "rest\n" : "ok\n");
    }
    close(pipeFds[0]);
    close(pipeFds[1]);
    close(slave);
    close(master);
  }
}

}  // namespace
