/*
 * Measures both parts first, then appends them through one clipping helper, so the verdict on
 * fitting never depends on what was copied.
 */
#include "common/join_path.h"

#include <cstring>

bool JoinPath(char* out, size_t size, const char* dir, const char* name) {
  if (size == 0) return false;
  size_t dirLen = std::strlen(dir);
  size_t nameLen = std::strlen(name);
  bool sep = dirLen > 0 && dir[dirLen - 1] != '\\';
  size_t need = dirLen + (sep ? 1 : 0) + nameLen;
  bool fits = need < size;
  size_t pos = 0;
  auto put = [&](const char* s, size_t n) {
    // `pos` never passes `size - 1`, which keeps the terminator's byte free.
    size_t room = size - 1 - pos;
    if (n > room) n = room;
    std::memcpy(out + pos, s, n);
    pos += n;
  };
  put(dir, dirLen);
  if (sep) put("\\", 1);
  put(name, nameLen);
  out[pos] = '\0';
  return fits;
}
