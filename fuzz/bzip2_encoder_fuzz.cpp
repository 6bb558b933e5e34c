// Fuzz target: the writer's own bzip2 block encoder on arbitrary bytes.
// The first byte picks the level and how many times the rest is repeated
// (repeats make the long equal stretches and whole powers of a word that
// the cyclic sort must order as rotations). Findings besides the
// sanitizers': a block libbz2 does not decode to the same bytes, a
// transform of a short block that differs from a sort of its rotations,
// and data of one block refused.
#include <bzlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/writer/bzip2_block_encoder.h"
#include "archive/writer/bzip2_block_sort.h"
#include "archive/writer/bzip2_splice.h"

namespace {

[[noreturn]] void Finding(const char* what, size_t value) {
  std::fprintf(stderr, "FINDING: %s: %zu\n", what, value);
  std::abort();
}

// The transform by sorting the rotations themselves.
void CheckSort(const std::string& s) {
  const size_t n = s.size();
  std::vector<uint8_t> bwt(n), work(n);
  std::vector<int32_t> index(n);
  int32_t origin = zpwriter::CyclicBwt(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int32_t>(n),
                                       bwt.data(), work.data(), index.data());
  if (origin < 0 || static_cast<size_t>(origin) >= n) Finding("origin out of range", n);
  std::string twice = s + s;
  std::vector<size_t> rows(n);
  for (size_t i = 0; i < n; ++i) rows[i] = i;
  std::sort(rows.begin(), rows.end(), [&](size_t a, size_t b) { return twice.compare(a, n, twice, b, n) < 0; });
  for (size_t r = 0; r < n; ++r)
    if (bwt[r] != static_cast<uint8_t>(s[(rows[r] + n - 1) % n])) Finding("transform differs at row", r);
  if (twice.compare(rows[static_cast<size_t>(origin)], n, s) != 0) Finding("origin names another rotation", n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int level = 1 + data[0] % 9;
  const size_t copies = 1 + (data[0] >> 4) * (data[0] >> 4) * 8;
  std::string input;
  // No more than the largest block can take from runs of the longest kind.
  for (size_t k = 0; k < copies && input.size() < 2 * 1024 * 1024; ++k)
    input.append(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
  const size_t take = zpwriter::BlockInput(bytes, input.size(), level);
  if (take > 0 && take <= 512) CheckSort(input.substr(0, take));

  static zpwriter::Bzip2BlockEncoder encoder;  // kept, as the writer keeps it
  std::vector<uint8_t> stream;
  if (encoder.encode(bytes, take, level, &stream) != zpwriter::Bzip2BlockEncoder::Result::ENCODED)
    Finding("one block refused", take);
  std::vector<uint8_t> back(take + 1);
  unsigned backSize = static_cast<unsigned>(back.size());
  int r = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(back.data()), &backSize, reinterpret_cast<char*>(stream.data()),
                                     static_cast<unsigned>(stream.size()), 0, 0);
  if (r != BZ_OK) Finding("libbz2 refuses the block", static_cast<size_t>(-r));
  if (backSize != take) Finding("decoded length differs", backSize);
  auto differ = std::mismatch(bytes, bytes + take, back.begin());
  if (differ.first != bytes + take) Finding("decoded bytes differ from", static_cast<size_t>(differ.first - bytes));
  return 0;
}
