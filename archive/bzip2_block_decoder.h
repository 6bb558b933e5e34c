// The archive reader's bzip2 decoder: one stream ("BZh", the block-size
// digit, blocks, the end marker with the combined CRC) from bytes handed in
// runs, into output buffers of any size. It accepts and refuses what
// libbz2's decompressor accepts and refuses, and reports the same error
// values (BZ_DATA_ERROR, BZ_DATA_ERROR_MAGIC, BZ_MEM_ERROR), so callers and
// users see the same outcomes; only blocks in the "randomised" form that no
// encoder has written since 1999 are refused as damaged.
//
// A block is decoded in three tight passes: its Huffman-coded symbols by
// one table look-up each, undone move-to-front into the last column of the
// inverse transform, then the vector of successors built from it (3 bytes
// a place: the byte at a place follows from the place itself) and walked
// with the run-length step, paused wherever the output buffer is full.
// Memory: 4 bytes per byte of the stream's block size (3.6 MB at -9) and
// about 50 KB of tables, taken from the platform's allocator when the
// stream header is read, or lent by the caller, who may keep it for stream
// after stream.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bz2dec {

// Results of StreamDecoder::decode.
constexpr int STREAM_END = 4;   // the end marker was read and the CRCs matched
constexpr int MORE_OUTPUT = 0;  // the output buffer is full; call again
constexpr int TRUNCATED = 1;    // the input ended before the stream did
constexpr int MEM_ERROR = -3;
constexpr int DATA_ERROR = -4;
constexpr int MAGIC_ERROR = -5;  // not a bzip2 stream

// Where compressed bytes come from: [next, end), then, when that is used
// up, whatever more() sets (false: the input has ended). more may be null.
struct Input {
  const uint8_t* next;
  const uint8_t* end;
  bool (*more)(void* context, const uint8_t** next, const uint8_t** end);
  void* context;
};

struct DecoderTables;  // Huffman tables, selectors, CRC slices

class StreamDecoder {
 public:
  StreamDecoder() = default;
  ~StreamDecoder() { release(); }
  StreamDecoder(const StreamDecoder&) = delete;
  StreamDecoder& operator=(const StreamDecoder&) = delete;

  // Begins a stream; any earlier one is forgotten.
  void start(const Input& input) { start(input, nullptr, 0); }
  // The same, decoding in the caller's `memory` of `size` bytes (kept by the
  // caller, never freed here; several streams in turn may use it) when the
  // stream's digit needs no more than that, else in memory of its own.
  void start(const Input& input, void* memory, size_t size);
  // The block memory a stream of block-size digit 1 to 9 decodes in.
  static size_t MemoryFor(int digit);
  // Writes up to `room` bytes to `out` and sets *produced to how many.
  // After STREAM_END, TRUNCATED or an error, further calls give the same.
  int decode(uint8_t* out, size_t room, size_t* produced);
  // Gives the block memory back (also done by the destructor).
  void release();

 private:
  // Bits from the most significant bit of each byte; `bits_` holds the
  // next `count_` of them from its top. Past the input's end zero bytes
  // are fed, counted in padBits_, so that decoding never reads beyond it.
  bool pastEnd() const { return padBits_ > count_; }
  void refill() {
    if (count_ <= 56 && in_.end - in_.next >= 8) {
      uint64_t w = 0;
      for (int i = 0; i < 8; ++i) w = (w << 8) | in_.next[i];
      bits_ |= w >> count_;
      in_.next += (63 - count_) >> 3;
      count_ |= 56;
    } else {
      refillSlowly();
    }
  }
  void refillSlowly();
  uint32_t peek(unsigned n) const { return static_cast<uint32_t>(bits_ >> (64 - n)); }
  void skip(unsigned n) {
    bits_ <<= n;
    count_ -= n;
  }
  uint32_t take(unsigned n) {  // 1 to 32 bits
    if (count_ < n) refill();
    uint32_t v = peek(n);
    skip(n);
    return v;
  }

  int fail(int code);
  int readHeader();
  int readBlock();
  int readTables();
  int readSymbols();
  void buildVector(const uint32_t counts[256]);
  int finishBlock();
  size_t emit(uint8_t* out, size_t room);

  Input in_ = {nullptr, nullptr, nullptr, nullptr};
  uint64_t bits_ = 0;
  unsigned count_ = 0;
  unsigned padBits_ = 0;

  enum class State { HEADER, BLOCK, EMIT, DONE, FAILED };
  State state_ = State::HEADER;
  int result_ = 0;  // the final result once DONE or FAILED

  void* memory_ = nullptr;  // one block: the tables, then the T vector
  void* lent_ = nullptr;    // the caller's memory, if any
  size_t lentSize_ = 0;
  DecoderTables* tables_ = nullptr;
  uint32_t* tt_ = nullptr;
  uint32_t blockMax_ = 0;  // 100000 times the digit
  uint32_t combined_ = 0;

  // The block being read or written out.
  uint32_t storedCrc_ = 0;
  uint32_t origPtr_ = 0;
  uint32_t nblock_ = 0;
  int alphaSize_ = 0;
  int groups_ = 0;
  int selectors_ = 0;
  uint32_t crc_ = 0;     // the register over its output so far
  uint32_t pos_ = 0;     // where the walk stands
  uint32_t left_ = 0;    // bytes of the vector still to walk
  uint32_t last_ = 256;  // the byte before, 256 after a run's count
  uint32_t run_ = 0;     // how often it came in a row
  uint32_t copies_ = 0;  // of last_, owed from a run's count
  uint8_t copyByte_ = 0;
};

}  // namespace bz2dec
