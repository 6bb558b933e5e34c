// Joining a directory and a file name the way the system always has.
#pragma once

#include <cstddef>

// Copies `dir`, puts a backslash behind it unless its last character already
// is one, and copies `name` behind that. Nothing else is normalised: a
// trailing forward slash is no separator. An empty `dir` gives `name` alone
// (there is no last character to test, and a leading backslash would turn a
// relative name into a rooted one).
//
// The result is cut to fit `out` of `size` bytes and is always terminated.
// Returns false when it had to be cut, so that callers never use a path that
// is not the one they asked for.
bool JoinPath(char* out, size_t size, const char* dir, const char* name);
