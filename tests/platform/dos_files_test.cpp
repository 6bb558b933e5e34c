// DosOpen and the calls on its handles, path information, deletion,
// directories, and the current drive and directory, on real host files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "platform/posix/files/host_files.h"
#include "platform/posix/files/host_path.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scratch.h"
#include "tests/support/scratch_dir.h"

namespace {

using zpint::Os2;

// The probe's way of opening an executable: read-only, only if it exists.
constexpr ULONG PROBE_ACTION = OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW;
constexpr ULONG PROBE_MODE = 0x21C0;

class DosFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zpint::WriteFile(dir_ / "data.bin", "0123456789");
    zpint::MakeDirs(dir_ / "Sub");
    zpint::MakeDirs(dir_ / "d");
    zpint::MakeDirs(dir_ / "d/inner");
    posixhost::ReloadDriveTable();
  }
  void TearDown() override {
    driveD_.reset();
    posixhost::ReloadDriveTable();
  }
  std::string os2(const std::string& relative) const { return Os2(dir_ / relative); }

  APIRET open(const std::string& os2Path, HFILE* h, ULONG action = PROBE_ACTION,
              ULONG mode = PROBE_MODE) {
    ULONG done = 0;
    return files_.DosOpen(os2Path.c_str(), h, &done, 0, FILE_NORMAL, action, mode, nullptr);
  }

  zptest::ScratchDir dir_;
  // Declared after dir_ because its initializer reads dir_. It is held by pointer so that TearDown
  // can end it before the table is reloaded.
  std::unique_ptr<zptest::ScopedEnv> driveD_{new zptest::ScopedEnv("OS2_DRIVE_D", dir_ / "d")};
  posixhost::HostFiles files_;
};

TEST_F(DosFilesTest, ReadsAndSeeksAnOpenFile) {
  HFILE h = 0;
  // The host file is data.bin, so this open also depends on the lookup ignoring case.
  ASSERT_EQ(open(os2("DATA.BIN"), &h), NO_ERROR);
  EXPECT_GT(h, 2u);
  // 99 is no result expected below, so a call that leaves its output unwritten cannot pass.
  ULONG pos = 99, got = 99;
  // The zeros end the string for EXPECT_STREQ, since a read of three bytes adds no terminator.
  char buf[16] = {};
  ASSERT_EQ(files_.DosSetFilePtr(h, 4, FILE_BEGIN, &pos), NO_ERROR);
  EXPECT_EQ(pos, 4u);
  ASSERT_EQ(files_.DosRead(h, buf, 3, &got), NO_ERROR);
  EXPECT_EQ(got, 3u);
  EXPECT_STREQ(buf, "456");
  // The file has 10 bytes, so two back from its end is 8, and one step on from there is 9.
  ASSERT_EQ(files_.DosSetFilePtr(h, -2, FILE_END, &pos), NO_ERROR);
  EXPECT_EQ(pos, 8u);
  ASSERT_EQ(files_.DosSetFilePtr(h, 1, FILE_CURRENT, &pos), NO_ERROR);
  EXPECT_EQ(pos, 9u);
  // 9 - 20 would be -11, before the start of the file; the seek has to fail and leave the position
  // at 9.
  EXPECT_EQ(files_.DosSetFilePtr(h, -20, FILE_CURRENT, &pos), ERROR_NEGATIVE_SEEK);
  // Sixteen bytes are asked for at position 9 and only one is left. A short read is still a
  // success, and the count tells how much came.
  ASSERT_EQ(files_.DosRead(h, buf, sizeof buf, &got), NO_ERROR);  // the position stayed
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(buf[0], '9');
  ASSERT_EQ(files_.DosRead(h, buf, sizeof buf, &got), NO_ERROR);  // end of file
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(files_.DosSetFilePtr(h, 100, FILE_BEGIN, &pos), NO_ERROR);  // beyond the end
  EXPECT_EQ(files_.DosClose(h), NO_ERROR);
  // A closed handle is refused by a second close and by a read alike.
  EXPECT_EQ(files_.DosClose(h), ERROR_INVALID_HANDLE);
  EXPECT_EQ(files_.DosRead(h, buf, 1, &got), ERROR_INVALID_HANDLE);
  EXPECT_EQ(files_.DosClose(1), ERROR_INVALID_HANDLE);  // never a descriptor it did not open
}

TEST_F(DosFilesTest, OpenFailsWithTheCodesAnOs2CallerSees) {
  struct Case {
    std::string path;
    ULONG action;
    APIRET rc;
  } cases[] = {
      {os2("missing.exe"), PROBE_ACTION, ERROR_FILE_NOT_FOUND},
      {os2("nodir/missing.exe"), PROBE_ACTION, ERROR_PATH_NOT_FOUND},
      {"Q:\\TESMOR.EXE", PROBE_ACTION, ERROR_INVALID_DRIVE},
      {os2("Sub"), PROBE_ACTION, ERROR_ACCESS_DENIED},
      {os2("data.bin"), OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW, ERROR_OPEN_FAILED},
      {os2("nodir/new.txt"), OPEN_ACTION_CREATE_IF_NEW, ERROR_PATH_NOT_FOUND},
      {os2("data.bin"), 0x07, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    HFILE h = 0;
    EXPECT_EQ(open(c.path, &h, c.action, OPEN_ACCESS_READWRITE), c.rc) << c.path;
    EXPECT_EQ(h, 0u) << c.path;
  }
}

TEST_F(DosFilesTest, CreatingANameThatExistsInAnotherCaseReplacesTheFile) {
  HFILE h = 0;
  ULONG done = 0;
  ASSERT_EQ(files_.DosOpen(os2("DATA.BIN").c_str(), &h, &done, 0, FILE_NORMAL,
                           OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                           OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYWRITE, nullptr),
            NO_ERROR);
  EXPECT_EQ(done, FILE_TRUNCATED);
  files_.DosClose(h);
  EXPECT_EQ(zpint::Entries(dir_.path()), (std::vector<std::string>{"Sub", "d", "data.bin"}));
  EXPECT_EQ(zpint::ReadFile(dir_ / "data.bin"), "");

  ASSERT_EQ(files_.DosOpen(os2("New.Txt").c_str(), &h, &done, 0, FILE_NORMAL,
                           OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                           OPEN_ACCESS_READWRITE, nullptr),
            NO_ERROR);
  EXPECT_EQ(done, FILE_CREATED);
  files_.DosClose(h);
  EXPECT_TRUE(zpint::Exists(dir_ / "New.Txt"));
}

TEST_F(DosFilesTest, QueriesPathInformation) {
  FILESTATUS3 fs{};
  ASSERT_EQ(files_.DosQueryPathInfo(os2("data.BIN").c_str(), FIL_STANDARD, &fs, sizeof fs),
            NO_ERROR);
  EXPECT_EQ(fs.cbFile, 10u);
  EXPECT_EQ(fs.attrFile & FILE_DIRECTORY, 0u);
  EXPECT_GE(fs.fdateLastWrite.value >> 9, 40);  // written after 2020
  ASSERT_EQ(files_.DosQueryPathInfo(os2("sub").c_str(), FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
  EXPECT_NE(fs.attrFile & FILE_DIRECTORY, 0u);
  // A link tells of what it leads to, looked up with or without its case.
  ASSERT_EQ(symlink((dir_ / "data.bin").c_str(), (dir_ / "Alias").c_str()), 0);
  for (const char* name : {"Alias", "ALIAS"}) {
    fs = FILESTATUS3{};
    ASSERT_EQ(files_.DosQueryPathInfo(os2(name).c_str(), FIL_STANDARD, &fs, sizeof fs), NO_ERROR)
        << name;
    EXPECT_EQ(fs.cbFile, 10u) << name;
  }
  EXPECT_EQ(files_.DosQueryPathInfo(os2("TESMOR.EXE").c_str(), FIL_STANDARD, &fs, sizeof fs),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(files_.DosQueryPathInfo(os2("gone\\TESMOR.EXE").c_str(), FIL_STANDARD, &fs, sizeof fs),
            ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(files_.DosQueryPathInfo(os2("data.bin").c_str(), FIL_STANDARD, &fs, 20),
            ERROR_BUFFER_OVERFLOW);
}

TEST_F(DosFilesTest, DeletesFilesIgnoringCase) {
  zpint::WriteFile(dir_ / "TESMOR.EXE", "MZ");
  EXPECT_EQ(files_.DosDelete(os2("tesmor.exe").c_str()), NO_ERROR);
  EXPECT_FALSE(zpint::Exists(dir_ / "TESMOR.EXE"));
  EXPECT_EQ(files_.DosDelete(os2("tesmor.exe").c_str()), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(files_.DosDelete(os2("Sub").c_str()), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(zpint::Exists(dir_ / "Sub"));
}

TEST_F(DosFilesTest, CreatesPrivateDirectoriesAndDeletesEmptyOnes) {
  ASSERT_EQ(files_.DosCreateDir(os2("tesmor-1").c_str(), nullptr), NO_ERROR);
  struct stat st;
  ASSERT_EQ(stat((dir_ / "tesmor-1").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(files_.DosCreateDir(os2("TESMOR-1").c_str(), nullptr), ERROR_ACCESS_DENIED);
  EXPECT_EQ(files_.DosCreateDir(os2("no/x").c_str(), nullptr), ERROR_PATH_NOT_FOUND);

  zpint::WriteFile(dir_ / "tesmor-1/left", "");
  EXPECT_EQ(files_.DosDeleteDir(os2("tesmor-1").c_str()), ERROR_ACCESS_DENIED);
  std::remove((dir_ / "tesmor-1/left").c_str());
  EXPECT_EQ(files_.DosDeleteDir(os2("Tesmor-1").c_str()), NO_ERROR);
  EXPECT_FALSE(zpint::Exists(dir_ / "tesmor-1"));
}

TEST_F(DosFilesTest, KeepsACurrentDirectoryPerDrive) {
  ASSERT_EQ(files_.DosSetCurrentDir(os2("sub").c_str()), NO_ERROR);
  ASSERT_EQ(files_.DosSetCurrentDir("D:\\INNER"), NO_ERROR);
  ULONG drive = 0, map = 0;
  ASSERT_EQ(files_.DosQueryCurrentDisk(&drive, &map), NO_ERROR);
  EXPECT_EQ(drive, 3u);  // setting D:'s directory does not change the drive
  EXPECT_EQ(map & 0x1C, 0x0Cu);  // C: and D:, no E:

  char buf[CCHMAXPATH];
  ULONG length = sizeof buf;
  ASSERT_EQ(files_.DosQueryCurrentDir(0, buf, &length), NO_ERROR);
  EXPECT_EQ(std::string("C:\\") + buf, os2("Sub"));
  length = sizeof buf;
  ASSERT_EQ(files_.DosQueryCurrentDir(4, buf, &length), NO_ERROR);
  EXPECT_STREQ(buf, "inner");
  length = 3;
  EXPECT_EQ(files_.DosQueryCurrentDir(4, buf, &length), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(length, 6u);

  ASSERT_EQ(files_.DosSetDefaultDisk(4), NO_ERROR);
  zpint::WriteFile(dir_ / "d/inner/here.txt", "h");
  HFILE h = 0;
  ASSERT_EQ(open("HERE.TXT", &h), NO_ERROR);
  files_.DosClose(h);
  ASSERT_EQ(files_.DosSetCurrentDir("\\"), NO_ERROR);
  length = sizeof buf;
  ASSERT_EQ(files_.DosQueryCurrentDir(0, buf, &length), NO_ERROR);
  EXPECT_STREQ(buf, "");  // the root: nothing behind "D:\"

  EXPECT_EQ(files_.DosSetDefaultDisk(17), ERROR_INVALID_DRIVE);
  EXPECT_EQ(files_.DosSetCurrentDir(os2("missing").c_str()), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(files_.DosSetCurrentDir(os2("data.bin").c_str()), ERROR_PATH_NOT_FOUND);
}

// A lock excludes every other handle, also one of this process, until its
// handle unlocks it or is closed; a held range makes the caller wait no
// longer than it asked.
TEST_F(DosFilesTest, FileLocksExcludeOtherHandlesUntilReleased) {
  const FILELOCK range = {0, 1};
  const ULONG readWrite = OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE;
  HFILE first = 0, second = 0;
  ASSERT_EQ(open(os2("data.bin"), &first, PROBE_ACTION, readWrite), NO_ERROR);
  ASSERT_EQ(open(os2("data.bin"), &second, PROBE_ACTION, readWrite), NO_ERROR);
  EXPECT_EQ(files_.DosSetFileLocks(first, nullptr, &range, 0, 0), NO_ERROR);
  EXPECT_EQ(files_.DosSetFileLocks(second, nullptr, &range, 0, 0), ERROR_LOCK_VIOLATION);
  EXPECT_EQ(files_.DosSetFileLocks(second, nullptr, &range, 30, 0), ERROR_LOCK_VIOLATION);
  EXPECT_EQ(files_.DosSetFileLocks(first, &range, nullptr, 0, 0), NO_ERROR);
  EXPECT_EQ(files_.DosSetFileLocks(second, nullptr, &range, 0, 0), NO_ERROR);
  EXPECT_EQ(files_.DosClose(second), NO_ERROR);
  EXPECT_EQ(files_.DosSetFileLocks(first, nullptr, &range, 0, 0), NO_ERROR);
  EXPECT_EQ(files_.DosClose(first), NO_ERROR);
  EXPECT_EQ(files_.DosSetFileLocks(first, nullptr, &range, 0, 0), ERROR_INVALID_HANDLE);
}

// A handle opened without OPEN_FLAGS_NOINHERIT is inherited by a started
// program, and its lock lasts while that program lives, after the opener
// let its handle go; with the flag the program gets none.
TEST_F(DosFilesTest, ALockOnAnInheritedHandleLastsWhileAStartedProgramLives) {
  const FILELOCK range = {0, 1};
  const ULONG readWrite = OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE;
  for (bool inherited : {true, false}) {
    SCOPED_TRACE(inherited ? "inherited" : "not inherited");
    HFILE lock = 0, other = 0;
    ASSERT_EQ(open(os2("data.bin"), &lock, PROBE_ACTION,
                   readWrite | (inherited ? 0 : OPEN_FLAGS_NOINHERIT)),
              NO_ERROR);
    ASSERT_EQ(files_.DosSetFileLocks(lock, nullptr, &range, 0, 0), NO_ERROR);
    // The pipe closes when the program is running (at its exec).
    int started[2];
    ASSERT_EQ(pipe2(started, O_CLOEXEC), 0);
    pid_t child = fork();
    if (child == 0) {
      execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(started[1]);
    char byte;
    EXPECT_EQ(read(started[0], &byte, 1), 0);
    close(started[0]);
    EXPECT_EQ(files_.DosClose(lock), NO_ERROR);
    ASSERT_EQ(open(os2("data.bin"), &other, PROBE_ACTION, readWrite | OPEN_FLAGS_NOINHERIT),
              NO_ERROR);
    EXPECT_EQ(files_.DosSetFileLocks(other, nullptr, &range, 0, 0),
              inherited ? ERROR_LOCK_VIOLATION : NO_ERROR);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(files_.DosSetFileLocks(other, nullptr, &range, 0, 0), NO_ERROR);
    EXPECT_EQ(files_.DosClose(other), NO_ERROR);
  }
}

// The identity of what a path names: a link is reported as one and not
// followed; the permission bits answer who else may change it.
TEST_F(DosFilesTest, PathIdentityTellsObjectsOwnersAndLinks) {
  ASSERT_EQ(symlink((dir_ / "Sub").c_str(), (dir_ / "link").c_str()), 0);
  zpint::MakeDirs(dir_ / "shared");
  chmod((dir_ / "shared").c_str(), 0777);
  zpint::MakeDirs(dir_ / "sticky");
  chmod((dir_ / "sticky").c_str(), 01777);
  chmod((dir_ / "Sub").c_str(), 0700);
  PATHIDENTITY sub, again, link, shared, sticky;
  ASSERT_EQ(files_.DosQueryPathIdentity(os2("sub").c_str(), &sub), NO_ERROR);
  ASSERT_EQ(files_.DosQueryPathIdentity(os2("Sub").c_str(), &again), NO_ERROR);
  ASSERT_EQ(files_.DosQueryPathIdentity(os2("link").c_str(), &link), NO_ERROR);
  ASSERT_EQ(files_.DosQueryPathIdentity(os2("shared").c_str(), &shared), NO_ERROR);
  ASSERT_EQ(files_.DosQueryPathIdentity(os2("sticky").c_str(), &sticky), NO_ERROR);
  EXPECT_TRUE(sub.isDirectory && !sub.isLink && sub.ownedByUser && sub.privateToUser &&
              !sub.othersMayWrite);
  EXPECT_EQ(sub.inode, again.inode);
  EXPECT_EQ(sub.device, again.device);
  EXPECT_TRUE(link.isLink && !link.isDirectory);
  // Found ignoring case, from the directory's name index: still the link.
  PATHIDENTITY folded;
  ASSERT_EQ(files_.DosQueryPathIdentity(os2("LINK").c_str(), &folded), NO_ERROR);
  EXPECT_TRUE(folded.isLink && !folded.isDirectory);
  EXPECT_EQ(folded.inode, link.inode);
  EXPECT_NE(link.inode, sub.inode);
  EXPECT_TRUE(shared.othersMayWrite && !shared.restrictedDeletion && !shared.privateToUser);
  EXPECT_TRUE(sticky.othersMayWrite && sticky.restrictedDeletion);
  PATHIDENTITY none;
  EXPECT_EQ(files_.DosQueryPathIdentity(os2("missing").c_str(), &none), ERROR_FILE_NOT_FOUND);
}

// The sticky bit keeps others' names safe only from everyone but the
// directory's owner: one owned by another user does not restrict deletion
// for the user, as its owner may still remove or rename any name in it.
TEST_F(DosFilesTest, StickyDirectoryOfAnotherUserDoesNotRestrictDeletion) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a directory to another user";
  zpint::MakeDirs(dir_ / "theirs");
  ASSERT_EQ(chown((dir_ / "theirs").c_str(), 65534, 65534), 0);
  chmod((dir_ / "theirs").c_str(), 01777);
  PATHIDENTITY theirs;
  ASSERT_EQ(files_.DosQueryPathIdentity(os2("theirs").c_str(), &theirs), NO_ERROR);
  EXPECT_TRUE(theirs.othersMayWrite);
  EXPECT_FALSE(theirs.restrictedDeletion);
  EXPECT_FALSE(theirs.ownedByUser);
}

}  // namespace
