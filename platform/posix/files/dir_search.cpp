// Directory search of the OS/2 personality (see dir_search.h). Attributes:
// a directory is found only when the search asks for FILE_DIRECTORY; a
// regular file always; other host objects (devices, sockets, FIFOs, links
// that lead nowhere) only when it asks for FILE_SYSTEM, as system files, so
// that a removal can see every name. The high byte of the attribute lists
// must-have attributes.
#include "platform/posix/files/dir_search.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

#include "common/path_separator.h"
#include "platform/posix/errno_codes.h"
#include "platform/posix/files/file_status.h"
#include "platform/posix/files/host_files.h"
#include "platform/posix/files/host_path.h"
#include "platform/posix/files/name_index.h"
#include "platform/posix/files/os2_wildcard.h"

namespace posixhost {
namespace {

// Runs a directory search in two stages. First reads and filters the whole directory into a local
// Search, sorts it, lets Deliver pack the first batch into the caller's buffer, and only then
// stores the search under a handle. Next resumes at the stored position, and Close drops the
// search with its names. The handle table is shared and guarded by lock_, while the directory
// itself is read without the lock.
constexpr size_t NAME_OFFSET = offsetof(FILEFINDBUF3, achName);
constexpr ULONG MUST_HAVE_SHIFT = 8;
constexpr ULONG ATTRIBUTE_BITS = FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY |
                                 FILE_ARCHIVED;

// Deliver copies a whole FILESTATUS3 into the record in one memcpy starting at fdateCreation,
// which works only while both layouts agree.
static_assert(offsetof(FILEFINDBUF3, fdateCreation) == 4 &&
                  offsetof(FILEFINDBUF3, attrFile) - offsetof(FILEFINDBUF3, fdateCreation) ==
                      offsetof(FILESTATUS3, attrFile),
              "FILEFINDBUF3 carries FILESTATUS3's fields after its link");

// "C:\dir\*.zpa" -> "C:\dir\" and "*.zpa"; "C:*.zpa" -> "C:" and "*.zpa";
// "*.zpa" -> "" (the current directory) and "*.zpa".
void splitFilePattern(const char* filePattern, std::string* dir, std::string* pattern) {
  std::string s = filePattern;
  size_t cut = std::string::npos;
  for (size_t i = 0; i < s.size(); ++i)
    if (IsPathSeparator(s[i])) cut = i;
  // The separator stays with the directory: "C:\*.zpa" must give the root "C:\", not "C:", which
  // means the drive's current directory.
  if (cut != std::string::npos) {
    *dir = s.substr(0, cut + 1);
    *pattern = s.substr(cut + 1);
  } else if (s.size() >= 2 && s[1] == ':') {
    *dir = s.substr(0, 2);
    *pattern = s.substr(2);
  } else {
    dir->clear();
    *pattern = s;
  }
}

bool caseInsensitiveLess(const std::string& a, const std::string& b) {
  int c = strcasecmp(a.c_str(), b.c_str());
  // Host names may differ only in case; the byte comparison orders such a pair the same way in
  // each run.
  return c != 0 ? c < 0 : a < b;
}

size_t recordSize(const std::string& name) {
  size_t n = NAME_OFFSET + name.size() + 1;
  // Rounds up to a multiple of 4: 33 becomes 36, and 36 stays 36.
  return (n + 3) & ~static_cast<size_t>(3);  // the next record starts on a ULONG
}

}  // namespace

// On entry *count is the number of records wanted, on return the number written. The position
// advances only past delivered entries, so one that did not fit is offered again by the next call.
APIRET DirSearches::Deliver(Search* search, void* buf, ULONG size, ULONG* count) {
  ULONG wanted = *count;
  *count = 0;
  if (search->next >= search->entries.size()) return ERROR_NO_MORE_FILES;
  char* out = static_cast<char*>(buf);
  size_t used = 0;
  FILEFINDBUF3* previous = nullptr;
  while (*count < wanted && search->next < search->entries.size()) {
    const Entry& e = search->entries[search->next];
    size_t need = NAME_OFFSET + e.name.size() + 1;
    // The test uses the unpadded size, so the last record needs no room for padding: with 70 bytes
    // and two records of 33, the second starts at 36 and ends at 69.
    if (used + need > size) break;
    FILEFINDBUF3* rec = reinterpret_cast<FILEFINDBUF3*>(out + used);
    // Also zeroes the link, which marks the record as the last until another one follows it.
    std::memset(rec, 0, need);
    std::memcpy(reinterpret_cast<char*>(rec) + offsetof(FILEFINDBUF3, fdateCreation), &e.status,
                sizeof e.status);
    // First keeps only names shorter than CCHMAXPATHCOMP, so the length fits the byte.
    rec->cchName = static_cast<BYTE>(e.name.size());
    std::memcpy(rec->achName, e.name.c_str(), e.name.size() + 1);
    if (previous != nullptr)
      previous->oNextEntryOffset =
          static_cast<ULONG>(reinterpret_cast<char*>(rec) - reinterpret_cast<char*>(previous));
    previous = rec;
    used += recordSize(e.name);
    ++search->next;
    ++*count;
  }
  // Entries were left on entry, so a count of zero means that not even one record fitted.
  return *count == 0 ? ERROR_BUFFER_OVERFLOW : NO_ERROR;
}

APIRET DirSearches::First(const char* filePattern, HDIR* dir, ULONG attribute, void* buf, ULONG size,
                          ULONG* count, ULONG level) {
  if (filePattern == nullptr || dir == nullptr || buf == nullptr || count == nullptr || *count == 0)
    return ERROR_INVALID_PARAMETER;
  if (level != FIL_STANDARD) return ERROR_INVALID_LEVEL;
  // Cleared so that an early error reports no records; the wanted number is put back just before
  // Deliver.
  ULONG wanted = *count;
  *count = 0;

  std::string dirPart, pattern;
  splitFilePattern(filePattern, &dirPart, &pattern);
  std::string hostDir;
  APIRET rc;
  if (dirPart.empty()) {
    rc = CurrentDirOf(0, &hostDir);
  } else {
    HostPath hp;
    rc = MapPath(dirPart.c_str(), &hp);
    hostDir = hp.path;
  }
  if (rc != NO_ERROR) return rc;

  DIR* d = opendir(hostDir.c_str());
  // What is missing here is the directory being searched, so ENOENT is a path error and not a file
  // error.
  if (d == nullptr) return errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrnoToApiret(errno);
  // Read-only and archived files are found whether or not the caller asks for them.
  ULONG allowed = (attribute & ATTRIBUTE_BITS) | FILE_READONLY | FILE_ARCHIVED;
  // With attribute 0x1010 the low byte admits directories and the high byte, shifted down to 0x10,
  // requires that bit, so only directories are found.
  ULONG mustHave = (attribute >> MUST_HAVE_SHIFT) & ATTRIBUTE_BITS;
  bool atRoot = hostDir == "/";
  for (ULONG drive = 1; drive <= DRIVE_COUNT && !atRoot; ++drive) atRoot = hostDir == DriveRoot(drive);
  Search search;
  // The names read go to the directory's index as well, so that a name
  // looked up there next is not read for again.
  struct stat before;
  // Taken before the first name is read, so the status given to the index is never newer than the
  // names.
  bool indexed = fstat(dirfd(d), &before) == 0;
  std::vector<std::string> names;
  int readError = 0;
  for (;;) {
    // readdir returns null both at the end and on failure; only errno tells them apart, and the
    // stat calls below may have set it.
    errno = 0;
    dirent* e = readdir(d);
    if (e == nullptr) {
      readError = errno;
      break;
    }
    std::string name = e->d_name;
    bool dots = name == "." || name == "..";
    // Collected ahead of the filters, because the index needs the full listing and not just the
    // matches.
    if (indexed && !dots) names.push_back(name);
    if (dots && atRoot) continue;
    if (name.size() >= CCHMAXPATHCOMP || !MatchesOs2Wildcard(pattern.c_str(), name.c_str()))
      continue;
    struct stat st;
    std::string full = (hostDir == "/" ? "/" : hostDir + "/") + name;
    FILESTATUS3 fs;
    // stat follows links, so a link to a file or directory is listed with its target's status.
    if (stat(full.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) {
      fs = FileStatusOf(st);
    } else if ((allowed & FILE_SYSTEM) != 0 && lstat(full.c_str(), &st) == 0) {
      fs = FileStatusOf(st);
      // Replaces the computed attributes, so a must-have test on such an object can match nothing
      // but FILE_SYSTEM.
      fs.attrFile = FILE_SYSTEM;
    } else {
      continue;
    }
    if ((fs.attrFile & ~allowed) != 0 || (fs.attrFile & mustHave) != mustHave) continue;
    search.entries.push_back(Entry{name, fs});
  }
  closedir(d);
  // A listing cut short by an error would make existing names look absent, so it is not passed on.
  if (indexed && readError == 0) NoteDirectoryRead(hostDir, before, names);
  if (search.entries.empty()) return ERROR_NO_MORE_FILES;
  std::sort(search.entries.begin(), search.entries.end(),
            [](const Entry& a, const Entry& b) { return caseInsensitiveLess(a.name, b.name); });

  *count = wanted;
  rc = Deliver(&search, buf, size, count);
  // When the first record does not fit, no handle is opened and *dir is unchanged; the caller has
  // nothing to close.
  if (rc != NO_ERROR) return rc;

  std::lock_guard<std::mutex> g(lock_);
  HDIR handle = *dir;
  // HDIR_CREATE takes a fresh number, HDIR_SYSTEM needs no earlier search, and another handle must
  // already be open. Reusing a handle replaces its old search.
  if (handle == HDIR_CREATE) {
    handle = nextHandle_++;
  } else if (handle != HDIR_SYSTEM && open_.count(handle) == 0) {
    return ERROR_INVALID_HANDLE;
  }
  open_[handle] = std::move(search);
  *dir = handle;
  return NO_ERROR;
}

APIRET DirSearches::Next(HDIR dir, void* buf, ULONG size, ULONG* count) {
  if (buf == nullptr || count == nullptr || *count == 0) return ERROR_INVALID_PARAMETER;
  // Held through Deliver, which moves the stored position, so a Close on another thread cannot
  // erase the search meanwhile.
  std::lock_guard<std::mutex> g(lock_);
  auto it = open_.find(dir);
  if (it == open_.end()) return ERROR_INVALID_HANDLE;
  return Deliver(&it->second, buf, size, count);
}

APIRET DirSearches::Close(HDIR dir) {
  std::lock_guard<std::mutex> g(lock_);
  // A second Close of the same handle finds nothing to erase and returns ERROR_INVALID_HANDLE.
  return open_.erase(dir) != 0 ? NO_ERROR : ERROR_INVALID_HANDLE;
}

APIRET HostFiles::DosFindFirst(const char* filePattern, HDIR* dir, ULONG attribute, void* buf,
                               ULONG size, ULONG* count, ULONG level) {
  return searches_->First(filePattern, dir, attribute, buf, size, count, level);
}

APIRET HostFiles::DosFindNext(HDIR dir, void* buf, ULONG size, ULONG* count) {
  return searches_->Next(dir, buf, size, count);
}

APIRET HostFiles::DosFindClose(HDIR dir) { return searches_->Close(dir); }

}  // namespace posixhost
