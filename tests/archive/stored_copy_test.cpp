// Large stored entries copied with their writes on other threads: byte-exact
// output in file order whatever the thread count, with or without threads
// to be had; damaged entries end as on one thread; the size limit and a
// request to stop are honoured between pieces.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <numeric>

#include "archive/archive.h"
#include "archive/checksum.h"
#include "platform/forwarding.h"
#include "platform/posix/process/host_process.h"
#include "tests/archive/archive_fixture.h"

namespace zptest {
namespace {

using zpwriter::ArchivePlan;
using zpwriter::EntryPlan;

constexpr uint32_t PIECE = STORED_OVERLAP_PIECE_SIZE;
// An entry of more pieces than are in flight at once.
constexpr uint32_t LARGE = STORED_OVERLAP_FROM + 5 * PIECE + 12345;

// The host's threads, counted; from the `refuseFrom`-th start on none is
// started.
class CountingProcess final : public platform::ForwardingProcess {
 public:
  explicit CountingProcess(platform::Process* target) : ForwardingProcess(target) {}
  APIRET DosCreateThread(TID* tid, PFNTHREAD fn, uintptr_t param, ULONG flags,
                         ULONG stackSize) override {
    if (++asked >= refuseFrom) return ERROR_NOT_ENOUGH_MEMORY;
    ++started;
    return ForwardingProcess::DosCreateThread(tid, fn, param, flags, stackSize);
  }
  std::atomic<int> asked{0};
  std::atomic<int> started{0};
  int refuseFrom = 1 << 30;
};

class Outcomes final : public EntryObserver {
 public:
  void entryDone(const QVFileHeader&, const EntryOutcome& o) override { seen.push_back(o); }
  // Says stop once it has been asked `stopAfter` times.
  bool continueWalk() override { return ++asked <= stopAfter; }
  std::vector<EntryOutcome> seen;
  unsigned asked = 0;
  unsigned stopAfter = ~0u;
};

class StoredCopy : public ArchiveTest {
 protected:
  StoredCopy() : process_(&hostProcess_) { platform_.process = &process_; }

  // Extracts package 1 with `threads` threads; the result.
  ResultCode extract(const std::string& archive, int threads, Outcomes* outcomes) {
    process_.asked = 0;
    process_.started = 0;
    QVArchive a;
    a.setEntryObserver(outcomes);
    a.setDecoderThreads(threads);
    ResultCode rc = a.openArchive(archive.c_str());
    EXPECT_EQ(rc, NO_ERROR);
    faults_.ResetCallCounts();
    if (rc == NO_ERROR) rc = a.extractPackage(1);
    a.closeArchive();
    return rc;
  }

  // A package of one stored entry of `content` and a small one behind it.
  std::string archiveOf(EntryPlan big) {
    ArchivePlan plan;
    plan.packages.push_back(Package(1, {big, Entry("next.txt", "next", METHOD_STORED)}));
    return writeArchive(plan);
  }

  uint64_t bytesWritten() const {
    const std::vector<unsigned>& w = faults_.writeSizes();
    return std::accumulate(w.begin(), w.end(), uint64_t{0});
  }

  posixhost::HostProcess hostProcess_;
  CountingProcess process_;
};

// The expected writes of an entry of `size` bytes in pieces of `piece`.
std::vector<unsigned> Pieces(uint32_t size, uint32_t piece) {
  std::vector<unsigned> pieces(size / piece, piece);
  if (size % piece != 0) pieces.push_back(size % piece);
  return pieces;
}

TEST_F(StoredCopy, OutputIsExactAndInOrderOnAnyThreadCount) {
  struct Case {
    uint32_t size;
    int refuseFrom;  // the thread start from which none is had
  } cases[] = {
      {STORED_OVERLAP_FROM - 1, 1 << 30},
      {STORED_OVERLAP_FROM, 1 << 30},
      {LARGE, 1 << 30},  // more pieces than are in flight at once
      {LARGE, 3},        // threads run out: written here, in order
      {LARGE, 1},        // no thread at all
  };
  for (const Case& c : cases) {
    const std::string content = SampleBytes(c.size, c.size % 97);
    const std::string path = archiveOf(Entry("big.bin", content, METHOD_STORED));
    process_.refuseFrom = c.refuseFrom;
    for (int threads : {1, 2, 8}) {
      SCOPED_TRACE(std::to_string(c.size) + " bytes, threads from " + std::to_string(c.refuseFrom) +
                   " refused, on " + std::to_string(threads) + " threads");
      Outcomes outcomes;
      EXPECT_EQ(extract(path, threads, &outcomes), NO_ERROR);
      ASSERT_EQ(outcomes.seen.size(), 2u);
      EXPECT_TRUE(outcomes.seen[0].extracted);
      EXPECT_TRUE(readFile("big.bin") == content);
      EXPECT_EQ(readFile("next.txt"), "next");
      bool overlapped = threads > 1 && c.size >= STORED_OVERLAP_FROM;
      std::vector<unsigned> writes = faults_.writeSizes();
      writes.pop_back();  // next.txt's
      EXPECT_EQ(writes, Pieces(c.size, overlapped ? PIECE : STORED_PIECE_SIZE));
      EXPECT_EQ(process_.started > 0, overlapped && c.refuseFrom > 1);
    }
  }
}

// Whatever ends the copy early ends it as on one thread: the same result,
// reason and code, no file, and the next entry extracted. A declared size
// below the data's never lets more than it reach the disk.
TEST_F(StoredCopy, DamagedEntriesEndAsOnOneThread) {
  const uint32_t size = STORED_OVERLAP_FROM + 6 * PIECE + 999;
  const std::string content = SampleBytes(size, 5);
  const std::string flipped = [&] {
    std::string s = content;
    s[s.size() - 3] ^= 0x40;
    return s;
  }();
  struct Case {
    const char* name;
    std::function<void(EntryPlan&)> damage;
  } cases[] = {
      {"checksum differs", [&](EntryPlan& e) { e.checksum = Checksum(content.data(), size) ^ 1; }},
      {"declared size one short", [&](EntryPlan& e) { e.fileSize = size - 1; }},
      {"declared size far short",
       [&](EntryPlan& e) { e.fileSize = STORED_OVERLAP_FROM + 3 * PIECE - 5; }},
      {"declared size one over", [&](EntryPlan& e) { e.fileSize = size + 1; }},
      {"a flipped byte in the last piece", [&](EntryPlan& e) { e.rawData = zpwriter::SourceOf(flipped); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EntryPlan e = Entry("big.bin", content, METHOD_STORED);
    c.damage(e);
    std::string path = archiveOf(e);
    Outcomes one, many;
    ResultCode rcOne = extract(path, 1, &one);
    ResultCode rcMany = extract(path, 4, &many);
    EXPECT_LE(bytesWritten(), e.fileSize.value_or(size) + 4) << "beyond the declared size";
    EXPECT_EQ(rcMany, ARCERR_INVALID_DATA);
    EXPECT_EQ(rcMany, rcOne);
    ASSERT_EQ(many.seen.size(), 2u);
    ASSERT_EQ(one.seen.size(), 2u);
    EXPECT_FALSE(many.seen[0].extracted);
    EXPECT_EQ(many.seen[0].reason, one.seen[0].reason);
    EXPECT_EQ(many.seen[0].code, one.seen[0].code);
    EXPECT_FALSE(exists("big.bin"));
    EXPECT_EQ(readFile("next.txt"), "next");
  }
}

// Data that end with the archive: the short read fails the entry with the
// reader's own code, as on one thread.
TEST_F(StoredCopy, ArchiveEndingInsideTheDataIsAReadFailure) {
  EntryPlan e = Entry("big.bin", SampleBytes(STORED_OVERLAP_FROM + 5 * PIECE, 6), METHOD_STORED);
  e.truncateDataTo = STORED_OVERLAP_FROM + 3 * PIECE + 7;
  ArchivePlan plan;
  plan.packages.push_back(Package(1, {e}));
  std::string path = writeArchive(plan);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    Outcomes outcomes;
    extract(path, threads, &outcomes);
    ASSERT_EQ(outcomes.seen.size(), 1u);
    EXPECT_EQ(outcomes.seen[0].reason, EntryFailure::READ_FAILED);
    EXPECT_EQ(outcomes.seen[0].code, ARCERR_READ);
    EXPECT_FALSE(exists("big.bin"));
  }
}

// Asked before each piece: once the walk is told to stop, no further piece
// is read, the pieces already handed over are all that was written, and
// the file is gone.
TEST_F(StoredCopy, StopsBetweenPiecesWhenAsked) {
  const std::string content = SampleBytes(STORED_OVERLAP_FROM + 8 * PIECE, 7);
  std::string path = archiveOf(Entry("big.bin", content, METHOD_STORED));
  for (unsigned stopAfter : {0u, 1u, 5u}) {
    SCOPED_TRACE(stopAfter);
    Outcomes outcomes;
    outcomes.stopAfter = stopAfter;
    EXPECT_EQ(extract(path, 4, &outcomes), ERROR_INTERRUPT);
    ASSERT_EQ(outcomes.seen.size(), 1u);
    EXPECT_EQ(outcomes.seen[0].reason, EntryFailure::INTERRUPTED);
    EXPECT_FALSE(exists("big.bin"));
    EXPECT_FALSE(exists("next.txt"));
    EXPECT_LE(faults_.writeSizes().size(), stopAfter);
  }
}

}  // namespace
}  // namespace zptest
