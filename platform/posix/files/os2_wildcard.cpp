// Matching of OS/2 wildcards against one file name (see os2_wildcard.h).
#include "platform/posix/files/os2_wildcard.h"

#include <cstring>
#include <string>

namespace posixhost {
namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// Greedy match with one back-track point per '*': linear in practice, never
// exponential.
bool matches(const char* p, const char* n) {
  const char* starP = nullptr;
  const char* starN = nullptr;
  while (*n != '\0') {
    if (*p == '*') {
      starP = ++p;
      starN = n;
    } else if (*p != '\0' && (*p == '?' || fold(*p) == fold(*n))) {
      ++p;
      ++n;
    } else if (starP != nullptr) {
      p = starP;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == '\0';
}

}  // namespace

bool MatchesOs2Wildcard(const char* pattern, const char* name) {
  if (matches(pattern, name)) return true;
  if (std::strchr(name, '.') != nullptr) return false;
  std::string dotted = std::string(name) + ".";
  return matches(pattern, dotted.c_str());
}

}  // namespace posixhost
