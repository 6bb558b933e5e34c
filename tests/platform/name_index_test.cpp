// What the file-name layer remembers of a directory's names: lookups that
// ignore case answer from it, and they stay right when this process, or
// another writer behind its back, creates, removes or renames names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "platform/posix/files/host_files.h"
#include "platform/posix/files/host_path.h"
#include "tests/support/scratch.h"
#include "tests/support/scratch_dir.h"

namespace {

class NameIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zpint::MakeDirs(dir_ / "t");
    zpint::WriteFile(dir_ / "t/Old.txt", "old");
    posixhost::ReloadDriveTable();
    ASSERT_EQ(posixhost::SetCurrentDirectory(zpint::Os2(dir_ / "t").c_str()), NO_ERROR);
  }
  void TearDown() override { posixhost::ReloadDriveTable(); }

  // The host name that an OS/2 name relative to t/ maps to, below t/.
  std::string mapped(const std::string& os2Name) {
    posixhost::HostPath hp;
    EXPECT_EQ(posixhost::MapPath(os2Name.c_str(), &hp), NO_ERROR) << os2Name;
    std::string base = dir_ / "t/";
    return hp.path.compare(0, base.size(), base) == 0 ? hp.path.substr(base.size()) : hp.path;
  }
  // A file made by another writer, not through the layer.
  void makeBehindItsBack(const std::string& relative) {
    int fd = ::open((dir_ / relative).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_NE(fd, -1) << relative;
    ::close(fd);
  }
  int create(const std::string& os2Name) {
    return files_.open(os2Name.c_str(), RTL_O_RDWR | RTL_O_CREAT | RTL_O_TRUNC | RTL_O_BINARY,
                       RTL_S_IREAD | RTL_S_IWRITE);
  }

  zptest::ScratchDir dir_;
  posixhost::HostFiles files_;
};

TEST_F(NameIndexTest, NamesMadeAndRemovedThroughTheLayerAreFoundOrNotAtOnce) {
  EXPECT_EQ(mapped("OLD.TXT"), "Old.txt");
  for (int i = 0; i < 50; ++i) {
    std::string name = "File" + std::to_string(i) + ".Txt";
    int fd = create(name);
    ASSERT_NE(fd, -1) << name;
    files_.close(fd);
    EXPECT_EQ(mapped("FILE" + std::to_string(i) + ".TXT"), name);
  }
  // An existing file in another case is opened, not made a second time.
  int fd = create("FILE7.TXT");
  ASSERT_NE(fd, -1);
  files_.close(fd);
  EXPECT_EQ(zpint::Entries(dir_ / "t").size(), 51u);

  ASSERT_EQ(files_.DosDelete("file3.txt"), NO_ERROR);
  EXPECT_EQ(mapped("FILE3.TXT"), "FILE3.TXT") << "a removed name is kept as spelled";
  ASSERT_EQ(files_.unlink("FILE4.TXT"), 0);
  EXPECT_EQ(mapped("file4.txt"), "file4.txt");

  ASSERT_EQ(files_.DosCreateDir("Made", nullptr), NO_ERROR);
  EXPECT_EQ(mapped("MADE\\x.txt"), "Made/x.txt");
  fd = create("made\\Inner.txt");
  ASSERT_NE(fd, -1);
  files_.close(fd);
  EXPECT_EQ(mapped("MADE\\INNER.TXT"), "Made/Inner.txt");
  ASSERT_EQ(files_.DosDelete("MADE\\INNER.TXT"), NO_ERROR);
  ASSERT_EQ(files_.DosDeleteDir("made"), NO_ERROR);
  EXPECT_EQ(mapped("MADE\\x.txt"), "MADE/x.txt");
  // Made again in another case: the directory's old index must not linger.
  ASSERT_EQ(files_.DosCreateDir("mADE", nullptr), NO_ERROR);
  EXPECT_EQ(mapped("made\\x.txt"), "mADE/x.txt");
}

TEST_F(NameIndexTest, ChangesBehindTheLayersBackAreSeen) {
  EXPECT_EQ(mapped("NEW.TXT"), "NEW.TXT");  // the directory is read now
  makeBehindItsBack("t/New.txt");
  EXPECT_EQ(mapped("new.TXT"), "New.txt") << "a name another writer made is found";

  EXPECT_EQ(mapped("old.txt"), "Old.txt");
  ASSERT_EQ(::unlink((dir_ / "t/Old.txt").c_str()), 0);
  EXPECT_EQ(mapped("old.txt"), "old.txt") << "a name another writer removed is gone";

  ASSERT_EQ(::rename((dir_ / "t/New.txt").c_str(), (dir_ / "t/Renamed.TXT").c_str()), 0);
  EXPECT_EQ(mapped("NEW.txt"), "NEW.txt");
  EXPECT_EQ(mapped("renamed.txt"), "Renamed.TXT");

  // Right after a name made through the layer, in the same instant as far
  // as a coarse clock can tell.
  int fd = create("Ours.txt");
  ASSERT_NE(fd, -1);
  files_.close(fd);
  makeBehindItsBack("t/Theirs.txt");
  EXPECT_EQ(mapped("THEIRS.TXT"), "Theirs.txt");
  EXPECT_EQ(mapped("OURS.TXT"), "Ours.txt");
}

// Of several names that differ only in case the first in byte order is
// taken, also when the others came later.
TEST_F(NameIndexTest, OfNamesThatDifferInCaseTheFirstInByteOrderIsTaken) {
  makeBehindItsBack("t/mixed.txt");
  EXPECT_EQ(mapped("MIXED.TXT"), "mixed.txt");
  makeBehindItsBack("t/Mixed.txt");
  EXPECT_EQ(mapped("MIXED.TXT"), "Mixed.txt");
  ASSERT_EQ(::unlink((dir_ / "t/Mixed.txt").c_str()), 0);
  EXPECT_EQ(mapped("MIXED.TXT"), "mixed.txt");
}

// A search reads the whole directory: the lookups after it answer from
// what it read and still see what came later; a removal through the layer
// takes only the spelling it removed.
TEST_F(NameIndexTest, ASearchAndARemovalKeepTheIndexRight) {
  makeBehindItsBack("t/mixed.txt");
  makeBehindItsBack("t/Mixed.txt");
  char buf[4096];
  HDIR search = HDIR_CREATE;
  ULONG count = 1;
  ASSERT_EQ(files_.DosFindFirst("*", &search, FILE_NORMAL, buf, sizeof buf, &count, FIL_STANDARD),
            NO_ERROR);
  files_.DosFindClose(search);
  EXPECT_EQ(mapped("MIXED.TXT"), "Mixed.txt");
  EXPECT_EQ(mapped("old.TXT"), "Old.txt");
  makeBehindItsBack("t/Late.txt");
  EXPECT_EQ(mapped("LATE.TXT"), "Late.txt");

  ASSERT_EQ(files_.DosDelete("Mixed.txt"), NO_ERROR);
  EXPECT_EQ(mapped("MIXED.TXT"), "mixed.txt") << "only the removed spelling goes";
  ASSERT_EQ(files_.DosDelete("MIXED.TXT"), NO_ERROR);
  EXPECT_EQ(mapped("MIXED.TXT"), "MIXED.TXT");
  EXPECT_EQ(zpint::Entries(dir_ / "t").size(), 2u);
}

}  // namespace
