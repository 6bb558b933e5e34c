// What this process knows of the names in host directories, for matching a
// name without regard to case. A directory is read once; later lookups are
// answered from its index while the directory is unchanged, which its
// identity, size, link count and change times tell. A directory that
// changed behind our back is read again, and the calls that create and
// remove names through this layer keep the index up to date, so creating
// many files in one directory does not read it once per file.
#pragma once

#include <string>

namespace posixhost {

// The entry of host directory `dir` whose name equals `name` ignoring the
// case of ASCII letters; of several such entries the first in byte order.
// Empty when there is none, or when `dir` cannot be read.
std::string FindIgnoringCase(const std::string& dir, const std::string& name);

// This process has created the host path `path` (a file or a directory).
void NoteNameAdded(const std::string& path);

// This process has removed the host path `path`; what was known of its
// directory, and of `path` itself as a directory, is dropped, to be read
// again when it is next needed.
void NoteNameRemoved(const std::string& path);

}  // namespace posixhost
