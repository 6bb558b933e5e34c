// The per-directory index of case-folded names (see name_index.h). Indexes
// are kept by the directory's host path, for a few directories at a time;
// all of them are dropped when one more is needed.
#include "platform/posix/files/name_index.h"

#include <dirent.h>
#include <sys/stat.h>

#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace posixhost {
namespace {

constexpr size_t MAX_DIRECTORIES = 16;

// What tells that a directory has not changed since it was read: another
// directory at the same path differs in identity, and a name made or
// removed in it moves its modification and change times (and, on many file
// systems, its size).
struct Snapshot {
  dev_t dev;
  ino_t ino;
  off_t size;
  nlink_t links;
  struct timespec modified;
  struct timespec changed;
};

Snapshot SnapshotOf(const struct stat& st) {
  return Snapshot{st.st_dev, st.st_ino, st.st_size, st.st_nlink, st.st_mtim, st.st_ctim};
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool Same(const Snapshot& a, const Snapshot& b) {
  return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.links == b.links &&
         SameTime(a.modified, b.modified) && SameTime(a.changed, b.changed);
}

std::string Fold(const std::string& name) {
  std::string folded = name;
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

// Every name of one directory as the folded name, a NUL and the name, in
// order, so that the first key of a folded name holds the name a lookup
// takes (no name holds a NUL).
struct Index {
  std::string dir;
  Snapshot snapshot;
  std::set<std::string> names;

  void add(const std::string& name) { names.insert(Fold(name) + '\0' + name); }
  void remove(const std::string& name) { names.erase(Fold(name) + '\0' + name); }
  std::string first(const std::string& name) const {
    std::string folded = Fold(name) + '\0';
    auto it = names.lower_bound(folded);
    if (it == names.end() || it->compare(0, folded.size(), folded) != 0) return std::string();
    return it->substr(folded.size());
  }
};

struct Indexes {
  std::mutex lock;
  std::vector<Index> dirs;

  Index* find(const std::string& dir) {
    for (Index& i : dirs)
      if (i.dir == dir) return &i;
    return nullptr;
  }
};

Indexes& indexes() {
  static Indexes x;
  return x;
}

std::string Join(const std::string& dir, const std::string& name) {
  return (dir == "/" ? "/" : dir + "/") + name;
}

void SplitPath(const std::string& path, std::string* dir, std::string* name) {
  size_t slash = path.find_last_of('/');
  *dir = slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads the directory. The snapshot is taken before the names: a change
// during the read leaves the index older than the directory, never newer.
bool Scan(const std::string& dir, Index* out) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  struct stat st;
  if (fstat(dirfd(d), &st) != 0) {
    closedir(d);
    return false;
  }
  out->snapshot = SnapshotOf(st);
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") out->add(name);
  }
  closedir(d);
  return true;
}

void Keep(Index&& fresh) {
  Indexes& x = indexes();
  std::lock_guard<std::mutex> g(x.lock);
  if (Index* index = x.find(fresh.dir)) {
    *index = std::move(fresh);
  } else {
    if (x.dirs.size() >= MAX_DIRECTORIES) x.dirs.clear();
    x.dirs.push_back(std::move(fresh));
  }
}

}  // namespace

std::string FindIgnoringCase(const std::string& dir, const std::string& name,
                             const struct stat* dirStat, struct stat* matchStat, bool* statted) {
  if (statted != nullptr) *statted = false;
  struct stat st;
  if (dirStat != nullptr)
    st = *dirStat;
  else if (stat(dir.c_str(), &st) != 0)
    return std::string();
  if (!S_ISDIR(st.st_mode)) return std::string();
  Indexes& x = indexes();
  std::string match;
  bool known = false;
  {
    std::lock_guard<std::mutex> g(x.lock);
    Index* index = x.find(dir);
    if (index != nullptr && Same(index->snapshot, SnapshotOf(st))) {
      known = true;
      match = index->first(name);
    }
  }
  if (known) {
    if (match.empty()) return match;
    // A name from the index counts only while it is there.
    struct stat ms;
    if (lstat(Join(dir, match).c_str(), &ms) == 0) {
      if (matchStat != nullptr && statted != nullptr) {
        *matchStat = ms;
        *statted = true;
      }
      return match;
    }
  }
  Index fresh;
  fresh.dir = dir;
  if (!Scan(dir, &fresh)) return std::string();
  match = fresh.first(name);
  Keep(std::move(fresh));
  return match;
}

void NoteDirectoryRead(const std::string& dir, const struct stat& before,
                       const std::vector<std::string>& names) {
  Index fresh;
  fresh.dir = dir;
  fresh.snapshot = SnapshotOf(before);
  for (const std::string& name : names) fresh.add(name);
  Keep(std::move(fresh));
}

void NoteNameAdded(const std::string& path) {
  std::string dir, name;
  SplitPath(path, &dir, &name);
  Indexes& x = indexes();
  std::lock_guard<std::mutex> g(x.lock);
  Index* index = x.find(dir);
  if (index == nullptr) return;
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) {
    index->dir.clear();  // matches no directory: it is read again when needed
    return;
  }
  index->add(name);
  index->snapshot = SnapshotOf(st);
}

void NoteNameRemoved(const std::string& path) {
  std::string dir, name;
  SplitPath(path, &dir, &name);
  std::string below = path + "/";
  Indexes& x = indexes();
  std::lock_guard<std::mutex> g(x.lock);
  for (Index& i : x.dirs)
    if (i.dir == path || i.dir.compare(0, below.size(), below) == 0) i.dir.clear();
  // As for an added name: the snapshot after the removal, so that a change
  // by anyone else still shows.
  Index* index = x.find(dir);
  if (index == nullptr) return;
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) {
    index->dir.clear();
    return;
  }
  index->remove(name);
  index->snapshot = SnapshotOf(st);
}

}  // namespace posixhost
