// Fault loops over opening and extracting a rich archive: the 1st, 2nd, 3rd
// ... allocation (then open, read, seek, write and close) fails, once or
// from then on, until a run no longer reaches the fault. Every run must end
// with a documented code, leave every entry either complete or absent,
// release every block and close every descriptor it opened.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/writer/writer.h"
#include "common/package_index.h"
#include "platform/posix/files/host_files.h"
#include "platform/posix/files/host_path.h"
#include "tests/faults/descriptors.h"
#include "tests/support/fault_files.h"
#include "tests/support/scratch.h"
#include "tests/support/scratch_dir.h"

namespace {

using zpwriter::ArchivePlan;
using zpwriter::EntryPlan;
using zpwriter::PackagePlan;

std::string Bytes(size_t size, unsigned seed) {
  std::string s(size, '\0');
  unsigned x = seed;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>("tesmor archive data\n"[(x >> 16) % 20]);
  }
  return s;
}

EntryPlan Entry(const std::string& name, const std::string& content, int16_t method) {
  return zpwriter::EntryOf(name, content, method);
}

struct RichArchive {
  ArchivePlan plan;
  std::vector<int16_t> packages;
  std::map<std::string, std::string> files;  // host path below the target -> content
};

// Several packages, both methods, entries of 0, 1 and more than one buffer,
// a file below a directory, an installation script and extended data;
// plain, or appended to a stub.
RichArchive Rich(bool appended) {
  RichArchive r;
  struct E {
    int16_t package;
    const char* name;
    const char* hostName;
    size_t size;
    int16_t method;
  } entries[] = {
      {1, "readme.txt", "readme.txt", 30000, METHOD_STORED},
      {1, "sub\\data.bin", "sub/data.bin", 60000, METHOD_BZIP2},
      {1, "empty.txt", "empty.txt", 0, METHOD_STORED},
      {2, "one.txt", "one.txt", 1, METHOD_BZIP2},
      {2, "b.txt", "b.txt", 5000, METHOD_STORED},
      {STUB_PACKAGE_INDEX, "tesmor.exe", "tesmor.exe", 2000, METHOD_BZIP2},
  };
  std::map<int16_t, PackagePlan> packages;
  unsigned seed = 1;
  for (const E& e : entries) {
    std::string content = Bytes(e.size, seed++);
    packages[e.package].index = e.package;
    packages[e.package].entries.push_back(Entry(e.name, content, e.method));
    r.files[e.hostName] = content;
  }
  for (auto& p : packages) {
    r.plan.packages.push_back(p.second);
    r.packages.push_back(p.first);
  }
  r.plan.revision = 4;
  r.plan.script = "copy *.* " + Bytes(500, 99);
  r.plan.extendedData = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  if (appended) r.plan.stub = zpwriter::SourceOf(std::string(3000, 'S'));
  return r;
}

// Every file below `dir`, as relative paths.
std::set<std::string> FilesBelow(const std::string& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto& e : std::filesystem::recursive_directory_iterator(dir, ec))
    if (!e.is_directory()) out.insert(std::filesystem::relative(e.path(), dir).string());
  return out;
}

// The code a failed descriptor call of the fault double carries.
constexpr ResultCode FAILED_CALL_CODE = zptest::FAULTED_CALL_CODE;

class Outcomes final : public EntryObserver {
 public:
  void entryDone(const QVFileHeader&, const EntryOutcome& o) override {
    seen.push_back({o.path, o.extracted});
  }
  std::vector<std::pair<std::string, bool>> seen;
};

// What one run did.
struct RunRecord {
  bool fired = false;         // the planned fault was reached
  bool firedLoading = false;  // ... already while opening
  ResultCode openCode = 0;
  std::vector<ResultCode> extractCodes;
};

class ArchiveFaults : public ::testing::TestWithParam<bool> {
 protected:
  ArchiveFaults() : faults_(&host_), platform_{&faults_, nullptr, nullptr, nullptr, nullptr, nullptr} {}

  void SetUp() override {
    previous_ = platform::SetCurrent(&platform_);
    dir_ = scratch_.path();
    target_ = dir_ + "/target";
    ASSERT_EQ(mkdir(target_.c_str(), 0700), 0);
    ASSERT_EQ(posixhost::SetCurrentDirectory(target_.c_str()), NO_ERROR);

    rich_ = Rich(GetParam());
    zpwriter::MemorySink sink;
    std::string error;
    ASSERT_TRUE(zpwriter::WriteArchive(rich_.plan, sink, nullptr, &error)) << error;
    archive_ = dir_ + "/rich.zpa";
    std::ofstream(archive_, std::ios::binary)
        .write(reinterpret_cast<const char*>(sink.bytes.data()),
               static_cast<std::streamsize>(sink.bytes.size()));
  }

  void TearDown() override { platform::SetCurrent(previous_); }

  // A fresh target with its one directory, then open and extraction of
  // every package with the fault planned.
  RunRecord RunOnce(const std::string& call, unsigned n, bool persistent) {
    std::error_code ec;
    std::filesystem::remove_all(target_, ec);
    std::filesystem::create_directories(target_ + "/sub", ec);
    int descriptors = zpfault::OpenDescriptors();

    RunRecord run;
    faults_.ClearFaults();
    faults_.ResetCallCounts();
    if (persistent)
      faults_.FailFrom(call, n);
    else
      faults_.FailNth(call, n);
    outcomes_.seen.clear();
    {
      QVArchive archive;
      archive.setEntryObserver(&outcomes_);
      run.openCode = archive.openArchive(archive_.c_str());
      run.firedLoading = faults_.FaultFired();
      if (run.openCode == NO_ERROR)
        for (int16_t index : rich_.packages) run.extractCodes.push_back(archive.extractPackage(index));
      if (archive.archiveHandle() != -1) archive.closeArchive();
    }
    run.fired = faults_.FaultFired();
    faults_.ClearFaults();

    EXPECT_EQ(faults_.liveBlocks(), 0u) << "blocks not released";
    EXPECT_EQ(zpfault::OpenDescriptors(), descriptors) << "descriptors left open";
    return run;
  }

  // What the loading steps give for a failing call of each kind.
  static std::set<ResultCode> LoadingCodes(const std::string& call) {
    if (call == "malloc") return {ARCERR_OUT_OF_MEMORY};
    if (call == "open") return {ARCERR_OPEN};
    // A failed first attempt falls back to the scan: a plain archive is
    // found all the same (0); an appended one at its revision-3 copy,
    // which takes the extension record for the script (15014).
    if (call == "read")
      return {NO_ERROR, ARCERR_READ, ARCERR_HEADER_NOT_FOUND, ARCERR_SCRIPT_DECOMPRESS};
    // The first attempt's seek and the seek to the script are not
    // examined; a wrong position shows in what is read next.
    if (call == "lseek")
      return {NO_ERROR, ARCERR_SEEK, ARCERR_READ, ARCERR_HEADER_NOT_FOUND,
              ARCERR_SCRIPT_DECOMPRESS};
    return {NO_ERROR};
  }

  // What extractPackage gives: a header read or a seek between entries
  // stops the package; a failed entry gives its own code, the platform's
  // for the call that failed (or lack of memory).
  static std::set<ResultCode> ExtractionCodes(const std::string& call) {
    if (call == "malloc") return {NO_ERROR, ERROR_NOT_ENOUGH_MEMORY};
    if (call == "read") return {NO_ERROR, ARCERR_READ, FAILED_CALL_CODE};
    if (call == "lseek") return {NO_ERROR, ARCERR_SEEK};
    return {NO_ERROR, FAILED_CALL_CODE};
  }

  // Each entry is complete or absent, and nothing else lies in the target.
  void CheckFiles(const RunRecord& run, bool faultReached) {
    std::set<std::string> present = FilesBelow(target_);
    for (const std::string& f : present) {
      auto expected = rich_.files.find(f);
      ASSERT_NE(expected, rich_.files.end()) << "unexpected file " << f;
      EXPECT_EQ(zpint::ReadFile(target_ + "/" + f), expected->second) << "incomplete file " << f;
    }
    for (const auto& o : outcomes_.seen) {
      posixhost::HostPath hp;
      ASSERT_EQ(posixhost::MapPath(o.first.c_str(), &hp), NO_ERROR);
      std::string relative = hp.path.substr(target_.size() + 1);
      EXPECT_EQ(present.count(relative) == 1, o.second) << relative;
    }
    if (!faultReached) {
      EXPECT_EQ(run.openCode, NO_ERROR);
      EXPECT_EQ(present.size(), rich_.files.size()) << "a run without a fault is complete";
    }
  }

  // Runs the loop for one kind of call; returns how many runs reached the
  // fault while loading and while extracting.
  std::pair<int, int> Loop(const std::string& call, bool persistent) {
    int loading = 0, extracting = 0;
    for (unsigned n = 1;; ++n) {
      SCOPED_TRACE(call + " " + std::to_string(n) +
                   (persistent ? " and every later one" : ""));
      RunRecord run = RunOnce(call, n, persistent);
      if (run.firedLoading) {
        ++loading;
        EXPECT_EQ(LoadingCodes(call).count(run.openCode), 1u) << run.openCode;
      } else if (run.fired) {
        ++extracting;
      }
      if (run.openCode != NO_ERROR) {
        EXPECT_TRUE(FilesBelow(target_).empty());
      }
      for (ResultCode rc : run.extractCodes) EXPECT_EQ(ExtractionCodes(call).count(rc), 1u) << rc;
      CheckFiles(run, run.fired);
      if (!run.fired || ::testing::Test::HasFailure()) break;
      if (n > 5000) {
        ADD_FAILURE() << "the loop does not end";
        break;
      }
    }
    return {loading, extracting};
  }

  zptest::ScratchDir scratch_{"zpfault"};
  posixhost::HostFiles host_;
  zptest::FaultFiles faults_;
  platform::Platform platform_;
  platform::Platform* previous_ = nullptr;
  std::string dir_, target_, archive_;
  RichArchive rich_;
  Outcomes outcomes_;
};

// Each kind of call, failing once and from then on. Loading allocates,
// opens, reads and seeks; extraction does all six.
TEST_P(ArchiveFaults, EveryCallFailingInTurnEndsWithADocumentedOutcome) {
  struct Kind {
    const char* call;
    bool reachedWhileLoading;
  } kinds[] = {{"malloc", true}, {"open", true},   {"read", true},
               {"lseek", true},  {"write", false}, {"close", false}};
  for (const Kind& k : kinds) {
    for (bool persistent : {false, true}) {
      std::pair<int, int> reached = Loop(k.call, persistent);
      EXPECT_EQ(reached.first > 0, k.reachedWhileLoading) << k.call;
      EXPECT_GT(reached.second, 0) << k.call << ": extraction never reached the fault";
      if (HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ArchiveFaults, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? "Appended" : "Plain";
                         });

}  // namespace
