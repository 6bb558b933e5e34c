// The unpacking worker: where it looks for the runtime package and in what
// order, what it leaves in the temporary directory, and its result.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "stub/process_values.h"
#include "stub/progress.h"
#include "stub/worker.h"
#include "tests/stub/fixtures.h"
#include "tests/support/recording_platform.h"

namespace {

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
    std::strcpy(OwnExePath, OWN);
    ResultWindow = zptest::RecordingPlatform::OBJECT_WINDOW;
    p.SetCurrentDirectory(START);
    p.AddDir(TEMP);
  }
  void TearDown() override {
    OwnExePath[0] = '\0';
    ResultWindow = NULLHANDLE;
  }

  // Runs the worker and returns the result it posted.
  APIRET Run() {
    UnpackWorker(reinterpret_cast<uintptr_t>(TEMP));
    auto posts = p.CallsOf("WinPostMsg");
    EXPECT_EQ(posts.size(), 1u);
    if (posts.empty()) return 0xFFFFFFFF;
    // "WinPostMsg(200, 0x1000, <result>, 0)"
    const std::string& s = posts.back();
    EXPECT_EQ(s.rfind("WinPostMsg(200, 0x1000, ", 0), 0u) << s;
    EXPECT_EQ(s.substr(s.size() - 4), ", 0)") << s;
    return static_cast<APIRET>(std::stoul(s.substr(24)));
  }

  // The archives the worker opened, in order.
  std::vector<std::string> Opened() {
    std::vector<std::string> out;
    for (const std::string& c : p.CallsOf("open")) {
      size_t q = c.find('"');
      std::string path = c.substr(q + 1, c.find('"', q + 1) - q - 1);
      if (c.find(", 0x8000, ") != std::string::npos) out.push_back(path);  // read-only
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
  // a.zpa's copy was deleted, by the five runtime names, before B.ZPA was tried.
  auto calls = p.Calls();
  auto at = [&](const std::string& prefix) {
    for (size_t i = 0; i < calls.size(); ++i)
      if (calls[i].rfind(prefix, 0) == 0) return i;
    return calls.size();
  };
  EXPECT_LT(at("DosDelete(\"C:\\TMP\\PRIV\\tesmor.ini\")"), at("open(\"D:\\DOWNLOAD\\B.ZPA\""));
  EXPECT_EQ(p.CountOf("DosDelete"), 5u);
  EXPECT_EQ(p.FileContents("C:\\TMP\\PRIV\\TESMOR.EXE"), stubtest::InstallerModule("1.0.9"));
  EXPECT_EQ(p.OpenFileCount(), 0);
}

TEST_F(Worker, NoArchiveWithThePackageGives2) {
  p.AddFile(OWN, stubtest::SelfExtractor(""));
  p.AddFile("D:\\DOWNLOAD\\other.zpa", Archive(""));
  p.AddFile("D:\\DOWNLOAD\\broken.zpa", "not an archive");
  EXPECT_EQ(Run(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(p.CountOf("DosFindFirst"), 2u);
  EXPECT_TRUE(p.FilesIn(TEMP).empty());
}

// The probe's 2 is final (no search), and the clean-up by the five names
// goes on past the missing TESMOR.EXE: the other four are gone.
TEST_F(Worker, PackageWithoutTheInstallerGives2) {
  stubtest::ArchiveContents c;
  c.stub = "MZ stub";
  p.AddFile(OWN, stubtest::RuntimeArchive(c));
  EXPECT_EQ(Run(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(p.CountOf("DosFindFirst"), 0u);
  EXPECT_EQ(p.CountOf("DosDelete"), 5u);
  EXPECT_TRUE(p.FilesIn(TEMP).empty());
}

TEST_F(Worker, OwnArchiveErrorsAreFinal) {
  p.AddFile("D:\\DOWNLOAD\\b.zpa", Archive("1.0.8"));
  EXPECT_EQ(Run(), ARCERR_OPEN);  // no own executable at all
  EXPECT_EQ(p.CountOf("DosFindFirst"), 0u);
}

TEST_F(Worker, MissingTemporaryDirectoryStopsBeforeAnySearch) {
  p.AddFile(OWN, stubtest::SelfExtractor(""));
  UnpackWorker(reinterpret_cast<uintptr_t>("C:\\TMP\\GONE"));
  EXPECT_EQ(p.CallsOf("WinPostMsg"), std::vector<std::string>{"WinPostMsg(200, 0x1000, 3, 0)"});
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
  p.FailNth("DosFindFirst", 1, ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(SearchAndUnpack(START, "*.zpa", TEMP), ERROR_PATH_NOT_FOUND);
  std::string longDir = "D:\\" + std::string(255, 'd');
  EXPECT_EQ(SearchAndUnpack(longDir.c_str(), "*.zpa", TEMP), ERROR_FILENAME_EXCED_RANGE);
}

}  // namespace
