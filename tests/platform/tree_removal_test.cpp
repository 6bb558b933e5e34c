// DosEmptyDirTree on real host files: trees of any depth and path length
// and of any modes go, links go as names, what is kept is kept, and what
// is not the user's to remove stays, named by its path below the top.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/posix/files/host_files.h"
#include "platform/posix/files/host_path.h"
#include "tests/support/scratch.h"
#include "tests/support/scratch_dir.h"

namespace {

using zpint::Os2;

// `levels` directories named `name` below `dir`, a file at the bottom;
// made by handles, as the paths outgrow a path buffer.
void Chain(const std::string& dir, const std::string& name, int levels) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < levels && fd >= 0; ++i) {
    ASSERT_EQ(mkdirat(fd, name.c_str(), 0700), 0);
    int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
  }
  ASSERT_GE(fd, 0);
  int file = openat(fd, "bottom.txt", O_WRONLY | O_CREAT, 0600);
  EXPECT_GE(file, 0);
  close(file);
  close(fd);
}

class TreeRemoval : public ::testing::Test {
 protected:
  void SetUp() override {
    top = dir_ / "top";
    zpint::MakeDirs(top);
    posixhost::ReloadDriveTable();
  }
  APIRET Empty(const char* keep, std::string* stayed = nullptr, ULONG size = CCHMAXPATH) {
    char buf[CCHMAXPATH] = "unset";
    APIRET rc = files_.DosEmptyDirTree(Os2(top).c_str(), keep, buf, size);
    if (stayed != nullptr) *stayed = buf;
    return rc;
  }

  zptest::ScratchDir dir_;
  std::string top;
  posixhost::HostFiles files_;
};

TEST_F(TreeRemoval, TakesEveryKindOfTreeAndKeepsOnlyWhatItIsTold) {
  Chain(top, "d", 200);
  Chain(top, std::string(250, 'n'), 30);  // 7,500 characters of path
  for (const auto& closed : {std::make_pair("closed", 0000), std::make_pair("blind", 0300),
                             std::make_pair("readonly", 0500)}) {
    zpint::MakeDirs(top + "/" + closed.first);
    zpint::WriteFile(top + "/" + closed.first + "/inside.txt", "x");
    chmod((top + "/" + closed.first).c_str(), closed.second);
  }
  std::string outside = dir_ / "outside";
  zpint::MakeDirs(outside);
  zpint::WriteFile(outside + "/kept.txt", "kept");
  ASSERT_EQ(symlink(outside.c_str(), (top + "/to-dir").c_str()), 0);
  ASSERT_EQ(mkfifo((top + "/pipe").c_str(), 0600), 0);
  zpint::WriteFile(top + "/Tesmor-Stub.LCK", "lock");
  chmod(top.c_str(), 0500);

  std::string stayed;
  EXPECT_EQ(Empty("tesmor-stub.lck", &stayed), NO_ERROR);
  EXPECT_EQ(stayed, "");
  EXPECT_EQ(zpint::Entries(top), std::vector<std::string>{"Tesmor-Stub.LCK"});
  EXPECT_EQ(zpint::Entries(outside), std::vector<std::string>{"kept.txt"});
  EXPECT_EQ(Empty(nullptr), NO_ERROR);
  EXPECT_TRUE(zpint::Entries(top).empty());
  EXPECT_TRUE(zpint::Exists(top)) << "the top itself stays";
}

// Another user's directory (as root can make one) is not entered: it stays
// with what holds it, named by its path below the top, its end kept when
// the name is cut; everything else goes.
TEST_F(TreeRemoval, AnotherUsersDirectoryStaysAndIsNamed) {
  struct passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and nobody to chown";
  zpint::MakeDirs(top + "/a");
  zpint::MakeDirs(top + "/a/theirs");
  zpint::WriteFile(top + "/a/theirs/file", "theirs");
  zpint::WriteFile(top + "/a/mine", "mine");
  ASSERT_EQ(chown((top + "/a/theirs").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  std::string stayed;
  EXPECT_EQ(Empty(nullptr, &stayed), ERROR_ACCESS_DENIED);
  EXPECT_EQ(stayed, "a\\theirs");
  EXPECT_EQ(zpint::ReadFile(top + "/a/theirs/file"), "theirs");
  EXPECT_FALSE(zpint::Exists(top + "/a/mine"));
  EXPECT_EQ(Empty(nullptr, &stayed, 6), ERROR_ACCESS_DENIED);
  EXPECT_EQ(stayed, "...rs");
}

// A directory of many subdirectories, more names than one read of it
// holds, with files, kept names and (as root) others' directories among
// them: every subdirectory goes with all below it wherever it stands in
// the directory, and what stays is exactly what must.
TEST_F(TreeRemoval, AWideDirectoryGoesWholeAroundWhatStays) {
  struct passwd* nobody = getpwnam("nobody");
  bool others = geteuid() == 0 && nobody != nullptr;
  std::vector<std::string> staying;
  for (int i = 0; i < 600; ++i) {
    std::string name = "sub-" + std::to_string(i) + std::string(40, 'x');
    std::string sub = top + "/" + name;
    zpint::MakeDirs(sub + "/inner");
    zpint::WriteFile(sub + "/inner/file", "x");
    if (i % 7 == 0) zpint::WriteFile(top + "/file-" + std::to_string(i), "x");
    if (others && i % 97 == 5) {
      ASSERT_EQ(chown(sub.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
      staying.push_back(name);
    }
  }
  zpint::WriteFile(top + "/tesmor-stub.lck", "lock");
  staying.push_back("tesmor-stub.lck");
  std::sort(staying.begin(), staying.end());

  EXPECT_EQ(Empty("tesmor-stub.lck"), others ? ERROR_ACCESS_DENIED : NO_ERROR);
  std::vector<std::string> left = zpint::Entries(top);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, staying);
  for (const std::string& name : staying) {
    if (name != "tesmor-stub.lck") {
      EXPECT_TRUE(zpint::Exists(top + "/" + name + "/inner/file"));
    }
  }
}

TEST_F(TreeRemoval, RefusesATopThatIsALink) {
  std::string link = dir_ / "link";
  ASSERT_EQ(symlink(top.c_str(), link.c_str()), 0);
  zpint::WriteFile(top + "/file", "x");
  EXPECT_EQ(files_.DosEmptyDirTree(Os2(link).c_str(), nullptr, nullptr, 0), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(zpint::Exists(top + "/file"));
}

}  // namespace
