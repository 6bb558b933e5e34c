// The directory walk behind `zpa create`. Names are checked here, as they
// are made, so that nothing is written for an input that cannot be stored.
#include "tools/zpa/tree_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "tools/zpa/names.h"

namespace zpa {
namespace {

// Turns one path into InputFile records, or into InputProblem records where something cannot be
// stored. CollectFiles examines the path and hands it to a Walker; walkDirectory recurses, keeping
// the name parts below the starting directory in one shared vector, and addFile joins those parts
// into the stored name, checks it and appends the record. A problem ends only the file or
// directory it concerns, so the walk continues with the next name.
constexpr uint64_t kLargestFile = 0xFFFFFFFFu;  // file sizes are 32-bit

// Device and inode together identify a directory whichever path or link led to it, which comparing
// path strings could not do.
struct DirId {
  dev_t device;
  ino_t inode;
};

class Walker {
 public:
  Walker(std::vector<InputFile>* files, std::vector<InputProblem>* problems)
      : files_(files), problems_(problems) {}

  void addFile(const std::string& hostPath, const struct stat& st,
               const std::vector<std::string>& components);
  void walkDirectory(const std::string& hostPath, const struct stat& st,
                     std::vector<std::string>* components);

 private:
  // Returns nothing, so callers can report and leave in one statement, "return problem(...)".
  void problem(const std::string& file, const std::string& words, int err = 0) {
    problems_->push_back(InputProblem{file, words, err});
  }

  std::vector<InputFile>* files_;
  std::vector<InputProblem>* problems_;
  std::vector<DirId> open_;  // the directories being walked, outermost first
};

// Clamps to the unsigned 32-bit range instead of wrapping: a time before 1970 becomes 0, one too
// late becomes 0xFFFFFFFF.
uint32_t ModifiedTime(const struct stat& st) {
  if (st.st_mtime < 0) return 0;
  if (static_cast<uint64_t>(st.st_mtime) > 0xFFFFFFFFu) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(st.st_mtime);
}

std::string Child(const std::string& dir, const std::string& name) {
  return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

void Walker::addFile(const std::string& hostPath, const struct stat& st,
                     const std::vector<std::string>& components) {
  for (const std::string& c : components) {
    std::string why = ComponentProblem(c);
    if (!why.empty()) return problem(hostPath, why);
  }
  std::string name = StoredName(components);
  std::string why = NameProblem(name);
  if (!why.empty()) return problem(hostPath, why + " (its stored name would be " + name + ")");
  if (static_cast<uint64_t>(st.st_size) > kLargestFile)
    return problem(hostPath, "the file is larger than 4294967295 bytes, the largest size an "
                             "archive can record");
  files_->push_back(InputFile{hostPath, name, static_cast<uint64_t>(st.st_size), ModifiedTime(st),
                              st.st_dev, st.st_ino});
}

void Walker::walkDirectory(const std::string& hostPath, const struct stat& st,
                           std::vector<std::string>* components) {
  // Only the directories on the current path count. Two links side by side to the same directory
  // are both walked; a link to an ancestor is refused.
  for (const DirId& d : open_)
    if (d.device == st.st_dev && d.inode == st.st_ino)
      return problem(hostPath, "a symbolic link leads back to a directory that holds it");
  DIR* dir = opendir(hostPath.c_str());
  if (dir == nullptr) return problem(hostPath, "the directory cannot be read", errno);
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error; only errno tells them apart, so it is
  // zeroed first and saved before closedir can change it.
  errno = 0;
  while (struct dirent* e = readdir(dir)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  int err = errno;
  closedir(dir);
  if (err != 0) return problem(hostPath, "the directory cannot be read", err);
  // readdir gives names in no fixed order; sorting makes the order of the files repeatable.
  std::sort(names.begin(), names.end());

  // Pushed after the last early return, so each push meets its pop at the end of the function.
  open_.push_back(DirId{st.st_dev, st.st_ino});
  for (const std::string& n : names) {
    std::string child = Child(hostPath, n);
    struct stat cst;
    // stat follows symbolic links, so ENOENT for a name just listed is taken as a link without a
    // target.
    if (stat(child.c_str(), &cst) != 0) {
      problem(child, errno == ENOENT ? "a symbolic link that leads nowhere"
                                     : "the file cannot be examined",
              errno == ENOENT ? 0 : errno);
      continue;
    }
    // The starting directory's name is never pushed: walking "src" reaches "src/a/b.txt" with the
    // components "a" and "b.txt". The pop below restores the vector for the next name.
    components->push_back(n);
    if (S_ISDIR(cst.st_mode))
      walkDirectory(child, cst, components);
    else if (S_ISREG(cst.st_mode))
      addFile(child, cst, *components);
    else
      problem(child, "neither a regular file nor a directory; only files can be stored");
    components->pop_back();
  }
  open_.pop_back();
}

// Trailing slashes go first, then everything up to the last slash: "in/setup.txt" gives
// "setup.txt".
std::string BareName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

}  // namespace

void CollectFiles(const std::string& path, std::vector<InputFile>* files,
                  std::vector<InputProblem>* problems) {
  Walker walker(files, problems);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    problems->push_back(InputProblem{path, "cannot be found or examined", errno});
    return;
  }
  if (S_ISDIR(st.st_mode)) {
    std::vector<std::string> components;
    walker.walkDirectory(path, st, &components);
  } else if (S_ISREG(st.st_mode)) {
    walker.addFile(path, st, {BareName(path)});
  } else {
    problems->push_back(
        InputProblem{path, "neither a regular file nor a directory; only files can be stored", 0});
  }
}

}  // namespace zpa
