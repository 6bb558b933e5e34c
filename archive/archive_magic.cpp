// The magic is kept XOR-masked with a key read through a volatile, so the
// compiler can neither fold the bytes back together nor emit them as one
// 32-bit immediate.
#include "archive/archive_magic.h"

namespace {

constexpr uint8_t kMaskKey = 0xA5;
// The magic, each byte XOR kMaskKey.
const uint8_t kMaskedMagic[4] = {0x77 ^ kMaskKey, 0x04 ^ kMaskKey, 0x02 ^ kMaskKey, 0xBE ^ kMaskKey};
volatile uint8_t maskKey = kMaskKey;

}  // namespace

void ArchiveMagicBytes(uint8_t out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(kMaskedMagic[i] ^ maskKey);
}

bool IsArchiveMagic(const uint8_t* bytes) {
  uint8_t magic[4];
  ArchiveMagicBytes(magic);
  for (int i = 0; i < 4; ++i)
    if (bytes[i] != magic[i]) return false;
  return true;
}
