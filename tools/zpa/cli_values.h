// Values on zpa's command line that CLI11 cannot judge, shared by the
// subcommands: a refusal is a UsageError, which ends the run with a "zpa"
// line on standard error and exit code 2 before any file is touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zpa {

struct UsageError {
  std::string words;
};

// A package index, -32768 to 32767; throws UsageError otherwise.
int16_t ParseIndex(const std::string& text);

// Throws UsageError naming `what` when `text` does not fit a header field of
// `field` bytes (terminator included) or is not printable ASCII.
void CheckText(const std::string& what, const std::string& text, size_t field);

// A point in time as seconds since 1970-01-01 00:00:00 UTC: "@SECONDS",
// "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS]" or "YYYY-MM-DDTHH:MM[:SS][Z]" (UTC),
// or the name of an existing file, whose modification time it is. Throws
// UsageError naming `what` otherwise.
int64_t ParseDate(const std::string& what, const std::string& text);

}  // namespace zpa
