// The private directory on the recording platform: what the sweep takes
// and what it leaves, the checks that keep a swapped directory from being
// used or emptied, the refusal of a temporary directory others may change,
// and a run that the user asks to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "stub/cleanup.h"
#include "stub/private_dir.h"
#include "stub/process_values.h"
#include "stub/start_up.h"
#include "stub/sweep.h"
#include "stub/trace.h"
#include "stub/worker.h"
#include "tests/stub/fixtures.h"
#include "tests/support/recording_platform.h"

namespace {

using stubtest::PrivateName;

const char OWN[] = "D:\\DOWNLOAD\\SETUP.EXE";
const char LOCK[] = "tesmor-stub.lck";

PATHIDENTITY Identity(bool own, bool priv, bool link, bool othersWrite, bool sticky) {
  PATHIDENTITY id = {};
  id.ownedByUser = own;
  id.privateToUser = priv;
  id.isLink = link;
  id.othersMayWrite = othersWrite;
  id.restrictedDeletion = sticky;
  return id;
}

class PrivateDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    p.moduleName = OWN;
    p.SetCurrentDirectory("D:\\DOWNLOAD");
    p.AddDir("C:\\TMP");
    p.SetEnv("TMP", "C:\\TMP");
  }
  void TearDown() override {
    RemovePrivateDir();
    ownExePath[0] = '\0';
  }

  // A directory a run left: its lock file and what it unpacked.
  std::string Abandoned(const std::string& name) {
    std::string dir = "C:\\TMP\\" + name;
    p.AddFile(dir + "\\" + LOCK, "");
    p.AddFile(dir + "\\TESMOR.EXE", "installer");
    p.AddFile(dir + "\\cache\\state.bin", "state");
    return dir;
  }

  zptest::RecordingPlatform p;
};

TEST_F(PrivateDirTest, SweepRemovesOnlyDirectoriesOfDeadRuns) {
  const std::string dead = Abandoned("tesmor-00112233445566ff");
  const std::string live = Abandoned("tesmor-0011223344556677");
  p.HoldLock(live + "\\" + LOCK);
  const std::string foreign = Abandoned("tesmor-8899aabbccddeeff");
  p.SetIdentity(foreign, Identity(false, true, false, true, false));
  const std::string open = Abandoned("tesmor-0123456789abcdef");
  p.SetIdentity(open, Identity(true, false, false, false, false));
  const std::string unlocked = "C:\\TMP\\tesmor-fedcba9876543210";
  p.AddFile(unlocked + "\\TESMOR.EXE", "not a run's");
  const std::string empty = "C:\\TMP\\tesmor-0000000000000001";
  p.AddDir(empty);
  // Names that are not the stub's: an older stub's, someone's own, upper case.
  const std::string older = Abandoned("tesmor-4242-1000");
  const std::string other = Abandoned("tesmor-notes");
  const std::string upper = Abandoned("tesmor-AABBCCDDEEFF0011");
  p.AddFile("C:\\TMP\\tesmor-0000000000000000", "a file, not a directory");

  SweepAbandonedDirs("C:\\TMP");

  EXPECT_FALSE(p.DirExists(dead));
  EXPECT_FALSE(p.DirExists(empty)) << "killed before it had its lock file";
  for (const std::string& kept : {live, foreign, open, older, other, upper}) {
    SCOPED_TRACE(kept);
    EXPECT_TRUE(p.FileExists(kept + "\\TESMOR.EXE"));
    EXPECT_TRUE(p.FileExists(kept + "\\cache\\state.bin"));
  }
  EXPECT_TRUE(p.FileExists(unlocked + "\\TESMOR.EXE"));
  EXPECT_TRUE(p.FileExists("C:\\TMP\\tesmor-0000000000000000"));
  EXPECT_EQ(p.OpenFileCount(), 0);
}

// A link at a dead run's place, or inside its directory, is removed as a
// name: nothing it points to is touched.
TEST_F(PrivateDirTest, SweepFollowsNoLink) {
  p.AddFile("C:\\ELSEWHERE\\precious.txt", "keep");
  const std::string asLink = "C:\\TMP\\tesmor-1111111111111111";
  p.AddDir(asLink);
  p.AddFile(asLink + "\\" + LOCK, "");
  p.SetIdentity(asLink, Identity(true, true, true, false, false));
  const std::string dead = Abandoned("tesmor-2222222222222222");
  p.AddDir(dead + "\\linked");
  p.SetIdentity(dead + "\\linked", Identity(true, true, true, false, false));

  SweepAbandonedDirs("C:\\TMP");
  EXPECT_TRUE(p.FileExists(asLink + "\\" + LOCK)) << "a link is never taken for a run's directory";
  EXPECT_EQ(p.FileContents("C:\\ELSEWHERE\\precious.txt"), "keep");
  for (const std::string& c : p.CallsOf("DosFindFirst"))
    EXPECT_EQ(c.find("linked"), std::string::npos) << c;
}

// Swapped between its creation and its use: nothing is unpacked into it,
// nothing started from it, nothing deleted in it.
TEST_F(PrivateDirTest, SwappedDirectoryIsNeitherUsedNorEmptied) {
  std::strcpy(ownExePath, OWN);
  p.AddFile(OWN, stubtest::SelfExtractor("1.0.8"));
  char dir[CCHMAXPATH];
  ASSERT_EQ(MakePrivateDir("C:\\TMP", dir, sizeof dir), 0u);
  EXPECT_EQ(CheckPrivateDir(dir), 0u);
  EXPECT_EQ(CheckPrivateDir("C:\\TMP"), ERROR_ACCESS_DENIED) << "only the one that was made";
  p.AddFile(std::string(dir) + "\\theirs.txt", "theirs");
  p.SetIdentity(dir, Identity(false, false, true, true, false));

  APIRET code = NO_ERROR;
  EXPECT_EQ(UnpackFromArchive(OWN, dir, &code), ArchiveOutcome::STOPPED);
  EXPECT_EQ(code, ERROR_ACCESS_DENIED);
  EXPECT_EQ(p.CountOf("DosSetCurrentDir"), 0u);
  EXPECT_FALSE(p.FileExists(std::string(dir) + "\\TESMOR.EXE"));
  EXPECT_EQ(RemovePrivateDir(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(p.CountOf("DosDelete"), 0u);
  EXPECT_EQ(p.CountOf("DosDeleteDir"), 0u);
  EXPECT_EQ(p.FileContents(std::string(dir) + "\\theirs.txt"), "theirs");
}

// What the installer wrote beside the runtime files goes as well, the
// runtime files first and in their order, the lock file and the directory
// last.
TEST_F(PrivateDirTest, RemovalTakesEverythingRuntimeFilesFirst) {
  char dir[CCHMAXPATH];
  ASSERT_EQ(MakePrivateDir("C:\\TMP", dir, sizeof dir), 0u);
  const std::string d = dir;
  const std::string priv = "C:\\TMP\\" + PrivateName(1);
  for (const char* name : {"TESMOR.EXE", "ZPARTL.DLL", "TESMOR.HLP", "TESMOR.TMF", "TESMOR.INI",
                           "install.log", "sub\\deeper\\x.dat"})
    p.AddFile(d + "\\" + name, "x");
  p.ClearCalls();
  EXPECT_EQ(RemovePrivateDir(), 0u);
  EXPECT_FALSE(p.DirExists(priv));
  auto deletes = p.CallsOf("DosDelete");
  // The lock file is asked for twice: as on OS/2, the double deletes no
  // open file, so it goes once the lock is let go.
  ASSERT_EQ(deletes.size(), 7u);
  EXPECT_EQ(deletes[0], "DosDelete(\"" + d + "\\tesmor.exe\")");
  EXPECT_EQ(deletes[4], "DosDelete(\"" + d + "\\tesmor.ini\")");
  EXPECT_EQ(p.CallsOf("DosEmptyDirTree"),
            std::vector<std::string>{"DosEmptyDirTree(\"" + priv + "\", \"" + LOCK + "\")"});
  EXPECT_EQ(deletes.back(), "DosDelete(\"" + priv + "\\" + LOCK + "\")");
  EXPECT_EQ(p.CallsOf("DosDeleteDir").back(), "DosDeleteDir(\"" + priv + "\")");
  EXPECT_EQ(p.OpenFileCount(), 0);
}

// Once the launch's clean-up has deleted the runtime files in their order,
// the removal does not ask for them again; what came after them still goes.
TEST_F(PrivateDirTest, RuntimeFilesDeletedAfterTheLaunchAreNotAskedForAgain) {
  char dir[CCHMAXPATH];
  ASSERT_EQ(MakePrivateDir("C:\\TMP", dir, sizeof dir), 0u);
  const std::string d = dir;
  const std::string priv = "C:\\TMP\\" + PrivateName(1);
  for (const char* name : {"TESMOR.EXE", "ZPARTL.DLL", "TESMOR.HLP", "TESMOR.TMF", "TESMOR.INI"})
    p.AddFile(d + "\\" + name, "x");
  ASSERT_EQ(DeleteFilesInDir(dir, RuntimeFileNames, RUNTIME_FILE_COUNT), 0u);
  NoteRuntimeFilesDeleted();
  p.AddFile(d + "\\install.log", "x");
  p.ClearCalls();
  EXPECT_EQ(RemovePrivateDir(), 0u);
  EXPECT_FALSE(p.DirExists(priv));
  const std::string lockDelete = "DosDelete(\"" + priv + "\\" + LOCK + "\")";
  EXPECT_EQ(p.CallsOf("DosDelete"), (std::vector<std::string>{lockDelete, lockDelete}));
  EXPECT_EQ(p.CountOf("DosEmptyDirTree"), 1u);
}

// Something of the run still holds the lock when the run ends (a process
// the installer left, which inherited it): the directory stays for a later
// sweep, whole.
TEST_F(PrivateDirTest, DirectoryWhoseLockIsStillHeldStays) {
  char dir[CCHMAXPATH];
  ASSERT_EQ(MakePrivateDir("C:\\TMP", dir, sizeof dir), 0u);
  const std::string priv = "C:\\TMP\\" + PrivateName(1);
  p.AddFile(std::string(dir) + "\\daemon.pid", "x");
  NoteRuntimeFilesDeleted();
  p.HoldLock(priv + "\\" + LOCK);
  EXPECT_EQ(RemovePrivateDir(), ERROR_LOCK_VIOLATION);
  EXPECT_TRUE(p.FileExists(std::string(dir) + "\\daemon.pid"));
  EXPECT_TRUE(p.FileExists(priv + "\\" + LOCK));
  EXPECT_EQ(p.CountOf("DosEmptyDirTree"), 0u);
  EXPECT_EQ(p.OpenFileCount(), 0);
}

// What cannot go (here a directory that is not the user's own) stays and
// is named in the trace; everything else goes, and the directory waits for
// a later sweep with its lock file.
TEST_F(PrivateDirTest, WhatCannotBeRemovedIsNamedInTheTrace) {
  const std::string trace = "C:\\LOGS\\trace.txt";
  p.AddDir("C:\\LOGS");
  p.SetEnv("TESMOR_STUB_LOG", trace);
  TraceStart();
  char dir[CCHMAXPATH];
  ASSERT_EQ(MakePrivateDir("C:\\TMP", dir, sizeof dir), 0u);
  const std::string d = dir;
  p.AddFile(d + "\\TESMOR.EXE", "x");
  p.AddFile(d + "\\theirs\\file", "x");
  p.SetIdentity(d + "\\theirs", Identity(false, false, false, false, false));
  EXPECT_EQ(RemovePrivateDir(), ERROR_ACCESS_DENIED);
  TraceEnd();
  EXPECT_FALSE(p.FileExists(d + "\\TESMOR.EXE"));
  EXPECT_TRUE(p.FileExists(d + "\\theirs\\file"));
  EXPECT_TRUE(p.FileExists("C:\\TMP\\" + PrivateName(1) + "\\" + LOCK));
  EXPECT_NE(p.FileContents(trace).find("clean-up: C:\\TMP\\" + PrivateName(1) +
                                       "\\runtime\\theirs stays, code 5"),
            std::string::npos)
      << p.FileContents(trace);
}

// The lock is taken right after the directory is made and held until it
// is removed; a second handle on the lock file cannot take it meanwhile.
TEST_F(PrivateDirTest, TheLockIsHeldForTheWholeRun) {
  char dir[CCHMAXPATH];
  ASSERT_EQ(MakePrivateDir("C:\\TMP", dir, sizeof dir), 0u);
  EXPECT_EQ(std::string(dir), "C:\\TMP\\" + stubtest::RuntimeDir(1));
  auto calls = p.SystemCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "DosSetFileLocks(10, -, lock, 2000, 0)"),
            calls.end());
  SweepAbandonedDirs("C:\\TMP");
  EXPECT_TRUE(p.DirExists(dir)) << "a live run's directory was swept";
  EXPECT_EQ(RemovePrivateDir(), 0u);
  EXPECT_FALSE(p.DirExists(dir));
}

// A lack of memory that ends the run while its directory is being made
// still removes the directory: right after it was made, and once its lock
// is held and its runtime directory made.
TEST_F(PrivateDirTest, RunEndedWhileItsDirectoryIsMadeRemovesIt) {
  const std::string made = "C:\\TMP\\" + PrivateName(1);
  for (const std::string& at : {made, made + "\\runtime"}) {
    SCOPED_TRACE(at);
    zptest::RecordingPlatform q;
    q.AddDir("C:\\TMP");
    bool ended = false;
    q.onDirMade = [&](const std::string& path) {
      if (ended || path != at) return;
      ended = true;
      EXPECT_EQ(EndForLackOfMemory(), static_cast<int>(ERROR_NOT_ENOUGH_MEMORY));
      EXPECT_FALSE(q.DirExists(made)) << "left for a later run's sweep";
      EXPECT_TRUE(q.FilesIn("C:\\TMP").empty());
    };
    char dir[CCHMAXPATH];
    MakePrivateDir("C:\\TMP", dir, sizeof dir);
    EXPECT_TRUE(ended);
    q.onDirMade = nullptr;
    RemovePrivateDir();
  }
}

// A file system that cannot close a new directory to others (its modes
// fixed by how it is mounted): every directory tried is removed again,
// none is used, and the run gets the refusal's code.
TEST_F(PrivateDirTest, DirectoryThatCannotBePrivateIsNotLeftBehind) {
  for (int n = 1; n <= 16; ++n)
    p.SetIdentity("C:\\TMP\\" + PrivateName(n), Identity(true, false, false, false, false));
  char dir[CCHMAXPATH];
  EXPECT_EQ(MakePrivateDir("C:\\TMP", dir, sizeof dir), ERROR_ACCESS_DENIED);
  EXPECT_STREQ(dir, "");
  EXPECT_GT(p.CountOf("DosCreateDir"), 0u);
  for (int n = 1; n <= 16; ++n) EXPECT_FALSE(p.DirExists("C:\\TMP\\" + PrivateName(n))) << n;
  EXPECT_EQ(CheckPrivateDir(dir), ERROR_ACCESS_DENIED);
}

struct BaseCase {
  const char* name;
  PATHIDENTITY base;
  bool fallbackUsable;
  const char* unpackedIn;  // null: refused with the message
  const char* cause;       // the refusal's cause, as the message says it
};

class TempBase : public PrivateDirTest, public ::testing::WithParamInterface<BaseCase> {};

TEST_P(TempBase, IsUsedOnlyWhenOthersCannotSwapTheDirectory) {
  const BaseCase& c = GetParam();
  p.AddFile(OWN, stubtest::SelfExtractor("1.0.8"));
  p.SetIdentity("C:\\TMP", c.base);
  p.AddDir("C:\\RUN");
  if (!c.fallbackUsable) p.SetIdentity("C:\\RUN", Identity(true, false, false, true, false));
  int result = StubMain("C:\\DEFAULT", "C:\\RUN");
  if (c.unpackedIn != nullptr) {
    EXPECT_EQ(result, 0);
    ASSERT_EQ(p.Starts().size(), 1u);
    EXPECT_EQ(p.Starts()[0].PgmName,
              std::string(c.unpackedIn) + "\\" + stubtest::RuntimeDir(1) + "\\TESMOR.EXE");
  } else {
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(p.Starts().empty());
    EXPECT_EQ(p.CountOf("DosCreateDir"), 0u);
    EXPECT_EQ(p.MessageBoxTexts(),
              std::vector<std::string>{
                  std::string("Tesmor cannot unpack itself into the temporary directory "
                              "\"C:\\TMP\": ") +
                  c.cause +
                  " Set TMP to a directory that only you can write to, and run this archive "
                  "again."});
  }
  EXPECT_TRUE(p.FilesIn("C:\\TMP").empty());
  EXPECT_TRUE(p.FilesIn("C:\\RUN").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TempBase,
    ::testing::Values(
        BaseCase{"own_directory", Identity(true, true, false, false, false), false, "C:\\TMP", ""},
        BaseCase{"shared_with_sticky_bit", Identity(false, false, false, true, true), false,
                 "C:\\TMP", ""},
        BaseCase{"shared_without_sticky_bit_falls_back", Identity(false, false, false, true, false),
                 true, "C:\\RUN", ""},
        BaseCase{"shared_without_sticky_bit_and_no_fallback",
                 Identity(false, false, false, true, false), false, nullptr,
                 "other users may change what is in it."},
        BaseCase{"another_users_link", Identity(false, false, true, true, false), false, nullptr,
                 "it is a link that other users may change."}),
    [](const ::testing::TestParamInfo<BaseCase>& i) { return i.param.name; });

// Asked to end at any point of a run: whatever has been started is waited
// for, nothing further is unpacked or started, no box is shown, the
// directory goes, and the result is the platform's for an ended run.
TEST_F(PrivateDirTest, RunAskedToEndStopsWhereItIs) {
  auto prepare = [](zptest::RecordingPlatform& q) {
    q.moduleName = OWN;
    q.SetCurrentDirectory("D:\\DOWNLOAD");
    q.AddDir("C:\\TMP");
    q.SetEnv("TMP", "C:\\TMP");
    q.AddFile(OWN, stubtest::SelfExtractor("1.0.8"));
  };
  // How often a whole run asks before it starts the installer.
  int beforeStart = -1;
  {
    zptest::RecordingPlatform q;
    prepare(q);
    q.onStartSession = [&](const zptest::StartRequest&) { beforeStart = q.EndOfRunQueries(); };
    EXPECT_EQ(StubMain("C:\\DEFAULT"), 0);
  }
  ASSERT_GT(beforeStart, 2);
  for (int after = 0; after < beforeStart; ++after) {
    SCOPED_TRACE(after);
    zptest::RecordingPlatform q;
    prepare(q);
    q.endOfRunAfter = after;
    q.endOfRunExitCode = 143;
    EXPECT_EQ(StubMain("C:\\DEFAULT"), 143);
    EXPECT_TRUE(q.Starts().empty());
    EXPECT_EQ(q.CountOf("WinMessageBox"), 0u);
    EXPECT_TRUE(q.FilesIn("C:\\TMP").empty());
    EXPECT_EQ(q.CountOf("DosDeleteDir"), 1u);
    EXPECT_EQ(q.LiveAllocations(), 0u);
  }
}

}  // namespace
