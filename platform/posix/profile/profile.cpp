// The user profile's file handling (see host_profile.h): where it lives,
// reading it, and the locked, atomic rewrite.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/posix/profile/host_profile.h"
#include "platform/posix/errno_codes.h"
#include "platform/posix/profile/profile_file.h"

namespace posixhost {
namespace {

// Far above any real profile (they grow, with every program that keeps its
// settings there, to a few megabytes at most); a larger file is refused,
// not read, so that a run's memory stays bounded.
constexpr size_t MAX_PROFILE_BYTES = size_t{64} << 20;

// Each thread has its own last error, as on OS/2.
thread_local APIRET lastError = NO_ERROR;
void SetLastPmError(APIRET code) { lastError = code; }

std::string homeDirectory() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/')
    return found->pw_dir;
  return std::string();
}

// Makes the directories of `dir` that are missing, each private to the user.
bool makeDirectories(const std::string& dir) {
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    std::string part = dir.substr(0, i);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string parentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Reads the whole file, refusing one larger than MAX_PROFILE_BYTES: a
// profile is a few kilobytes, and a huge one (or a link to a device that
// never ends) must not take the memory of a run.
APIRET readAll(int fd, std::string* text) {
  text->clear();
  char buf[8192];
  off_t at = 0;
  for (;;) {
    ssize_t n = pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrnoToApiret(errno);
    if (n == 0) return NO_ERROR;
    if (text->size() + static_cast<size_t>(n) > MAX_PROFILE_BYTES) return ERROR_BUFFER_OVERFLOW;
    text->append(buf, static_cast<size_t>(n));
    at += n;
  }
}

// Opens the profile without waiting (a FIFO planted at its name would block
// the open for ever) and accepts a regular file only.
APIRET openProfile(const std::string& path, int flags, int* fd) {
  *fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0600);
  if (*fd < 0) return ErrnoToApiret(errno);
  struct stat st;
  if (fstat(*fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(*fd);
    *fd = -1;
    return ERROR_ACCESS_DENIED;
  }
  if (st.st_size > static_cast<off_t>(MAX_PROFILE_BYTES)) {
    ::close(*fd);
    *fd = -1;
    return ERROR_BUFFER_OVERFLOW;
  }
  return NO_ERROR;
}

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The profile's text now; empty when there is no file.
APIRET readProfile(std::string* text) {
  text->clear();
  bool isDefault = false;
  std::string path = UserProfilePath(&isDefault);
  if (path.empty()) return NO_ERROR;
  int fd = -1;
  APIRET rc = openProfile(path, O_RDONLY, &fd);
  if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) return NO_ERROR;
  if (rc != NO_ERROR) return rc;
  rc = readAll(fd, text);
  ::close(fd);
  return rc;
}

// Opens and locks the file that is at `path` now. Removals create nothing:
// *fd stays -1 when the file does not exist.
APIRET lockProfile(const std::string& path, bool create, int* fd) {
  *fd = -1;
  for (;;) {
    int f = -1;
    APIRET rc = openProfile(path, O_RDWR | (create ? O_CREAT : 0), &f);
    if (rc != NO_ERROR) {
      bool missing = rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND;
      return !create && missing ? NO_ERROR : rc;
    }
    int lock;
    do lock = flock(f, LOCK_EX); while (lock != 0 && errno == EINTR);
    struct stat held, now;
    if (lock != 0 || fstat(f, &held) != 0) {
      rc = ErrnoToApiret(errno);
      ::close(f);
      return rc;
    }
    // A writer that held the lock before may have renamed a new file over
    // this one: then this lock guards nothing, and the new file is the one.
    if (stat(path.c_str(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino) {
      *fd = f;
      return NO_ERROR;
    }
    ::close(f);
  }
}

// Writes `text` to a new file beside `path` and renames it over `path`. The
// new file gets the old one's owner and mode: root rewriting a user's
// profile must not leave it root's, or unreadable to its user. When the
// owner cannot be kept, the file is left as it was.
APIRET replaceProfile(const std::string& path, const std::string& text, const struct stat& old) {
  std::string temp = path + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return ErrnoToApiret(errno);
  APIRET rc = NO_ERROR;
  struct stat made;
  if (fstat(fd, &made) != 0 ||
      ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
       fchown(fd, old.st_uid, old.st_gid) != 0) ||
      fchmod(fd, old.st_mode & 07777) != 0)
    rc = ErrnoToApiret(errno);
  if (rc == NO_ERROR && !writeAll(fd, text)) rc = ErrnoToApiret(errno == 0 ? ENOSPC : errno);
  if (rc == NO_ERROR && fsync(fd) != 0) rc = ErrnoToApiret(errno);
  if (::close(fd) != 0 && rc == NO_ERROR) rc = ErrnoToApiret(errno);
  if (rc == NO_ERROR && rename(name.data(), path.c_str()) != 0) rc = ErrnoToApiret(errno);
  if (rc != NO_ERROR) {
    ::unlink(name.data());
    return rc;
  }
  int dir = ::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    ::close(dir);
  }
  return NO_ERROR;
}

APIRET writeProfile(const char* app, const char* key, const char* value) {
  bool isDefault = false;
  std::string path = UserProfilePath(&isDefault);
  if (path.empty()) return ERROR_PATH_NOT_FOUND;
  bool removal = key == nullptr || value == nullptr;
  if (!removal && isDefault && !makeDirectories(parentOf(path))) return ErrnoToApiret(errno);
  // Rewriting a link would replace it by a plain file; the file it names is
  // the profile.
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != nullptr) path = resolved;

  int fd = -1;
  APIRET rc = lockProfile(path, !removal, &fd);
  if (rc != NO_ERROR || fd < 0) return rc;  // a missing file: nothing to remove from
  std::string text;
  struct stat st;
  rc = readAll(fd, &text);
  if (rc == NO_ERROR && fstat(fd, &st) != 0) rc = ErrnoToApiret(errno);
  if (rc == NO_ERROR) {
    ProfileDocument doc = ParseProfile(text);
    bool changed = key == nullptr     ? RemoveProfileApplication(&doc, app)
                   : value == nullptr ? RemoveProfileKey(&doc, app, key)
                                      : SetProfileValue(&doc, app, key, value);
    if (changed) rc = replaceProfile(path, SerializeProfile(doc), st);
  }
  ::close(fd);  // releases the lock, after the new file is in place
  return rc;
}

}  // namespace

std::string UserProfilePath(bool* isDefault) {
  *isDefault = false;
  const char* userIni = std::getenv("USER_INI");
  if (userIni != nullptr && userIni[0] != '\0') return userIni;
  *isDefault = true;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::string(config) + "/os2/OS2.INI";
  std::string home = homeDirectory();
  if (home.empty()) return home;
  return home + "/.config/os2/OS2.INI";
}

ULONG HostProfile::PrfQueryProfileString(HINI ini, const char* app, const char* key,
                                         const char* defaultValue, void* buf, ULONG size) {
  if (ini != HINI_USERPROFILE || app == nullptr || key == nullptr || buf == nullptr || size == 0) {
    SetLastPmError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Strings allocate; a failed allocation is a result here, never an
  // exception that leaves the caller's run half done.
  try {
    std::string text;
    APIRET rc = readProfile(&text);
    if (rc != NO_ERROR) {
      SetLastPmError(rc);
      return 0;
    }
    std::string value;
    if (!FindProfileValue(text, app, key, &value)) {
      if (defaultValue == nullptr) {
        SetLastPmError(NO_ERROR);
        return 0;
      }
      value = defaultValue;
    }
    size_t n = value.size() < size - 1 ? value.size() : size - 1;
    char* out = static_cast<char*>(buf);
    std::memcpy(out, value.data(), n);
    out[n] = '\0';
    SetLastPmError(NO_ERROR);
    return static_cast<ULONG>(n + 1);
  } catch (const std::bad_alloc&) {
    SetLastPmError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

BOOL HostProfile::PrfWriteProfileString(HINI ini, const char* app, const char* key,
                                        const char* value) {
  APIRET rc = ERROR_INVALID_PARAMETER;
  try {
    if (ini == HINI_USERPROFILE && CanStoreInProfile(app, key, value)) rc = writeProfile(app, key, value);
  } catch (const std::bad_alloc&) {
    rc = ERROR_NOT_ENOUGH_MEMORY;
  }
  SetLastPmError(rc);
  return rc == NO_ERROR ? TRUE32 : FALSE32;
}

ERRORID HostProfile::WinGetLastError(HAB) {
  return lastError == NO_ERROR ? 0 : MAKEERRORID(SEVERITY_ERROR, lastError);
}

}  // namespace posixhost
