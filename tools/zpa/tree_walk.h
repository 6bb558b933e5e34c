// Turning the PATH arguments of `zpa create` into the files of a package:
// a directory contributes every file below it, named relative to it; a file
// contributes its bare name.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zpa {

struct InputFile {
  std::string hostPath;  // where the data are read from
  std::string name;      // the stored name, backslash-separated
  uint64_t size;
  uint32_t modified;     // seconds since 1970-01-01 00:00:00 UTC
  dev_t device;
  ino_t inode;
};

// Something that keeps a path from being archived.
struct InputProblem {
  std::string file;
  std::string words;
  int err;  // errno of a failed host call, or 0
};

// Adds the files that `path` contributes to *files. Problems (a path that
// cannot be read, a name that cannot be stored, a special file) go to
// *problems; the walk goes on past them so that all are reported at once.
// Symbolic links are followed; a link back to a directory being walked is
// a problem, not a loop.
void CollectFiles(const std::string& path, std::vector<InputFile>* files,
                  std::vector<InputProblem>* problems);

}  // namespace zpa
