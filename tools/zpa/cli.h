// zpa's command line: the subcommands with their options and help texts,
// the checks of the values given, and the exit code 2 for a usage error.
#pragma once

namespace zpa {

// Parses the command line, runs the subcommand and returns the exit code.
int RunCommandLine(int argc, char** argv);

}  // namespace zpa
