// The tests' scratch directory (see scratch_dir.h).
#include "tests/support/scratch_dir.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace zptest {
namespace {

// For "/a/b" this makes "/a", then "/a/b". Results are ignored because existing levels fail
// harmlessly; a directory that is really missing makes mkdtemp fail later.
void MakeDirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
}

}  // namespace

ScratchDir::ScratchDir(const std::string& name, const std::string& base) {
  std::string where = base;
  if (where.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    where = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
  }
  MakeDirs(where);
  std::string pattern = where + "/" + name + "-XXXXXX";
  // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + pattern);
  // realpath allocates its result, hence the free below; on null the unresolved path is kept.
  char* real = realpath(buf.data(), nullptr);
  path_ = real != nullptr ? real : buf.data();
  std::free(real);
}

ScratchDir::~ScratchDir() {
  if (std::getenv("ZP_KEEP_SCRATCH") == nullptr) RemoveTree(path_);
}

void RemoveTree(const std::string& path) {
  struct stat st;
  // lstat, unlike stat, reports a link itself, so a link to a directory is unlinked and its target
  // stays.
  if (lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    unlink(path.c_str());
    return;
  }
  chmod(path.c_str(), 0700);
  // The names are collected and the directory closed before anything is removed, so deletion
  // cannot disturb readdir.
  for (const std::string& n : DirectoryEntries(path)) RemoveTree(path + "/" + n);
  rmdir(path.c_str());
}

std::vector<std::string> DirectoryEntries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      // Without this, RemoveTree would recurse into the directory itself and its parent.
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace zptest
