// Bit reading, copying and the magic scan of bzip2 streams (see bzip2_bits.h).
#include "archive/bzip2_bits.h"

#include <cstring>

namespace bz2bits {
namespace {

// Big-endian on every platform, so the first byte's top bit becomes the top bit of v, matching the
// stream's bit order.
uint64_t Load64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

void Store64(uint8_t* p, uint64_t v) {
  for (int i = 7; i >= 0; --i) {
    p[i] = static_cast<uint8_t>(v);
    v >>= 8;
  }
}

// Up to 8 bits; what CopyBits's slow path moves at a time.
void CopySmall(uint8_t* dst, uint64_t dstBit, const uint8_t* src, uint64_t srcBit,
               uint64_t count) {
  while (count > 0) {
    // Bits left in the current dst byte: dstBit 3 leaves 5, so a 12-bit copy goes in pieces of 5
    // and 7.
    unsigned free = 8 - static_cast<unsigned>(dstBit & 7);
    unsigned take = count < free ? static_cast<unsigned>(count) : free;
    uint64_t v = ReadBits(src, srcBit, take);
    uint8_t* d = dst + (dstBit >> 3);
    unsigned shift = free - take;
    // With free 5 this is 0xE0. Bits behind the piece come out zero, so a copy must run forwards
    // and erases what followed it in its last byte.
    uint8_t keep = static_cast<uint8_t>(~(0xFFu >> (8 - free)));  // bits before dstBit
    *d = static_cast<uint8_t>((*d & keep) | (v << shift));
    dstBit += take;
    srcBit += take;
    count -= take;
  }
}

}  // namespace

// Gathers every byte the range touches, then shifts off the bits behind it. Up to 57 bits fit even
// at offset 7, as 7 + 57 = 64; more could push leading bits out of v.
uint64_t ReadBits(const uint8_t* buf, uint64_t bit, unsigned count) {
  if (count == 0) return 0;
  uint64_t first = bit >> 3, last = (bit + count - 1) >> 3;
  uint64_t v = 0;
  for (uint64_t i = first; i <= last; ++i) v = (v << 8) | buf[i];
  unsigned tail = static_cast<unsigned>(7 - ((bit + count - 1) & 7));
  v >>= tail;
  return count == 64 ? v : v & ((uint64_t{1} << count) - 1);
}

void PutBits(uint8_t* dst, uint64_t dstBit, uint64_t value, unsigned count) {
  uint8_t bytes[8];
  // Left-aligns the value so that its first bit is bit 0 of the buffer. The count must be at least
  // 1, since a shift by 64 is undefined.
  Store64(bytes, value << (64 - count));
  CopySmall(dst, dstBit, bytes, 0, count);
}

void CopyBits(uint8_t* dst, uint64_t dstBit, const uint8_t* src, uint64_t srcBit,
              uint64_t count) {
  // Up to the next byte of dst, then 64 bits at a time, then the rest.
  unsigned lead = static_cast<unsigned>((8 - (dstBit & 7)) & 7);
  if (lead > count) lead = static_cast<unsigned>(count);
  if (lead > 0) {
    CopySmall(dst, dstBit, src, srcBit, lead);
    dstBit += lead;
    srcBit += lead;
    count -= lead;
  }
  uint8_t* d = dst + (dstBit >> 3);
  const uint8_t* s = src + (srcBit >> 3);
  unsigned shift = static_cast<unsigned>(srcBit & 7);
  if (shift == 0) {
    uint64_t whole = count >> 3;
    std::memcpy(d, s, whole);
    d += whole;
    s += whole;
    count -= whole << 3;
  } else {
    // Each step reads nine source bytes: keep 72 bits in reach.
    while (count >= 72) {
      // The shift is 1 to 7 here, so the ninth byte supplies the low bits that the left shift
      // vacated.
      uint64_t v = (Load64(s) << shift) | (s[8] >> (8 - shift));
      Store64(d, v);
      d += 8;
      s += 8;
      count -= 64;
    }
  }
  if (count > 0) {
    *d = 0;
    CopySmall(d, 0, s, shift, count);
  }
}

MagicScanner::MagicScanner() {
  std::memset(pairs_, 0, sizeof pairs_);
  const uint64_t magics[] = {BLOCK_MAGIC, END_MAGIC};
  for (uint64_t magic : magics)
    for (unsigned s = 0; s < 8; ++s) {
      // The second and third bytes of a magic starting at bit s: for BLOCK_MAGIC and s = 0 they
      // are 0x4159.
      unsigned pair = static_cast<unsigned>((magic >> (24 + s)) & 0xFFFF);
      pairs_[pair >> 6] |= uint64_t{1} << (pair & 63);
    }
}

bool MagicScanner::find(const uint8_t* buf, uint64_t from, uint64_t to, uint64_t* at,
                        bool* isEnd) const {
  if (from >= to) return false;
  // A magic at bit 8(j-1)+s covers bytes j and j+1 whole.
  uint64_t j = (from >> 3) + 1;
  uint64_t lastJ = ((to - 1) >> 3) + 1;
  for (; j <= lastJ; ++j) {
    unsigned pair = (static_cast<unsigned>(buf[j]) << 8) | buf[j + 1];
    if (((pairs_[pair >> 6] >> (pair & 63)) & 1) == 0) continue;
    // The table only says that some placement fits, so each is compared in full. Rising j and s
    // make the first match the lowest position.
    for (unsigned s = 0; s < 8; ++s) {
      uint64_t p = 8 * (j - 1) + s;
      if (p < from || p >= to) continue;
      uint64_t v = ReadBits(buf, p, MAGIC_BITS);
      if (v == BLOCK_MAGIC || v == END_MAGIC) {
        *at = p;
        *isEnd = v == END_MAGIC;
        return true;
      }
    }
  }
  return false;
}

}  // namespace bz2bits
