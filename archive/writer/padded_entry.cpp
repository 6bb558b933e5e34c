// Entries for tests of the archive walk: a bzip2 stream of an exact length
// with padding behind it inside the entry's data, and the bytes of a whole
// entry (header and data) to hide in such padding.
#include <cstdint>
#include <string>
#include <vector>

#include "archive/writer/writer.h"

namespace zpwriter {
namespace {

// Bytes that bzip2 cannot shrink, so that the stream grows with the input
// by about one byte per byte.
std::vector<uint8_t> Noise(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = seed * 2654435761u + 0x9E3779B9u;
  for (uint8_t& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}

size_t StreamLength(const std::vector<uint8_t>& noise, size_t n) {
  return Bzip2Compress(noise.data(), n, 9).size();
}

}  // namespace

bool PaddedStreamEntry(const std::string& name, size_t streamLength,
                       const std::vector<uint8_t>& padding, EntryPlan* entry) {
  if (streamLength < 1024) return false;
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    std::vector<uint8_t> noise = Noise(streamLength + streamLength / 8, seed);
    // Close in on the input length, then try each length around it: the
    // stream's length moves in small, uneven steps.
    size_t n = streamLength - streamLength / 100;
    for (int i = 0; i < 8; ++i) {
      long diff = static_cast<long>(streamLength) - static_cast<long>(StreamLength(noise, n));
      if (diff > -8 && diff < 8) break;
      n = static_cast<size_t>(static_cast<long>(n) + diff);
    }
    for (long step = 0; step < 80; ++step) {
      size_t m = step % 2 == 0 ? n + static_cast<size_t>(step / 2) : n - static_cast<size_t>(step / 2 + 1);
      if (m >= noise.size()) continue;
      std::vector<uint8_t> stream = Bzip2Compress(noise.data(), m, 9);
      if (stream.size() != streamLength) continue;
      std::vector<uint8_t> content(noise.begin(), noise.begin() + static_cast<long>(m));
      stream.insert(stream.end(), padding.begin(), padding.end());
      *entry = EntryOf(name, std::string(content.begin(), content.end()), METHOD_BZIP2);
      entry->rawData = SourceOf(std::move(stream));
      return true;
    }
  }
  return false;
}

std::vector<uint8_t> EntryImage(const EntryPlan& entry, int16_t packageIndex) {
  ArchivePlan plan;
  plan.packages.push_back(PackageOf(packageIndex, {entry}));
  MemorySink sink;
  ArchiveLayout layout;
  std::string error;
  if (!WriteArchive(plan, sink, &layout, &error)) return {};
  const EntryLayout& e = layout.packages.at(0).entries.at(0);
  return std::vector<uint8_t>(sink.bytes.begin() + static_cast<long>(e.headerOffset),
                              sink.bytes.begin() + static_cast<long>(e.dataOffset + e.dataLength));
}

}  // namespace zpwriter
