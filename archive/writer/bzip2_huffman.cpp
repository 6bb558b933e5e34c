// Huffman code lengths by the two-queue method: the leaves sorted by
// weight, the merged nodes come out in order of weight by themselves, so
// the two lightest are always at the heads of the two queues.
#include "archive/writer/bzip2_huffman.h"

#include <algorithm>

namespace zpwriter {

void HuffmanLengths(const uint32_t* freq, int count, int maxLength, uint8_t* lengths) {
  constexpr int MOST_SYMBOLS = 258;
  uint32_t weight[MOST_SYMBOLS];
  for (int i = 0; i < count; ++i) weight[i] = freq[i] == 0 ? 1 : freq[i];
  for (;;) {
    int order[MOST_SYMBOLS];
    for (int i = 0; i < count; ++i) order[i] = i;
    std::stable_sort(order, order + count, [&](int a, int b) { return weight[a] < weight[b]; });
    // Nodes 0..count-1 are the leaves in weight order, count.. the merged.
    uint64_t nodeWeight[2 * MOST_SYMBOLS];
    int parent[2 * MOST_SYMBOLS];
    for (int i = 0; i < count; ++i) nodeWeight[i] = weight[order[i]];
    int leaf = 0, merged = count, next = count;
    auto lightest = [&]() {
      if (leaf < count && (merged >= next || nodeWeight[leaf] <= nodeWeight[merged])) return leaf++;
      return merged++;
    };
    while (next < 2 * count - 1) {
      int a = lightest();
      int b = lightest();
      nodeWeight[next] = nodeWeight[a] + nodeWeight[b];
      parent[a] = parent[b] = next;
      ++next;
    }
    int depth[2 * MOST_SYMBOLS];
    depth[next - 1] = 0;
    for (int i = next - 2; i >= 0; --i) depth[i] = depth[parent[i]] + 1;
    int deepest = 0;
    for (int i = 0; i < count; ++i) {
      lengths[order[i]] = static_cast<uint8_t>(depth[i]);
      deepest = std::max(deepest, depth[i]);
    }
    if (deepest <= maxLength) return;
    for (int i = 0; i < count; ++i) weight[i] = 1 + weight[i] / 2;
  }
}

void CanonicalCodes(const uint8_t* lengths, int count, uint32_t* codes) {
  int shortest = 32, longest = 0;
  for (int i = 0; i < count; ++i) {
    shortest = std::min(shortest, static_cast<int>(lengths[i]));
    longest = std::max(longest, static_cast<int>(lengths[i]));
  }
  uint32_t code = 0;
  for (int length = shortest; length <= longest; ++length) {
    for (int i = 0; i < count; ++i)
      if (lengths[i] == length) codes[i] = code++;
    code <<= 1;
  }
}

}  // namespace zpwriter
