// Checks and conversions of command-line values (see cli_values.h).
#include "tools/zpa/cli_values.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "tools/zpa/names.h"

namespace zpa {

// strtol stops at the first character it cannot use, so "12x" fails the *end test. Empty text
// needs its own test: it gives 0 with *end already at the terminator and would otherwise pass as
// package 0.
int16_t ParseIndex(const std::string& text) {
  errno = 0;
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value < -32768 || value > 32767)
    throw UsageError{"the package index \"" + text +
                     "\" is not a whole number from -32768 to 32767"};
  return static_cast<int16_t>(value);
}

void CheckText(const std::string& what, const std::string& text, size_t field) {
  std::string why = TextProblem(text, field);
  if (!why.empty()) throw UsageError{what + " " + why};
}

// Tries "@SECONDS", then the date forms, then a file name. Text that begins with "@" never reaches
// the file lookup; a file of such a name has to be given as "./@name".
int64_t ParseDate(const std::string& what, const std::string& text) {
  if (!text.empty() && text[0] == '@') {
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(text.c_str() + 1, &end, 10);
    if (text.size() > 1 && *end == '\0' && errno == 0) return value;
  } else {
    int y, mo, d, h = 0, mi = 0, s = 0, n = 0;
    char sep = 0;
    const char* t = text.c_str();
    // %n stores how many characters were read and does not count in sscanf's result. "2024-05-01"
    // gives 3 and n = 10, where the terminator must stand; anything after the day leads to the
    // form with a time.
    bool dateOnly = std::sscanf(t, "%4d-%2d-%2d%n", &y, &mo, &d, &n) == 3 && t[n] == '\0';
    bool withTime = false;
    if (!dateOnly) {
      n = 0;
      int got = std::sscanf(t, "%4d-%2d-%2d%c%2d:%2d%n", &y, &mo, &d, &sep, &h, &mi, &n);
      if (got == 6 && (sep == ' ' || sep == 'T')) {
        const char* rest = t + n;
        int m = 0;
        if (*rest == ':' && std::sscanf(rest, ":%2d%n", &s, &m) == 1) rest += m;
        if (*rest == 'Z') ++rest;
        withTime = *rest == '\0';
      }
    }
    // A second of 60 is let through for leap seconds; timegm carries it into the next minute. Text
    // that fails these ranges is still tried as a file name below.
    if ((dateOnly || withTime) && mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && h <= 23 &&
        mi <= 59 && s <= 60) {
      struct tm tm = {};
      tm.tm_year = y - 1900;
      tm.tm_mon = mo - 1;
      tm.tm_mday = d;
      tm.tm_hour = h;
      tm.tm_min = mi;
      tm.tm_sec = s;
      return static_cast<int64_t>(timegm(&tm));
    }
    struct stat st;
    if (stat(text.c_str(), &st) == 0) return static_cast<int64_t>(st.st_mtime);
  }
  throw UsageError{what + " \"" + text +
                   "\" is not a date; give @SECONDS (since 1970), YYYY-MM-DD, "
                   "\"YYYY-MM-DD HH:MM:SS\" (UTC) or an existing file"};
}

}  // namespace zpa
