// What this process knows of the names in host directories, for matching a
// name without regard to case. A directory is read once; later lookups are
// answered from its index while the directory is unchanged, which its
// identity, size, link count and change times tell. A directory that
// changed behind our back is read again, and the calls that create and
// remove names through this layer keep the index up to date, so creating
// many files in one directory does not read it once per file.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

namespace posixhost {

// The entry of host directory `dir` whose name equals `name` ignoring the
// case of ASCII letters; of several such entries the first in byte order.
// Empty when there is none, or when `dir` cannot be read. `dirStat`, when
// given, is what stat just told of `dir` (a directory), so it is not asked
// again; when the match was checked with lstat, that answer goes to
// *matchStat and *statted is true.
std::string FindIgnoringCase(const std::string& dir, const std::string& name,
                             const struct stat* dirStat = nullptr,
                             struct stat* matchStat = nullptr, bool* statted = nullptr);

// This process has read the whole of host directory `dir`: `names` are all
// its entries but "." and "..", `before` what fstat told of it before the
// read. Kept as its index, so a lookup that follows reads it no second time.
void NoteDirectoryRead(const std::string& dir, const struct stat& before,
                       const std::vector<std::string>& names);

// This process has created the host path `path` (a file or a directory).
void NoteNameAdded(const std::string& path);

// This process has removed the host path `path`: its directory's index
// forgets the name, and what was known of `path` itself as a directory is
// dropped.
void NoteNameRemoved(const std::string& path);

}  // namespace posixhost
