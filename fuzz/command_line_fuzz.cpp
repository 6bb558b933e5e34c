// Fuzz target: the command-line splitter of the session start. Checks the
// splitter against what its rules imply: the arguments are the line's
// characters without the quotes and without the blanks outside quotes, in
// order; no argument holds an unquoted blank; and the arguments, quoted
// again and joined, split back into themselves.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/process/command_line.h"

namespace {

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "FINDING: %s\n", what);
  std::abort();
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  line = line.c_str();  // the argument string ends at its first zero
  std::vector<std::string> args = posixhost::SplitCommandLine(line.c_str());

  std::string kept;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    else if (quoted || !IsBlank(c)) kept += c;
  }
  std::string joined;
  bool hasQuote = false;
  for (const std::string& a : args) {
    joined += a;
    hasQuote = hasQuote || a.find('"') != std::string::npos;
  }
  if (joined != kept) Finding("arguments are not the line's characters");
  if (hasQuote) Finding("a quote character left in an argument");

  std::string again;
  for (const std::string& a : args) again += (again.empty() ? "\"" : " \"") + a + "\"";
  if (posixhost::SplitCommandLine(again.c_str()) != args) Finding("quoted arguments split otherwise");
  return 0;
}
