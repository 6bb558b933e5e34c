// zpa's command line: the subcommands gathered (each declares its own
// options, see subcommand.h), the help, and the exit code 2 for a usage
// error.
#pragma once

namespace zpa {

// Parses the command line, runs the subcommand and returns the exit code.
int RunCommandLine(int argc, char** argv);

}  // namespace zpa
