// Splitting an argument string into argv (see command_line.h).
#include "platform/posix/process/command_line.h"

namespace posixhost {

std::vector<std::string> SplitCommandLine(const char* line) {
  std::vector<std::string> args;
  if (line == nullptr) return args;
  std::string current;
  bool inArgument = false;  // also true for an argument that is so far only ""
  bool quoted = false;
  for (const char* p = line; *p != '\0'; ++p) {
    char c = *p;
    if (c == '"') {
      quoted = !quoted;
      inArgument = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inArgument) args.push_back(current);
      current.clear();
      inArgument = false;
    } else {
      current += c;
      inArgument = true;
    }
  }
  if (inArgument) args.push_back(current);
  return args;
}

}  // namespace posixhost
