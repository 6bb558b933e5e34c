// The user's registration (the profile's Tesmor Path) is removed only when
// the directory proves it wrong; a passing error keeps it and is reported
// with its code, and a removal that fails is never called a removal.
#include <gtest/gtest.h>

#include <string>

#include "stub/decision.h"
#include "stub/messages.h"
#include "tests/stub/fixtures.h"
#include "tests/support/recording_platform.h"

namespace {

const char TEMP[] = "C:\\TMP\\PRIV";
const char INST[] = "D:\\TOOLS\\INST";
const std::string INSTALLED_EXE = std::string(INST) + "\\TESMOR.EXE";

std::string Text(char* text, zptest::RecordingPlatform& p) {
  std::string s = text != nullptr ? text : "<none>";
  p.free(text);
  return s;
}

// Composed through the platform `p`, whose allocator the texts use.
std::string Unhandled(APIRET code, zptest::RecordingPlatform& p) {
  char* text = nullptr;
  AppendUnhandledError(text, code);
  return Text(text, p);
}

TEST(Registration, OnlyProofRemovesTheEntry) {
  struct Case {
    const char* what;
    const char* failing;  // the call that fails, with `code`
    APIRET code;
    bool removed;
  } cases[] = {
      {"no TESMOR.EXE", "DosQueryPathInfo", ERROR_FILE_NOT_FOUND, true},
      {"no directory", "DosQueryPathInfo", ERROR_PATH_NOT_FOUND, true},
      {"drive not mapped", "DosQueryPathInfo", ERROR_INVALID_DRIVE, false},
      {"drive not ready", "DosQueryPathInfo", 21, false},
      {"file denied", "DosOpen", ERROR_ACCESS_DENIED, false},
      {"file shared", "DosOpen", ERROR_SHARING_VIOLATION, false},
      {"read fault", "DosRead", 30, false},
      {"low memory", "DosOpen", ERROR_NOT_ENOUGH_MEMORY, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zptest::RecordingPlatform p;
    p.SetProfile("Tesmor", "Path", INST);
    p.AddDir(TEMP);
    p.AddFile(INSTALLED_EXE, stubtest::InstallerModule("1.0.8"));
    p.FailNth(c.failing, 1, c.code);
    std::string text = Text(DecideAndLaunch(TEMP), p);
    EXPECT_EQ(p.HasProfile("Tesmor", "Path"), !c.removed);
    EXPECT_TRUE(p.Starts().empty());
    EXPECT_EQ(p.CountOf("DosCreateThread"), 0u) << "nothing is unpacked";
    if (c.removed) {
      EXPECT_NE(text.find("has been deleted"), std::string::npos) << text;
    } else {
      EXPECT_EQ(text, Unhandled(c.code, p));
      EXPECT_EQ(p.CountOf("PrfWriteProfileString"), 0u);
    }
  }
}

TEST(Registration, AFailedRemovalIsReportedWithItsCode) {
  zptest::RecordingPlatform p;
  p.SetProfile("Tesmor", "Path", INST);
  p.AddDir(INST);  // no TESMOR.EXE: proof
  p.FailNth("PrfWriteProfileString", 1, ERROR_DISK_FULL);
  std::string text = Text(DecideAndLaunch(TEMP), p);
  char* expected = nullptr;
  AppendInvalidEntryNotRemovedMessage(expected, INST, ERROR_DISK_FULL);
  EXPECT_EQ(text, expected);
  p.free(expected);
  EXPECT_EQ(text.find("has been deleted"), std::string::npos);
  EXPECT_NE(text.find("could not be deleted; the following error was reported: 112. "),
            std::string::npos)
      << text;
  EXPECT_TRUE(p.HasProfile("Tesmor", "Path"));
}

// A profile that cannot be read is no "nothing installed": its reason is
// reported, and nothing is unpacked or started.
TEST(Registration, AnUnreadableProfileIsReported) {
  zptest::RecordingPlatform p;
  p.AddDir(TEMP);
  p.FailNth("PrfQueryProfileString", 1, ERROR_ACCESS_DENIED);
  EXPECT_EQ(Text(DecideAndLaunch(TEMP), p), Unhandled(ERROR_ACCESS_DENIED, p));
  EXPECT_EQ(p.CountOf("DosCreateThread"), 0u);
  EXPECT_EQ(p.CountOf("PrfWriteProfileString"), 0u);
}

}  // namespace
