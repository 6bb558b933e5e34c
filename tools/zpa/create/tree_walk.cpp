// The directory walk behind `zpa create`. Names are checked here, as they
// are made, so that nothing is written for an input that cannot be stored.
#include "tools/zpa/create/tree_walk.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "tools/zpa/names.h"

namespace zpa {
namespace {

// Turns one path argument into InputFile records. CollectFiles settles what the path is: a
// directory goes to Walker::walkDirectory, which calls itself for subdirectories and addFile for
// files, while a single file goes to addFile once its given path has passed its own checks. During
// a walk `components` works as a stack that holds the names below the argument, and `open_` holds
// the directories entered but not yet left. Problems are appended to a list and the walk continues
// with the next name.
constexpr uint64_t LARGEST_FILE = 0xFFFFFFFFu;  // file sizes are 32-bit

// Device and inode together identify a directory whatever path led to it, which a comparison of
// path strings could not do when links are followed.
struct DirId {
  dev_t device;
  ino_t inode;
};

// Holds the state of one CollectFiles call. It borrows the rules and the output lists, so they
// must outlive it.
class Walker {
 public:
  Walker(const WalkRules& rules, std::vector<InputFile>* files,
         std::vector<InputProblem>* problems, WalkLosses* losses)
      : rules_(rules), files_(files), problems_(problems), losses_(losses) {}

  void addFile(const std::string& hostPath, const struct stat& st,
               const std::vector<std::string>& components);
  void walkDirectory(const std::string& hostPath, const struct stat& st,
                     std::vector<std::string>* components);

 private:
  void problem(const std::string& file, const std::string& words, int err = 0) {
    problems_->push_back(InputProblem{file, words, err});
  }
  // Sets the `name` flag, which separates names that cannot be stored from failures of the host or
  // unsuitable files.
  void nameProblem(const std::string& file, const std::string& words) {
    problems_->push_back(InputProblem{file, words, 0, true});
  }
  // Needs at least one component, since it takes the last. {"a", "b"} is matched as component "b"
  // and relative path "a/b".
  bool excluded(const std::string& hostPath, const std::vector<std::string>& components) {
    std::string relative;
    for (const std::string& c : components) relative += (relative.empty() ? "" : "/") + c;
    return Excluded(rules_.excludes, components.back(), relative, hostPath);
  }

  const WalkRules& rules_;
  std::vector<InputFile>* files_;
  std::vector<InputProblem>* problems_;
  WalkLosses* losses_;
  std::vector<DirId> open_;  // the directories being walked, outermost first
};

std::string Child(const std::string& dir, const std::string& name) {
  return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

void Walker::addFile(const std::string& hostPath, const struct stat& st,
                     const std::vector<std::string>& components) {
  // Components are judged one by one before they are joined, and the joined name is judged again
  // as a whole. The first problem ends the call, so a file gets one report and no record.
  for (const std::string& c : components) {
    std::string why = ComponentProblem(c);
    if (!why.empty()) return nameProblem(hostPath, why);
  }
  std::string name = StoredName(components);
  std::string why = NameProblem(name);
  if (!why.empty()) return nameProblem(hostPath, why + " (its stored name would be " + name + ")");
  // A file of exactly 4294967295 bytes still passes.
  if (static_cast<uint64_t>(st.st_size) > LARGEST_FILE)
    return problem(hostPath, "the file is larger than 4294967295 bytes, the largest size an "
                             "archive can record");
  files_->push_back(InputFile{hostPath, name, static_cast<uint64_t>(st.st_size),
                              static_cast<int64_t>(st.st_mtime), st.st_dev, st.st_ino,
                              (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0});
}

void Walker::walkDirectory(const std::string& hostPath, const struct stat& st,
                           std::vector<std::string>* components) {
  // Only directories still open are compared. Two links to the same directory, side by side, are
  // therefore both walked and its files stored twice; only a link back to a directory above is
  // refused.
  for (const DirId& d : open_)
    if (d.device == st.st_dev && d.inode == st.st_ino)
      return problem(hostPath, "a symbolic link leads back to a directory that holds it");
  DIR* dir = opendir(hostPath.c_str());
  if (dir == nullptr) return problem(hostPath, "the directory cannot be read", errno);
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error, so errno must be cleared first to tell
  // them apart.
  errno = 0;
  while (struct dirent* e = readdir(dir)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  // Saved before closedir, which may change errno.
  int err = errno;
  // The names are collected and the directory closed before any child is visited, so a deep tree
  // does not hold one open descriptor per level.
  closedir(dir);
  if (err != 0) return problem(hostPath, "the directory cannot be read", err);
  // Whatever order the file system lists them in, the walk is the same.
  std::sort(names.begin(), names.end());

  // Pushed only after the early returns, so that each push meets its pop at the end of the
  // function.
  open_.push_back(DirId{st.st_dev, st.st_ino});
  size_t kept = 0;
  for (const std::string& n : names) {
    std::string child = Child(hostPath, n);
    components->push_back(n);
    // Exclusion is tested before the child is examined: an excluded link or unreadable file raises
    // no problem, and an excluded directory is not entered.
    if (excluded(child, *components)) {
      components->pop_back();
      continue;
    }
    // Counts children that were not excluded, even if they then fail. A directory whose children
    // are all excluded thus counts as empty, but one that holds only a refused link does not.
    ++kept;
    struct stat cst;
    bool ok = lstat(child.c_str(), &cst) == 0;
    if (ok && S_ISLNK(cst.st_mode)) {
      if (!rules_.dereference) {
        problem(child, "is a symbolic link, which an archive cannot hold; give -h "
                       "(--dereference) to store the file it points to, or --exclude it");
        components->pop_back();
        continue;
      }
      // Replaces the link's own data with those of its target, so the code below treats the link
      // as the file or directory it leads to.
      ok = stat(child.c_str(), &cst) == 0;
      if (!ok && errno == ENOENT) {
        problem(child, "is a symbolic link that leads nowhere");
        components->pop_back();
        continue;
      }
    }
    int statErr = errno;
    if (!ok)
      problem(child, "the file cannot be examined", statErr);
    else if (S_ISDIR(cst.st_mode))
      walkDirectory(child, cst, components);
    else if (S_ISREG(cst.st_mode))
      addFile(child, cst, *components);
    else
      problem(child, "neither a regular file nor a directory; only files can be stored");
    components->pop_back();
  }
  open_.pop_back();
  if (kept == 0) losses_->emptyDirectories.add(hostPath);
}

// "a/b/" gives "b". The root "/" keeps its slash in the loop and gives an empty name.
std::string BareName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// The components of a file's path as given, without "." and empty ones
// ("./a//b" is a/b).
std::vector<std::string> GivenComponents(const std::string& path) {
  std::vector<std::string> components;
  size_t start = 0;
  // Runs one step past the last character so that the final component, which no slash follows, is
  // also cut off and kept.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    std::string c = path.substr(start, i - start);
    if (!c.empty() && c != ".") components.push_back(c);
    start = i + 1;
  }
  return components;
}

// Why a file's path as given cannot be its stored name, or "".
std::string GivenPathProblem(const std::string& path, const std::vector<std::string>& components) {
  const std::string fix = "; name the file relative to the current directory, or give -C DIR "
                          "and name it relative to DIR";
  // Looks at the path itself, because splitting it into components has already dropped the leading
  // slash.
  if (!path.empty() && path[0] == '/') return "the name is absolute; stored names are relative" + fix;
  for (const std::string& c : components)
    if (c == "..") return "the name has a \"..\" component, which would lead out of the target" + fix;
  return "";
}

}  // namespace

bool Excluded(const std::vector<std::string>& patterns, const std::string& component,
              const std::string& relative, const std::string& hostPath) {
  for (const std::string& p : patterns) {
    if (p.find('/') == std::string::npos) {
      if (fnmatch(p.c_str(), component.c_str(), 0) == 0) return true;
    } else if (fnmatch(p.c_str(), relative.c_str(), 0) == 0 ||
               fnmatch(p.c_str(), hostPath.c_str(), 0) == 0) {
      return true;
    }
  }
  return false;
}

void CollectFiles(const std::string& path, const WalkRules& rules, std::vector<InputFile>* files,
                  std::vector<InputProblem>* problems, WalkLosses* losses) {
  Walker walker(rules, files, problems, losses);
  // Relative paths are read below -C DIR; absolute ones stay as they are.
  std::string hostPath =
      rules.directory.empty() || (!path.empty() && path[0] == '/') ? path
                                                                   : Child(rules.directory, path);
  struct stat st;
  // stat follows a link named as the argument itself, whatever rules.dereference says. The lstat
  // after a failure only serves to choose the better message.
  if (stat(hostPath.c_str(), &st) != 0) {
    struct stat lst;
    if (lstat(hostPath.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode))
      problems->push_back(InputProblem{hostPath, "is a symbolic link that leads nowhere", 0});
    else
      problems->push_back(InputProblem{hostPath, "cannot be found or examined", errno});
    return;
  }
  if (S_ISDIR(st.st_mode)) {
    // The trailing slash is dropped first, so the pattern "src" also excludes an argument given as
    // "src/".
    std::string bare = BareName(path);
    if (Excluded(rules.excludes, bare, bare, hostPath)) return;
    // Starts empty, so the argument's own name stays out of the stored names: walking "src" stores
    // src/a.c as "a.c", while naming the file src/a.c keeps "src" in front.
    std::vector<std::string> components;
    walker.walkDirectory(hostPath, st, &components);
  } else if (S_ISREG(st.st_mode)) {
    // A file keeps the path it was named by, as tar keeps it.
    std::vector<std::string> components = GivenComponents(path);
    std::string why = GivenPathProblem(path, components);
    if (!why.empty()) {
      problems->push_back(InputProblem{hostPath, why, 0});
      return;
    }
    std::string relative;
    for (const std::string& c : components) {
      relative += (relative.empty() ? "" : "/") + c;
      // Each leading part of the path is tested, so excluding "src" also drops a file named as
      // src/a.c, just as a walk would skip the whole directory.
      if (Excluded(rules.excludes, c, relative, hostPath)) return;
    }
    walker.addFile(hostPath, st, components);
  } else {
    problems->push_back(InputProblem{
        hostPath, "neither a regular file nor a directory; only files can be stored", 0});
  }
}

}  // namespace zpa
