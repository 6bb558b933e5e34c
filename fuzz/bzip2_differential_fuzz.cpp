// Fuzz target: the reader's bzip2 decoder against libbz2 on the same
// bytes. The input's first byte chooses how the decoder is fed (the input
// in runs of odd sizes, the output into buffers of odd sizes), so chunk
// edges fall everywhere; the rest is the stream. A finding: one decoder
// ends the stream where the other fails, or the bytes that both handed out
// differ (where a stream fails, each may have handed out a different part
// of the damaged block: libbz2 drops what one call produced when a run's
// count is missing), or a stream both end has different lengths. A stream
// with a block in the randomised form, which ours refuses on purpose, is
// no finding when only libbz2 ends it.
#include <bzlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/bzip2_bits.h"
#include "archive/bzip2_block_decoder.h"
#include "platform/os2.h"
#include "platform/posix/host_platform.h"

namespace {

// Output beyond this is not compared (a few hundred bytes can decode to
// gigabytes); both decoders stop there.
constexpr size_t MOST_OUTPUT = 8u << 20;

[[noreturn]] void Finding(const char* what, size_t value) {
  std::fprintf(stderr, "FINDING: %s: %zu\n", what, value);
  std::abort();
}

struct Decoded {
  bool ended = false;   // the stream's end was reached with matching CRCs
  bool capped = false;  // stopped at MOST_OUTPUT
  std::vector<uint8_t> bytes;
};

Decoded WithLibbz2(const uint8_t* data, size_t size) {
  Decoded d;
  bz_stream s;
  std::memset(&s, 0, sizeof s);
  if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) std::abort();
  s.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
  s.avail_in = static_cast<unsigned>(size);
  std::vector<uint8_t> out(64 * 1024);
  for (;;) {
    s.next_out = reinterpret_cast<char*>(out.data());
    s.avail_out = static_cast<unsigned>(out.size());
    int r = BZ2_bzDecompress(&s);
    size_t produced = out.size() - s.avail_out;
    d.bytes.insert(d.bytes.end(), out.begin(), out.begin() + static_cast<long>(produced));
    if (r == BZ_STREAM_END) d.ended = true;
    if (r != BZ_OK) break;
    if (d.bytes.size() >= MOST_OUTPUT) {
      d.capped = true;
      break;
    }
    if (produced == 0 && s.avail_in == 0) break;  // waits for input that never comes
  }
  BZ2_bzDecompressEnd(&s);
  return d;
}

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
    r->run = r->run * 3 % 97 + 1;
    return true;
  }
};

Decoded WithOurs(const uint8_t* data, size_t size, uint8_t shape) {
  Decoded d;
  Runs runs = {data, size, 0, static_cast<size_t>(shape & 15) + 1};
  bz2dec::StreamDecoder decoder;
  // Half the time the whole input at once, as the parallel path hands it.
  if (shape & 16)
    decoder.start({data, data + size, nullptr, nullptr});
  else
    decoder.start({data, data, Runs::More, &runs});
  size_t room = (shape & 32) ? 1 + (shape >> 6) * 7 : 24576;
  std::vector<uint8_t> out(room);
  for (;;) {
    size_t produced = 0;
    int r = decoder.decode(out.data(), out.size(), &produced);
    if (produced > room) Finding("produced more than the room", produced);
    d.bytes.insert(d.bytes.end(), out.begin(), out.begin() + static_cast<long>(produced));
    if (r == bz2dec::STREAM_END) d.ended = true;
    if (r != bz2dec::MORE_OUTPUT) break;
    if (d.bytes.size() >= MOST_OUTPUT) {
      d.capped = true;
      break;
    }
  }
  return d;
}

// Whether a block of the stream is in the randomised form, which ours
// refuses on purpose (no encoder has written it since 1999) and libbz2
// still reads: the bit after a block magic and its CRC.
bool HasRandomisedBlock(const uint8_t* data, size_t size) {
  const uint64_t flagAfter = bz2bits::MAGIC_BITS + 32;
  if (size * 8 < bz2bits::HEADER_BITS + flagAfter + 1) return false;
  bz2bits::MagicScanner scanner;
  uint64_t at = 0;
  bool isEnd = false;
  for (uint64_t from = bz2bits::HEADER_BITS, to = size * 8 - flagAfter;
       from < to && scanner.find(data, from, to, &at, &isEnd); from = at + 1)
    if (!isEnd && bz2bits::ReadBits(data, at + flagAfter, 1) != 0) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool installed = [] {
    platform::SetCurrent(&posixhost::HostPlatform());
    return true;
  }();
  (void)installed;
  if (size < 1) return 0;
  uint8_t shape = data[0];
  Decoded theirs = WithLibbz2(data + 1, size - 1);
  Decoded ours = WithOurs(data + 1, size - 1, shape);
  size_t common = theirs.bytes.size() < ours.bytes.size() ? theirs.bytes.size() : ours.bytes.size();
  if (common > 0 && std::memcmp(theirs.bytes.data(), ours.bytes.data(), common) != 0)
    Finding("different bytes within the first", common);
  if (theirs.capped || ours.capped) return 0;
  if (theirs.ended && !ours.ended && HasRandomisedBlock(data + 1, size - 1)) return 0;
  if (theirs.ended != ours.ended)
    Finding(theirs.ended ? "only libbz2 ended the stream" : "only ours ended the stream", size);
  if (theirs.ended && theirs.bytes.size() != ours.bytes.size()) Finding("different lengths", ours.bytes.size());
  return 0;
}
