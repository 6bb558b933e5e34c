// The bzip2 stream decoder: header, block tables, symbols, the inverse
// transform and the run-length step. Every field is checked where it is
// read, in stream order, as libbz2 checks it; the Huffman codes are
// resolved with libbz2's own arithmetic (first code and limit per length),
// so even code sets no encoder writes (incomplete or over-full) decode to
// the same symbols, or fail, as there.
#include "archive/bzip2_block_decoder.h"

#include <cstring>

#include "archive/bzip2_bits.h"
#include "archive/crc32_bzip2.h"
#include "platform/os2.h"

namespace bz2dec {

namespace {

constexpr int MAX_GROUPS = bz2bits::MOST_TABLES;
constexpr int MAX_ALPHA = 258;
constexpr int MAX_SELECTORS = 18002;
constexpr int MAX_CODE_LENGTH = 20;
using bz2bits::GROUP_SIZE;
// Codes up to this length are resolved by one look-up; longer ones (rare:
// the seldom symbols of a group) walk the lengths beyond it.
constexpr unsigned FAST_BITS = 10;

}  // namespace

// One coding table: the look-up (symbol << 5 | length, 0 where the code is
// longer or invalid) and the per-length limits, bases and symbol order.
struct GroupTable {
  uint16_t fast[1u << FAST_BITS];
  int32_t limit[MAX_CODE_LENGTH + 3];
  int32_t base[MAX_CODE_LENGTH + 3];
  uint16_t perm[MAX_ALPHA];
  int32_t used;
  int32_t minLength;
};

struct DecoderTables {
  GroupTable groups[MAX_GROUPS];
  uint8_t selectors[MAX_SELECTORS];
  uint8_t lengths[MAX_GROUPS][MAX_ALPHA];
  uint8_t mtf[256 + 16];  // the move-to-front list, with room for a 16-byte load
  uint8_t used[256];      // the block's byte values in rising order
  Bzip2Crc crc;
};

namespace {

void BuildTable(const uint8_t* lengths, int alphaSize, GroupTable* g) {
  int minLength = 32, maxLength = 0;
  for (int i = 0; i < alphaSize; ++i) {
    if (lengths[i] > maxLength) maxLength = lengths[i];
    if (lengths[i] < minLength) minLength = lengths[i];
  }
  int used = 0;
  for (int len = minLength; len <= maxLength; ++len)
    for (int s = 0; s < alphaSize; ++s)
      if (lengths[s] == len) g->perm[used++] = static_cast<uint16_t>(s);
  // base[len]: the symbols shorter than len; then the first code of each
  // length, less the symbols before it, as libbz2 computes them.
  int32_t* base = g->base;
  int32_t* limit = g->limit;
  for (int i = 0; i < MAX_CODE_LENGTH + 3; ++i) base[i] = limit[i] = 0;
  for (int s = 0; s < alphaSize; ++s) ++base[lengths[s] + 1];
  for (int i = 1; i < MAX_CODE_LENGTH + 3; ++i) base[i] += base[i - 1];
  int32_t vec = 0;
  for (int len = minLength; len <= maxLength; ++len) {
    vec += base[len + 1] - base[len];
    limit[len] = vec - 1;
    vec <<= 1;
  }
  for (int len = minLength + 1; len <= maxLength; ++len)
    base[len] = ((limit[len - 1] + 1) << 1) - base[len];
  g->used = used;
  g->minLength = minLength;

  // The look-up: each pattern of FAST_BITS bits walked as a code would be.
  for (uint32_t p = 0; p < (1u << FAST_BITS); ++p) {
    uint16_t entry = 0;
    for (int len = minLength; len <= static_cast<int>(FAST_BITS); ++len) {
      int32_t code = static_cast<int32_t>(p >> (FAST_BITS - len));
      if (code <= limit[len]) {
        int32_t at = code - base[len];
        if (at >= 0 && at < used) entry = static_cast<uint16_t>(g->perm[at] << 5 | len);
        break;
      }
    }
    g->fast[p] = entry;
  }
}

// Moves the list's front and back part of one size, [0, n) in all, up by
// one byte: both are read before either is written, so no loop runs as
// often as n says (whose end would be a branch mispredicted at random).
template <size_t SIZE>
inline void MoveUp(uint8_t* list, uint32_t n) {
  uint8_t front[SIZE], back[SIZE];
  std::memcpy(front, list, SIZE);
  std::memcpy(back, list + n - SIZE, SIZE);
  std::memcpy(list + 1, front, SIZE);
  std::memcpy(list + n - SIZE + 1, back, SIZE);
}

// The move-to-front list of the symbol pass (256 bytes and 16 of room).
// Its first 16 bytes, where most moves fall, are held in a register: a
// move there is a few operations on it, with no trip through memory.
class MoveToFrontList {
 public:
  explicit MoveToFrontList(uint8_t* list) : list_(list) {
#if defined(__SIZEOF_INT128__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(&front_, list, 16);
#endif
  }
#if defined(__SIZEOF_INT128__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint8_t first() const { return static_cast<uint8_t>(front_); }
  // Moves list[n] to the front and returns it.
  uint8_t move(uint32_t n) {
    uint8_t c;
    if (n < 16) {
      c = static_cast<uint8_t>(front_ >> (8 * n));
      unsigned __int128 moved = ~static_cast<unsigned __int128>(0) >> (8 * (15 - n));
      front_ = (front_ & ~moved) | ((front_ << 8) & moved) | c;
      return c;
    }
    // The list in memory lags behind the register in its first 16 bytes.
    std::memcpy(list_, &front_, 16);
    c = list_[n];
    if (n < 32)
      MoveUp<16>(list_, n);
    else if (n < 64)
      MoveUp<32>(list_, n);
    else if (n < 128)
      MoveUp<64>(list_, n);
    else
      MoveUp<128>(list_, n);
    front_ = (front_ << 8) | c;
    return c;
  }

 private:
  unsigned __int128 front_;
#else
  uint8_t first() const { return list_[0]; }
  uint8_t move(uint32_t n) {
    uint8_t c = list_[n];
    std::memmove(list_ + 1, list_, n);
    list_[0] = c;
    return c;
  }

 private:
#endif
  uint8_t* list_;
};

// The block's memory: the walk's 3-byte entries first, the last column of
// the transform (one byte per position) in its last quarter, where the
// ranks of the groups of 16 go once the entries are built.
uint8_t* LastColumn(uint32_t* memory, uint32_t blockMax) {
  return reinterpret_cast<uint8_t*>(memory) + 3 * static_cast<size_t>(blockMax);
}

// The entry at `pos`: its low 24 bits (the fourth byte read is the next
// entry's or the last column's, inside the block's memory).
inline uint32_t Entry(const uint8_t* vector, uint32_t pos) {
  const uint8_t* at = vector + 3 * static_cast<size_t>(pos);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint32_t v;
  std::memcpy(&v, at, 4);
  return v & 0xFFFFFF;
#else
  return at[0] | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16;
#endif
}

}  // namespace

void StreamDecoder::start(const Input& input, void* memory, size_t size) {
  release();
  lent_ = memory;
  lentSize_ = size;
  in_ = input;
  bits_ = 0;
  count_ = 0;
  padBits_ = 0;
  state_ = State::HEADER;
  result_ = 0;
  combined_ = 0;
  left_ = 0;
  copies_ = 0;
}

size_t StreamDecoder::MemoryFor(int digit) {
  return sizeof(DecoderTables) + static_cast<size_t>(digit) * 100000 * sizeof(uint32_t);
}

void StreamDecoder::release() {
  if (memory_ != lent_) rtl::free(memory_);
  memory_ = nullptr;
  tables_ = nullptr;
  tt_ = nullptr;
}

void StreamDecoder::refillSlowly() {
  while (count_ <= 56) {
    if (in_.next == in_.end) {
      if (in_.more == nullptr || !in_.more(in_.context, &in_.next, &in_.end) || in_.next == in_.end) {
        in_.next = in_.end = nullptr;
        in_.more = nullptr;
        padBits_ += 8;  // zero bits: the register's low end is already clear
        count_ += 8;
      }
      continue;
    }
    bits_ |= static_cast<uint64_t>(*in_.next++) << (56 - count_);
    count_ += 8;
  }
}

int StreamDecoder::fail(int code) {
  // A check that failed on bits behind the input's end is only an input
  // that ended early: more of it might have been a good stream.
  if (code != MEM_ERROR && pastEnd()) code = TRUNCATED;
  state_ = State::FAILED;
  result_ = code;
  release();
  return code;
}

int StreamDecoder::readHeader() {
  uint32_t head = take(32);
  if (pastEnd()) return TRUNCATED;
  uint32_t digit = head & 0xFF;
  if ((head >> 8) != 0x425A68u || digit < '1' || digit > '9') return MAGIC_ERROR;  // "BZh"
  blockMax_ = (digit - '0') * 100000;
  size_t need = MemoryFor(static_cast<int>(digit - '0'));
  memory_ = lent_ != nullptr && need <= lentSize_ ? lent_ : rtl::malloc(need);
  if (memory_ == nullptr) return MEM_ERROR;
  tables_ = static_cast<DecoderTables*>(memory_);
  // The list's tail beyond the bytes in use is only ever carried along
  // (16 bytes are shifted at once); clear, it never holds stale bytes.
  std::memset(tables_->mtf, 0, sizeof tables_->mtf);
  tt_ = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(memory_) + sizeof(DecoderTables));
  BuildBzip2Crc(&tables_->crc);
  return 0;
}

int StreamDecoder::readBlock() {
  uint64_t magic = static_cast<uint64_t>(take(24)) << 24;
  magic |= take(24);
  if (magic == bz2bits::END_MAGIC) {
    uint32_t stored = take(32);
    if (pastEnd()) return TRUNCATED;
    return stored == combined_ ? STREAM_END : DATA_ERROR;
  }
  if (magic != bz2bits::BLOCK_MAGIC) return DATA_ERROR;
  storedCrc_ = take(32);
  uint32_t randomised = take(1);
  origPtr_ = take(24);
  if (origPtr_ > 10 + blockMax_) return DATA_ERROR;
  if (randomised != 0) return DATA_ERROR;
  int r = readTables();
  if (r == 0) r = readSymbols();
  if (r == 0 && pastEnd()) r = TRUNCATED;
  return r;
}

int StreamDecoder::readTables() {
  DecoderTables& t = *tables_;
  // The bytes in use: 16 bits for the ranges of 16, then 16 for each used.
  uint32_t ranges = take(16);
  int inUse = 0;
  for (int i = 0; i < 16; ++i) {
    if ((ranges & (0x8000u >> i)) == 0) continue;
    uint32_t bytes = take(16);
    for (int j = 0; j < 16; ++j)
      if (bytes & (0x8000u >> j)) t.mtf[inUse++] = static_cast<uint8_t>(i * 16 + j);
  }
  if (inUse == 0) return DATA_ERROR;
  alphaSize_ = inUse + 2;

  groups_ = static_cast<int>(take(3));
  if (groups_ < 2 || groups_ > MAX_GROUPS) return DATA_ERROR;
  int selectors = static_cast<int>(take(15));
  if (selectors < 1) return DATA_ERROR;
  // Selectors, move-to-front coded in unary. Encoders that round their
  // count up write more than can be used; those are read and dropped.
  uint8_t order[MAX_GROUPS] = {0, 1, 2, 3, 4, 5};
  for (int i = 0; i < selectors; ++i) {
    int j = 0;
    while (take(1) != 0)
      if (++j >= groups_) return DATA_ERROR;
    if (i < MAX_SELECTORS) {
      uint8_t g = order[j];
      for (; j > 0; --j) order[j] = order[j - 1];
      order[0] = g;
      t.selectors[i] = g;
    }
  }
  selectors_ = selectors < MAX_SELECTORS ? selectors : MAX_SELECTORS;

  // Code lengths, delta coded, each within 1..20 at every step.
  for (int g = 0; g < groups_; ++g) {
    int length = static_cast<int>(take(5));
    for (int s = 0; s < alphaSize_; ++s) {
      for (;;) {
        if (length < 1 || length > MAX_CODE_LENGTH) return DATA_ERROR;
        if (take(1) == 0) break;
        length += take(1) == 0 ? 1 : -1;
      }
      t.lengths[g][s] = static_cast<uint8_t>(length);
    }
  }
  for (int g = 0; g < groups_; ++g) BuildTable(t.lengths[g], alphaSize_, &t.groups[g]);
  return 0;
}

int StreamDecoder::readSymbols() {
  DecoderTables& t = *tables_;
  MoveToFrontList mtf(t.mtf);
  uint8_t* last = LastColumn(tt_, blockMax_);
  const uint32_t eob = static_cast<uint32_t>(alphaSize_ - 1);
  const uint32_t most = blockMax_;
  uint32_t counts[256] = {};
  uint32_t n = 0;
  uint32_t run = 0;        // the run of the front byte being summed up
  unsigned runDigits = 0;  // RUNA/RUNB symbols so far
  int group = -1;
  int groupLeft = 0;
  const GroupTable* g = nullptr;
  int r = 0;
  // The bit register in locals: the byte stores below could alias the
  // members, which would then go through memory at every symbol.
  uint64_t bits = bits_;
  unsigned count = count_;
  const uint8_t* next = in_.next;
  const uint8_t* inEnd = in_.end;

  for (;;) {
    if (groupLeft == 0) {
      if (++group >= selectors_) {
        r = DATA_ERROR;
        break;
      }
      if (padBits_ > count) {
        r = TRUNCATED;
        break;
      }
      g = &t.groups[t.selectors[group]];
      groupLeft = GROUP_SIZE;
    }
    --groupLeft;
    if (count < MAX_CODE_LENGTH + 1) {
      if (inEnd - next >= 8) {
        uint64_t w = 0;
        for (int i = 0; i < 8; ++i) w = (w << 8) | next[i];
        bits |= w >> count;
        next += (63 - count) >> 3;
        count |= 56;
      } else {
        bits_ = bits;
        count_ = count;
        in_.next = next;
        refillSlowly();
        bits = bits_;
        count = count_;
        next = in_.next;
        inEnd = in_.end;
      }
    }
    uint32_t entry = g->fast[bits >> (64 - FAST_BITS)];
    uint32_t sym;
    if (entry != 0) {
      bits <<= entry & 31;
      count -= entry & 31;
      sym = entry >> 5;
    } else {
      unsigned len = static_cast<unsigned>(g->minLength);
      int32_t code = static_cast<int32_t>(bits >> (64 - len));
      while (code > g->limit[len] && len < MAX_CODE_LENGTH) code = static_cast<int32_t>(bits >> (64 - ++len));
      int32_t at = code - g->base[len];
      if (code > g->limit[len] || at < 0 || at >= g->used) {
        r = DATA_ERROR;
        break;
      }
      bits <<= len;
      count -= len;
      sym = g->perm[at];
    }

    if (sym <= 1) {  // RUNA, RUNB: a digit of the run length, in base 2 from 1
      if (runDigits >= 21) {
        r = DATA_ERROR;
        break;
      }
      run += (sym + 1) << runDigits;
      ++runDigits;
      continue;
    }
    if (runDigits != 0) {
      if (run > most - n) {
        r = DATA_ERROR;
        break;
      }
      uint8_t c = mtf.first();
      counts[c] += run;
      std::memset(last + n, c, run);
      n += run;
      run = 0;
      runDigits = 0;
    }
    if (sym == eob) break;
    if (n >= most) {
      r = DATA_ERROR;
      break;
    }
    uint8_t c = mtf.move(sym - 1);
    ++counts[c];
    last[n++] = c;
  }
  bits_ = bits;
  count_ = count;
  in_.next = next;
  if (r != 0) return r;
  if (origPtr_ >= n) return DATA_ERROR;
  nblock_ = n;
  buildVector(counts);
  return 0;
}

void StreamDecoder::buildVector(const uint32_t counts[256]) {
  // The sorted column F is the block's bytes in rising order, so the byte
  // at a position follows from the position: the rank of its byte among
  // the block's bytes is that of the first position of its group of 16
  // (a table over the groups) plus a difference below 16 kept in the
  // entry. An entry thus needs only the successor (20 bits) and that
  // difference: 3 bytes, a quarter less memory for the walk to miss in.
  DecoderTables& t = *tables_;
  uint32_t next[256];
  uint32_t firstWhole[256];  // the first group of 16 that holds only this byte
  uint32_t headDelta[256];   // the difference in the group before it, above bit 20
  uint32_t sum = 0;
  uint32_t rank = 0;
  uint32_t coverRank = 0;  // the rank of the byte at the last group start before `sum`
  for (uint32_t c = 0; c < 256; ++c) {
    next[c] = sum;
    firstWhole[c] = (sum + 15) & ~15u;
    headDelta[c] = 0;
    if (counts[c] == 0) continue;
    if ((sum & 15) != 0) headDelta[c] = (rank - coverRank) << 20;
    if (firstWhole[c] < sum + counts[c]) coverRank = rank;
    t.used[rank++] = static_cast<uint8_t>(c);
    sum += counts[c];
  }
  uint8_t* vector = reinterpret_cast<uint8_t*>(tt_);
  const uint8_t* last = LastColumn(tt_, blockMax_);
  // The scattered writes below find the memory in this processor's cache
  // when one sequential pass has claimed it first, wherever it was before.
  std::memset(vector, 0, 3 * static_cast<size_t>(nblock_));
  // The writes run along 256 rising streams.
  for (uint32_t i = 0, n = nblock_; i < n; ++i) {
    uint32_t c = last[i];
    uint32_t j = next[c]++;
    uint32_t e = i | (headDelta[c] & (0u - static_cast<uint32_t>(j < firstWhole[c])));
    uint8_t* at = vector + 3 * static_cast<size_t>(j);
    at[0] = static_cast<uint8_t>(e);
    at[1] = static_cast<uint8_t>(e >> 8);
    at[2] = static_cast<uint8_t>(e >> 16);
  }
  // The rank of each group's first byte, where the last column was.
  uint8_t* groupRanks = LastColumn(tt_, blockMax_);
  rank = 0;
  sum = counts[t.used[0]];
  for (uint32_t g = 0, n = (nblock_ + 15) / 16; g < n; ++g) {
    while (sum <= g * 16) sum += counts[t.used[++rank]];
    groupRanks[g] = static_cast<uint8_t>(rank);
  }
  pos_ = origPtr_;
  left_ = nblock_;
  crc_ = 0xFFFFFFFFu;
  last_ = 256;
  run_ = 0;
  copies_ = 0;
}

size_t StreamDecoder::emit(uint8_t* out, size_t room) {
  uint8_t* o = out;
  uint8_t* const end = out + room;
  const uint8_t* vector = reinterpret_cast<const uint8_t*>(tt_);
  const uint8_t* groupRanks = LastColumn(tt_, blockMax_);
  const uint8_t* used = tables_->used;
  const uint32_t* crcBytes = tables_->crc.slices[0];
  uint32_t pos = pos_, left = left_, last = last_, run = run_, crc = crc_;
  for (;;) {
    if (copies_ != 0) {
      size_t n = static_cast<size_t>(end - o) < copies_ ? static_cast<size_t>(end - o) : copies_;
      std::memset(o, copyByte_, n);
      crc = Bzip2CrcUpdate(tables_->crc, crc, o, n);
      o += n;
      copies_ -= static_cast<uint32_t>(n);
      if (copies_ != 0) break;
    }
    if (o == end || left == 0) break;
    // Bytes of the walk until the output is full, the block ends, or four
    // equal bytes make the next one a count of further copies.
    uint8_t* stop = o + (static_cast<size_t>(end - o) < left ? static_cast<size_t>(end - o) : left);
    uint8_t* from = o;
    while (o != stop) {
      uint32_t v = Entry(vector, pos);
      uint32_t b = used[groupRanks[pos >> 4] + (v >> 20)];
      pos = v & 0xFFFFF;
      *o++ = static_cast<uint8_t>(b);
      // The CRC byte by byte beside the walk: it waits on the next load anyway.
      crc = (crc << 8) ^ crcBytes[(crc >> 24) ^ b];
      // Without a branch: a mispredicted one would hold up the next load.
      run = (run & (0u - static_cast<uint32_t>(b == last))) + 1;
      last = b;
      if (run == 4) break;
    }
    left -= static_cast<uint32_t>(o - from);
    if (run == 4 && left != 0) {
      uint32_t v = Entry(vector, pos);
      copies_ = used[groupRanks[pos >> 4] + (v >> 20)];
      pos = v & 0xFFFFF;
      --left;
      copyByte_ = static_cast<uint8_t>(last);
      run = 0;
      last = 256;
    }
  }
  pos_ = pos;
  left_ = left;
  last_ = last;
  run_ = run;
  crc_ = crc;
  return static_cast<size_t>(o - out);
}

int StreamDecoder::finishBlock() {
  // Four equal bytes at the block's end owe a count that is not there.
  if (run_ == 4) return DATA_ERROR;
  uint32_t crc = ~crc_;
  if (crc != storedCrc_) return DATA_ERROR;
  combined_ = ((combined_ << 1) | (combined_ >> 31)) ^ crc;
  return 0;
}

int StreamDecoder::decode(uint8_t* out, size_t room, size_t* produced) {
  *produced = 0;
  for (;;) {
    int r;
    switch (state_) {
      case State::HEADER:
        r = readHeader();
        if (r != 0) return fail(r);
        state_ = State::BLOCK;
        break;
      case State::BLOCK:
        r = readBlock();
        if (r == STREAM_END) {
          state_ = State::DONE;
          result_ = STREAM_END;
          release();
          return STREAM_END;
        }
        if (r != 0) return fail(r);
        state_ = State::EMIT;
        break;
      case State::EMIT:
        *produced += emit(out + *produced, room - *produced);
        if (left_ != 0 || copies_ != 0) return MORE_OUTPUT;
        r = finishBlock();
        if (r != 0) return fail(r);
        state_ = State::BLOCK;
        break;
      case State::DONE:
      case State::FAILED:
        return result_;
    }
  }
}

}  // namespace bz2dec
