// Large bzip2 entries decoded on several threads: byte-exact output over
// block counts, sizes, run-length expansion and false magics, on 1 to many
// threads; and damaged, truncated or padded streams, which must end exactly
// as on one thread.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <random>

#include "archive/archive.h"
#include "platform/forwarding.h"
#include "platform/posix/process/host_process.h"
#include "tests/archive/archive_fixture.h"

namespace zptest {
namespace {

using zpwriter::ArchivePlan;
using zpwriter::EntryPlan;

// The host's threads, counted.
class CountingProcess final : public platform::ForwardingProcess {
 public:
  explicit CountingProcess(platform::Process* target) : ForwardingProcess(target) {}
  APIRET DosCreateThread(TID* tid, PFNTHREAD fn, uintptr_t param, ULONG flags,
                         ULONG stackSize) override {
    ++started;
    return ForwardingProcess::DosCreateThread(tid, fn, param, flags, stackSize);
  }
  std::atomic<int> started{0};
};

// Holds the first decoding thread back until another decoding thread has
// decoded the blocks it found and ended (or ten seconds have passed, which
// gave_up then tells), so that the oldest block is the slowest.
class SlowFirstJob final : public platform::ForwardingProcess {
 public:
  explicit SlowFirstJob(platform::Process* target) : ForwardingProcess(target) {}
  APIRET DosCreateThread(TID* tid, PFNTHREAD fn, uintptr_t param, ULONG flags,
                         ULONG stackSize) override {
    if (++asked_ != 1) {
      Held* other = new Held{fn, param, this};
      APIRET rc = ForwardingProcess::DosCreateThread(tid, RunOther, reinterpret_cast<uintptr_t>(other),
                                                     flags, stackSize);
      if (rc != NO_ERROR) delete other;
      return rc;
    }
    first_ = {fn, param, this};
    return ForwardingProcess::DosCreateThread(tid, RunHeldBack, reinterpret_cast<uintptr_t>(&first_),
                                              flags, stackSize);
  }
  std::atomic<bool> released_by_other{false};
  std::atomic<bool> gave_up{false};  // the held thread went on without that

 private:
  struct Held {
    PFNTHREAD fn;
    uintptr_t param;
    SlowFirstJob* self;
  };
  static void RunHeldBack(uintptr_t p) {
    Held* held = reinterpret_cast<Held*>(p);
    for (int i = 0; i < 1000 && !held->self->released_by_other; ++i) usleep(10000);
    held->self->gave_up = !held->self->released_by_other;
    held->fn(held->param);
  }
  // Another thread that has decoded what it found to decode, and ended.
  static void RunOther(uintptr_t p) {
    Held* other = reinterpret_cast<Held*>(p);
    other->fn(other->param);
    other->self->released_by_other = true;
    delete other;
  }
  std::atomic<int> asked_{0};
  Held first_{};
};

// The entry's output is a file opened for appending, as a shell's `>>`
// hands it over (zpa extract -O), and allocations fail once anything has
// been written to it: the next one only, or every one from then on.
class AppendingOutput final : public platform::ForwardingFiles {
 public:
  AppendingOutput(platform::Files* target, std::string entry, std::string file, bool persistent)
      : ForwardingFiles(target), entry_(std::move(entry)), file_(std::move(file)), persistent_(persistent) {}
  int open(const char* path, int oflag, int pmode) override {
    if (std::strstr(path, entry_.c_str()) == nullptr) return ForwardingFiles::open(path, oflag, pmode);
    fd_ = ::open(file_.c_str(), O_WRONLY | O_APPEND);
    return fd_;
  }
  int write(int fd, const void* buf, unsigned count) override {
    int r = ForwardingFiles::write(fd, buf, count);
    if (fd == fd_ && r > 0) written_ = true;
    return r;
  }
  long lseek(int fd, long offset, int origin) override {
    if (fd == fd_) moved = true;
    return ForwardingFiles::lseek(fd, offset, origin);
  }
  void* malloc(size_t size) override {
    if (written_ && (persistent_ || !failed)) {
      failed = true;
      return nullptr;
    }
    return ForwardingFiles::malloc(size);
  }
  bool failed = false;  // an allocation was failed
  bool moved = false;   // the output was repositioned

 private:
  const std::string entry_, file_;
  const bool persistent_;
  int fd_ = -1;
  bool written_ = false;
};

class Outcomes final : public EntryObserver {
 public:
  void entryDone(const QVFileHeader&, const EntryOutcome& o) override {
    seen.push_back(o);
    paths.push_back(o.path);
  }
  std::vector<EntryOutcome> seen;
  std::vector<std::string> paths;
};

// Bytes drawn at random from `alphabet`, never one twice in a row, so that
// the run-length stage adds no count bytes to the block's symbols.
std::string FromAlphabet(const std::string& alphabet, size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    do s[i] = alphabet[gen() % alphabet.size()];
    while (i > 0 && s[i] == s[i - 1]);
  }
  return s;
}

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// Long runs of one byte: the run-length stage expands a block to many
// times its size.
std::string Runs(size_t size) {
  std::string s;
  s.reserve(size);
  for (unsigned i = 0; s.size() < size; ++i) s.append(std::min<size_t>(size - s.size(), 4000 + i), static_cast<char>('a' + i % 3));
  return s;
}

// The bytes whose presence makes a block's symbol map spell `magic`: every
// sixteen-byte range is used, and the maps of the first three ranges are
// the magic's three 16-bit words.
std::string AlphabetSpelling(uint64_t magic) {
  std::string alphabet;
  for (int range = 0; range < 16; ++range) {
    unsigned word = range < 3 ? static_cast<unsigned>(magic >> (32 - 16 * range)) & 0xFFFF : 0x8000;
    for (int j = 0; j < 16; ++j)
      if (word & (0x8000u >> j)) alphabet.push_back(static_cast<char>(range * 16 + j));
  }
  return alphabet;
}

class ParallelBzip2 : public ArchiveTest {
 protected:
  ParallelBzip2() : process_(&host_process_) { platform_.process = &process_; }

  // Extracts package 1 with `threads` decoder threads; the result.
  ResultCode extract(const std::string& archive, int threads, Outcomes* outcomes,
                     bool verify = false) {
    QVArchive a;
    a.setEntryObserver(outcomes);
    a.setDecoderThreads(threads);
    ResultCode rc = a.openArchive(archive.c_str());
    EXPECT_EQ(rc, NO_ERROR);
    if (rc == NO_ERROR) rc = verify ? a.verifyPackage(1) : a.extractPackage(1);
    a.closeArchive();
    return rc;
  }

  posixhost::HostProcess host_process_;
  CountingProcess process_;
};

// A slow oldest block does not hold the others back: while it decodes, the
// other threads decode the blocks behind it.
TEST_F(ParallelBzip2, ASlowOldestBlockDoesNotHoldBackTheNext) {
  const std::string content = SampleBytes(6 * 1000 * 1000 + 7, 6);  // about sixty blocks at level 1
  EntryPlan e = Entry("big.txt", content);
  e.level = 1;
  ArchivePlan plan;
  plan.packages.push_back(Package(1, {e}));
  const std::string path = writeArchive(plan);
  for (int threads : {2, 4}) {
    SCOPED_TRACE(threads);
    SlowFirstJob slow(&host_process_);
    platform_.process = &slow;
    Outcomes outcomes;
    EXPECT_EQ(extract(path, threads, &outcomes), NO_ERROR);
    platform_.process = &process_;
    EXPECT_FALSE(slow.gave_up) << "no other block was decoded while the oldest one decoded";
    ASSERT_EQ(outcomes.seen.size(), 1u);
    EXPECT_TRUE(outcomes.seen[0].extracted);
    EXPECT_TRUE(readFile("big.txt") == content);
  }
}

struct RoundTrip {
  const char* name;
  std::string content;
  int level;
};

std::vector<RoundTrip> RoundTrips() {
  return {
      {"two blocks", SampleBytes(PARALLEL_BZIP2_FROM, 3), 9},
      {"one byte over a block's input", SampleBytes(900001, 4) + SampleBytes(900000, 5), 9},
      {"many blocks", SampleBytes(6 * 1000 * 1000 + 7, 6), 1},
      {"random", RandomBytes(2500000, 7), 9},
      {"runs beyond the output buffer", Runs(24 * 1000 * 1000), 1},
      {"false block magic in every block", FromAlphabet(AlphabetSpelling(0x314159265359ull), 3000000, 8), 2},
      {"false end marker in every block", FromAlphabet(AlphabetSpelling(0x177245385090ull), 3000000, 9), 2},
  };
}

TEST_F(ParallelBzip2, OutputIsByteExactOnAnyThreadCount) {
  for (const RoundTrip& t : RoundTrips()) {
    SCOPED_TRACE(t.name);
    EntryPlan e = Entry("big.dat", t.content);
    e.level = t.level;
    ArchivePlan plan;
    plan.packages.push_back(Package(1, {e, Entry("small.txt", "after")}));
    std::string path = writeArchive(plan);
    for (int threads : {1, 2, 3, 16}) {
      SCOPED_TRACE(threads);
      process_.started = 0;
      Outcomes outcomes;
      EXPECT_EQ(extract(path, threads, &outcomes), NO_ERROR);
      ASSERT_EQ(outcomes.seen.size(), 2u);
      EXPECT_TRUE(outcomes.seen[0].extracted) << static_cast<int>(outcomes.seen[0].reason);
      EXPECT_TRUE(readFile("big.dat") == t.content);
      EXPECT_EQ(readFile("small.txt"), "after");
      // Threads were used only when asked for.
      if (threads == 1) EXPECT_EQ(process_.started, 0);
      else EXPECT_GT(process_.started, 0);
    }
  }
}

// The file-size threshold keeps small entries on the calling thread.
TEST_F(ParallelBzip2, SmallEntriesStartNoThread) {
  ArchivePlan plan;
  plan.packages.push_back(Package(1, {Entry("a.txt", SampleBytes(PARALLEL_BZIP2_FROM - 1, 2))}));
  Outcomes outcomes;
  EXPECT_EQ(extract(writeArchive(plan), 8, &outcomes), NO_ERROR);
  EXPECT_TRUE(outcomes.seen.at(0).extracted);
  EXPECT_EQ(process_.started, 0);
}

TEST_F(ParallelBzip2, VerifyingDecodesWithoutWriting) {
  std::string content = SampleBytes(3 * 1000 * 1000, 12);
  EntryPlan e = Entry("big.dat", content);
  e.level = 1;
  ArchivePlan plan;
  plan.packages.push_back(Package(1, {e}));
  Outcomes outcomes;
  EXPECT_EQ(extract(writeArchive(plan), 4, &outcomes, true), NO_ERROR);
  EXPECT_TRUE(outcomes.seen.at(0).extracted);
  EXPECT_EQ(outcomes.seen[0].outputSize, content.size());
  EXPECT_FALSE(exists("big.dat"));
  EXPECT_GT(process_.started, 0);
}

struct Damage {
  const char* name;
  // Changes the stream of `content` (compressed at level 1) in place.
  void (*apply)(std::vector<uint8_t>& stream);
  uint32_t (*declaredSize)(uint32_t realSize);
};

uint32_t Same(uint32_t size) { return size; }

// The entry checksum's register over the first `size` bytes of `data`.
uint32_t Register(const char* data, size_t size) {
  QVArchive archive;
  return CrcUpdate(archive.crcTable(), CRC_PRESET, data, size);
}

// Damaged, cut or padded streams end as they end on one thread: the same
// outcome, code, size and checksum, and a file only for an entry that is
// extracted.
TEST_F(ParallelBzip2, DamagedStreamsEndAsOnOneThread) {
  std::string content = SampleBytes(4 * 1000 * 1000, 21);
  std::vector<uint8_t> good = zpwriter::Bzip2Compress(content.data(), content.size(), 1);
  ASSERT_FALSE(good.empty());
  const Damage cases[] = {
      {"a flipped byte in a middle block",
       [](std::vector<uint8_t>& s) { s[s.size() / 2] ^= 0x20; }, Same},
      {"a flipped byte in the first block's header",
       [](std::vector<uint8_t>& s) { s[12] ^= 0x01; }, Same},
      {"cut in a middle block", [](std::vector<uint8_t>& s) { s.resize(s.size() / 2); }, Same},
      {"cut inside the end marker", [](std::vector<uint8_t>& s) { s.erase(s.end() - 6, s.end()); }, Same},
      {"wrong combined CRC", [](std::vector<uint8_t>& s) { s[s.size() - 2] ^= 0x10; }, Same},
      {"bytes behind the stream",
       [](std::vector<uint8_t>& s) { s.insert(s.end(), {'p', 'a', 'd'}); }, Same},
      {"a second stream behind the first",
       [](std::vector<uint8_t>& s) { std::vector<uint8_t> c(s); s.insert(s.end(), c.begin(), c.end()); },
       Same},
      {"not bzip2", [](std::vector<uint8_t>& s) { s[0] = 'X'; }, Same},
      {"declared size too small", [](std::vector<uint8_t>&) {},
       [](uint32_t size) { return size - 1000; }},
      {"declared size too big", [](std::vector<uint8_t>&) {},
       [](uint32_t size) { return size + 1; }},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.name);
    std::vector<uint8_t> stream = good;
    d.apply(stream);
    EntryPlan e = Entry("big.dat", content);
    e.rawData = zpwriter::SourceOf(stream);
    e.fileSize = d.declaredSize(static_cast<uint32_t>(content.size()));
    ArchivePlan plan;
    plan.packages.push_back(Package(1, {e, Entry("next.txt", "next")}));
    std::string path = writeArchive(plan);

    Outcomes one, many;
    ResultCode rcOne = extract(path, 1, &one);
    bool fileOne = exists("big.dat");
    std::optional<std::string> bytesOne = readFile("big.dat");
    ResultCode rcMany = extract(path, 6, &many);
    EXPECT_EQ(rcMany, rcOne);
    ASSERT_EQ(many.seen.size(), one.seen.size());
    for (size_t i = 0; i < one.seen.size(); ++i) {
      EXPECT_EQ(many.paths[i], one.paths[i]);
      EXPECT_EQ(many.seen[i].extracted, one.seen[i].extracted);
      EXPECT_EQ(many.seen[i].reason, one.seen[i].reason);
      EXPECT_EQ(many.seen[i].bzip2Code, one.seen[i].bzip2Code);
      EXPECT_EQ(many.seen[i].code, one.seen[i].code);
      if (many.seen[i].outputSize == one.seen[i].outputSize) {
        EXPECT_EQ(many.seen[i].checksum, one.seen[i].checksum);
      } else {
        // Good blocks written before the damage was found are not taken
        // back (the output is never moved back): more bytes, but the
        // entry's true first bytes.
        EXPECT_FALSE(many.seen[i].extracted);
        ASSERT_GT(many.seen[i].outputSize, one.seen[i].outputSize);
        ASSERT_LE(many.seen[i].outputSize, content.size());
        EXPECT_EQ(many.seen[i].checksum, Register(content.data(), many.seen[i].outputSize));
      }
    }
    EXPECT_EQ(exists("big.dat"), fileOne);
    EXPECT_TRUE(readFile("big.dat") == bytesOne);
    EXPECT_EQ(readFile("next.txt"), "next");
  }
}


// When memory runs short after the first blocks were written, the entry is
// decoded again on one thread, and the output is never moved back: into a
// file opened for appending, what stood there before stays, and the entry
// follows once, complete, or (memory short for good) as far as it went,
// failed with the memory error. The jobs' buffers are reused from block to
// block, so the entry's second half is of random bytes: its blocks take
// more room than the first ones, and the buffers must grow.
TEST_F(ParallelBzip2, ShortMemoryAfterTheFirstBlocksNeverWritesAnyByteTwice) {
  std::string content = SampleBytes(1500 * 1000, 31);
  std::mt19937 gen(31);
  for (size_t i = 0; i < 1500 * 1000; ++i) content += static_cast<char>(gen() >> 24);
  EntryPlan e = Entry("big.dat", content);
  e.level = 1;
  ArchivePlan plan;
  plan.packages.push_back(Package(1, {e, Entry("next.txt", "next")}));
  const std::string path = writeArchive(plan);
  for (bool persistent : {false, true}) {
    SCOPED_TRACE(persistent ? "every allocation fails from then on" : "one allocation fails");
    writeFile("out.bin", "earlier output\n");
    AppendingOutput output(&faults_, "big.dat", pathOf("out.bin"), persistent);
    platform_.files = &output;
    Outcomes outcomes;
    ResultCode rc = extract(path, 4, &outcomes);
    platform_.files = &faults_;
    EXPECT_TRUE(output.failed);
    EXPECT_FALSE(output.moved);
    ASSERT_GE(outcomes.seen.size(), 1u);
    std::string written = readFile("out.bin").value_or("");
    ASSERT_GE(written.size(), 15u);
    EXPECT_EQ(written.substr(0, 15), "earlier output\n");
    std::string entry = written.substr(15);
    if (!persistent) {
      EXPECT_EQ(rc, NO_ERROR);
      EXPECT_TRUE(outcomes.seen[0].extracted);
      EXPECT_TRUE(entry == content) << entry.size() << " bytes of the entry";
    } else {
      EXPECT_EQ(rc, ERROR_NOT_ENOUGH_MEMORY);
      EXPECT_FALSE(outcomes.seen[0].extracted);
      EXPECT_EQ(outcomes.seen[0].code, ERROR_NOT_ENOUGH_MEMORY);
      EXPECT_GT(entry.size(), 0u);
      EXPECT_LT(entry.size(), content.size());
      EXPECT_TRUE(content.compare(0, entry.size(), entry) == 0) << "not the entry's first bytes";
    }
  }
}

// The bzip2 entries behind a large one are decoded while it is, each on a
// thread of its own or, the smallest, in runs on one: the same files and
// outcomes in the same order as on one thread, among them a damaged one,
// whose failure still comes in its turn; and a package without a large
// entry goes ahead as well.
TEST_F(ParallelBzip2, EntriesBehindAreDecodedAheadAndEndInArchiveOrder) {
  std::vector<std::string> names = {"big.dat"};
  std::vector<std::string> contents = {SampleBytes(2 * 1000 * 1000, 40)};
  for (int i = 0; i < 12; ++i) {
    names.push_back("e" + std::to_string(i) + ".dat");
    contents.push_back(SampleBytes(20000 + 37000 * static_cast<size_t>(i), 41 + i));
  }
  // Small ones, decoded in runs on one thread each.
  for (int i = 0; i < 30; ++i) {
    names.push_back("t" + std::to_string(i) + ".txt");
    contents.push_back(SampleBytes(1 + 450 * static_cast<size_t>(i), 70 + i));
  }
  names.push_back("stored.txt");
  contents.push_back("stored between");
  names.push_back("damaged.dat");
  contents.push_back(SampleBytes(300000, 60));
  names.push_back("last.dat");
  contents.push_back(SampleBytes(50000, 61));
  // A stream whose data were damaged: decoded ahead, failed in its turn.
  const size_t damagedAt = names.size() - 2;
  std::vector<uint8_t> stream =
      zpwriter::Bzip2Compress(contents[damagedAt].data(), contents[damagedAt].size(), 9);
  stream[stream.size() / 2] ^= 0x40;

  for (bool large : {true, false}) {
    SCOPED_TRACE(large ? "behind a large entry" : "small entries only");
    std::vector<EntryPlan> these;
    for (size_t i = large ? 0 : 1; i < names.size(); ++i) {
      these.push_back(Entry(names[i], contents[i], names[i] == "stored.txt" ? METHOD_STORED : METHOD_BZIP2));
      if (names[i] == "damaged.dat") these.back().rawData = zpwriter::SourceOf(stream);
    }
    ArchivePlan plan;
    plan.packages.push_back(Package(1, these));
    const std::string path = writeArchive(plan);
    Outcomes one, many;
    ResultCode rcOne = extract(path, 1, &one);
    process_.started = 0;
    ResultCode rcMany = extract(path, 4, &many);
    EXPECT_GT(process_.started, 0);
    EXPECT_EQ(rcOne, ARCERR_INVALID_DATA);
    EXPECT_EQ(rcMany, rcOne);
    ASSERT_EQ(many.seen.size(), these.size());
    ASSERT_EQ(one.seen.size(), these.size());
    for (size_t i = 0; i < these.size(); ++i) {
      SCOPED_TRACE(many.paths[i]);
      EXPECT_EQ(many.paths[i], one.paths[i]);
      EXPECT_EQ(many.seen[i].extracted, one.seen[i].extracted);
      EXPECT_EQ(many.seen[i].reason, one.seen[i].reason);
      EXPECT_EQ(many.seen[i].bzip2Code, one.seen[i].bzip2Code);
      EXPECT_EQ(many.seen[i].outputSize, one.seen[i].outputSize);
      EXPECT_EQ(many.seen[i].checksum, one.seen[i].checksum);
      const std::string& want = contents[i + (large ? 0 : 1)];
      if (many.seen[i].extracted) EXPECT_TRUE(readFile(many.paths[i]) == want);
      else EXPECT_FALSE(exists(many.paths[i]));
    }
  }
}

}  // namespace
}  // namespace zptest
