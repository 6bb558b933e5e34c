// The self-extractor's own options: ways for its user to ask what it holds,
// or to get at its files, without starting any program of the archive's.
// A run with any other argument, or none, is the ordinary run.
#pragma once

// Returned by RunOwnOption when the arguments hold none of the options.
constexpr int NOT_AN_OWN_OPTION = -1;

// Exit codes of an option's run: done, a fault of the archive or of the
// output (said on standard error), a wrong use of the option.
constexpr int OWN_OPTION_DONE = 0;
constexpr int OWN_OPTION_FAILED = 1;
constexpr int OWN_OPTION_USAGE = 2;

// Runs the option in `args` (the `count` arguments after the program's
// name) when the first one is one of the stub's own: --help, --version,
// --list, --check, --info or --extract DIR. Writes its report to standard
// output and its errors to standard error; returns the exit code, or
// NOT_AN_OWN_OPTION. `platformDefaultTempDir` and `userPrivateDir` are
// StubMain's, for the unpacking that --info needs to read the version of
// the carried installer.
int RunOwnOption(int count, const char* const* args, const char* platformDefaultTempDir,
                 const char* userPrivateDir);
