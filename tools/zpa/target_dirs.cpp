// Creating an entry's directories one component at a time, each opened
// without following symbolic links, so that nothing lands outside the
// target directory.
#include "tools/zpa/target_dirs.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace zpa {
namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The entry of `dirFd` whose name equals `name` ignoring case, or "".
std::string FindIgnoringCase(int dirFd, const std::string& name) {
  int fd = dup(dirFd);
  if (fd == -1) return "";
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return "";
  }
  std::string found;
  while (struct dirent* e = readdir(dir)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

int OpenOrMake(int dirFd, const std::string& name) {
  int fd = openat(dirFd, name.c_str(), kDirFlags);
  if (fd != -1 || errno != ENOENT) return fd;
  std::string other = FindIgnoringCase(dirFd, name);
  if (!other.empty()) return openat(dirFd, other.c_str(), kDirFlags);
  if (mkdirat(dirFd, name.c_str(), 0777) != 0 && errno != EEXIST) return -1;
  return openat(dirFd, name.c_str(), kDirFlags);
}

}  // namespace

void MakeParentDirectories(int rootFd, const std::string& path) {
  std::vector<std::string> components;
  std::string current;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!current.empty()) components.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  // `current` now holds the file's own name, which is not a directory.
  int dir = dup(rootFd);
  for (const std::string& name : components) {
    if (dir == -1) return;
    if (name == ".") continue;
    int next = OpenOrMake(dir, name);
    close(dir);
    dir = next;
  }
  if (dir != -1) close(dir);
}

}  // namespace zpa
