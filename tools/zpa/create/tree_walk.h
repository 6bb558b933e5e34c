// Turning the PATH arguments of `zpa create` into the files of a package:
// a directory contributes every file below it, named relative to it; a file
// keeps the relative path it was named by (less "." components), as tar
// keeps it. What the format cannot keep is counted here,
// kind by kind, so that create can say it once.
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
  int64_t modified;      // seconds since 1970-01-01 00:00:00 UTC, as the host has it
  dev_t device;
  ino_t inode;
  bool executable;
};

// Something that keeps a path from being archived.
struct InputProblem {
  std::string file;
  std::string words;
  int err;  // errno of a failed host call, or 0
  bool name = false;  // a name the archive or the target cannot hold
};

// How the walk treats what it meets.
struct WalkRules {
  std::vector<std::string> excludes;  // shell patterns (--exclude)
  bool dereference = false;           // store what symbolic links point to (-h)
  std::string directory;              // -C: relative paths are read below it
};

// Things the format cannot hold, with how often they were met and the first
// host path that showed each.
struct Loss {
  uint64_t count = 0;
  std::string first;
  void add(const std::string& path) {
    if (count++ == 0) first = path;
  }
};
struct WalkLosses {
  Loss emptyDirectories;
};

// True when `pattern` excludes the path: a pattern without a slash against
// the last component (and so a directory with all below it), one with a
// slash against the path relative to its argument or the host path.
bool Excluded(const std::vector<std::string>& patterns, const std::string& component,
              const std::string& relative, const std::string& hostPath);

// Adds the files that `path` contributes to *files. Problems (a path that
// cannot be read, a name that cannot be stored, a special file, a symbolic
// link met in a directory without rules.dereference) go to *problems; the
// walk goes on past them so that all are reported at once. A symbolic link
// named as `path` itself is followed, as the user named it; a link back to
// a directory being walked is a problem, not a loop. A file named by an
// absolute path or one with a ".." component is a problem: its name could
// not be stored as given.
void CollectFiles(const std::string& path, const WalkRules& rules, std::vector<InputFile>* files,
                  std::vector<InputProblem>* problems, WalkLosses* losses);

}  // namespace zpa
