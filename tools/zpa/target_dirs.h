// The directories that extracted files need. The reader creates files
// only, never directories; zpa creates, below the target directory, the
// directories of each entry's path before the reader writes the entry.
#pragma once

#include <string>

namespace zpa {

// Creates below the directory `rootFd` the directories leading to the last
// component of `path` (relative, components separated by backslashes or
// slashes). An existing directory is used also when its name differs in
// case, as the platform's file names do. Symbolic links are never followed:
// where one stands, nothing is created and the reader's own open of the
// file fails, which extraction reports for the entry.
void MakeParentDirectories(int rootFd, const std::string& path);

}  // namespace zpa
