// The own bzip2 block encoder: its cyclic sort against a sort of the
// rotations themselves, and its blocks decoded by libbz2 and by the bzip2
// program, on data of the shapes that take each path of the encoder.
#include "archive/writer/bzip2_block_encoder.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "archive/writer/bzip2_block_sort.h"
#include "archive/writer/bzip2_splice.h"
#include "archive/writer/writer.h"
#include "tests/support/archive_plans.h"
#include "tests/support/scratch_dir.h"

namespace zptest {
namespace {

std::optional<std::string> Libbz2Decode(const std::vector<uint8_t>& stream, size_t size) {
  std::string out(size + 1, '\0');
  unsigned outSize = static_cast<unsigned>(out.size());
  if (BZ2_bzBuffToBuffDecompress(&out[0], &outSize,
                                 const_cast<char*>(reinterpret_cast<const char*>(stream.data())),
                                 static_cast<unsigned>(stream.size()), 0, 0) != BZ_OK)
    return std::nullopt;
  out.resize(outSize);
  return out;
}

// What `bzip2 -dc` makes of the stream; nullopt when it fails.
std::optional<std::string> ProgramDecode(const std::vector<uint8_t>& stream) {
  // A directory of its own: tests of other builds may run at the same time.
  ScratchDir dir("block-encoder");
  std::string in = dir / "in.bz2", out = dir / "out";
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
  std::string cmd = std::string("timeout 60 ") + ZP_BZIP2_PROGRAM + " -dc < '" + in + "' > '" + out + "'";
  int rc = std::system(cmd.c_str());
  std::ifstream f(out, std::ios::binary);
  std::string back((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (rc != 0) return std::nullopt;
  return back;
}

std::string Random(size_t size, unsigned seed, int alphabet = 256) {
  std::mt19937 gen(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(gen() % static_cast<unsigned>(alphabet));
  return s;
}

std::string Repeat(const std::string& word, size_t size) {
  std::string s;
  while (s.size() < size) s += word;
  s.resize(size);
  return s;
}

// As much of `data` as fills one block of `level`.
std::string OneBlock(const std::string& data, int level) {
  return data.substr(0, zpwriter::BlockInput(reinterpret_cast<const uint8_t*>(data.data()),
                                              data.size(), level));
}

// The last column of the sorted rotations, sorted as rotations.
std::string NaiveBwt(const std::string& s, std::vector<int>* rows) {
  size_t n = s.size();
  std::string twice = s + s;
  rows->resize(n);
  for (size_t i = 0; i < n; ++i) (*rows)[i] = static_cast<int>(i);
  std::sort(rows->begin(), rows->end(),
            [&](int a, int b) { return twice.compare(a, n, twice, b, n) < 0; });
  std::string last;
  for (int r : *rows) last += s[(r + n - 1) % n];
  return last;
}

TEST(CyclicBwt, IsTheRotationSort) {
  // Small alphabets make the repeats, borders and wrapping comparisons
  // that a suffix sort gets wrong; whole powers of a word take the path
  // of the repeated root.
  std::vector<std::string> blocks = {"a", "ab", "ba", "aaaa", "abab", "baba", "abcabcabc",
                                     "cabcab", "banana", "aab", "abaab", "zzzzzy", "yzzzzz"};
  for (unsigned seed = 0; seed < 400; ++seed)
    blocks.push_back(Random(1 + seed % 40, seed, 2 + static_cast<int>(seed % 3)));
  for (unsigned seed = 0; seed < 40; ++seed)
    blocks.push_back(Repeat(Random(1 + seed % 5, seed + 1000, 3), (1 + seed % 5) * (2 + seed % 4)));
  for (const std::string& s : blocks) {
    SCOPED_TRACE(s);
    int32_t n = static_cast<int32_t>(s.size());
    std::vector<uint8_t> bwt(s.size()), work(s.size());
    std::vector<int32_t> index(s.size());
    int32_t origin = zpwriter::CyclicBwt(reinterpret_cast<const uint8_t*>(s.data()), n, bwt.data(),
                                         work.data(), index.data());
    std::vector<int> rows;
    std::string want = NaiveBwt(s, &rows);
    EXPECT_EQ(std::string(bwt.begin(), bwt.end()), want);
    ASSERT_GE(origin, 0);
    ASSERT_LT(origin, n);
    // The row names a rotation equal to the block itself.
    std::string twice = s + s;
    EXPECT_EQ(twice.substr(static_cast<size_t>(rows[static_cast<size_t>(origin)]), s.size()), s);
  }
}

TEST(Bzip2BlockEncoder, EveryDecoderReadsTheBlockBack) {
  std::string text = SampleBytes(2 * 1000 * 1000, 11);
  std::string allBytes;
  for (int i = 0; i < 256; ++i) allBytes += static_cast<char>(i);
  std::string fours;  // grown by the run-length step: five bytes for four
  for (int i = 0; fours.size() < 2000000; ++i) fours += std::string(4, static_cast<char>(i % 7)) + "q";
  std::string mixed = Repeat(Random(65536, 5), 400000) + text.substr(0, 300000) + Random(100000, 6);
  struct Case {
    const char* name;
    std::string data;
    int level;
  } cases[] = {
      {"empty", "", 9},
      {"one byte", "x", 9},
      {"run of 4", "aaaa", 9},
      {"run of 5", "bbbbb", 9},
      {"run of 255", std::string(255, 'c'), 9},
      {"run of 256", std::string(256, 'd'), 9},
      {"runs of 259 and 510 between others", "x" + std::string(259, 'e') + "y" + std::string(510, 'e'), 9},
      {"all byte values", allBytes + allBytes, 9},
      {"period 1, a whole block", OneBlock(std::string(30 * 1000 * 1000, 'r'), 9), 9},
      {"period 2", Repeat("ab", 500000), 9},
      {"period 3, whole", Repeat("xyz", 300000), 9},
      {"period 3, cut", Repeat("xyz", 300001), 9},
      {"period 64 KiB", Repeat(Random(65536, 2), 880000), 9},
      {"64 KiB repeats among text and random", OneBlock(mixed, 9), 9},
      {"random", Random(880000, 3), 9},
      {"text, the largest block", OneBlock(text, 9), 9},
      {"text, the largest block of level 1", OneBlock(text, 1), 1},
      {"grown by the run-length step", OneBlock(fours, 9), 9},
  };
  zpwriter::Bzip2BlockEncoder encoder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> stream;
    ASSERT_EQ(encoder.encode(reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size(), c.level, &stream),
              zpwriter::Bzip2BlockEncoder::Result::ENCODED);
    std::optional<std::string> back = Libbz2Decode(stream, c.data.size());
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(*back == c.data);
    std::optional<std::string> program = ProgramDecode(stream);
    ASSERT_TRUE(program.has_value());
    EXPECT_TRUE(*program == c.data);
    // The tables are worth libbz2's: within a tenth of a percent.
    std::vector<uint8_t> theirs = zpwriter::Bzip2Compress(c.data.data(), c.data.size(), c.level);
    EXPECT_LE(static_cast<double>(stream.size()), 1.001 * static_cast<double>(theirs.size()) + 16)
        << theirs.size();
  }
}

TEST(Bzip2BlockEncoder, RefusesMoreThanOneBlock) {
  std::string text = SampleBytes(1000 * 1000, 12);
  std::string block = OneBlock(text, 1);
  std::vector<uint8_t> stream;
  zpwriter::Bzip2BlockEncoder encoder;
  using Result = zpwriter::Bzip2BlockEncoder::Result;
  EXPECT_EQ(encoder.encode(reinterpret_cast<const uint8_t*>(text.data()), block.size() + 64, 1, &stream),
            Result::TOO_LONG);
  EXPECT_EQ(encoder.encode(reinterpret_cast<const uint8_t*>(text.data()), 10, 0, &stream), Result::BAD_LEVEL);
  // The same encoder goes on with a block that fits.
  ASSERT_EQ(encoder.encode(reinterpret_cast<const uint8_t*>(block.data()), block.size(), 1, &stream),
            Result::ENCODED);
  EXPECT_EQ(Libbz2Decode(stream, block.size()), block);
}

}  // namespace
}  // namespace zptest
