// The encoder's move-to-front and zero-run coding against the plain rule,
// byte by byte, on blocks that take each of its paths: a first byte at
// place zero or not, zero runs around the lengths where the coding
// changes, places beyond the first sixteen, lengths around its stride.
#include "archive/writer/bzip2_move_to_front.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace zptest {
namespace {

std::vector<uint16_t> PlainSymbols(const std::vector<uint8_t>& bwt, const uint8_t rank[256], int inUse) {
  std::vector<uint8_t> list;
  for (int k = 0; k < inUse; ++k) list.push_back(static_cast<uint8_t>(k));
  std::vector<uint16_t> out;
  uint32_t zeros = 0;
  auto flush = [&] {
    // Bijective base two, lowest digit first: RUNA counts one, RUNB two.
    for (uint32_t z = zeros; z > 0; z = (z - 1) / 2) out.push_back(static_cast<uint16_t>((z - 1) & 1));
    zeros = 0;
  };
  for (uint8_t b : bwt) {
    uint8_t u = rank[b];
    size_t p = 0;
    while (list[p] != u) ++p;
    list.erase(list.begin() + static_cast<long>(p));
    list.insert(list.begin(), u);
    if (p == 0) {
      ++zeros;
      continue;
    }
    flush();
    out.push_back(static_cast<uint16_t>(p + 1));
  }
  flush();
  out.push_back(static_cast<uint16_t>(inUse + 1));
  return out;
}

TEST(MoveToFrontSymbols, FollowsThePlainRule) {
  std::vector<std::vector<uint8_t>> blocks = {{7}, {3, 3}, {9, 1}, {0, 0, 0, 5}};
  // Zero runs of every length from 1 to 40 between two other bytes, the
  // first byte at place zero (the least byte) and not.
  for (uint8_t lead : {0, 200}) {
    std::vector<uint8_t> b;
    for (int run = 1; run <= 40; ++run) {
      b.push_back(lead);
      b.push_back(100);
      b.insert(b.end(), static_cast<size_t>(run), 50);
    }
    blocks.push_back(b);
  }
  std::mt19937 gen(3);
  for (int alphabet : {2, 17, 40, 256})
    for (size_t size : {15, 16, 17, 31, 33, 1000, 70000}) {
      std::vector<uint8_t> b(size);
      // Runs of random lengths, so that zeros and places mix.
      for (size_t i = 0; i < size; ++i)
        b[i] = i > 0 && gen() % 3 == 0 ? b[i - 1] : static_cast<uint8_t>(gen() % static_cast<unsigned>(alphabet));
      blocks.push_back(b);
    }
  std::vector<uint8_t> all;  // every place of a full list
  for (int k = 0; k < 256; ++k) all.push_back(static_cast<uint8_t>(k));
  for (int k = 0; k < 256; ++k) all.push_back(static_cast<uint8_t>(255 - k));
  blocks.push_back(all);
  blocks.push_back(std::vector<uint8_t>(100000, 42));

  for (const auto& bwt : blocks) {
    SCOPED_TRACE(std::to_string(bwt.size()) + " bytes from " + std::to_string(bwt[0]));
    bool used[256] = {};
    for (uint8_t b : bwt) used[b] = true;
    uint8_t rank[256] = {};
    int inUse = 0;
    for (int c = 0; c < 256; ++c)
      if (used[c]) rank[c] = static_cast<uint8_t>(inUse++);
    std::vector<uint16_t> want = PlainSymbols(bwt, rank, inUse);
    std::vector<uint16_t> out(bwt.size() + 3);
    uint32_t freq[258];
    std::vector<int32_t> starts(bwt.size());
    std::vector<uint8_t> places(bwt.size());
    size_t m = zpwriter::MoveToFrontSymbols(bwt.data(), bwt.size(), rank, inUse, starts.data(), places.data(),
                                            out.data(), freq);
    out.resize(m);
    EXPECT_EQ(out, want);
    uint32_t counted[258] = {};
    for (uint16_t s : want) ++counted[s];
    for (int s = 0; s < 258; ++s) EXPECT_EQ(freq[s], counted[s]) << "symbol " << s;
  }
}

}  // namespace
}  // namespace zptest
