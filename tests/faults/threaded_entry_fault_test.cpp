// Fault loops over the entries that are extracted on several threads, a
// many-block bzip2 entry (the parallel decoder), the same with smaller
// bzip2 entries behind it (decoded ahead, while it is) and a many-piece
// stored one (its writes on writer threads): the 1st, 2nd, ... allocation, read, seek
// and write of extracting it on four threads fails, once or from then on.
// Every run must end in the documented outcome (the entry complete, or
// failed and absent, with the code a one-threaded run gives for that kind
// of fault), release every block, close every descriptor and end: no thread
// is left waiting. A write that fails on a writer thread gives its own
// cause.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/writer/writer.h"
#include "platform/posix/files/host_files.h"
#include "platform/posix/files/host_path.h"
#include "platform/posix/process/host_process.h"
#include "tests/faults/descriptors.h"
#include "tests/support/fault_files.h"

namespace {


std::string Text(size_t size) {
  static const char* words[] = {"block ", "thread ", "window ", "stream\n", "magic ", "crc "};
  std::string s;
  uint32_t x = 7;
  while (s.size() < size) {
    x = x * 1103515245u + 12345u;
    s += words[(x >> 16) % 6];
  }
  s.resize(size);
  return s;
}

class Outcomes final : public EntryObserver {
 public:
  void entryDone(const QVFileHeader&, const EntryOutcome& o) override { seen.push_back(o); }
  std::vector<EntryOutcome> seen;
};

class ThreadedEntryFaults : public ::testing::Test {
 protected:
  // The big entry: `size` bytes of text, by `method`.
  // Behind it: `behind` entries of `behindSize` bytes each, by bzip2 (with
  // 0, one small entry by `method`).
  ThreadedEntryFaults(int16_t method, size_t size, int behind = 0, size_t behindSize = 0)
      : method_(method),
        size_(size),
        behind_(behind),
        behindSize_(behindSize),
        faults_(&host_),
        platform_{&faults_, nullptr, &process_, nullptr, nullptr, nullptr} {}

  void SetUp() override {
    previous_ = platform::SetCurrent(&platform_);
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/zppar-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir_ = std::filesystem::canonical(buf.data()).string();
    ASSERT_EQ(posixhost::SetCurrentDirectory(dir_.c_str()), NO_ERROR);

    content_ = Text(size_);
    zpwriter::EntryPlan big = zpwriter::EntryOf("big.txt", content_, method_);
    big.level = 1;  // for bzip2, a block per 100 kB
    names_ = {"big.txt"};
    contents_ = {content_};
    std::vector<zpwriter::EntryPlan> entries = {big};
    if (behind_ == 0) {
      names_.push_back("small.txt");
      contents_.push_back("small");
      entries.push_back(zpwriter::EntryOf("small.txt", "small", method_));
    }
    for (int i = 0; i < behind_; ++i) {
      names_.push_back("behind" + std::to_string(i) + ".txt");
      contents_.push_back(Text(behindSize_ + static_cast<size_t>(i) * 977));
      entries.push_back(zpwriter::EntryOf(names_.back(), contents_.back(), METHOD_BZIP2));
    }
    zpwriter::ArchivePlan plan;
    plan.packages.push_back(zpwriter::PackageOf(1, entries));
    zpwriter::MemorySink sink;
    std::string error;
    ASSERT_TRUE(zpwriter::WriteArchive(plan, sink, nullptr, &error)) << error;
    archive_ = dir_ + "/par.zpa";
    std::ofstream(archive_, std::ios::binary)
        .write(reinterpret_cast<const char*>(sink.bytes.data()),
               static_cast<std::streamsize>(sink.bytes.size()));
  }

  void TearDown() override {
    platform::SetCurrent(previous_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string read(const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

 public:
  // One run with the fault planned once the archive is open; whether the
  // fault was reached.
  bool runOnce(const std::string& call, unsigned n, bool persistent) {
    for (const std::string& name : names_) unlink((dir_ + "/" + name).c_str());
    int descriptors = zpfault::OpenDescriptors();
    Outcomes outcomes;
    ResultCode rc;
    bool fired;
    {
      QVArchive archive;
      archive.setEntryObserver(&outcomes);
      archive.setDecoderThreads(4);
      EXPECT_EQ(archive.openArchive(archive_.c_str()), NO_ERROR);
      faults_.ClearFaults();
      if (persistent)
        faults_.FailFrom(call, n);
      else
        faults_.FailNth(call, n);
      rc = archive.extractPackage(1);
      fired = faults_.FaultFired();
      faults_.ClearFaults();
      archive.closeArchive();
    }
    // 0 when every entry was extracted, else the first failed entry's code;
    // only a failed header read or seek stops the package early.
    ResultCode firstFailure = NO_ERROR;
    for (const EntryOutcome& o : outcomes.seen)
      if (!o.extracted && firstFailure == NO_ERROR) firstFailure = o.code;
    bool stopped = (call == "read" && rc == ARCERR_READ) || (call == "lseek" && rc == ARCERR_SEEK);
    if (!stopped) {
      EXPECT_EQ(rc, firstFailure);
    }
    const std::vector<std::string>& names = names_;
    const std::vector<std::string>& contents = contents_;
    for (size_t i = 0; i < outcomes.seen.size(); ++i) {
      const EntryOutcome& o = outcomes.seen[i];
      struct stat st;
      bool present = stat((dir_ + "/" + names[i]).c_str(), &st) == 0;
      EXPECT_EQ(present, o.extracted) << names[i];
      if (o.extracted) {
        EXPECT_TRUE(read(names[i]) == contents[i]) << names[i];
      } else {
        // The codes of the fault's kind, as on one thread.
        EntryFailure expected = call == "malloc"  ? EntryFailure::NO_MEMORY
                                : call == "write" ? EntryFailure::WRITE_FAILED
                                                  : EntryFailure::READ_FAILED;
        EXPECT_EQ(o.reason, expected) << names[i];
        if (call == "malloc") {
          EXPECT_EQ(o.code, ERROR_NOT_ENOUGH_MEMORY);
        }
      }
    }
    if (!fired) {
      EXPECT_EQ(outcomes.seen.size(), names_.size());
      for (const EntryOutcome& o : outcomes.seen) EXPECT_TRUE(o.extracted);
    }
    EXPECT_EQ(faults_.liveBlocks(), 0u) << "blocks not released";
    EXPECT_EQ(zpfault::OpenDescriptors(), descriptors) << "descriptors left open";
    return fired;
  }

  const int16_t method_;
  const size_t size_;
  const int behind_;
  const size_t behindSize_;
  std::vector<std::string> names_, contents_;
  posixhost::HostFiles host_;
  posixhost::HostProcess process_;
  zptest::FaultFiles faults_;
  platform::Platform platform_;
  platform::Platform* previous_ = nullptr;
  std::string dir_, archive_, content_;
};

void EveryCallFailingInTurn(ThreadedEntryFaults& test) {
  for (const char* call : {"malloc", "read", "lseek", "write"}) {
    for (bool persistent : {false, true}) {
      int reached = 0;
      for (unsigned n = 1; n < 2000; ++n) {
        SCOPED_TRACE(std::string(call) + " " + std::to_string(n) +
                     (persistent ? " and every later one" : ""));
        if (!test.runOnce(call, n, persistent)) break;
        ++reached;
        if (::testing::Test::HasFailure()) return;
      }
      EXPECT_GT(reached, 0) << call;
    }
  }
}

class ParallelBzip2Faults : public ThreadedEntryFaults {
 protected:
  ParallelBzip2Faults() : ThreadedEntryFaults(METHOD_BZIP2, 1300 * 1000) {}  // thirteen blocks
};

TEST_F(ParallelBzip2Faults, EveryCallFailingInTurnEndsWithADocumentedOutcome) {
  EveryCallFailingInTurn(*this);
}

// The entries behind a large one decoded ahead, on threads of their own,
// while it is decoded: more of them than threads, so that some wait for a
// thread and some are decoded in their turn.
class DecodeAheadFaults : public ThreadedEntryFaults {
 protected:
  DecodeAheadFaults() : ThreadedEntryFaults(METHOD_BZIP2, 1100 * 1000, 6, 40 * 1000) {}
};

TEST_F(DecodeAheadFaults, EveryCallFailingInTurnEndsWithADocumentedOutcome) {
  EveryCallFailingInTurn(*this);
}

// The same with small entries behind it, decoded in runs on one thread.
class DecodeAheadRunFaults : public ThreadedEntryFaults {
 protected:
  DecodeAheadRunFaults() : ThreadedEntryFaults(METHOD_BZIP2, 1100 * 1000, 10, 700) {}
};

TEST_F(DecodeAheadRunFaults, EveryCallFailingInTurnEndsWithADocumentedOutcome) {
  EveryCallFailingInTurn(*this);
}

// More pieces than are in flight at once.
constexpr unsigned STORED_PIECES = STORED_OVERLAP_FROM / STORED_OVERLAP_PIECE_SIZE + 1;
static_assert(STORED_PIECES > STORED_OVERLAP_DEPTH, "more pieces than buffers");

class StoredCopyFaults : public ThreadedEntryFaults {
 protected:
  StoredCopyFaults() : ThreadedEntryFaults(METHOD_STORED, STORED_OVERLAP_FROM + 4321) {}
};

TEST_F(StoredCopyFaults, EveryCallFailingInTurnEndsWithADocumentedOutcome) {
  EveryCallFailingInTurn(*this);
}

// The cause of a failed write or read reaches the entry's outcome and the
// walk's result, whichever thread the call failed on; the file is not kept.
TEST_F(StoredCopyFaults, TheFailedCallsOwnCauseIsReported) {
  struct Case {
    const char* call;
    unsigned nth;  // of the extraction's calls of that kind
    bool persistent;
    uint32_t code;
    EntryFailure reason;
  } cases[] = {
      {"write", 1, false, ERROR_DISK_FULL, EntryFailure::WRITE_FAILED},
      {"write", 3, false, ERROR_DISK_FULL, EntryFailure::WRITE_FAILED},  // mid-entry
      {"write", 2, true, ERROR_DISK_FULL, EntryFailure::WRITE_FAILED},
      {"write", STORED_PIECES, false, ERROR_ACCESS_DENIED, EntryFailure::WRITE_FAILED},  // the last piece
      {"read", 3, false, ERROR_INVALID_HANDLE, EntryFailure::READ_FAILED},  // header, then pieces
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.nth) + " fails with " +
                 std::to_string(c.code));
    unlink((dir_ + "/big.txt").c_str());
    unlink((dir_ + "/small.txt").c_str());
    Outcomes outcomes;
    ResultCode rc;
    {
      QVArchive archive;
      archive.setEntryObserver(&outcomes);
      archive.setDecoderThreads(4);
      ASSERT_EQ(archive.openArchive(archive_.c_str()), NO_ERROR);
      if (c.persistent)
        faults_.FailFrom(c.call, c.nth, c.code);
      else
        faults_.FailNth(c.call, c.nth, c.code);
      rc = archive.extractPackage(1);
      EXPECT_TRUE(faults_.FaultFired());
      faults_.ClearFaults();
      archive.closeArchive();
    }
    EXPECT_EQ(rc, c.code);
    ASSERT_GE(outcomes.seen.size(), 1u);
    EXPECT_FALSE(outcomes.seen[0].extracted);
    EXPECT_EQ(outcomes.seen[0].reason, c.reason);
    EXPECT_EQ(outcomes.seen[0].code, c.code);
    struct stat st;
    EXPECT_NE(stat((dir_ + "/big.txt").c_str(), &st), 0) << "the failed entry's file was kept";
    if (!c.persistent) {
      EXPECT_EQ(outcomes.seen.size(), names_.size());
      EXPECT_EQ(read("small.txt"), "small");
    }
    EXPECT_EQ(faults_.liveBlocks(), 0u);
  }
}

}  // namespace
