// The writer's in-memory source and sink, for tests and small archives.
#include <algorithm>
#include <cstring>

#include "archive/writer/byte_streams.h"

namespace zpwriter {

bool MemorySource::read(void* buf, size_t size, size_t* got) {
  // Capped at what is left, so pos_ stops at the end, where further reads succeed with *got at 0.
  size_t n = std::min(size, bytes_.size() - pos_);
  if (n > 0) std::memcpy(buf, bytes_.data() + pos_, n);
  pos_ += n;
  *got = n;
  return true;
}

bool MemorySink::append(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  bytes.insert(bytes.end(), p, p + size);
  return true;
}

bool MemorySink::patch(uint64_t offset, const void* data, size_t size) {
  // Patches only overwrite bytes already appended; subtracting after the first test cannot wrap.
  if (offset > bytes.size() || size > bytes.size() - offset) return false;
  std::memcpy(bytes.data() + offset, data, size);
  return true;
}

bool MemorySink::truncate(uint64_t size) {
  // Without this test resize() would lengthen the data with zeros.
  if (size > bytes.size()) return false;
  bytes.resize(static_cast<size_t>(size));
  return true;
}

std::shared_ptr<ByteSource> SourceOf(const std::string& bytes) {
  return std::make_shared<MemorySource>(bytes);
}

// Taken by value and moved on, so a caller done with its vector can std::move it in, as
// PaddedStreamEntry does.
std::shared_ptr<ByteSource> SourceOf(std::vector<uint8_t> bytes) {
  return std::make_shared<MemorySource>(std::move(bytes));
}

}  // namespace zpwriter
