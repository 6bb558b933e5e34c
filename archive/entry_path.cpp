// Output paths of entries and their safety test.
#include "archive/entry_path.h"

#include <cstring>

#include "common/path_separator.h"

namespace {

// Measures two fixed-width fields without reading past either, joins them into one bounded path,
// and tests a finished path in a single pass over its components.
size_t FieldLength(const char* field, size_t size) {
  const void* end = std::memchr(field, '\0', size);
  return end == nullptr ? size : static_cast<size_t>(static_cast<const char*>(end) - field);
}

}  // namespace

bool BuildOutputPath(const char* prefix, size_t prefixSize, const char* name, size_t nameSize,
                     char out[OUTPUT_PATH_SIZE]) {
  size_t p = FieldLength(prefix, prefixSize);
  size_t n = FieldLength(name, nameSize);
  bool fits = p + n < OUTPUT_PATH_SIZE;
  size_t pc = p < OUTPUT_PATH_SIZE - 1 ? p : OUTPUT_PATH_SIZE - 1;
  std::memcpy(out, prefix, pc);
  // The name gets what the prefix left of 255 bytes: a prefix of 200 and a name of 100 give 200 +
  // 55, with the terminator at index 255.
  size_t nc = n < OUTPUT_PATH_SIZE - 1 - pc ? n : OUTPUT_PATH_SIZE - 1 - pc;
  std::memcpy(out + pc, name, nc);
  out[pc + nc] = '\0';
  return fits;
}

bool IsUnsafeOutputPath(const char* path) {
  if (IsPathSeparator(path[0])) return true;
  if (path[0] != '\0' && path[1] == ':') return true;
  const char* component = path;
  for (const char* c = path;; ++c) {
    if (*c == '\0' || IsPathSeparator(*c)) {
      // The length test lets names such as "..a" pass; the last component is tested here too,
      // before the terminator ends the loop.
      if (c - component == 2 && component[0] == '.' && component[1] == '.') return true;
      if (*c == '\0') return false;
      component = c + 1;
    }
  }
}
