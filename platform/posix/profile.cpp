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
#include <vector>

#include "platform/posix/host_profile.h"
#include "platform/posix/profile_file.h"

namespace posixhost {
namespace {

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

bool readAll(int fd, std::string* text) {
  text->clear();
  char buf[8192];
  off_t at = 0;
  for (;;) {
    ssize_t n = pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text->append(buf, static_cast<size_t>(n));
    at += n;
  }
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

// The profile's text now; empty when there is no file (or it cannot be read).
std::string readProfile() {
  bool isDefault = false;
  std::string path = UserProfilePath(&isDefault);
  std::string text;
  if (path.empty()) return text;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  if (!readAll(fd, &text)) text.clear();
  ::close(fd);
  return text;
}

// Opens and locks the file that is at `path` now. Removals create nothing:
// *fd stays -1 when the file does not exist.
bool lockProfile(const std::string& path, bool create, int* fd) {
  *fd = -1;
  for (;;) {
    int f = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (f < 0) return !create && errno == ENOENT;
    int rc;
    do rc = flock(f, LOCK_EX); while (rc != 0 && errno == EINTR);
    struct stat held, now;
    if (rc != 0 || fstat(f, &held) != 0) {
      ::close(f);
      return false;
    }
    // A writer that held the lock before may have renamed a new file over
    // this one: then this lock guards nothing, and the new file is the one.
    if (stat(path.c_str(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino) {
      *fd = f;
      return true;
    }
    ::close(f);
  }
}

// Writes `text` to a new file beside `path` and renames it over `path`.
bool replaceProfile(const std::string& path, const std::string& text, mode_t mode) {
  std::string temp = path + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fchmod(fd, mode) == 0 && writeAll(fd, text) && fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && rename(name.data(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(name.data());
    return false;
  }
  int dir = ::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    ::close(dir);
  }
  return true;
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
  if (ini != HINI_USERPROFILE || app == nullptr || key == nullptr || buf == nullptr || size == 0)
    return 0;
  std::string value;
  if (!FindProfileValue(ParseProfile(readProfile()), app, key, &value)) {
    if (defaultValue == nullptr) return 0;
    value = defaultValue;
  }
  size_t n = value.size() < size - 1 ? value.size() : size - 1;
  char* out = static_cast<char*>(buf);
  std::memcpy(out, value.data(), n);
  out[n] = '\0';
  return static_cast<ULONG>(n + 1);
}

BOOL HostProfile::PrfWriteProfileString(HINI ini, const char* app, const char* key,
                                        const char* value) {
  if (ini != HINI_USERPROFILE || !CanStoreInProfile(app, key, value)) return FALSE32;
  bool isDefault = false;
  std::string path = UserProfilePath(&isDefault);
  if (path.empty()) return FALSE32;
  bool removal = key == nullptr || value == nullptr;
  if (!removal && isDefault && !makeDirectories(parentOf(path))) return FALSE32;
  // Rewriting a link would replace it by a plain file; the file it names is
  // the profile.
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != nullptr) path = resolved;

  int fd = -1;
  if (!lockProfile(path, !removal, &fd)) return FALSE32;
  if (fd < 0) return TRUE32;  // nothing to remove from
  std::string text;
  struct stat st;
  bool ok = readAll(fd, &text) && fstat(fd, &st) == 0;
  if (ok) {
    ProfileDocument doc = ParseProfile(text);
    bool changed = key == nullptr     ? RemoveProfileApplication(&doc, app)
                   : value == nullptr ? RemoveProfileKey(&doc, app, key)
                                      : SetProfileValue(&doc, app, key, value);
    if (changed) ok = replaceProfile(path, SerializeProfile(doc), st.st_mode & 07777);
  }
  ::close(fd);  // releases the lock, after the new file is in place
  return ok ? TRUE32 : FALSE32;
}

}  // namespace posixhost
