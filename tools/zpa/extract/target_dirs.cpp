// Walking and making an entry's directories below the target, and the
// per-directory index of case-folded names.
#include "tools/zpa/extract/target_dirs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/path_separator.h"

namespace zpa {
namespace {

constexpr int DIR_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string Fold(const std::string& name) {
  std::string folded = name;
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return folded;
}

// Below the working directory ("."), paths read as the user would type them.
std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == ".") return name;
  return dir + "/" + name;
}

}  // namespace

std::vector<std::string> PathComponents(const std::string& path) {
  std::vector<std::string> components;
  std::string current;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !IsPathSeparator(path[i])) {
      current += path[i];
      continue;
    }
    if (!current.empty() && current != ".") components.push_back(current);
    current.clear();
  }
  return components;
}

TargetTree::TargetTree(int rootFd, const std::string& rootPath)
    : rootFd_(rootFd), rootPath_(rootPath) {
  directory("").hostPath = rootPath;
}

TargetTree::~TargetTree() {
  if (cachedFd_ != -1) close(cachedFd_);
  if (rootFd_ != -1) close(rootFd_);
}

TargetTree::Directory& TargetTree::directory(const std::string& key) { return dirs_[key]; }

std::string TargetTree::findName(int dirFd, const std::string& key, const std::string& name) {
  struct stat st;
  Directory& d = directory(key);
  if (d.indexed) {
    // Absent from the index is absent: a file made by someone else since
    // then is found by the exclusive rename or mkdir that follows.
    auto it = d.names.find(Fold(name));
    if (it == d.names.end()) return "";
    if (fstatat(dirFd, it->second.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return it->second;
    d.names.erase(it);
    return fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? name : "";
  }
  if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
  d.indexed = true;
  int fd = openat(dirFd, ".", DIR_FLAGS);
  DIR* dir = fd == -1 ? nullptr : fdopendir(fd);
  if (dir == nullptr && fd != -1) close(fd);
  if (dir != nullptr) {
    while (struct dirent* e = readdir(dir)) {
      std::string actual = e->d_name;
      if (actual == "." || actual == "..") continue;
      d.names.emplace(Fold(actual), actual);
    }
    closedir(dir);
  }
  auto it = d.names.find(Fold(name));
  if (it == d.names.end()) return "";
  // The index may be older than the directory: trust only what is there.
  if (fstatat(dirFd, it->second.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    d.names.erase(it);
    return "";
  }
  return it->second;
}

bool TargetTree::locate(const std::vector<std::string>& components, Place* place, int* err,
                        std::string* where) {
  if (components.empty()) {
    *err = EISDIR;
    *where = rootPath_;
    return false;
  }
  std::string key;
  for (size_t i = 0; i + 1 < components.size(); ++i) key = Join(key, Fold(components[i]));
  int dirFd = -1;
  if (cachedFd_ != -1 && cachedKey_ == key) {
    dirFd = cachedFd_;
  } else {
    if (cachedFd_ != -1) close(cachedFd_);
    cachedFd_ = -1;
    int fd = dup(rootFd_);
    if (fd == -1) {
      *err = errno;
      *where = rootPath_;
      return false;
    }
    std::string walked;
    std::string relative;  // the actual names walked, from the root
    std::string host = rootPath_;
    for (size_t i = 0; i + 1 < components.size(); ++i) {
      const std::string& want = components[i];
      std::string actual = findName(fd, walked, want);
      std::string childKey = Join(walked, Fold(want));
      int next;
      if (actual.empty()) {
        bool madeNow = mkdirat(fd, want.c_str(), 0777) == 0;
        if (!madeNow && errno != EEXIST) {
          *err = errno;
          *where = Join(host, want);
          close(fd);
          return false;
        }
        actual = want;
        directory(walked).names[Fold(want)] = want;
        // One that someone else made since the names were read is used, but
        // it is not the run's to remove.
        if (madeNow) made_.push_back(Join(relative, want));
      }
      next = openat(fd, actual.c_str(), DIR_FLAGS);
      if (next == -1) {
        int e = errno;
        struct stat st;
        // O_NOFOLLOW says ELOOP for a link; a file in the way says ENOTDIR.
        if (fstatat(fd, actual.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
          e = ELOOP;
        *err = e;
        *where = Join(host, actual);
        close(fd);
        return false;
      }
      close(fd);
      fd = next;
      host = Join(host, actual);
      relative = Join(relative, actual);
      walked = childKey;
      Directory& child = directory(walked);
      if (child.hostPath.empty()) child.hostPath = host;
    }
    cachedFd_ = fd;
    cachedKey_ = key;
    dirFd = fd;
  }
  place->dirFd = dirFd;
  place->dirKey = key;
  std::string actual = findName(dirFd, key, components.back());
  place->exists = !actual.empty();
  place->name = place->exists ? actual : components.back();
  return true;
}

void TargetTree::noteCreated(const Place& place, const std::string& name) {
  directory(place.dirKey).names[Fold(name)] = name;
}

std::string TargetTree::hostPath(const Place& place, const std::string& name) const {
  auto it = dirs_.find(place.dirKey);
  return Join(it == dirs_.end() ? rootPath_ : it->second.hostPath, name);
}

void TargetTree::removeEmptyMade() {
  for (auto it = made_.rbegin(); it != made_.rend(); ++it)
    unlinkat(rootFd_, it->c_str(), AT_REMOVEDIR);  // fails, as it should, when not empty
  made_.clear();
}

}  // namespace zpa
