// The writer's parallel bzip2 encoder: the pieces it cuts fill one block
// each whatever bzip2's run-length stage makes of them, and the spliced
// stream decodes with libbz2 to the same bytes; a single piece gives the
// very stream that libbz2 makes of the data.
#include <bzlib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <random>

#include "archive/writer/bzip2_piece_encoder.h"
#include "archive/writer/bzip2_splice.h"
#include "platform/forwarding.h"
#include "platform/posix/process/host_process.h"
#include "tests/archive/archive_fixture.h"

namespace zptest {
namespace {

class Collect final : public zpwriter::SpliceTarget {
 public:
  void took(const uint8_t*, size_t size) override { taken += size; }
  bool emit(const uint8_t* data, size_t size) override {
    stream.append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  size_t taken = 0;
  std::string stream;
};

// libbz2's one-threaded decoder; nullopt when it fails.
std::optional<std::string> Decode(const std::string& stream, size_t size) {
  std::string out(size + 1, '\0');
  unsigned outSize = static_cast<unsigned>(out.size());
  if (BZ2_bzBuffToBuffDecompress(&out[0], &outSize, const_cast<char*>(stream.data()),
                                 static_cast<unsigned>(stream.size()), 0, 0) != BZ_OK)
    return std::nullopt;
  out.resize(outSize);
  return out;
}

std::string OneStream(const std::string& data, int level) {
  std::vector<uint8_t> s = zpwriter::Bzip2Compress(data.data(), data.size(), level);
  return std::string(s.begin(), s.end());
}

class Spliced : public ArchiveTest {
 protected:
  Spliced() { platform_.process = &process_; }
  std::string splice(const std::string& data, int level, int threads) {
    Collect c;
    std::string error;
    auto source = zpwriter::SourceOf(data);
    EXPECT_TRUE(zpwriter::Bzip2Spliced(source.get(), level, threads, c, &error)) << error;
    EXPECT_EQ(c.taken, data.size());
    return c.stream;
  }
  posixhost::HostProcess process_;
};

// The host's threads, of which every `period`-th cannot be started (0:
// all start), from whichever thread asks.
class FailingThreads final : public platform::ForwardingProcess {
 public:
  FailingThreads(platform::Process* target, int period) : ForwardingProcess(target), period_(period) {}
  APIRET DosCreateThread(TID* tid, PFNTHREAD fn, uintptr_t param, ULONG flags,
                         ULONG stackSize) override {
    int n = ++asked;
    if (period_ > 0 && n % period_ == 0) return ERROR_NOT_ENOUGH_MEMORY;
    ++started;
    return ForwardingProcess::DosCreateThread(tid, fn, param, flags, stackSize);
  }
  std::atomic<int> asked{0}, started{0};

 private:
  int period_;
};

std::string Fours(size_t size) {
  std::string s;
  for (int i = 0; s.size() < size; ++i) s += std::string(4, static_cast<char>('a' + i % 5)) + "z";
  s.resize(size);
  return s;
}

std::string Random(size_t size) {
  std::mt19937 gen(3);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

TEST_F(Spliced, DecodesToTheSameBytesWithinTwoPercent) {
  struct Case {
    const char* name;
    std::string data;
    int level;
  } cases[] = {
      {"empty", "", 9},
      {"one byte", "x", 9},
      {"text of many blocks", SampleBytes(3 * 1000 * 1000, 4), 1},
      {"text just over a block", SampleBytes(899981 + 3, 5), 9},
      {"text of blocks at level 9", SampleBytes(5 * 1000 * 1000, 6), 9},
      {"runs of four, grown by the first stage", Fours(2 * 1000 * 1000), 9},
      {"long runs", std::string(24 * 1000 * 1000, 'q'), 9},
      {"random", Random(2 * 1000 * 1000), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t one = OneStream(c.data, c.level).size();
    for (int threads : {2, 7}) {
      std::string stream = splice(c.data, c.level, threads);
      std::optional<std::string> back = Decode(stream, c.data.size());
      ASSERT_TRUE(back.has_value());
      EXPECT_TRUE(*back == c.data);
      EXPECT_LE(static_cast<double>(stream.size()), 1.02 * static_cast<double>(one) + 64) << one;
    }
  }
}

TEST_F(Spliced, OnePieceIsThePieceEncodersOwnStream) {
  zpwriter::PieceEncoder encoder;
  for (const std::string& data : {std::string(), SampleBytes(700000, 8), Fours(600000)}) {
    std::vector<uint8_t> own;
    ASSERT_EQ(encoder.compress(reinterpret_cast<const uint8_t*>(data.data()), data.size(), 9, &own), BZ_OK);
    EXPECT_TRUE(splice(data, 9, 4) == std::string(own.begin(), own.end())) << data.size();
  }
}

TEST(PieceEncoder, TheLibbz2MethodGivesLibbz2sOwnStream) {
  zpwriter::PieceEncoder encoder(zpwriter::PieceEncoder::Method::LIBBZ2);
  for (const std::string& data : {std::string(), SampleBytes(700000, 8), Fours(600000)}) {
    std::vector<uint8_t> own;
    ASSERT_EQ(encoder.compress(reinterpret_cast<const uint8_t*>(data.data()), data.size(), 9, &own), BZ_OK);
    EXPECT_TRUE(std::string(own.begin(), own.end()) == OneStream(data, 9)) << data.size();
  }
}

// Pieces go on a thread each, started by the main thread or by the thread
// of a piece that has just finished; a thread that cannot be started, by
// either, leaves its piece to the main thread. The stream is the same.
TEST_F(Spliced, ThreadsThatCannotStartChangeNoByte) {
  std::string data = SampleBytes(3 * 1000 * 1000, 7);
  std::string want = splice(data, 1, 1);
  for (int period : {0, 2, 3, 1}) {
    SCOPED_TRACE(period);
    FailingThreads threads(&process_, period);
    platform_.process = &threads;
    EXPECT_TRUE(splice(data, 1, 4) == want);
    platform_.process = &process_;
    EXPECT_GT(threads.asked.load(), 1);
    if (period == 0) {
      EXPECT_EQ(threads.started.load(), threads.asked.load());
    }
    if (period == 1) {
      EXPECT_EQ(threads.started.load(), 0);
    }
  }
}

// The cut fills a block by the first stage's own rule, with the margin of
// the run in progress: data that grow take less input, runs much more.
// (That libbz2 makes one block of each piece, the encoder checks itself.)
TEST(BlockInput, FillsOneBlockByTheRunLengthRule) {
  std::string fours = Fours(2000000);
  size_t take = zpwriter::BlockInput(reinterpret_cast<const uint8_t*>(fours.data()), fours.size(), 9);
  // Every five bytes take six in a block: 900000 - 24 bytes of block hold
  // five sixths of that of input.
  EXPECT_NEAR(static_cast<double>(take), (900000.0 - 24) * 5 / 6, 10);
  std::string zeros(50 * 1000 * 1000, '\0');
  take = zpwriter::BlockInput(reinterpret_cast<const uint8_t*>(zeros.data()), zeros.size(), 1);
  EXPECT_EQ(take, (100000 - 24) / 5 * 255);
  std::string text = SampleBytes(2000000, 9);
  take = zpwriter::BlockInput(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 9);
  EXPECT_GT(take, 899000u);
  EXPECT_LE(take, 900000u - 24);
}

// The first stage's rule byte by byte, as libbz2 applies it: what the
// cut must agree with on any data, its quick stretches included.
size_t ReferenceBlockInput(const std::string& data, int level) {
  const size_t room = static_cast<size_t>(level) * 100000 - 19 - 5;
  size_t used = 0, i = 0;
  while (i < data.size()) {
    size_t run = 1;
    while (run < 255 && i + run < data.size() && data[i + run] == data[i]) ++run;
    size_t cost = run < 4 ? run : 5;
    if (used + cost > room) break;
    used += cost;
    i += run;
  }
  return i;
}

// Runs of every length from 1 to 300 at random places, few or many, in
// data of a few letters: runs meet the ends of quick stretches at every
// offset, and the block fills up anywhere.
TEST(BlockInput, AgreesWithTheRuleOnRunsAnywhere) {
  std::mt19937 gen(11);
  for (int round = 0; round < 300; ++round) {
    std::string data;
    size_t size = 100000 + gen() % 200000;
    unsigned letters = 2 + gen() % 30, rare = 1u << (gen() % 10);
    while (data.size() < size) {
      size_t run = gen() % rare == 0 ? 1 + gen() % 300 : 1 + gen() % 3;
      data.append(run, static_cast<char>('a' + gen() % letters));
    }
    data.resize(size);
    int level = 1 + round % 3;
    SCOPED_TRACE(round);
    EXPECT_EQ(zpwriter::BlockInput(reinterpret_cast<const uint8_t*>(data.data()), data.size(), level),
              ReferenceBlockInput(data, level));
  }
}

}  // namespace
}  // namespace zptest
