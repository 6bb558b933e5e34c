// File-name mapping of the OS/2 personality. Drives are a table filled from
// the environment on first use; lookup tries the exact name first and scans
// the directory ignoring case only when that fails, one component at a time.
#include "platform/posix/files/host_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/path_separator.h"
#include "platform/posix/errno_codes.h"
#include "platform/posix/files/name_index.h"

namespace posixhost {
namespace {

constexpr size_t MAX_HOST_PATH = 4096;

struct State {
  std::mutex lock;
  bool ready = false;
  ULONG currentDrive = HOST_ROOT_DRIVE;
  std::string root[DRIVE_COUNT + 1];  // host directory of each drive, "" when unmapped
  std::string currentDir[DRIVE_COUNT + 1];  // host directory current on each drive
};

State& state() {
  static State s;
  return s;
}

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

ULONG driveNumber(char letter) { return static_cast<ULONG>((letter & ~0x20) - 'A' + 1); }

// "/a//b/./c/" -> "/a/b/c"; ".." is applied, never above "/".
std::string normalizeHostDir(const char* p) {
  std::vector<std::string> parts;
  size_t n = std::strlen(p);
  size_t i = 0;
  while (i < n) {
    while (i < n && p[i] == '/') ++i;
    size_t j = i;
    while (j < n && p[j] != '/') ++j;
    std::string comp(p + i, j - i);
    if (comp == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!comp.empty() && comp != ".") {
      parts.push_back(comp);
    }
    i = j;
  }
  std::string out;
  for (const std::string& c : parts) out += "/" + c;
  return out.empty() ? "/" : out;
}

bool isUnder(const std::string& path, const std::string& root) {
  if (root == "/") return !path.empty() && path[0] == '/';
  return path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/');
}

// Called with the lock held.
void loadTable(State& s) {
  s.ready = true;
  s.currentDrive = HOST_ROOT_DRIVE;
  for (ULONG d = 1; d <= DRIVE_COUNT; ++d) s.root[d].clear();
  s.root[HOST_ROOT_DRIVE] = "/";
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (letter == 'C') continue;
    char name[] = "OS2_DRIVE_X";
    name[10] = letter;
    const char* v = std::getenv(name);
    if (v != nullptr && v[0] == '/') s.root[driveNumber(letter)] = normalizeHostDir(v);
  }
  for (ULONG d = 1; d <= DRIVE_COUNT; ++d) s.currentDir[d] = s.root[d];
  char cwd[MAX_HOST_PATH];
  if (getcwd(cwd, sizeof cwd) == nullptr) return;
  // The host's working directory is current on C:, and also on every mapped
  // drive that holds it, so that it is current whichever drive is chosen.
  std::string here = cwd;
  for (ULONG d = 1; d <= DRIVE_COUNT; ++d) {
    if (!s.root[d].empty() && isUnder(here, s.root[d])) s.currentDir[d] = here;
  }
}

void ensureReady(State& s) {
  if (!s.ready) loadTable(s);
}

std::string joinHost(const std::string& dir, const std::string& name) {
  return (dir == "/" ? "/" : dir + "/") + name;
}

// Finds `name` in host directory `dir`: exactly, else ignoring case.
// Returns the name as it stands on disk, or `name` itself when not found.
// *known: *st holds the entry's lstat.
std::string lookupComponent(const std::string& dir, const std::string& name, bool* found,
                            struct stat* st, bool* known) {
  if (lstat(joinHost(dir, name).c_str(), st) == 0) {
    *found = true;
    *known = true;
    return name;
  }
  bool statted = false;
  std::string match = FindIgnoringCase(dir, name, nullptr, st, &statted);
  *found = !match.empty();
  *known = statted;
  return *found ? match : name;
}

// MapPath, also telling which drive the path lies on.
APIRET mapPathOnDrive(const char* os2Path, HostPath* out, ULONG* driveOut) {
  if (os2Path == nullptr || os2Path[0] == '\0') return ERROR_PATH_NOT_FOUND;
  State& s = state();
  std::string root, base;
  const char* p = os2Path;
  ULONG drive;
  {
    std::lock_guard<std::mutex> g(s.lock);
    ensureReady(s);
    drive = s.currentDrive;
    if (isDriveLetter(p[0]) && p[1] == ':') {
      drive = driveNumber(p[0]);
      p += 2;
    }
    if (drive < 1 || drive > DRIVE_COUNT || s.root[drive].empty()) return ERROR_INVALID_DRIVE;
    root = s.root[drive];
    base = IsPathSeparator(p[0]) ? root : s.currentDir[drive];
  }
  // Components below the base, with "." dropped and ".." applied; ".."
  // never climbs above the drive's root.
  std::vector<std::string> parts;
  {
    std::string rel = base.substr(root == "/" ? 0 : root.size());
    size_t i = 0;
    while (i < rel.size()) {
      while (i < rel.size() && rel[i] == '/') ++i;
      size_t j = rel.find('/', i);
      if (j == std::string::npos) j = rel.size();
      if (j > i) parts.push_back(rel.substr(i, j - i));
      i = j;
    }
  }
  size_t baseParts = parts.size();
  size_t n = std::strlen(p);
  if (n >= MAX_HOST_PATH) return ERROR_FILENAME_EXCED_RANGE;
  size_t i = 0;
  while (i < n) {
    while (i < n && IsPathSeparator(p[i])) ++i;
    size_t j = i;
    while (j < n && !IsPathSeparator(p[j])) ++j;
    if (j > i) {
      std::string comp(p + i, j - i);
      if (comp == ".") {
      } else if (comp == "..") {
        if (parts.empty()) return ERROR_PATH_NOT_FOUND;
        parts.pop_back();
        if (parts.size() < baseParts) baseParts = parts.size();
      } else {
        parts.push_back(comp);
      }
    }
    i = j;
  }
  // The path as spelled, and the part of it that is the base.
  std::string path = root;
  size_t baseLength = root.size();
  std::string parent;  // the spelled path without its last component
  for (size_t k = 0; k < parts.size(); ++k) {
    parent = path;
    path = joinHost(path, parts[k]);
    if (k + 1 == baseParts) baseLength = path.size();
    if (path.size() >= MAX_HOST_PATH) return ERROR_FILENAME_EXCED_RANGE;
  }
  // What exists exactly as spelled needs no lookup of its components, and
  // neither does the directory of a new name when it exists as spelled.
  // The base's components are names on disk already, found when it was
  // made current.
  struct stat st;
  bool known = false;
  if (parts.size() > baseParts) {
    known = lstat(path.c_str(), &out->linkStat) == 0;
    if (known) {
    } else if (parts.size() - 1 > baseParts && lstat(parent.c_str(), &st) != 0) {
      path = root;
      bool parentExists = true;
      for (size_t k = 0; k < parts.size(); ++k) {
        std::string name = parts[k];
        if (parentExists && k >= baseParts) {
          bool statted = false;
          name = lookupComponent(path, name, &parentExists, &out->linkStat, &statted);
          known = statted && k + 1 == parts.size();
        }
        path = joinHost(path, name);
      }
    } else {
      // The parent's lstat stands for FindIgnoringCase's look at it, unless
      // the parent is the base, which was not looked at here.
      bool parentSeen = parts.size() - 1 > baseParts && S_ISDIR(st.st_mode);
      std::string match = FindIgnoringCase(parent, parts.back(), parentSeen ? &st : nullptr,
                                           &out->linkStat, &known);
      path = joinHost(parent, match.empty() ? parts.back() : match);
    }
  }
  out->linkStatKnown = known;
  out->path = path;
  out->baseLength = baseLength;
  if (driveOut != nullptr) *driveOut = drive;
  return NO_ERROR;
}

}  // namespace

APIRET MapPath(const char* os2Path, HostPath* out) { return mapPathOnDrive(os2Path, out, nullptr); }

APIRET LinkStatus(const HostPath& hp, struct stat* st) {
  if (hp.linkStatKnown) {
    *st = hp.linkStat;
    return NO_ERROR;
  }
  if (lstat(hp.path.c_str(), st) != 0) return ErrnoToApiret(errno, hp.path.c_str());
  return NO_ERROR;
}

std::string DriveRoot(ULONG drive) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  ensureReady(s);
  if (drive < 1 || drive > DRIVE_COUNT) return std::string();
  return s.root[drive];
}

ULONG CurrentDrive() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  ensureReady(s);
  return s.currentDrive;
}

APIRET SetCurrentDrive(ULONG drive) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  ensureReady(s);
  if (drive < 1 || drive > DRIVE_COUNT || s.root[drive].empty()) return ERROR_INVALID_DRIVE;
  s.currentDrive = drive;
  return NO_ERROR;
}

APIRET CurrentDirOf(ULONG drive, std::string* hostDir) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  ensureReady(s);
  if (drive == 0) drive = s.currentDrive;
  if (drive < 1 || drive > DRIVE_COUNT || s.root[drive].empty()) return ERROR_INVALID_DRIVE;
  *hostDir = s.currentDir[drive];
  return NO_ERROR;
}

APIRET SetCurrentDirectory(const char* os2Path) {
  HostPath hp;
  ULONG drive = 0;
  APIRET rc = mapPathOnDrive(os2Path, &hp, &drive);
  if (rc != NO_ERROR) return rc;
  struct stat st;
  // The mapping's lstat stands for stat where it saw a directory.
  if (hp.linkStatKnown && S_ISDIR(hp.linkStat.st_mode))
    st = hp.linkStat;
  else if (stat(hp.path.c_str(), &st) != 0)
    return ERROR_PATH_NOT_FOUND;
  if (!S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  // A directory that cannot be searched would make every later name in it fail.
  if (access(hp.path.c_str(), X_OK) != 0) return ERROR_ACCESS_DENIED;
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.currentDir[drive] = hp.path;
  return NO_ERROR;
}

std::string ToOs2Path(const std::string& hostPath) {
  State& s = state();
  ULONG drive = HOST_ROOT_DRIVE;
  std::string root = "/";
  {
    std::lock_guard<std::mutex> g(s.lock);
    ensureReady(s);
    size_t best = 1;
    for (ULONG d = 1; d <= DRIVE_COUNT; ++d) {
      const std::string& r = s.root[d];
      if (d == HOST_ROOT_DRIVE || r.empty() || !isUnder(hostPath, r)) continue;
      if (r.size() > best) {
        best = r.size();
        drive = d;
        root = r;
      }
    }
  }
  std::string rest = hostPath.substr(root == "/" ? 0 : root.size());
  while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  std::string out;
  out += static_cast<char>('A' + drive - 1);
  out += ":\\";
  for (char c : rest) out += (c == '/') ? '\\' : c;
  return out;
}

void ReloadDriveTable() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  loadTable(s);
}

}  // namespace posixhost
