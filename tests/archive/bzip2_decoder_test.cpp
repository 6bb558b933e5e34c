// The reader's bzip2 decoder: the streams of every encoder on the machine
// (bzip2 at three block sizes, lbzip2, pbzip2, 7-Zip, Python's bz2) decode
// byte-exact, fed in odd-sized runs into odd-sized buffers; and damaged
// streams, hand-built down to the bit where needed, fail with the error
// libbz2 gives for them (checked against libbz2 itself, case by case), the
// bytes handed out before agreeing with libbz2's.
#include <bzlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "archive/bzip2_bits.h"
#include "archive/bzip2_block_decoder.h"
#include "archive/crc32_bzip2.h"
#include "archive/writer/writer.h"
#include "platform/os2.h"
#include "platform/posix/host_platform.h"
#include "tests/support/scratch.h"
#include "tests/support/scratch_dir.h"

namespace zptest {
namespace {

struct Decoded {
  int result;
  std::string bytes;
};

// Hands the stream to the decoder `run` bytes at a time.
struct Runs {
  const uint8_t* data;
  size_t size;
  size_t at;
  size_t run;
  static bool More(void* context, const uint8_t** next, const uint8_t** end) {
    Runs* r = static_cast<Runs*>(context);
    if (r->at == r->size) return false;
    size_t n = r->size - r->at < r->run ? r->size - r->at : r->run;
    *next = r->data + r->at;
    *end = *next + n;
    r->at += n;
    return true;
  }
};

Decoded Ours(const std::string& stream, size_t inRun = 0, size_t outRoom = 65536) {
  const uint8_t* data = reinterpret_cast<const uint8_t*>(stream.data());
  Runs runs = {data, stream.size(), 0, inRun};
  bz2dec::StreamDecoder decoder;
  if (inRun == 0)
    decoder.start({data, data + stream.size(), nullptr, nullptr});
  else
    decoder.start({data, data, Runs::More, &runs});
  Decoded d;
  std::vector<uint8_t> out(outRoom);
  for (;;) {
    size_t produced = 0;
    d.result = decoder.decode(out.data(), out.size(), &produced);
    d.bytes.append(reinterpret_cast<const char*>(out.data()), produced);
    if (d.result != bz2dec::MORE_OUTPUT) return d;
  }
}

// libbz2's verdict on the whole stream: BZ_STREAM_END, its error, or
// BZ_OK for a stream that waits for more input.
Decoded Theirs(const std::string& stream) {
  bz_stream s = {};
  EXPECT_EQ(BZ2_bzDecompressInit(&s, 0, 0), BZ_OK);
  s.next_in = const_cast<char*>(stream.data());
  s.avail_in = static_cast<unsigned>(stream.size());
  Decoded d;
  std::vector<char> out(65536);
  for (;;) {
    s.next_out = out.data();
    s.avail_out = static_cast<unsigned>(out.size());
    d.result = BZ2_bzDecompress(&s);
    size_t produced = out.size() - s.avail_out;
    d.bytes.append(out.data(), produced);
    if (d.result != BZ_OK || (produced == 0 && s.avail_in == 0)) break;
  }
  BZ2_bzDecompressEnd(&s);
  return d;
}

class Bzip2Decoder : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = platform::SetCurrent(&posixhost::HostPlatform()); }
  void TearDown() override { platform::SetCurrent(previous_); }
  platform::Platform* previous_ = nullptr;
};

// --- Foreign encoders ----------------------------------------------------

// Text, random bytes, runs around the run-length step's edges (3, 4, 5,
// 255, 256, 259 and thousands of one byte), all 256 byte values: about
// 1.2 MB, so that every block size makes several blocks.
std::string MixedData() {
  std::mt19937 random(7);
  std::string s;
  const char* words[] = {"tesmor ", "archive ", "block ", "stream\n", "zpa ", "0123456789 "};
  while (s.size() < 400000) s += words[random() % 6];
  for (int i = 0; i < 300000; ++i) s += static_cast<char>(random());
  for (int length : {3, 4, 5, 255, 256, 259, 260, 5000, 70000, 4, 4, 1})
    for (int round = 0; round < 20; ++round) s += std::string(static_cast<size_t>(length), static_cast<char>('a' + round));
  for (int i = 0; i < 256 * 64; ++i) s += static_cast<char>(i & 0xFF);
  while (s.size() < 1200000) s += words[random() % 6];
  return s;
}

bool HaveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

struct Encoder {
  const char* name;     // of the test
  const char* program;  // that must be installed
  const char* package;  // the Debian package that has it
  const char* command;  // IN and OUT stand for the files
};

void PrintTo(const Encoder& e, std::ostream* os) { *os << e.command; }

class ForeignStreams : public Bzip2Decoder, public ::testing::WithParamInterface<Encoder> {};

TEST_P(ForeignStreams, DecodeByteExact) {
  const Encoder& e = GetParam();
  if (!HaveProgram(e.program)) GTEST_SKIP() << e.program << " is not installed (Debian package " << e.package << ")";
  ScratchDir dir("bz2-foreign");
  std::string data = MixedData();
  // pbzip2 writes a stream per block; the reader, as libbz2, reads one.
  if (std::string(e.program) == "pbzip2") data.resize(850000);
  {
    std::ofstream out(dir / "in", std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  // One pass over the template: a scratch directory's random name may
  // itself hold "IN" or "OUT", which must not be replaced again.
  std::string command;
  for (const char* at = e.command; *at != '\0';) {
    if (std::strncmp(at, "IN", 2) == 0) {
      command += "'" + (dir / "in") + "'";
      at += 2;
    } else if (std::strncmp(at, "OUT", 3) == 0) {
      command += "'" + (dir / "out.bz2") + "'";
      at += 3;
    } else {
      command += *at++;
    }
  }
  ASSERT_EQ(std::system((command + " 2>/dev/null").c_str()), 0) << command;
  std::string stream = zpint::ReadFile(dir / "out.bz2");
  ASSERT_GT(stream.size(), 100u);

  Decoded whole = Ours(stream);
  EXPECT_EQ(whole.result, bz2dec::STREAM_END);
  EXPECT_TRUE(whole.bytes == data) << "whole input: " << whole.bytes.size() << " of " << data.size() << " bytes";
  // Chunk edges and output edges anywhere.
  Decoded pieces = Ours(stream, 4093, 24577);
  EXPECT_EQ(pieces.result, bz2dec::STREAM_END);
  EXPECT_TRUE(pieces.bytes == data) << "in runs: " << pieces.bytes.size() << " of " << data.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(
    Encoders, ForeignStreams,
    ::testing::Values(Encoder{"bzip2_1", "bzip2", "bzip2", "bzip2 -1 -c IN > OUT"},
                      Encoder{"bzip2_5", "bzip2", "bzip2", "bzip2 -5 -c IN > OUT"},
                      Encoder{"bzip2_9", "bzip2", "bzip2", "bzip2 -9 -c IN > OUT"},
                      Encoder{"lbzip2", "lbzip2", "lbzip2", "lbzip2 -9 -n 4 -c IN > OUT"},
                      Encoder{"lbzip2_1", "lbzip2", "lbzip2", "lbzip2 -1 -n 2 -c IN > OUT"},
                      Encoder{"pbzip2", "pbzip2", "pbzip2", "pbzip2 -9 -p2 -c IN > OUT"},
                      Encoder{"p7zip", "7z", "p7zip-full", "7z a -tbzip2 -mx=9 -bd -bso0 OUT IN"},
                      Encoder{"python_bz2", "python3", "python3",
                              "python3 -c 'import bz2,sys; sys.stdout.buffer.write(bz2.compress("
                              "open(sys.argv[1],\"rb\").read(), 9))' IN > OUT"}),
    [](const ::testing::TestParamInfo<Encoder>& info) { return std::string(info.param.name); });

// The byte at each place of the sorted column is worked out from the ranks
// of the block's bytes, group by group of 16 places: blocks where many
// bytes are rare, so that a group holds up to 16 different bytes, or where
// groups and byte ranges meet at every offset.
TEST_F(Bzip2Decoder, BlocksOfRareBytesDecodeExactly) {
  std::string rising, everyOnce, sixteen, sparse;
  for (int i = 0; i < 256; ++i) everyOnce += static_cast<char>(i);
  for (int i = 0; i < 4000; ++i) rising += static_cast<char>(i * 7 % 251);
  for (int i = 0; i < 16; ++i) sixteen += static_cast<char>(0x80 + i);
  // Mostly one byte, with single bytes of every value strewn in.
  std::mt19937 random(11);
  sparse.assign(30000, 'x');
  for (int i = 0; i < 256; ++i) sparse[random() % sparse.size()] = static_cast<char>(i);
  struct Case {
    const char* what;
    std::string data;
  } cases[] = {
      {"one byte", "q"},
      {"one byte value", std::string(37, 'z')},
      {"every value once", everyOnce},
      {"every value once, backwards", std::string(everyOnce.rbegin(), everyOnce.rend())},
      {"16 values once", sixteen},
      {"17 values once", sixteen + "!"},
      {"every value once, twice over", everyOnce + everyOnce},
      {"251 values in turn", rising},
      {"rare values strewn in one", sparse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<char> packed(c.data.size() * 2 + 600);
    unsigned packedSize = static_cast<unsigned>(packed.size());
    ASSERT_EQ(BZ2_bzBuffToBuffCompress(packed.data(), &packedSize, const_cast<char*>(c.data.data()),
                                       static_cast<unsigned>(c.data.size()), 1, 0, 30),
              BZ_OK);
    Decoded ours = Ours(std::string(packed.data(), packedSize), 0, 7);
    EXPECT_EQ(ours.result, bz2dec::STREAM_END);
    EXPECT_TRUE(ours.bytes == c.data) << ours.bytes.size() << " of " << c.data.size() << " bytes";
  }
}

// --- Damaged streams -------------------------------------------------------

class BitWriter {
 public:
  void put(uint64_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;) {
      if (bits_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= static_cast<char>(0x80 >> (bits_ % 8));
      ++bits_;
    }
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  size_t bits_ = 0;
};

// One block written field by field: every symbol in a code of equal
// lengths, so that symbol s is coded as s.
struct BlockPlan {
  std::vector<uint8_t> used = {'a', 'b'};
  unsigned groups = 2;
  std::vector<unsigned> selectors;  // move-to-front values; default: 0 per 50 symbols
  int selectorCount = -1;           // as written; default: selectors.size()
  int startLength = -1;             // default: the equal length
  std::vector<unsigned> symbols;    // EOB is appended
  uint32_t origPtr = 0;
  unsigned randomised = 0;
  uint32_t crc = 0;
};

std::string Stream(const BlockPlan& p) {
  BitWriter w;
  w.put(0x425A6831, 32);  // "BZh1"
  w.put(bz2bits::BLOCK_MAGIC, 48);
  w.put(p.crc, 32);
  w.put(p.randomised, 1);
  w.put(p.origPtr, 24);
  uint32_t ranges = 0, inRange[16] = {};
  for (uint8_t b : p.used) {
    ranges |= 0x8000u >> (b / 16);
    inRange[b / 16] |= 0x8000u >> (b % 16);
  }
  w.put(ranges, 16);
  for (int i = 0; i < 16; ++i)
    if (ranges & (0x8000u >> i)) w.put(inRange[i], 16);
  unsigned alphaSize = static_cast<unsigned>(p.used.size()) + 2;
  unsigned length = 1;
  while ((1u << length) < alphaSize) ++length;
  std::vector<unsigned> symbols = p.symbols;
  symbols.push_back(alphaSize - 1);
  std::vector<unsigned> selectors = p.selectors;
  if (selectors.empty()) selectors.assign((symbols.size() + 49) / 50, 0);
  w.put(p.groups, 3);
  w.put(p.selectorCount < 0 ? selectors.size() : static_cast<unsigned>(p.selectorCount), 15);
  for (unsigned s : selectors) w.put(((1u << s) - 1) << 1, s + 1);  // s ones, then a zero
  for (unsigned g = 0; g < p.groups; ++g) {
    w.put(p.startLength < 0 ? length : static_cast<unsigned>(p.startLength), 5);
    for (unsigned s = 0; s < alphaSize; ++s) w.put(0, 1);
  }
  for (unsigned s : symbols) w.put(s, length);
  w.put(bz2bits::END_MAGIC, 48);
  w.put(p.crc, 32);  // one block: the combined CRC is its CRC
  return w.bytes();
}

uint32_t BlockCrc(const std::string& bytes) {
  Bzip2Crc tables;
  BuildBzip2Crc(&tables);
  return ~Bzip2CrcUpdate(tables, 0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The plan with the CRC of what it decodes to (libbz2 hands out a block's
// bytes before it checks them).
std::string Sealed(BlockPlan p) {
  p.crc = BlockCrc(Theirs(Stream(p)).bytes);
  return Stream(p);
}

// Symbols: 0 RUNA, 1 RUNB, 2.. move-to-front positions 1.., then EOB.
BlockPlan Plan(std::vector<unsigned> symbols, uint32_t origPtr = 0) {
  BlockPlan p;
  p.symbols = std::move(symbols);
  p.origPtr = origPtr;
  return p;
}

// The stream with `count` bits at `bit` set to `value`, the rest unchanged.
std::string Replaced(std::string s, uint64_t bit, uint64_t value, unsigned count) {
  for (unsigned i = 0; i < count; ++i, ++bit) {
    char mask = static_cast<char>(0x80 >> (bit % 8));
    if ((value >> (count - 1 - i)) & 1)
      s[bit / 8] |= mask;
    else
      s[bit / 8] &= static_cast<char>(~mask);
  }
  return s;
}

TEST_F(Bzip2Decoder, HandBuiltBlocksDecodeAsWithLibbz2) {
  // "ba" with "ab" as the list's order, then runs: the builder itself is right.
  std::string good = Sealed(Plan({2, 2, 0, 1, 2, 0}, 1));
  Decoded theirs = Theirs(good), ours = Ours(good, 3, 7);
  ASSERT_EQ(theirs.result, BZ_STREAM_END);
  EXPECT_EQ(ours.result, bz2dec::STREAM_END);
  EXPECT_EQ(ours.bytes, theirs.bytes);
  EXPECT_FALSE(ours.bytes.empty());
}

TEST_F(Bzip2Decoder, DamagedStreamsFailAsWithLibbz2) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "tesmor " + std::to_string(i * 7919 % 1000) + "\n";
  std::vector<uint8_t> built = zpwriter::Bzip2Compress(text.data(), text.size(), 1);
  const std::string real(built.begin(), built.end());
  uint64_t endAt = 0;
  bool isEnd = false;
  bz2bits::MagicScanner scanner;
  ASSERT_TRUE(scanner.find(built.data(), 33, real.size() * 8 - 79, &endAt, &isEnd));
  ASSERT_TRUE(isEnd);
  const uint32_t n = static_cast<uint32_t>(text.size());  // no runs of four: the block's length

  std::vector<unsigned> tooMany(100001, 2);  // level 1 holds 100000 bytes
  std::vector<unsigned> longRun(17, 0);      // 2^17 - 1 bytes of one
  std::vector<unsigned> endlessRun(22, 1);   // more run digits than any block needs
  BlockPlan badSelector = Plan({2, 2});
  badSelector.selectors = {2};
  BlockPlan noSelectors = Plan({2, 2});
  noSelectors.selectorCount = 0;
  BlockPlan oneGroup = Plan({2, 2});
  oneGroup.groups = 1;
  BlockPlan sevenGroups = Plan({2, 2});
  sevenGroups.groups = 7;
  BlockPlan lengthZero = Plan({2, 2});
  lengthZero.startLength = 0;
  BlockPlan length21 = Plan({2, 2});
  length21.startLength = 21;
  BlockPlan nothingUsed = Plan({});
  nothingUsed.used = {};
  BlockPlan randomised = Plan({2, 2}, 1);
  randomised.randomised = 1;
  BlockPlan pastSelectors = Plan(std::vector<unsigned>(60, 2));
  pastSelectors.selectors = {0};
  BlockPlan owedCount = Plan({1, 0});  // "aaaa" and the block ends
  owedCount.used = {'a'};

  struct Case {
    const char* what;
    std::string stream;
    int error;
    int libbz2 = 1;  // libbz2's result where it differs from ours
  } cases[] = {
      {"block CRC differs", Replaced(real, 32 + 48, 0x12345678, 32), bz2dec::DATA_ERROR},
      {"combined CRC differs", Replaced(real, endAt + 48, 0x9ABCDEF0, 32), bz2dec::DATA_ERROR},
      {"cut inside the block", real.substr(0, real.size() / 2), bz2dec::TRUNCATED},
      {"cut inside the end marker", real.substr(0, static_cast<size_t>(endAt / 8 + 3)), bz2dec::TRUNCATED},
      {"last byte missing", real.substr(0, real.size() - 1), bz2dec::TRUNCATED},
      {"only the header", real.substr(0, 4), bz2dec::TRUNCATED},
      {"empty", "", bz2dec::TRUNCATED},
      {"not bzip2", "BZx9" + real.substr(4), bz2dec::MAGIC_ERROR},
      {"block size digit 0", "BZh0" + real.substr(4), bz2dec::MAGIC_ERROR},
      {"block magic differs", Replaced(real, 32, 0x314159265358ull, 48), bz2dec::DATA_ERROR},
      {"origPtr beyond any block", Replaced(real, 32 + 81, 100011, 24), bz2dec::DATA_ERROR},
      {"origPtr at the block's length", Replaced(real, 32 + 81, n, 24), bz2dec::DATA_ERROR},
      // Refused here; no encoder has written the form since 1999.
      {"randomised block", Sealed(randomised), bz2dec::DATA_ERROR, BZ_STREAM_END},
      {"selector beyond the groups", Stream(badSelector), bz2dec::DATA_ERROR},
      {"no selectors", Stream(noSelectors), bz2dec::DATA_ERROR},
      {"one group", Stream(oneGroup), bz2dec::DATA_ERROR},
      {"seven groups", Stream(sevenGroups), bz2dec::DATA_ERROR},
      {"code length 0", Stream(lengthZero), bz2dec::DATA_ERROR},
      {"code length 21", Stream(length21), bz2dec::DATA_ERROR},
      {"no byte in use", Stream(nothingUsed), bz2dec::DATA_ERROR},
      {"more symbols than selectors cover", Stream(pastSelectors), bz2dec::DATA_ERROR},
      {"more bytes than the block size", Stream(Plan(tooMany)), bz2dec::DATA_ERROR},
      {"a run beyond the block size", Stream(Plan(longRun)), bz2dec::DATA_ERROR},
      {"a run of 22 digits", Stream(Plan(endlessRun)), bz2dec::DATA_ERROR},
      {"four equal bytes without their count", Sealed(owedCount), bz2dec::DATA_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Decoded theirs = Theirs(c.stream);
    // libbz2 waits for more where we report the input's end.
    int expectedTheirs = c.error == bz2dec::TRUNCATED ? BZ_OK : c.error;
    if (c.libbz2 != 1) expectedTheirs = c.libbz2;
    EXPECT_EQ(theirs.result, expectedTheirs);
    for (size_t run : {size_t{0}, size_t{1}, size_t{5}}) {
      Decoded ours = Ours(c.stream, run, 1000);
      EXPECT_EQ(ours.result, c.error) << "in runs of " << run;
      // What both handed out agrees (libbz2 drops what one call produced
      // when it finds a run's count missing).
      size_t common = std::min(ours.bytes.size(), theirs.bytes.size());
      if (c.libbz2 == 1) {
        EXPECT_EQ(ours.bytes.compare(0, common, theirs.bytes, 0, common), 0) << "in runs of " << run;
      }
    }
  }
  Decoded intact = Ours(real, 5, 1000);
  EXPECT_EQ(intact.result, bz2dec::STREAM_END);
  EXPECT_EQ(intact.bytes, text);
}

}  // namespace
}  // namespace zptest
