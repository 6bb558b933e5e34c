// The separators of an OS/2 path: the backslash, and the forward slash,
// which the file system takes as well.
#pragma once

inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }
