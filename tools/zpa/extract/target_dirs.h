// The target directory of an extraction and the directories below it. The
// reader creates files only, never directories; zpa finds or makes each
// entry's directories one component at a time, each opened without
// following symbolic links, so that nothing lands outside the target.
//
// Names ignore case, as the platform's file names do: an existing entry is
// used also when its name differs in case. The case-folded names of a
// directory are read once into an index and kept up to date with what the
// run creates, so extracting many files into one directory stays linear.
#pragma once

#include <sys/types.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace zpa {

// The components of a stored output path (separated by backslashes or
// slashes), without empty and "." components.
std::vector<std::string> PathComponents(const std::string& path);

class TargetTree {
 public:
  // `rootFd` is the open target directory (owned from now on); `rootPath`
  // its host path, for messages.
  TargetTree(int rootFd, const std::string& rootPath);
  ~TargetTree();
  TargetTree(const TargetTree&) = delete;
  TargetTree& operator=(const TargetTree&) = delete;

  // Where a file goes: the open directory that holds it and the name it
  // has there (the existing one's, whatever its case, or `name`).
  struct Place {
    int dirFd = -1;          // owned by the tree; valid until the next call
    std::string dirKey;      // the directory relative to the root, case-folded
    std::string name;        // the file's name in that directory
    bool exists = false;     // something of that name is there
  };

  // Finds or makes the directories of `components` but the last and finds
  // the last one's name. false with `*err` (an errno) and `*where` (the host
  // path at which it stopped); ELOOP means a symbolic link stands there.
  bool locate(const std::vector<std::string>& components, Place* place, int* err,
              std::string* where);

  // The run made `name` in the directory of `place`; later lookups see it.
  void noteCreated(const Place& place, const std::string& name);

  // The host path of a name in the directory of `place`.
  std::string hostPath(const Place& place, const std::string& name) const;

  // Removes the directories this run made that are still empty, deepest
  // first: an entry that failed leaves no directory made for it alone.
  void removeEmptyMade();

 private:
  struct Directory {
    bool indexed = false;
    std::unordered_map<std::string, std::string> names;  // folded -> actual
    std::string hostPath;
  };

  // The actual name in `dirFd` that `name` denotes, or "".
  std::string findName(int dirFd, const std::string& key, const std::string& name);
  Directory& directory(const std::string& key);

  int rootFd_;
  std::string rootPath_;
  std::unordered_map<std::string, Directory> dirs_;
  std::vector<std::string> made_;  // relative to the root, in the order made
  int cachedFd_ = -1;
  std::string cachedKey_;
};

}  // namespace zpa
