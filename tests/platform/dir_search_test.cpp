// Directory search: OS/2 wildcards, names in case-insensitive order, files
// only for FILE_NORMAL, and the end of a search.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/posix/files/host_files.h"
#include "platform/posix/files/host_path.h"
#include "platform/posix/files/os2_wildcard.h"
#include "tests/support/scratch.h"
#include "tests/support/scratch_dir.h"

namespace {

using zpint::Os2;

// The pattern must cover the whole name, ignoring case, so "*.zpa" rejects "setup.zpa.bak". A star
// may stand for nothing, as in ".zpa", while "?" takes exactly one character. A final ".*" also
// accepts a name with no dot: "readme.*" matches "README" but not "readme2".
TEST(Os2WildcardTest, MatchesAsTheTableSays) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.zpa", "setup.zpa", true},       {"*.zpa", "SETUP.ZPA", true},
      {"*.zpa", "setup.zpa.bak", false},  {"*.zpa", ".zpa", true},
      {"tesmor-*.exe", "Tesmor-1.0.8.EXE", true},
      {"tesmor-*.exe", "tesmor.exe", false},
      {"?.txt", "a.txt", true},           {"?.txt", "ab.txt", false},
      {"a*b*c", "aXXbYYc", true},         {"a*b*c", "aXXbYY", false},
      {"*", "anything", true},            {"*.*", "README", true},
      {"readme.*", "README", true},       {"readme.*", "readme2", false},
      {"exact", "EXACT", true},           {"exact", "exactly", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(posixhost::MatchesOs2Wildcard(c.pattern, c.name), c.match)
        << c.pattern << " / " << c.name;
}

class DirSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"b.zpa", "A.ZPA", "c.Zpa", "tesmor-2.EXE", "Tesmor-1.exe", "notes.txt"})
      zpint::WriteFile(dir_ / name, name);
    zpint::MakeDirs(dir_ / "sub.zpa");  // a directory that matches the pattern
    posixhost::ReloadDriveTable();
  }
  void TearDown() override { posixhost::ReloadDriveTable(); }

  // Every name a search delivers, one per call, as the unpacking worker asks.
  std::vector<std::string> searchOneByOne(const std::string& plan, ULONG attribute, APIRET* last) {
    std::vector<std::string> names;
    FILEFINDBUF3 buf;
    HDIR dir = HDIR_CREATE;
    ULONG count = 1;
    // HDIR_CREATE asks for a new search handle, which the call stores in dir for the DosFindNext
    // calls below.
    APIRET rc = files_.DosFindFirst(plan.c_str(), &dir, attribute, &buf, 286, &count, FIL_STANDARD);
    while (rc == NO_ERROR && count == 1) {
      names.push_back(std::string(buf.achName, buf.cchName));
      // The count is both request and result: the call overwrites it with the number delivered, so
      // it is set again before each call.
      count = 1;
      rc = files_.DosFindNext(dir, &buf, 286, &count);
    }
    *last = rc;
    files_.DosFindClose(dir);
    return names;
  }

  zptest::ScratchDir dir_;
  posixhost::HostFiles files_;
};

TEST_F(DirSearchTest, DeliversMatchingFilesInCaseInsensitiveOrder) {
  APIRET last = 0;
  EXPECT_EQ(searchOneByOne(Os2(dir_ / "*.zpa"), FILE_NORMAL, &last),
            (std::vector<std::string>{"A.ZPA", "b.zpa", "c.Zpa"}));
  EXPECT_EQ(last, ERROR_NO_MORE_FILES);
  EXPECT_EQ(searchOneByOne(Os2(dir_ / "TESMOR-*.EXE"), FILE_NORMAL, &last),
            (std::vector<std::string>{"Tesmor-1.exe", "tesmor-2.EXE"}));
  // FILE_DIRECTORY adds directories to the result and does not drop the plain files.
  EXPECT_EQ(searchOneByOne(Os2(dir_ / "*.zpa"), FILE_DIRECTORY, &last),
            (std::vector<std::string>{"A.ZPA", "b.zpa", "c.Zpa", "sub.zpa"}));
}

// What is neither a file nor a directory (a FIFO, a link that leads
// nowhere) is found only by a search that asks for system files, and then
// as one; a link to a file is found as that file.
TEST_F(DirSearchTest, OtherObjectsAreSystemFilesFoundOnlyWhenAskedFor) {
  ASSERT_EQ(mkfifo((dir_ / "x.pipe").c_str(), 0600), 0);
  ASSERT_EQ(symlink((dir_ / "gone").c_str(), (dir_ / "x.dangling").c_str()), 0);
  ASSERT_EQ(symlink((dir_ / "notes.txt").c_str(), (dir_ / "x.link").c_str()), 0);
  APIRET last = 0;
  EXPECT_EQ(searchOneByOne(Os2(dir_ / "x.*"), FILE_NORMAL | FILE_DIRECTORY | FILE_HIDDEN, &last),
            (std::vector<std::string>{"x.link"}));
  EXPECT_EQ(searchOneByOne(Os2(dir_ / "x.*"), FILE_SYSTEM, &last),
            (std::vector<std::string>{"x.dangling", "x.link", "x.pipe"}));
  FILEFINDBUF3 buf;
  HDIR dir = HDIR_CREATE;
  ULONG count = 1;
  ASSERT_EQ(files_.DosFindFirst(Os2(dir_ / "x.pipe").c_str(), &dir, FILE_SYSTEM, &buf, 286, &count,
                                FIL_STANDARD),
            NO_ERROR);
  EXPECT_EQ(buf.attrFile, FILE_SYSTEM);
  files_.DosFindClose(dir);
  EXPECT_EQ(files_.DosDelete(Os2(dir_ / "x.pipe").c_str()), NO_ERROR);
  EXPECT_EQ(files_.DosDelete(Os2(dir_ / "x.dangling").c_str()), NO_ERROR);
}

TEST_F(DirSearchTest, RelativePatternsSearchTheCurrentDirectory) {
  ASSERT_EQ(files_.DosSetCurrentDir(Os2(dir_.path()).c_str()), NO_ERROR);
  APIRET last = 0;
  EXPECT_EQ(searchOneByOne("*.TXT", FILE_NORMAL, &last), (std::vector<std::string>{"notes.txt"}));
  // A drive letter without a backslash after it is still relative, here to the current directory
  // of C:.
  EXPECT_EQ(searchOneByOne("C:n*", FILE_NORMAL, &last), (std::vector<std::string>{"notes.txt"}));
}

TEST_F(DirSearchTest, FillsTheRecordOfEachEntry) {
  FILEFINDBUF3 buf;
  // Filling the record with nonzero bytes first means a field the search leaves unwritten cannot
  // pass for a zero offset or a name's terminator.
  std::memset(&buf, 0xAB, sizeof buf);
  HDIR dir = HDIR_CREATE;
  ULONG count = 1;
  ASSERT_EQ(files_.DosFindFirst(Os2(dir_ / "notes.*").c_str(), &dir, FILE_NORMAL, &buf, 286,
                                &count, FIL_STANDARD),
            NO_ERROR);
  EXPECT_NE(dir, HDIR_CREATE);
  EXPECT_EQ(buf.cbFile, 9u);
  EXPECT_EQ(buf.cchName, 9u);
  EXPECT_STREQ(buf.achName, "notes.txt");
  EXPECT_EQ(buf.oNextEntryOffset, 0u);
  EXPECT_EQ(files_.DosFindClose(dir), NO_ERROR);
  // A closed handle must be refused, not continue the old search.
  EXPECT_EQ(files_.DosFindNext(dir, &buf, 286, &count), ERROR_INVALID_HANDLE);
}

TEST_F(DirSearchTest, DeliversSeveralEntriesChainedInOneBuffer) {
  // The records are read in place through a cast pointer, so the buffer needs the alignment of
  // their 32-bit fields.
  alignas(4) char buf[4096];
  HDIR dir = HDIR_CREATE;
  ULONG count = 10;
  ASSERT_EQ(files_.DosFindFirst(Os2(dir_ / "*.zpa").c_str(), &dir, FILE_NORMAL, buf, sizeof buf,
                                &count, FIL_STANDARD),
            NO_ERROR);
  // Ten entries were requested; finding only three is still success, and the count tells how many
  // records are valid.
  ASSERT_EQ(count, 3u);
  std::vector<std::string> names;
  const char* at = buf;
  for (;;) {
    const FILEFINDBUF3* rec = reinterpret_cast<const FILEFINDBUF3*>(at);
    names.push_back(rec->achName);
    if (rec->oNextEntryOffset == 0) break;
    // The offset counts from the current record, not from the start of the buffer; zero marks the
    // last one.
    at += rec->oNextEntryOffset;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"A.ZPA", "b.zpa", "c.Zpa"}));
  // The first call already took all three matches, so the end of the search shows only here.
  count = 1;
  EXPECT_EQ(files_.DosFindNext(dir, buf, sizeof buf, &count), ERROR_NO_MORE_FILES);
  EXPECT_EQ(count, 0u);
  files_.DosFindClose(dir);
}

TEST_F(DirSearchTest, ReportsNoMatchAndAMissingDirectory) {
  FILEFINDBUF3 buf;
  HDIR dir = HDIR_CREATE;
  ULONG count = 1;
  EXPECT_EQ(files_.DosFindFirst(Os2(dir_ / "*.lx").c_str(), &dir, FILE_NORMAL, &buf, 286, &count,
                                FIL_STANDARD),
            ERROR_NO_MORE_FILES);
  EXPECT_EQ(count, 0u);
  count = 1;
  EXPECT_EQ(files_.DosFindFirst(Os2(dir_ / "gone/*.zpa").c_str(), &dir, FILE_NORMAL, &buf, 286,
                                &count, FIL_STANDARD),
            ERROR_PATH_NOT_FOUND);
  count = 1;
  // Twenty bytes end before the name field of a record, so even one entry cannot fit although
  // files match.
  EXPECT_EQ(files_.DosFindFirst(Os2(dir_ / "*.zpa").c_str(), &dir, FILE_NORMAL, &buf, 20, &count,
                                FIL_STANDARD),
            ERROR_BUFFER_OVERFLOW);
}

}  // namespace
