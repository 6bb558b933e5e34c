// The file checksum: table build, byte-wise register step and the sliced
// variant used on entry data, which folds long runs with carry-less
// multiplication where the processor has it, 64 bytes to an instruction
// where it has the wide form.
#include "archive/checksum.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define ZP_CRC_FOLD 1
#endif

#include "common/little_endian.h"

void BuildCrcTable(uint32_t table[256]) {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t value = i;
    for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ CRC_POLYNOMIAL : value >> 1;
    table[i] = value;
  }
}

uint32_t CrcUpdate(const uint32_t table[256], uint32_t reg, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) reg = CrcStep(table, reg, p[i]);
  return reg;
}

void BuildCrcSlices(const uint32_t table[256], CrcSlices* out) {
  std::memcpy(out->slices[0], table, sizeof out->slices[0]);
  for (int k = 1; k < 16; ++k)
    for (int i = 0; i < 256; ++i) {
      uint32_t prev = out->slices[k - 1][i];
      out->slices[k][i] = (prev >> 8) ^ table[prev & 0xFF];
    }
}

namespace {

#ifdef ZP_CRC_FOLD

constexpr uint32_t Reverse32(uint32_t v) {
  uint32_t r = 0;
  for (int i = 0; i < 32; ++i) r |= ((v >> i) & 1u) << (31 - i);
  return r;
}

// x^n modulo the polynomial, with coefficient d at bit 63 - d. A run of
// bytes loaded little-endian has its earliest bit at bit 0, so multiplying
// one of its 64-bit halves by this constant gives that half times x^(n+1),
// reduced, in the same bit order.
constexpr uint64_t FoldConstant(unsigned n) {
  uint32_t normal = Reverse32(CRC_POLYNOMIAL);  // coefficient d at bit d
  uint32_t r = 1;
  for (unsigned i = 0; i < n; ++i) r = (r & 0x80000000u) ? (r << 1) ^ normal : r << 1;
  return static_cast<uint64_t>(Reverse32(r)) << 32;
}

// Moving 16 bytes forward by D bits: the first half (bytes 0-7) stands
// D + 64 bits before the end, the second half D bits.
constexpr uint64_t BY512_FIRST = FoldConstant(512 + 63), BY512_SECOND = FoldConstant(512 - 1);
constexpr uint64_t BY128_FIRST = FoldConstant(128 + 63), BY128_SECOND = FoldConstant(128 - 1);
constexpr uint64_t BY2048_FIRST = FoldConstant(2048 + 63), BY2048_SECOND = FoldConstant(2048 - 1);

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  __m128i first = _mm_clmulepi64_si128(x, k, 0x00);
  __m128i second = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(first, second), next);
}

// Reduces the 64 bytes `head` followed by `size` bytes at `p` to 16 that
// leave the register the same when run from 0; returns how many bytes of
// `p` it took (a multiple of 16).
__attribute__((target("pclmul,sse2"))) size_t FoldRun(uint32_t reg, const uint8_t* head,
                                                      const uint8_t* p, size_t size,
                                                      uint8_t out[16]) {
  auto load = [](const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
  // The register stands for the first four bytes XORed with it.
  __m128i x0 = _mm_xor_si128(load(head), _mm_cvtsi32_si128(static_cast<int>(reg)));
  __m128i x1 = load(head + 16), x2 = load(head + 32), x3 = load(head + 48);
  size_t used = 0;
  const __m128i k512 = _mm_set_epi64x(static_cast<long long>(BY512_SECOND),
                                      static_cast<long long>(BY512_FIRST));
  for (; size - used >= 64; used += 64) {
    x0 = Fold(x0, k512, load(p + used));
    x1 = Fold(x1, k512, load(p + used + 16));
    x2 = Fold(x2, k512, load(p + used + 32));
    x3 = Fold(x3, k512, load(p + used + 48));
  }
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(BY128_SECOND),
                                      static_cast<long long>(BY128_FIRST));
  __m128i x = Fold(Fold(Fold(x0, k128, x1), k128, x2), k128, x3);
  for (; size - used >= 16; used += 16) x = Fold(x, k128, load(p + used));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x);
  return used;
}

__attribute__((target("avx512f,vpclmulqdq"))) inline __m512i FoldWide(__m512i x, __m512i k,
                                                                       __m512i next) {
  __m512i first = _mm512_clmulepi64_epi128(x, k, 0x00);
  __m512i second = _mm512_clmulepi64_epi128(x, k, 0x11);
  return _mm512_xor_si512(_mm512_xor_si512(first, second), next);
}

// A fold constant pair in each of the four 16-byte lanes.
__attribute__((target("avx512f"))) inline __m512i EveryLane(uint64_t first, uint64_t second) {
  long long f = static_cast<long long>(first), s = static_cast<long long>(second);
  return _mm512_set_epi64(s, f, s, f, s, f, s, f);
}

// The same four lanes as FoldRun, each 64 bytes wide: reduces `size` (at
// least 256) bytes to the 64 that leave the register the same when run
// from 0; returns how many bytes it took (a multiple of 256).
__attribute__((target("avx512f,vpclmulqdq"))) size_t FoldWideRun(uint32_t reg, const uint8_t* p,
                                                                 size_t size, uint8_t out[64]) {
  __m512i seed = _mm512_inserti32x4(_mm512_setzero_si512(),
                                    _mm_cvtsi32_si128(static_cast<int>(reg)), 0);
  __m512i z0 = _mm512_xor_si512(_mm512_loadu_si512(p), seed);
  __m512i z1 = _mm512_loadu_si512(p + 64), z2 = _mm512_loadu_si512(p + 128);
  __m512i z3 = _mm512_loadu_si512(p + 192);
  size_t used = 256;
  const __m512i k2048 = EveryLane(BY2048_FIRST, BY2048_SECOND);
  for (; size - used >= 256; used += 256) {
    z0 = FoldWide(z0, k2048, _mm512_loadu_si512(p + used));
    z1 = FoldWide(z1, k2048, _mm512_loadu_si512(p + used + 64));
    z2 = FoldWide(z2, k2048, _mm512_loadu_si512(p + used + 128));
    z3 = FoldWide(z3, k2048, _mm512_loadu_si512(p + used + 192));
  }
  const __m512i k512 = EveryLane(BY512_FIRST, BY512_SECOND);
  _mm512_storeu_si512(out, FoldWide(FoldWide(FoldWide(z0, k512, z1), k512, z2), k512, z3));
  return used;
}

// Asked of the processor directly: the compiler's feature query would
// bring its whole processor model into the stub.
bool CanFold() {
  static const bool can = [] {
    unsigned a, b, c, d;
    return __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_PCLMUL) != 0 && (d & bit_SSE2) != 0;
  }();
  return can;
}

// The wide form needs the 512-bit registers saved by the system as well.
bool CanFoldWide() {
  static const bool can = [] {
    unsigned a, b, c, d;
    if (!CanFold() || __get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0) return false;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
    if ((b & bit_AVX512F) == 0 || (c & bit_VPCLMULQDQ) == 0) return false;
    unsigned lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (lo & 0xE6) == 0xE6;  // SSE, AVX, mask and all of the 512-bit register state
  }();
  return can;
}

#endif  // ZP_CRC_FOLD

uint32_t SliceSixteen(const CrcSlices& t, uint32_t reg, const uint8_t* p, size_t size) {
  const auto& s = t.slices;
  while (size >= 16) {
    uint32_t lo = reg ^ LittleU32(p);
    reg = s[15][lo & 0xFF] ^ s[14][(lo >> 8) & 0xFF] ^ s[13][(lo >> 16) & 0xFF] ^ s[12][lo >> 24] ^
          s[11][p[4]] ^ s[10][p[5]] ^ s[9][p[6]] ^ s[8][p[7]] ^ s[7][p[8]] ^ s[6][p[9]] ^
          s[5][p[10]] ^ s[4][p[11]] ^ s[3][p[12]] ^ s[2][p[13]] ^ s[1][p[14]] ^ s[0][p[15]];
    p += 16;
    size -= 16;
  }
  return CrcUpdate(s[0], reg, p, size);
}

}  // namespace

uint32_t CrcUpdateSliced(const CrcSlices& t, uint32_t reg, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
#ifdef ZP_CRC_FOLD
  if (size >= 64 && CanFold()) {
    uint8_t head[64], folded[16];
    size_t used = 64;
    if (size >= 256 && CanFoldWide()) {
      used = FoldWideRun(reg, p, size, head);
      reg = 0;
    } else {
      std::memcpy(head, p, sizeof head);
    }
    used += FoldRun(reg, head, p + used, size - used, folded);
    reg = SliceSixteen(t, 0, folded, sizeof folded);
    return SliceSixteen(t, reg, p + used, size - used);
  }
#endif
  return SliceSixteen(t, reg, p, size);
}

uint32_t Checksum(const void* data, size_t size) {
  uint32_t table[256];
  BuildCrcTable(table);
  return CrcUpdate(table, CRC_PRESET, data, size);
}
