// The unpacking worker: where it looks for the runtime package and in what
// order, what it leaves in the temporary directory, and its result.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "stub/private_dir.h"
#include "stub/process_values.h"
#include "stub/worker_result.h"
#include "stub/worker.h"
#include "tests/stub/fixtures.h"
#include "tests/support/recording_platform.h"

namespace {

// The worker's posts of its result (WM_USER), without its notice that it
// unpacks (progress.h).
std::vector<std::string> ResultPosts(zptest::RecordingPlatform& p) {
  std::vector<std::string> out;
  for (const std::string& c : p.CallsOf("WinPostMsg"))
    if (c.find(", 0x1001, ") == std::string::npos) out.push_back(c);
  return out;
}

const char TEMP[] = "C:\\TMP\\PRIV";
const char START[] = "D:\\DOWNLOAD";
const char OWN[] = "D:\\DOWNLOAD\\SETUP.EXE";

std::string Archive(const std::string& version) {
  stubtest::ArchiveContents c;
  c.runtimePackage = !version.empty();
  c.tesmorExe = version.empty() ? "" : stubtest::InstallerModule(version);
  return stubtest::RuntimeArchive(c);
}

class Worker : public ::testing::Test {
 protected:
  void SetUp() override {
    std::strcpy(ownExePath, OWN);
    resultWindow = zptest::RecordingPlatform::OBJECT_WINDOW;
    p.SetCurrentDirectory(START);
    p.AddDir(TEMP);
  }
  void TearDown() override {
    ownExePath[0] = '\0';
    resultWindow = NULLHANDLE;
  }

  // Runs the worker and returns the result it posted.
  APIRET Run() {
    UnpackWorker(reinterpret_cast<uintptr_t>(TEMP));
    auto posts = ResultPosts(p);
    EXPECT_EQ(posts.size(), 1u);
    if (posts.empty()) return 0xFFFFFFFF;
    // "WinPostMsg(200, 0x1000, <result>, 0)"
    const std::string& s = posts.back();
    EXPECT_EQ(s.rfind("WinPostMsg(200, 0x1000, ", 0), 0u) << s;
    EXPECT_EQ(s.substr(s.size() - 4), ", 0)") << s;
    return static_cast<APIRET>(std::stoul(s.substr(24)));
  }

  // The searches of the start directory (not those of the clean-up).
  size_t Searches() {
    size_t n = 0;
    for (const std::string& c : p.CallsOf("DosFindFirst"))
      if (c.find("D:\\DOWNLOAD\\") != std::string::npos) ++n;
    return n;
  }

  // The archives the worker opened, in order.
  std::vector<std::string> Opened() {
    std::vector<std::string> out;
    for (const std::string& c : p.CallsOf("open")) {
      size_t q = c.find('"');
      std::string path = c.substr(q + 1, c.find('"', q + 1) - q - 1);
      // Read-only, with or without following a link at the name.
      if (c.find(", 0x8000, ") != std::string::npos || c.find(", 0x9000, ") != std::string::npos)
        out.push_back(path);
    }
    return out;
  }

  zptest::RecordingPlatform p;
};

TEST_F(Worker, OwnArchiveWithThePackageNeedsNoSearch) {
  p.AddFile(OWN, stubtest::SelfExtractor("1.0.8"));
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(p.FilesIn(TEMP), (std::vector<std::string>{"TESMOR.EXE", "TESMOR.HLP", "TESMOR.INI",
                                                       "TESMOR.TMF", "ZPARTL.DLL"}));
  EXPECT_EQ(p.CountOf("DosFindFirst"), 0u);
  EXPECT_EQ(p.CurrentDirectory(), TEMP);
  EXPECT_EQ(p.OpenFileCount(), 0);
}

TEST_F(Worker, ZpaArchivesComeBeforeInstallerExecutables) {
  p.AddFile(OWN, stubtest::SelfExtractor(""));
  p.AddFile("D:\\DOWNLOAD\\tesmor-1.0.8.exe", stubtest::SelfExtractor("1.0.8"));
  p.AddFile("D:\\DOWNLOAD\\b.zpa", Archive("1.0.8"));
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Opened(), (std::vector<std::string>{OWN, "D:\\DOWNLOAD\\b.zpa"}));
  EXPECT_EQ(p.CallsOf("DosFindFirst"),
            std::vector<std::string>{
                "DosFindFirst(\"D:\\DOWNLOAD\\*.zpa\", 0xFFFFFFFF, 0x0, 286, 1, 1)"});
  EXPECT_EQ(p.CountOf("DosFindClose"), 1u);
  EXPECT_EQ(p.FilesIn(TEMP).size(), 5u);
}

// A found archive whose copy fails the probe is cleaned up and the search
// goes on: the zpa names first, in the order the file system gives them,
// then the installer executables.
TEST_F(Worker, CopyFailingTheProbeIsDeletedAndTheSearchGoesOn) {
  p.AddFile(OWN, stubtest::SelfExtractor(""));
  p.AddFile("D:\\DOWNLOAD\\a.zpa", Archive("0.9.13"));
  p.AddFile("D:\\DOWNLOAD\\B.ZPA", Archive(""));  // no runtime package
  p.AddFile("D:\\DOWNLOAD\\tesmor-setup.exe", stubtest::SelfExtractor("1.0.9"));
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Opened(), (std::vector<std::string>{OWN, "D:\\DOWNLOAD\\a.zpa", "D:\\DOWNLOAD\\B.ZPA",
                                                "D:\\DOWNLOAD\\tesmor-setup.exe"}));
  // a.zpa's copy was removed, all of it, before B.ZPA was tried.
  bool removedBefore = false;
  for (const std::string& call : p.Calls()) {
    if (call.rfind("open(\"D:\\DOWNLOAD\\B.ZPA\"", 0) == 0) break;
    removedBefore = removedBefore || call == "DosEmptyDirTree(\"C:\\TMP\\PRIV\", null)";
  }
  EXPECT_TRUE(removedBefore);
  EXPECT_EQ(p.CountOf("DosEmptyDirTree"), 1u);
  EXPECT_EQ(p.FileContents("C:\\TMP\\PRIV\\TESMOR.EXE"), stubtest::InstallerModule("1.0.9"));
  EXPECT_EQ(p.OpenFileCount(), 0);
}

// A start-directory archive is judged by what was opened, not by its name:
// a link at the name is not followed, and a file swapped in between the
// directory search and the open (here: one others may write) is closed
// unread. Only a file the user alone may change is unpacked.
TEST_F(Worker, StartDirectoryArchiveIsJudgedAsOpened) {
  struct Case {
    const char* name;
    bool link;         // the name is a symbolic link
    bool swappedOpen;  // turns into a file others may write as it is opened
    APIRET result;
  };
  const std::string found = "D:\\DOWNLOAD\\runtime.zpa";
  for (const Case& c : {Case{"the user's own file", false, false, NO_ERROR},
                        Case{"a link", true, false, ERROR_FILE_NOT_FOUND},
                        Case{"swapped before the open", false, true, ERROR_FILE_NOT_FOUND}}) {
    SCOPED_TRACE(c.name);
    zptest::RecordingPlatform r;
    r.SetCurrentDirectory(START);
    r.AddDir(TEMP);
    r.AddFile(OWN, stubtest::SelfExtractor(""));
    r.AddFile(found, Archive("1.0.8"));
    PATHIDENTITY id = {};
    id.ownedByUser = TRUE32;
    id.isLink = c.link ? TRUE32 : FALSE32;
    r.SetIdentity(found, id);
    r.onOpen = [&](const std::string& path) {
      if (c.swappedOpen && path == found) {
        id.othersMayWrite = TRUE32;
        r.SetIdentity(found, id);
      }
    };
    UnpackWorker(reinterpret_cast<uintptr_t>(TEMP));
    auto posts = ResultPosts(r);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0], "WinPostMsg(200, 0x1000, " + std::to_string(c.result) + ", 0)");
    EXPECT_EQ(r.FilesIn(TEMP).size(), c.result == NO_ERROR ? 5u : 0u);
    EXPECT_EQ(r.OpenFileCount(), 0);
    // Between the open of the found file and its close: nothing read.
    bool opened = false, readBeforeClose = false;
    for (const std::string& call : r.Calls()) {
      if (call.rfind("open(\"" + found, 0) == 0) opened = true;
      if (opened && call.rfind("read(", 0) == 0) readBeforeClose = true;
      if (opened && call.rfind("close(", 0) == 0) break;
    }
    EXPECT_TRUE(opened);
    EXPECT_EQ(readBeforeClose, c.result == NO_ERROR);
  }
}

TEST_F(Worker, NoArchiveWithThePackageGives2) {
  p.AddFile(OWN, stubtest::SelfExtractor(""));
  p.AddFile("D:\\DOWNLOAD\\other.zpa", Archive(""));
  p.AddFile("D:\\DOWNLOAD\\broken.zpa", "not an archive");
  EXPECT_EQ(Run(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Searches(), 2u);
  EXPECT_TRUE(p.FilesIn(TEMP).empty());
}

// A package without TESMOR.EXE carries no runtime: its files are removed,
// the start directory is searched, and with nothing better there the
// result is 2.
TEST_F(Worker, PackageWithoutTheInstallerGives2) {
  stubtest::ArchiveContents c;
  c.stub = "MZ stub";
  p.AddFile(OWN, stubtest::RuntimeArchive(c));
  EXPECT_EQ(Run(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Searches(), 2u);
  EXPECT_TRUE(p.FilesIn(TEMP).empty());
}

// A copy whose data fail (here ZPARTL.DLL's checksum) is a failed unpack:
// its files go before the next archive is opened, the search goes on in
// its order, and when no archive gives a good copy the result is the first
// real failure, never the 2 of "no runtime anywhere".
TEST_F(Worker, FailedCopyIsRemovedAndTheFirstRealFailureIsTheResult) {
  stubtest::ArchiveContents damaged;
  damaged.tesmorExe = stubtest::InstallerModule("1.0.8");
  damaged.damagedLibrary = true;
  stubtest::ArchiveContents damagedOwn = damaged;
  damagedOwn.stub = "MZ stub";
  struct Case {
    const char* what;
    std::string own;
    std::vector<std::pair<std::string, std::string>> others;
    APIRET result;
    std::vector<std::string> opened;
  } cases[] = {
      {"own copy damaged, nothing else", stubtest::RuntimeArchive(damagedOwn), {}, ARCERR_INVALID_DATA, {OWN}},
      {"own copy damaged, a good one beside",
       stubtest::RuntimeArchive(damagedOwn),
       {{"D:\\DOWNLOAD\\good.zpa", Archive("1.0.8")}},
       NO_ERROR,
       {OWN, "D:\\DOWNLOAD\\good.zpa"}},
      {"own without the package, every other one fails",
       stubtest::SelfExtractor(""),
       {{"D:\\DOWNLOAD\\a.zpa", Archive("")},
        {"D:\\DOWNLOAD\\b.zpa", stubtest::RuntimeArchive(damaged)},
        {"D:\\DOWNLOAD\\tesmor-1.exe", Archive("0.9.13")}},
       ARCERR_INVALID_DATA,
       {OWN, "D:\\DOWNLOAD\\a.zpa", "D:\\DOWNLOAD\\b.zpa", "D:\\DOWNLOAD\\tesmor-1.exe"}},
      {"a too old copy first, a damaged one after it",
       stubtest::SelfExtractor(""),
       {{"D:\\DOWNLOAD\\a.zpa", Archive("0.9.13")}, {"D:\\DOWNLOAD\\b.zpa", stubtest::RuntimeArchive(damaged)}},
       STUBERR_INSTALLED_TOO_OLD,
       {OWN, "D:\\DOWNLOAD\\a.zpa", "D:\\DOWNLOAD\\b.zpa"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zptest::RecordingPlatform fresh;
    fresh.SetCurrentDirectory(START);
    fresh.AddDir(TEMP);
    fresh.AddFile(OWN, c.own);
    for (const auto& [path, bytes] : c.others) fresh.AddFile(path, bytes);
    UnpackWorker(reinterpret_cast<uintptr_t>(TEMP));
    EXPECT_EQ(ResultPosts(fresh),
              std::vector<std::string>{"WinPostMsg(200, 0x1000, " + std::to_string(c.result) + ", 0)"});
    std::vector<std::string> opened;
    for (const std::string& call : fresh.CallsOf("open"))
      if (call.find(", 0x8000, ") != std::string::npos || call.find(", 0x9000, ") != std::string::npos)
        opened.push_back(call.substr(6, call.find('"', 6) - 6));
    EXPECT_EQ(opened, c.opened);
    // A good copy is complete; a failed one left nothing of itself.
    if (c.result == NO_ERROR) {
      EXPECT_EQ(fresh.FilesIn(TEMP).size(), 5u);
    } else {
      EXPECT_TRUE(fresh.FilesIn(TEMP).empty());
    }
    EXPECT_EQ(fresh.OpenFileCount(), 0);
  }
}

// A write that fails (a full disk) gives the platform's own code.
TEST_F(Worker, FailedWriteGivesThePlatformsCode) {
  p.AddFile(OWN, stubtest::SelfExtractor("1.0.8"));
  p.FailNth("write", 2, ERROR_DISK_FULL);
  EXPECT_EQ(Run(), ERROR_DISK_FULL);
  EXPECT_TRUE(p.FilesIn(TEMP).empty());
  EXPECT_EQ(Searches(), 2u) << "the start directory was searched";
}

// A private directory that could not be made reaches the result with the
// platform's own code (a full disk, a refused base), and no other archive
// is tried.
TEST_F(Worker, PrivateDirectoryThatCouldNotBeMadeGivesItsCode) {
  for (APIRET cause : {ERROR_DISK_FULL, ERROR_ACCESS_DENIED}) {
    SCOPED_TRACE(cause);
    zptest::RecordingPlatform fresh;
    fresh.SetCurrentDirectory(START);
    fresh.AddDir("C:\\TMP");
    fresh.AddFile(OWN, stubtest::SelfExtractor("1.0.8"));
    fresh.FailFrom("DosCreateDir", 1, cause);
    char dir[CCHMAXPATH];
    ASSERT_EQ(MakePrivateDir("C:\\TMP", dir, sizeof dir), cause);
    UnpackWorker(reinterpret_cast<uintptr_t>(dir));
    EXPECT_EQ(ResultPosts(fresh),
              std::vector<std::string>{"WinPostMsg(200, 0x1000, " + std::to_string(cause) + ", 0)"});
    EXPECT_EQ(fresh.CountOf("DosFindFirst"), 0u);
    RemovePrivateDir();
  }
}

TEST_F(Worker, OwnArchiveErrorsAreFinal) {
  p.AddFile("D:\\DOWNLOAD\\b.zpa", Archive("1.0.8"));
  EXPECT_EQ(Run(), ARCERR_OPEN);  // no own executable at all
  EXPECT_EQ(p.CountOf("DosFindFirst"), 0u);
}

TEST_F(Worker, MissingTemporaryDirectoryStopsBeforeAnySearch) {
  p.AddFile(OWN, stubtest::SelfExtractor(""));
  UnpackWorker(reinterpret_cast<uintptr_t>("C:\\TMP\\GONE"));
  EXPECT_EQ(ResultPosts(p), std::vector<std::string>{"WinPostMsg(200, 0x1000, 3, 0)"});
  EXPECT_EQ(p.CountOf("DosFindFirst"), 0u);
  EXPECT_EQ(p.OpenFileCount(), 0);  // the opened archive was closed again
}

TEST_F(Worker, TemporaryDirectoryOnAnotherDrive) {
  p.AddFile(OWN, stubtest::SelfExtractor("1.0.8"));
  p.AddDir("E:\\SCRATCH\\P");
  UnpackWorker(reinterpret_cast<uintptr_t>("e:\\SCRATCH\\P"));
  auto calls = p.SystemCalls();
  auto disk = std::find(calls.begin(), calls.end(), "DosSetDefaultDisk(5)");
  auto dir = std::find(calls.begin(), calls.end(), "DosSetCurrentDir(\"e:\\SCRATCH\\P\")");
  ASSERT_NE(disk, calls.end());
  EXPECT_LT(disk, dir);
  EXPECT_EQ(p.FilesIn("E:\\SCRATCH\\P").size(), 5u);
  EXPECT_EQ(p.CurrentDirectory(), "E:\\SCRATCH\\P");
}

TEST_F(Worker, SearchErrorsOtherThanNoMoreFiles) {
  APIRET first = NO_ERROR;
  p.FailNth("DosFindFirst", 1, ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(SearchAndUnpack(START, "*.zpa", TEMP, &first), ERROR_PATH_NOT_FOUND);
  std::string longDir = "D:\\" + std::string(255, 'd');
  EXPECT_EQ(SearchAndUnpack(longDir.c_str(), "*.zpa", TEMP, &first), ERROR_FILENAME_EXCED_RANGE);
  EXPECT_EQ(first, NO_ERROR) << "no archive was tried";
}

}  // namespace

namespace {

// Text of several bzip2 blocks.
std::string LargeLibrary() {
  std::string s;
  for (unsigned i = 0; s.size() < 2500000; ++i)
    s += "runtime library line " + std::to_string(i * 2654435761u % 100003) + "\n";
  return s;
}

// A large entry is decoded on the threads that TESMOR_STUB_THREADS asks for,
// else on one per processor, and comes out the same.
TEST_F(Worker, LargeEntriesAreDecodedOnTheThreadsAskedFor) {
  struct Case {
    const char* variable;  // null: not set
    ULONG processors;
    bool threads;
  } cases[] = {{nullptr, 1, false}, {nullptr, 4, true}, {"3", 1, true}, {"1", 8, false}};
  std::string library = LargeLibrary();
  stubtest::ArchiveContents c;
  c.tesmorExe = stubtest::InstallerModule("1.0.9");
  c.library = library;
  std::string archive = stubtest::RuntimeArchive(c);
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.variable != nullptr ? k.variable : "unset") + ", " +
                 std::to_string(k.processors) + " processors");
    zptest::RecordingPlatform q;
    q.SetCurrentDirectory(START);
    q.AddDir(TEMP);
    q.processors = k.processors;
    if (k.variable != nullptr) q.SetEnv("TESMOR_STUB_THREADS", k.variable);
    q.AddFile(OWN, archive);
    UnpackWorker(reinterpret_cast<uintptr_t>(TEMP));
    EXPECT_TRUE(q.FileContents("C:\\TMP\\PRIV\\ZPARTL.DLL") == library);
    EXPECT_EQ(q.CountOf("DosCreateThread") > 0, k.threads);
  }
}

}  // namespace
