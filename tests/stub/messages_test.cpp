// The message texts word for word, and AppendMessage's one allocation per
// fragment, also when an allocation fails.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "stub/messages.h"
#include "tests/stub/fixtures.h"
#include "tests/support/recording_platform.h"

namespace {

using stubtest::DownloadHint;

std::string Take(zptest::RecordingPlatform& p, char*& text) {
  std::string s = text ? text : "<none>";
  p.free(text);
  text = nullptr;
  return s;
}

// One pointer serves all the messages in turn. That works only because each Take leaves it null;
// otherwise each message would be compared with the ones before it still in front.
TEST(Messages, TextsAreTheSystemsOwn) {
  zptest::RecordingPlatform p;
  char* text = nullptr;

  AppendInvalidEntryMessage(text, "D:\\TOOLS\\INST");
  EXPECT_EQ(Take(p, text),
            "The Tesmor OS2.INI entry points to the directory \"D:\\TOOLS\\INST\", but that "
            "directory is invalid. To avoid further problems, the Tesmor OS2.INI entry has been "
            "deleted. If you did have an existing TESMOR.EXE in that directory, you can run that "
            "executable to re-register it as the active Tesmor installation. Otherwise you "
            "should install a fresh Tesmor. " + DownloadHint());

  AppendTooOldMessage(text, "D:\\TOOLS\\INST", "0.9.13");
  EXPECT_EQ(Take(p, text),
            "The Tesmor that is currently installed on your system is too old to support this "
            "archive. Your version in \"D:\\TOOLS\\INST\" is 0.9.13., but self-installing "
            "executables require at least Tesmor version 0.9.14 to install. " + DownloadHint());

  AppendNeedInstallMessage(text);
  EXPECT_EQ(Take(p, text),
            "To install this archive, you need to install Tesmor 0.9.14 or higher first. " +
                DownloadHint());

  AppendUnhandledError(text, 15015);
  EXPECT_EQ(Take(p, text),
            "An unhandled error occurred in the self-extracting archive. The following error "
            "was reported: 15015");
  // The largest 32-bit code has to be printed as unsigned; a signed conversion would give -1.
  AppendUnhandledError(text, 0xFFFFFFFFu);
  EXPECT_EQ(Take(p, text),
            "An unhandled error occurred in the self-extracting archive. The following error "
            "was reported: 4294967295");
}

TEST(Messages, DownloadHintIsOneAppend) {
  zptest::RecordingPlatform p;
  char* text = nullptr;
  AppendDownloadHint(text);
  EXPECT_EQ(p.CountOf("malloc"), 1u);
  EXPECT_EQ(Take(p, text), DownloadHint());
}

// Each size is the old length plus the fragment plus one for the terminator: 3 + 1 = 4, then 3 + 0
// + 1 = 4, then 3 + 2 + 1 = 6. An empty fragment is therefore not skipped. The new block is
// allocated before the old one is freed, because the old text still has to be copied, and the
// first append has nothing to free.
TEST(AppendMessage, EachAppendAllocatesExactlyAndFreesThePrevious) {
  zptest::RecordingPlatform p;
  char* text = nullptr;
  AppendMessage(text, "abc");
  AppendMessage(text, "");
  AppendMessage(text, "de");
  // Compared before Take, whose own free would be recorded as well.
  EXPECT_EQ(p.Calls(), (std::vector<std::string>{"malloc(4)", "malloc(4)", "free()", "malloc(6)",
                                                 "free()"}));
  EXPECT_EQ(p.LiveAllocations(), 1u);
  EXPECT_EQ(Take(p, text), "abcde");
}

// Failing each allocation in turn: the text composed before the failure is
// gone, the appends after it start a new text, and nothing leaks.
TEST(AppendMessage, FailedAllocationDropsTheTextSoFar) {
  const std::vector<std::string> fragments = {"one ", "two ", "three ", "four"};
  for (size_t failing = 1; failing <= fragments.size(); ++failing) {
    SCOPED_TRACE("failing allocation " + std::to_string(failing));
    zptest::RecordingPlatform p;
    // Every append allocates once, so the failing allocation's number, counted from 1, is also the
    // number of the fragment that meets it.
    p.FailNth("malloc", static_cast<int>(failing));
    char* text = nullptr;
    for (size_t i = 0; i < fragments.size(); ++i) {
      AppendMessage(text, fragments[i].c_str());
      if (i + 1 == failing) {
        EXPECT_EQ(text, nullptr);
      }
    }
    std::string expected;
    for (size_t i = failing; i < fragments.size(); ++i) expected += fragments[i];
    EXPECT_EQ(p.LiveAllocations(), expected.empty() ? 0u : 1u);
    EXPECT_EQ(Take(p, text), expected.empty() ? "<none>" : expected);
  }
}

}  // namespace
