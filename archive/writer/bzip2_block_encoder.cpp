// The one-block bzip2 encoder (see bzip2_block_encoder.h). The tables are
// found as the format invites: the alphabet is first cut into as many
// ranges of about equal frequency as there are tables, each table cheap
// for its range; then, a few times over, every group of 50 symbols takes
// the table that codes it in the fewest bits and each table is rebuilt
// from the groups that took it.
#include "archive/writer/bzip2_block_encoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "archive/bzip2_bits.h"
#include "archive/crc32_bzip2.h"
#include "archive/writer/bzip2_block_sort.h"
#include "archive/writer/bzip2_huffman.h"
#include "archive/writer/bzip2_move_to_front.h"
#include "archive/writer/bzip2_runs.h"

namespace zpwriter {
namespace {

using bz2bits::GROUP_SIZE;
using bz2bits::MOST_TABLES;
constexpr int MOST_LENGTH = 17;
constexpr int PASSES = 4;
using bz2bits::RUN_A;
using bz2bits::RUN_B;

// The block's CRC, with the reader's tables (built once, on first use).
uint32_t BlockCrc(const uint8_t* data, size_t size) {
  static const Bzip2Crc tables = [] {
    Bzip2Crc t;
    BuildBzip2Crc(&t);
    return t;
  }();
  return ~Bzip2CrcUpdate(tables, 0xFFFFFFFFu, data, size);
}

// Bits, most significant first, into a buffer known to be big enough;
// they go out 32 at a time, with one test per call.
class BitSink {
 public:
  explicit BitSink(uint8_t* out) : out_(out), at_(out) {}
  void put(unsigned count, uint32_t value) {  // count <= 32
    bits_ = (bits_ << count) | value;
    pending_ += count;
    if (pending_ >= 32) {
      pending_ -= 32;
      uint32_t word = static_cast<uint32_t>(bits_ >> pending_);
      at_[0] = static_cast<uint8_t>(word >> 24);
      at_[1] = static_cast<uint8_t>(word >> 16);
      at_[2] = static_cast<uint8_t>(word >> 8);
      at_[3] = static_cast<uint8_t>(word);
      at_ += 4;
    }
  }
  size_t finish() {
    for (; pending_ >= 8; pending_ -= 8) *at_++ = static_cast<uint8_t>(bits_ >> (pending_ - 8));
    if (pending_ > 0) *at_++ = static_cast<uint8_t>(bits_ << (8 - pending_));
    pending_ = 0;
    return static_cast<size_t>(at_ - out_);
  }

 private:
  uint8_t* out_;
  uint8_t* at_;
  uint64_t bits_ = 0;
  unsigned pending_ = 0;
};

// The longest stream of a block of nMtf symbols: each in at most 17 bits,
// and the headers, symbol map, selectors and tables.
size_t StreamBound(size_t nMtf) { return nMtf * MOST_LENGTH / 8 + 32768; }

int TableCount(size_t nMtf) {
  if (nMtf < 200) return 2;
  if (nMtf < 600) return 3;
  if (nMtf < 1200) return 4;
  if (nMtf < 2400) return 5;
  return MOST_TABLES;
}

}  // namespace

bool Bzip2BlockEncoder::reserve(size_t blockBytes) {
  if (capacity_ >= blockBytes) return true;
  capacity_ = 0;
  block_.reset(new (std::nothrow) uint8_t[blockBytes]);
  work_.reset(new (std::nothrow) uint8_t[blockBytes]);
  index_.reset(new (std::nothrow) int32_t[blockBytes]);
  mtf_.reset(new (std::nothrow) uint16_t[blockBytes + 3]);
  selector_.reset(new (std::nothrow) uint8_t[blockBytes / GROUP_SIZE + 2]);
  stream_.reset(new (std::nothrow) uint8_t[StreamBound(blockBytes + 1)]);
  if (!block_ || !work_ || !index_ || !mtf_ || !selector_ || !stream_) return false;
  capacity_ = blockBytes;
  return true;
}

// Runs of 4 to 255 equal bytes become four of them and a count of the
// rest. SIZE_MAX when the result would exceed `room`. The bytes in front
// of the next run of four are copied as they are: most of text, at once.
size_t Bzip2BlockEncoder::runLength(const uint8_t* data, size_t size, size_t room, bool used[256]) {
  uint8_t* out = block_.get();
  size_t n = 0, i = 0;
  while (i < size) {
    if (i + FOURS_STRETCH + 3 <= size) {
      uint64_t fours = FoursAt(data + i);
      // No run of four starts in the stretch: whatever run ends it is
      // shorter than four, and stays as it is however it goes on.
      size_t plain = fours == 0 ? FOURS_STRETCH : static_cast<size_t>(__builtin_ctzll(fours));
      if (plain > 0 && n + plain <= room) {
        std::memcpy(out + n, data + i, plain);
        n += plain;
        i += plain;
        continue;
      }
    }
    uint8_t c = data[i];
    size_t run = 1;
    while (run < 255 && i + run < size && data[i + run] == c) ++run;
    size_t cost = run < 4 ? run : 5;
    if (n + cost > room) return SIZE_MAX;
    if (run < 4) {
      for (size_t k = 0; k < run; ++k) out[n++] = c;
    } else {
      out[n] = out[n + 1] = out[n + 2] = out[n + 3] = c;
      out[n + 4] = static_cast<uint8_t>(run - 4);
      n += 5;
    }
    i += run;
  }
  for (size_t k = 0; k < n; ++k) used[out[k]] = true;
  return n;
}

size_t Bzip2BlockEncoder::writeStream(uint32_t crc, int32_t origin, size_t nMtf, int alphabet,
                                      const bool used[256], const uint32_t freq[258], int level,
                                      uint8_t* out) {
  const uint16_t* mtf = mtf_.get();
  const int tables = TableCount(nMtf);
  const size_t groups = (nMtf + GROUP_SIZE - 1) / GROUP_SIZE;
  uint8_t length[MOST_TABLES][258];

  // Ranges of about equal frequency, the last table taking the lowest
  // symbols (zero runs, the most frequent) as its own.
  {
    size_t left = nMtf;
    int from = 0;
    for (int part = tables; part > 0; --part) {
      size_t target = left / static_cast<size_t>(part);
      size_t sum = 0;
      int to = from - 1;
      if (part == 1) {
        to = alphabet - 1;
      } else {
        while (sum < target && to < alphabet - 1) sum += freq[++to];
        // Stop short when the last symbol overshoots by more than half.
        if (to > from && sum > target && sum - target > freq[to] / 2) sum -= freq[to--];
      }
      for (int v = 0; v < alphabet; ++v) length[part - 1][v] = (v >= from && v <= to) ? 0 : 15;
      from = to + 1;
      left -= sum;
    }
  }

  uint8_t* selector = selector_.get();
  // Two sets of counts, for the symbols at even and odd places: equal
  // symbols in a row do not wait for each other's count.
  uint32_t tableFreq[2][MOST_TABLES][258];
  for (int pass = 0; pass < PASSES; ++pass) {
    // Ten bits per table per symbol: 50 symbols of at most 17 bits fit.
    uint64_t packed[258];
    for (int v = 0; v < alphabet; ++v) {
      uint64_t p = 0;
      for (int t = 0; t < tables; ++t) p |= static_cast<uint64_t>(length[t][v]) << (10 * t);
      packed[v] = p;
    }
    std::memset(tableFreq, 0, sizeof(tableFreq));
    for (size_t g = 0; g < groups; ++g) {
      size_t from = g * GROUP_SIZE, to = std::min(nMtf, from + GROUP_SIZE);
      uint64_t cost = 0;
      for (size_t i = from; i < to; ++i) cost += packed[mtf[i]];
      int best = 0;
      uint32_t bestCost = static_cast<uint32_t>(cost & 1023);
      for (int t = 1; t < tables; ++t) {
        uint32_t c = static_cast<uint32_t>((cost >> (10 * t)) & 1023);
        if (c < bestCost) {
          bestCost = c;
          best = t;
        }
      }
      selector[g] = static_cast<uint8_t>(best);
      size_t i = from;
      for (; i + 2 <= to; i += 2) {
        ++tableFreq[0][best][mtf[i]];
        ++tableFreq[1][best][mtf[i + 1]];
      }
      if (i < to) ++tableFreq[0][best][mtf[i]];
    }
    for (int t = 0; t < tables; ++t) {
      for (int v = 0; v < alphabet; ++v) tableFreq[0][t][v] += tableFreq[1][t][v];
      HuffmanLengths(tableFreq[0][t], alphabet, MOST_LENGTH, length[t]);
    }
  }

  uint32_t code[MOST_TABLES][258];
  for (int t = 0; t < tables; ++t) CanonicalCodes(length[t], alphabet, code[t]);

  BitSink bits(out);
  bits.put(24, 0x425A68u);  // "BZh"
  bits.put(8, static_cast<uint32_t>('0' + level));
  bits.put(24, static_cast<uint32_t>(bz2bits::BLOCK_MAGIC >> 24));
  bits.put(24, static_cast<uint32_t>(bz2bits::BLOCK_MAGIC & 0xFFFFFF));
  bits.put(32, crc);
  bits.put(1, 0);  // not randomised
  bits.put(24, static_cast<uint32_t>(origin));
  uint32_t ranges = 0;
  for (int r = 0; r < 16; ++r)
    for (int k = 0; k < 16; ++k)
      if (used[r * 16 + k]) ranges |= 0x8000u >> r;
  bits.put(16, ranges);
  for (int r = 0; r < 16; ++r) {
    if (!(ranges & (0x8000u >> r))) continue;
    uint32_t map = 0;
    for (int k = 0; k < 16; ++k)
      if (used[r * 16 + k]) map |= 0x8000u >> k;
    bits.put(16, map);
  }
  bits.put(3, static_cast<uint32_t>(tables));
  bits.put(15, static_cast<uint32_t>(groups));
  uint8_t recent[MOST_TABLES];
  for (int t = 0; t < tables; ++t) recent[t] = static_cast<uint8_t>(t);
  for (size_t g = 0; g < groups; ++g) {
    int p = 0;
    while (recent[p] != selector[g]) ++p;
    for (int k = p; k > 0; --k) recent[k] = recent[k - 1];
    recent[0] = selector[g];
    bits.put(static_cast<unsigned>(p + 1), ((1u << p) - 1) << 1);  // p ones, a zero
  }
  for (int t = 0; t < tables; ++t) {
    int current = length[t][0];
    bits.put(5, static_cast<uint32_t>(current));
    for (int v = 0; v < alphabet; ++v) {
      while (current < length[t][v]) {
        bits.put(2, 2);
        ++current;
      }
      while (current > length[t][v]) {
        bits.put(2, 3);
        --current;
      }
      bits.put(1, 0);
    }
  }
  for (size_t g = 0; g < groups; ++g) {
    const uint8_t* len = length[selector[g]];
    const uint32_t* cod = code[selector[g]];
    size_t from = g * GROUP_SIZE, to = std::min(nMtf, from + GROUP_SIZE);
    for (size_t i = from; i < to; ++i) bits.put(len[mtf[i]], cod[mtf[i]]);
  }
  bits.put(24, static_cast<uint32_t>(bz2bits::END_MAGIC >> 24));
  bits.put(24, static_cast<uint32_t>(bz2bits::END_MAGIC & 0xFFFFFF));
  bits.put(32, crc);  // one block: the stream's CRC is its own
  return bits.finish();
}

Bzip2BlockEncoder::Result Bzip2BlockEncoder::encode(const uint8_t* data, size_t size, int level,
                                                    std::vector<uint8_t>* out) {
  out->clear();
  if (level < 1 || level > 9) return Result::BAD_LEVEL;
  if (size == 0) {
    const uint8_t empty[14] = {'B', 'Z', 'h', static_cast<uint8_t>('0' + level),
                               0x17, 0x72, 0x45, 0x38, 0x50, 0x90, 0, 0, 0, 0};
    out->assign(empty, empty + sizeof(empty));
    return Result::ENCODED;
  }
  // The block limit libbz2 keeps to, which every decoder accepts.
  const size_t room = static_cast<size_t>(level) * 100000 - 19;
  if (!reserve(room)) return Result::NO_MEMORY;
  bool used[256] = {};
  size_t n = runLength(data, size, room, used);
  if (n == SIZE_MAX) return Result::TOO_LONG;
  uint32_t crc = BlockCrc(data, size);
  int32_t origin = CyclicBwt(block_.get(), static_cast<int32_t>(n), block_.get(), work_.get(),
                             index_.get());
  // The suffix sort fails only when its own buckets find no memory.
  if (origin < 0) return Result::NO_MEMORY;
  uint8_t rank[256];
  int inUse = 0;
  for (int c = 0; c < 256; ++c)
    if (used[c]) rank[c] = static_cast<uint8_t>(inUse++);
  uint32_t freq[258];
  // The suffix array and the rotated block are scratch from here on.
  size_t nMtf =
      MoveToFrontSymbols(block_.get(), n, rank, inUse, index_.get(), work_.get(), mtf_.get(), freq);
  const int alphabet = inUse + 2;
  // Written beside and copied, so that the stream holds no more memory
  // than its size while it waits to be spliced.
  size_t bytes = writeStream(crc, origin, nMtf, alphabet, used, freq, level, stream_.get());
  out->assign(stream_.get(), stream_.get() + bytes);
  return Result::ENCODED;
}

}  // namespace zpwriter
