// The recording double's files and directories: the descriptor calls, the
// allocator and the DOSCALLS file operations, on its in-memory file system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/posix/files/os2_wildcard.h"
#include "tests/support/recording_internal.h"
#include "tests/support/recording_platform.h"

namespace zptest {

using namespace recording;

// --- Descriptor calls and allocator ---------------------------------------------------

APIRET RecordingPlatform::lastError() { return LastRtlFailure(); }

// A planned fault answers before the files are touched, so a failed open neither creates nor
// truncates anything. Handles come from the same table as DosOpen's.
int RecordingPlatform::open(const char* path, int oflag, int pmode) {
  // The hook comes before the checks, so what it changes, for instance through SetIdentity, is
  // what this open sees.
  if (onOpen) onOpen(path);
  RecordedCall call = Begin("open(" + Quote(path) + ", " + Hex(static_cast<unsigned>(oflag)) +
                                ", " + Hex(static_cast<unsigned>(pmode)) + ")",
                            "open");
  if (call.faulted) return RtlFailed(call.code);
  std::string key = Key(path);
  if (dirs_.count(key)) return RtlFailed(ERROR_ACCESS_DENIED);
  auto given = identities_.find(key);
  // Only an identity given through SetIdentity can make a name a link. Without the no-follow flag
  // such a name opens like a plain file.
  if ((oflag & RTL_O_NOFOLLOW) && given != identities_.end() && given->second.isLink)
    return RtlFailed(ERROR_ACCESS_DENIED);
  auto it = files_.find(key);
  if (it == files_.end()) {
    // The parent is checked before the create flag, so a missing directory gives path-not-found
    // whether or not the file was to be created.
    if (!ParentExists(key)) return RtlFailed(ERROR_PATH_NOT_FOUND);
    if (!(oflag & RTL_O_CREAT)) return RtlFailed(ERROR_FILE_NOT_FOUND);
    // The key serves lookups; the normalized path is kept beside it because DosFindFirst takes the
    // names it reports from there.
    files_[key] = File{Normalize(path), std::string()};
  } else {
    // Creating is no error for an existing file unless exclusive creation was asked for too; that
    // refusal comes before truncation, so the old bytes survive it.
    if ((oflag & RTL_O_CREAT) && (oflag & RTL_O_EXCL)) return RtlFailed(ERROR_ACCESS_DENIED);
    if (oflag & RTL_O_TRUNC) it->second.bytes.clear();
  }
  int fd = nextHandle_++;
  open_[fd] =
      OpenFile{key, 0, (oflag & (RTL_O_WRONLY | RTL_O_RDWR)) != 0, (oflag & RTL_O_APPEND) != 0};
  return fd;
}

int RecordingPlatform::read(int fd, void* buf, unsigned count) {
  RecordedCall call = Begin("read(" + Dec(fd) + ", " + Dec(count) + ")", "read");
  if (call.faulted) return RtlFailed(call.code);
  auto it = open_.find(fd);
  if (it == open_.end()) return RtlFailed(ERROR_INVALID_HANDLE);
  const std::string& bytes = files_[it->second.key].bytes;
  long pos = it->second.position;
  // lseek may leave the position beyond the end, so at or past it the answer is 0, not an error.
  // With 10 bytes and position 8, a read of 5 gives 2, and the next one 0.
  if (pos >= static_cast<long>(bytes.size())) return 0;
  size_t n = std::min<size_t>(count, bytes.size() - static_cast<size_t>(pos));
  std::memcpy(buf, bytes.data() + pos, n);
  it->second.position += static_cast<long>(n);
  return static_cast<int>(n);
}

int RecordingPlatform::write(int fd, const void* buf, unsigned count) {
  RecordedCall call = Begin("write(" + Dec(fd) + ", " + Dec(count) + ")", "write");
  if (call.faulted) return RtlFailed(call.code);
  auto it = open_.find(fd);
  // A descriptor opened for reading only gets the same code as an unknown one.
  if (it == open_.end() || !it->second.writable) return RtlFailed(ERROR_INVALID_HANDLE);
  std::string& bytes = files_[it->second.key].bytes;
  // An appending descriptor moves to the present end at each write, so bytes added meanwhile
  // through another descriptor are kept.
  if (it->second.append) it->second.position = static_cast<long>(bytes.size());
  size_t pos = static_cast<size_t>(it->second.position);
  // Grows the file but never shrinks it, and fills a gap with zeros: with 10 bytes, position 15
  // and 4 to write, the size becomes 19 and bytes 10 to 14 are zero.
  if (bytes.size() < pos + count) bytes.resize(pos + count);
  std::memcpy(&bytes[pos], buf, count);
  it->second.position += count;
  return static_cast<int>(count);
}

long RecordingPlatform::lseek(int fd, long offset, int origin) {
  RecordedCall call =
      Begin("lseek(" + Dec(fd) + ", " + Dec(offset) + ", " + Dec(origin) + ")", "lseek");
  if (call.faulted) return RtlFailed(call.code);
  auto it = open_.find(fd);
  if (it == open_.end()) return RtlFailed(ERROR_INVALID_HANDLE);
  // An origin that is neither the start nor the current position counts as the end.
  long base = origin == RTL_SEEK_SET   ? 0
              : origin == RTL_SEEK_CUR ? it->second.position
                                       : static_cast<long>(files_[it->second.key].bytes.size());
  // A refused seek leaves the position alone. In a file of 10 bytes, -4 from the end gives 6 and
  // -11 is refused; there is no upper limit.
  if (base + offset < 0) return RtlFailed(ERROR_NEGATIVE_SEEK);
  it->second.position = base + offset;
  return it->second.position;
}

long RecordingPlatform::tell(int fd) {
  RecordedCall call = Begin("tell(" + Dec(fd) + ")", "tell");
  if (call.faulted) return RtlFailed(call.code);
  auto it = open_.find(fd);
  return it == open_.end() ? -1 : it->second.position;
}

long RecordingPlatform::filelength(int fd) {
  RecordedCall call = Begin("filelength(" + Dec(fd) + ")", "filelength");
  if (call.faulted) return RtlFailed(call.code);
  auto it = open_.find(fd);
  // Measures the bytes as they are now, so writes through other descriptors count, and the
  // position does not move.
  return it == open_.end() ? -1 : static_cast<long>(files_[it->second.key].bytes.size());
}

int RecordingPlatform::close(int fd) {
  RecordedCall call = Begin("close(" + Dec(fd) + ")", "close");
  bool fail = call.faulted;
  // The descriptor is released even when a fault is planned, so OpenFileCount does not report a
  // leak after a failing close. An unknown descriptor outranks the planned code.
  if (open_.erase(fd) == 0) return RtlFailed(ERROR_INVALID_HANDLE);
  return fail ? RtlFailed(call.code) : 0;
}

int RecordingPlatform::unlink(const char* path) {
  RecordedCall call = Begin("unlink(" + Quote(path) + ")", "unlink");
  if (call.faulted) return RtlFailed(call.code);
  // Only files are looked up, so a directory's name gives file-not-found here, where DosDelete
  // answers access denied.
  return files_.erase(Key(path)) ? 0 : RtlFailed(ERROR_FILE_NOT_FOUND);
}

void* RecordingPlatform::malloc(size_t size) {
  RecordedCall call = Begin("malloc(" + Dec(static_cast<int64_t>(size)) + ")", "malloc");
  if (call.faulted) {
    // Called for the cause that lastError reports afterwards; its return value is of no use for a
    // pointer.
    RtlFailed(call.code);
    return nullptr;
  }
  // malloc of 0 bytes may return null, which a caller would take for a failure, so at least one
  // byte is asked for.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) blocks_.insert(block);
  return block;
}

void RecordingPlatform::free(void* block) {
  // No operation name is passed, as a free has no way to fail. The text leaves out the address,
  // which would differ from run to run.
  RecordedCall call = Begin(block == nullptr ? "free(null)" : "free()");
  if (block == nullptr) return;
  blocks_.erase(block);
  std::free(block);
}

// --- DOSCALLS files and directories ---------------------------------------------------

APIRET RecordingPlatform::DosOpen(const char* name, HFILE* file, ULONG* action, ULONG initialSize,
                                  ULONG attribute, ULONG openFlags, ULONG openMode, EAOP2* ea) {
  RecordedCall call =
      Begin("DosOpen(" + Quote(name) + ", " + Dec(initialSize) + ", " + Hex(attribute) + ", " +
                Hex(openFlags) + ", " + Hex(openMode) + (ea ? ", ea" : "") + ")",
            "DosOpen");
  if (call.faulted) return call.code;
  std::string key = Key(name);
  ULONG done = FILE_EXISTED;
  if (files_.count(key) == 0) {
    if (dirs_.count(key)) return ERROR_ACCESS_DENIED;
    // Bits 4 to 7 of the flags say what to do when the file is missing, bits 0 to 3 what to do
    // when it exists. Creation needs both the create action and an existing parent.
    if ((openFlags & 0xF0) != OPEN_ACTION_CREATE_IF_NEW || !ParentExists(key))
      return MissingCode(key);
    files_[key] = File{Normalize(name), std::string()};
    done = FILE_CREATED;
  } else if ((openFlags & 0x0F) == OPEN_ACTION_FAIL_IF_EXISTS) {
    return ERROR_OPEN_FAILED;
  }
  int fd = nextHandle_++;
  // The low two bits of the mode hold the access; anything but read-only may write.
  open_[fd] = OpenFile{key, 0, (openMode & 3) != OPEN_ACCESS_READONLY};
  *file = static_cast<HFILE>(fd);
  // The action is optional for the caller, while the handle must have somewhere to go.
  if (action) *action = done;
  return NO_ERROR;
}

APIRET RecordingPlatform::DosRead(HFILE file, void* buf, ULONG count, ULONG* actual) {
  // The count is zeroed ahead of the fault and handle checks, so a caller that ignores the return
  // code does not see an old value.
  RecordedCall call = Begin("DosRead(" + Dec(file) + ", " + Dec(count) + ")", "DosRead");
  *actual = 0;
  if (call.faulted) return call.code;
  auto it = open_.find(static_cast<int>(file));
  if (it == open_.end()) return ERROR_INVALID_HANDLE;
  const std::string& bytes = files_[it->second.key].bytes;
  long pos = it->second.position;
  // At the end of the file the call succeeds with a count of 0; that count is the caller's only
  // sign of the end.
  if (pos < static_cast<long>(bytes.size())) {
    size_t n = std::min<size_t>(count, bytes.size() - static_cast<size_t>(pos));
    std::memcpy(buf, bytes.data() + pos, n);
    it->second.position += static_cast<long>(n);
    *actual = static_cast<ULONG>(n);
  }
  return NO_ERROR;
}

APIRET RecordingPlatform::DosSetFilePtr(HFILE file, LONG offset, ULONG method, ULONG* newPos) {
  RecordedCall call =
      Begin("DosSetFilePtr(" + Dec(file) + ", " + Dec(offset) + ", " + Dec(method) + ")",
            "DosSetFilePtr");
  if (call.faulted) return call.code;
  auto it = open_.find(static_cast<int>(file));
  if (it == open_.end()) return ERROR_INVALID_HANDLE;
  long base = method == FILE_BEGIN     ? 0
              : method == FILE_CURRENT ? it->second.position
                                       : static_cast<long>(files_[it->second.key].bytes.size());
  // On refusal both the position and the caller's newPos keep their old values.
  if (base + offset < 0) return ERROR_NEGATIVE_SEEK;
  it->second.position = base + offset;
  if (newPos) *newPos = static_cast<ULONG>(it->second.position);
  return NO_ERROR;
}

APIRET RecordingPlatform::DosClose(HFILE file) {
  RecordedCall call = Begin("DosClose(" + Dec(file) + ")", "DosClose");
  bool fail = call.faulted;
  // As in close, the handle is gone even if a failure is planned, and an unknown handle is
  // reported before that failure.
  if (open_.erase(static_cast<int>(file)) == 0) return ERROR_INVALID_HANDLE;
  // Closing gives up the locks taken through this handle. Those from HoldLock are marked -1
  // instead of a handle and stay.
  for (auto it = locks_.begin(); it != locks_.end();)
    it = it->second == static_cast<int>(file) ? locks_.erase(it) : std::next(it);
  return fail ? call.code : NO_ERROR;
}

APIRET RecordingPlatform::DosQueryPathInfo(const char* path, ULONG level, void* info, ULONG size) {
  RecordedCall call =
      Begin("DosQueryPathInfo(" + Quote(path) + ", " + Dec(level) + ", " + Dec(size) + ")",
            "DosQueryPathInfo");
  if (call.faulted) return call.code;
  // Only the standard level is answered, and the buffer must hold a whole FILESTATUS3, since all
  // of it is copied below.
  if (level != FIL_STANDARD || size < sizeof(FILESTATUS3)) return ERROR_INVALID_PARAMETER;
  std::string key = Key(path);
  // Starts zeroed, so the fields not set below, such as a directory's size, read as 0.
  FILESTATUS3 status = {};
  if (files_.count(key)) {
    status.cbFile = static_cast<ULONG>(files_[key].bytes.size());
    status.attrFile = FILE_NORMAL;
  } else if (dirs_.count(key)) {
    status.attrFile = FILE_DIRECTORY;
  } else {
    return MissingCode(key);
  }
  std::memcpy(info, &status, sizeof status);
  return NO_ERROR;
}

APIRET RecordingPlatform::DosDelete(const char* path) {
  RecordedCall call = Begin("DosDelete(" + Quote(path) + ")", "DosDelete");
  if (call.faulted) return call.code;
  std::string key = Key(path);
  if (files_.count(key) == 0) return dirs_.count(key) ? ERROR_ACCESS_DENIED : MissingCode(key);
  // A handle still open on the file, from open or DosOpen, blocks the deletion, so code that
  // deletes before it closes fails here.
  for (const auto& o : open_)
    if (o.second.key == key) return ERROR_SHARING_VIOLATION;
  files_.erase(key);
  return NO_ERROR;
}

APIRET RecordingPlatform::DosCreateDir(const char* path, EAOP2* ea) {
  RecordedCall call =
      Begin("DosCreateDir(" + Quote(path) + (ea ? ", ea" : "") + ")", "DosCreateDir");
  if (call.faulted) return call.code;
  std::string key = Key(path);
  // A name already taken by a file or a directory is refused before the parent is looked at.
  if (files_.count(key) || dirs_.count(key)) return ERROR_ACCESS_DENIED;
  if (!ParentExists(key)) return ERROR_PATH_NOT_FOUND;
  dirs_[key] = Normalize(path);
  // The lock is let go first so that the hook can call back into this double, for example
  // SetIdentity, without waiting for itself. It runs only after the directory exists.
  call.lock.unlock();
  if (onDirMade) onDirMade(path);
  return NO_ERROR;
}

APIRET RecordingPlatform::DosDeleteDir(const char* path) {
  RecordedCall call = Begin("DosDeleteDir(" + Quote(path) + ")", "DosDeleteDir");
  if (call.faulted) return call.code;
  std::string key = Key(path);
  // A key of three characters or fewer is a drive's root, such as "C:\", which cannot be removed;
  // "C:\A" has four.
  if (dirs_.count(key) == 0 || key.size() <= 3) return ERROR_PATH_NOT_FOUND;
  // The directory must be empty: one file directly inside, or one subdirectory in the next loop,
  // is enough to refuse.
  for (const auto& f : files_)
    if (ParentKey(f.first) == key) return ERROR_ACCESS_DENIED;
  for (const auto& d : dirs_)
    if (d.first != key && ParentKey(d.first) == key) return ERROR_ACCESS_DENIED;
  dirs_.erase(key);
  return NO_ERROR;
}

void RecordingPlatform::SetIdentity(const std::string& path, const PATHIDENTITY& identity) {
  std::lock_guard<std::mutex> g(lock_);
  // The path need not exist: DosQueryPathIdentity then answers from this entry alone. A second
  // call for the same path replaces the first.
  identities_[Key(path)] = identity;
}

void RecordingPlatform::HoldLock(const std::string& path) {
  std::lock_guard<std::mutex> g(lock_);
  // The -1 stands for an owner outside this double's handles, so DosSetFileLocks finds the file
  // held by someone else.
  locks_[Key(path)] = -1;
}

APIRET RecordingPlatform::DosSetFileLocks(HFILE file, const FILELOCK* unlock, const FILELOCK* lock,
                                          ULONG timeout, ULONG flags) {
  RecordedCall call = Begin(
      "DosSetFileLocks(" + Dec(file) + ", " + (unlock && unlock->lRange ? "unlock" : "-") + ", " +
          (lock && lock->lRange ? "lock" : "-") + ", " + Dec(timeout) + ", " + Dec(flags) + ")",
      "DosSetFileLocks");
  if (call.faulted) return call.code;
  auto it = open_.find(static_cast<int>(file));
  if (it == open_.end()) return ERROR_INVALID_HANDLE;
  const std::string& key = it->second.key;
  // Unlocking comes before locking, so one call can do both. A lock held by another owner is left
  // in place without an error.
  if (unlock && unlock->lRange && locks_.count(key) && locks_[key] == static_cast<int>(file))
    locks_.erase(key);
  // Locks belong to the whole file: a range counts only as zero or not, and its offset plays no
  // part.
  if (lock && lock->lRange) {
    auto held = locks_.find(key);
    // The timeout is logged but not waited for; a foreign lock is refused at once. Locking again
    // through the same handle succeeds.
    if (held != locks_.end() && held->second != static_cast<int>(file)) return ERROR_LOCK_VIOLATION;
    locks_[key] = static_cast<int>(file);
  }
  return NO_ERROR;
}

APIRET RecordingPlatform::DosQueryPathIdentity(const char* path, PATHIDENTITY* identity) {
  RecordedCall call = Begin("DosQueryPathIdentity(" + Quote(path) + ")", "DosQueryPathIdentity");
  if (call.faulted) return call.code;
  std::string key = Key(path);
  bool file = files_.count(key) != 0;
  bool dir = dirs_.count(key) != 0;
  auto given = identities_.find(key);
  // An identity that was set is enough for an answer, even with no file or directory of that name.
  if (!file && !dir && given == identities_.end()) return MissingCode(key);
  PATHIDENTITY id = IdentityOf(key);
  // The file system decides whether this is a directory, except for a link, whose given value
  // stands.
  if (given == identities_.end() || !id.isLink) id.isDirectory = dir ? TRUE32 : FALSE32;
  *identity = id;
  return NO_ERROR;
}

PATHIDENTITY RecordingPlatform::IdentityOf(const std::string& key) const {
  PATHIDENTITY id = {};
  auto given = identities_.find(key);
  if (given != identities_.end()) {
    id = given->second;
  } else {
    // Without a given identity the object belongs to the user and is private to them; the
    // remaining flags stay zero.
    id.ownedByUser = TRUE32;
    id.privateToUser = TRUE32;
  }
  id.device = 1;
  // Derived from the key alone, so a path and a descriptor opened on it agree within one run. This
  // and the device replace whatever SetIdentity was given.
  id.inode = std::hash<std::string>()(key);
  return id;
}

APIRET RecordingPlatform::DosSetPathInfo(const char* path, ULONG level, const void* info,
                                         ULONG size, ULONG options) {
  FILESTATUS3 fs = {};
  // Copied before Begin because the logged text shows the attributes; a null or short buffer logs
  // them as 0.
  if (info != nullptr && size >= sizeof fs) std::memcpy(&fs, info, sizeof fs);
  RecordedCall call = Begin("DosSetPathInfo(" + Quote(path) + ", " + Dec(level) + ", " +
                                Hex(fs.attrFile) + ", " + Dec(size) + ", " + Dec(options) + ")",
                            "DosSetPathInfo");
  if (call.faulted) return call.code;
  std::string key = Key(path);
  // Nothing is stored: the call is logged and succeeds if the path exists, so tests check
  // attributes in the log.
  return files_.count(key) || dirs_.count(key) ? NO_ERROR : MissingCode(key);
}

APIRET RecordingPlatform::DosQueryFileIdentity(int fd, PATHIDENTITY* identity) {
  RecordedCall call = Begin("DosQueryFileIdentity(" + Dec(fd) + ")", "DosQueryFileIdentity");
  if (call.faulted) return call.code;
  auto it = open_.find(fd);
  if (it == open_.end()) return ERROR_INVALID_HANDLE;
  PATHIDENTITY id = IdentityOf(it->second.key);
  // A descriptor refers to the opened file itself, and open refuses directories, so both flags are
  // cleared whatever SetIdentity gave.
  id.isLink = FALSE32;
  id.isDirectory = FALSE32;
  *identity = id;
  return NO_ERROR;
}

APIRET RecordingPlatform::DosQueryRandomBytes(void* buf, ULONG size) {
  RecordedCall call = Begin("DosQueryRandomBytes(" + Dec(size) + ")", "DosQueryRandomBytes");
  if (call.faulted) return call.code;
  // Predictable but different on each call: the first fills the buffer with 0x01, the second with
  // 0x02, and after 256 calls the values repeat. A faulted call does not use one up.
  std::memset(buf, ++randomCalls_ & 0xFF, size);
  return NO_ERROR;
}

int RecordingPlatform::EndOfRunQueries() const {
  std::lock_guard<std::mutex> g(lock_);
  return endOfRunQueries_;
}

APIRET RecordingPlatform::DosQueryEndOfRun(BOOL32* asked, ULONG* exitCode) {
  std::lock_guard<std::mutex> g(lock_);
  // Counted here instead of through Begin, so polling leaves no lines in the call log and takes no
  // planned fault.
  ++endOfRunQueries_;
  // With endOfRunAfter at 2, queries one and two answer no and the third and later ones yes; 0
  // ends at the first query, a negative value not at all.
  bool ended = endOfRunAfter >= 0 && endOfRunQueries_ > endOfRunAfter;
  *asked = ended ? TRUE32 : FALSE32;
  *exitCode = ended ? endOfRunExitCode : 0;
  return NO_ERROR;
}

// Gives one name per call, however many were asked for, and moves the search on. When none is left
// it sets the count to 0 and returns false, which both callers turn into ERROR_NO_MORE_FILES.
bool RecordingPlatform::FillFound(Search& s, void* buf, ULONG size, ULONG* count) {
  if (s.next >= s.names.size()) {
    *count = 0;
    return false;
  }
  FILEFINDBUF3 entry = {};
  const std::string& name = s.names[s.next++];
  entry.cchName = static_cast<BYTE>(name.size());
  entry.attrFile = s.dirs.count(name) ? FILE_DIRECTORY : FILE_NORMAL;
  std::memcpy(entry.achName, name.c_str(), std::min<size_t>(name.size() + 1, CCHMAXPATHCOMP));
  // Cut to the caller's size, so a short buffer is not overrun.
  std::memcpy(buf, &entry, std::min<size_t>(size, sizeof entry));
  *count = 1;
  return true;
}

APIRET RecordingPlatform::DosFindFirst(const char* filePattern, HDIR* dir, ULONG attribute,
                                       void* buf, ULONG size, ULONG* count, ULONG level) {
  RecordedCall call =
      Begin("DosFindFirst(" + Quote(filePattern) + ", " + Hex(*dir) + ", " + Hex(attribute) + ", " +
                Dec(size) + ", " + Dec(*count) + ", " + Dec(level) + ")",
            "DosFindFirst");
  if (call.faulted) {
    *count = 0;
    return call.code;
  }
  std::string s = filePattern;
  std::replace(s.begin(), s.end(), '/', '\\');
  size_t slash = s.find_last_of('\\');
  std::string pattern = slash == std::string::npos ? s : s.substr(slash + 1);
  // The trailing backslash is kept so that "C:\*.zpa" searches the root "C:\" and not the bare
  // drive "C:". A pattern without a directory searches the current one.
  std::string dirPart = slash == std::string::npos ? "." : s.substr(0, slash + 1);
  std::string dirKey = Key(dirPart);
  if (dirs_.count(dirKey) == 0) {
    *count = 0;
    return ERROR_PATH_NOT_FOUND;
  }
  Search search;
  // This attribute leaves the files out. Directories are listed only if FILE_DIRECTORY is set as
  // well.
  bool onlyDirs = (attribute & MUST_HAVE_DIRECTORY) != 0;
  for (const auto& f : files_) {
    std::string name = LastComponent(f.second.path);
    if (!onlyDirs && ParentKey(f.first) == dirKey &&
        posixhost::MatchesOs2Wildcard(pattern.c_str(), name.c_str()))
      search.names.push_back(name);
  }
  if (attribute & FILE_DIRECTORY) {
    for (const auto& d : dirs_) {
      std::string name = LastComponent(d.second);
      // The first test keeps the searched directory out of its own results.
      if (d.first != dirKey && ParentKey(d.first) == dirKey &&
          posixhost::MatchesOs2Wildcard(pattern.c_str(), name.c_str())) {
        search.names.push_back(name);
        search.dirs.insert(name);
      }
    }
  }
  // Files and directories were gathered separately; sorting without regard to case gives tests one
  // fixed order. "a.zpa" comes before "B.ZPA", which plain byte order would reverse.
  std::sort(search.names.begin(), search.names.end(),
            [](const std::string& a, const std::string& b) { return Upper(a) < Upper(b); });
  // The first name is taken before the search is stored, so a search without matches leaves no
  // handle to close, and the stored copy already points at the second name.
  if (!FillFound(search, buf, size, count)) return ERROR_NO_MORE_FILES;
  HDIR h = nextSearch_++;
  searches_[h] = search;
  *dir = h;
  return NO_ERROR;
}

APIRET RecordingPlatform::DosFindNext(HDIR dir, void* buf, ULONG size, ULONG* count) {
  RecordedCall call =
      Begin("DosFindNext(" + Dec(dir) + ", " + Dec(size) + ", " + Dec(*count) + ")", "DosFindNext");
  if (call.faulted) {
    *count = 0;
    return call.code;
  }
  auto it = searches_.find(dir);
  if (it == searches_.end()) return ERROR_INVALID_HANDLE;
  // A search that has run out stays registered until DosFindClose, and asking again gives the same
  // answer.
  return FillFound(it->second, buf, size, count) ? NO_ERROR : ERROR_NO_MORE_FILES;
}

APIRET RecordingPlatform::DosFindClose(HDIR dir) {
  RecordedCall call = Begin("DosFindClose(" + Hex(dir) + ")", "DosFindClose");
  if (call.faulted) return call.code;
  return searches_.erase(dir) ? NO_ERROR : ERROR_INVALID_HANDLE;
}

APIRET RecordingPlatform::DosQueryCurrentDisk(ULONG* drive, ULONG* logicalMap) {
  RecordedCall call = Begin("DosQueryCurrentDisk()", "DosQueryCurrentDisk");
  if (call.faulted) return call.code;
  *drive = static_cast<ULONG>(currentDrive_ - 'A' + 1);
  // The low 26 bits are set, one for each drive number DosSetDefaultDisk accepts.
  if (logicalMap) *logicalMap = 0x3FFFFFF;
  return NO_ERROR;
}

APIRET RecordingPlatform::DosQueryCurrentDir(ULONG drive, char* buf, ULONG* length) {
  RecordedCall call =
      Begin("DosQueryCurrentDir(" + Dec(drive) + ", " + Dec(*length) + ")", "DosQueryCurrentDir");
  if (call.faulted) return call.code;
  // Drive 0 means the current one; otherwise 1 is A, so 5 is E.
  char letter = drive == 0 ? currentDrive_ : static_cast<char>('A' + drive - 1);
  std::string dir = currentDir_[letter];
  // The answer carries neither the drive nor a leading backslash, so a root comes out as an empty
  // string.
  if (!dir.empty() && dir[0] == '\\') dir = dir.substr(1);
  // The closing zero counts: "TMP\PRIV" needs 9 bytes. If the buffer is too small, the length
  // tells the caller how much to bring.
  if (dir.size() + 1 > *length) {
    *length = static_cast<ULONG>(dir.size() + 1);
    return ERROR_BUFFER_OVERFLOW;
  }
  std::memcpy(buf, dir.c_str(), dir.size() + 1);
  return NO_ERROR;
}

APIRET RecordingPlatform::DosSetDefaultDisk(ULONG drive) {
  RecordedCall call = Begin("DosSetDefaultDisk(" + Dec(drive) + ")", "DosSetDefaultDisk");
  if (call.faulted) return call.code;
  if (drive < 1 || drive > 26) return ERROR_INVALID_DRIVE;
  // Only the drive changes; each drive keeps its own entry in currentDir_.
  currentDrive_ = static_cast<char>('A' + drive - 1);
  return NO_ERROR;
}

APIRET RecordingPlatform::DosSetCurrentDir(const char* dir) {
  RecordedCall call = Begin("DosSetCurrentDir(" + Quote(dir) + ")", "DosSetCurrentDir");
  if (call.faulted) return call.code;
  std::string key = Key(dir);
  if (dirs_.count(key) == 0) return ERROR_PATH_NOT_FOUND;
  const std::string& full = dirs_[key];
  // Sets the directory of the drive named by the key without making that drive current, which
  // takes DosSetDefaultDisk. "C:\TMP\PRIV" is stored as "\TMP\PRIV", a root as an empty string.
  currentDir_[key[0]] = full.size() > 3 ? full.substr(2) : "";
  return NO_ERROR;
}

}  // namespace zptest
