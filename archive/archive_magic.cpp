// The magic is kept XOR-masked with a key read through a volatile, so the
// compiler can neither fold the bytes back together nor emit them as one
// 32-bit immediate.
#include "archive/archive_magic.h"

namespace {

constexpr uint8_t MASK_KEY = 0xA5;
// The magic, each byte XOR MASK_KEY.
const uint8_t MASKED_MAGIC[4] = {0x77 ^ MASK_KEY, 0x04 ^ MASK_KEY, 0x02 ^ MASK_KEY, 0xBE ^ MASK_KEY};
volatile uint8_t maskKey = MASK_KEY;

}  // namespace

void ArchiveMagicBytes(uint8_t out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(MASKED_MAGIC[i] ^ maskKey);
}

bool IsArchiveMagic(const uint8_t* bytes) {
  uint8_t magic[4];
  ArchiveMagicBytes(magic);
  for (int i = 0; i < 4; ++i)
    if (bytes[i] != magic[i]) return false;
  return true;
}
