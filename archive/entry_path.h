// The output path of an entry: the archive's path prefix joined to the
// entry's name, and the test that keeps extraction inside the current
// directory.
#pragma once

#include <cstddef>

// Longest output path, with its terminator.
constexpr size_t OUTPUT_PATH_SIZE = 256;

// Puts the prefix (from a field of `prefixSize` bytes) directly in front of
// the name (from a field of `nameSize` bytes), with no separator between.
// Either field may lack its terminator. false when the result would not fit
// `out` (OUTPUT_PATH_SIZE bytes); `out` then holds a cut, terminated copy,
// for messages only.
bool BuildOutputPath(const char* prefix, size_t prefixSize, const char* name, size_t nameSize,
                     char out[OUTPUT_PATH_SIZE]);

// True when writing to `path` could leave the current directory: a leading
// backslash or slash, a drive letter, or a ".." component anywhere
// (components are separated by either slash).
bool IsUnsafeOutputPath(const char* path);
