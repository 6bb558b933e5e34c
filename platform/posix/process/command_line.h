// The argument vector of a started program, from its one-line argument
// string, split as the OS/2 C runtime splits a command line: blanks (spaces
// and tabs) separate arguments; double quotes group, so blanks between them
// belong to the argument, and are removed. A backslash is an ordinary
// character (paths end in one), and "" gives an empty argument.
#pragma once

#include <string>
#include <vector>

namespace posixhost {

std::vector<std::string> SplitCommandLine(const char* line);

}  // namespace posixhost
