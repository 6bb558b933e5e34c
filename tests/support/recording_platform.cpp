// The recording double (see recording_platform.h): the record, the fault
// rules, and a small in-memory OS/2 for the answers.
#include "tests/support/recording_platform.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/posix/files/os2_wildcard.h"

namespace zptest {
namespace {

std::string Quote(const char* s) {
  if (s == nullptr) return "null";
  return std::string("\"") + s + "\"";
}

std::string Hex(uint64_t v) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  do {
    out.insert(out.begin(), digits[v % 16]);
    v /= 16;
  } while (v != 0);
  return "0x" + out;
}

std::string Dec(int64_t v) { return std::to_string(v); }

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string LastComponent(const std::string& path) {
  size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The answer for an operation the double does not record: a test failure
// that names it, and a zero result.
template <class... Args>
void Ignore(const Args&...) {}

template <class Result>
Result Unscripted(const char* name) {
  ADD_FAILURE() << "the recording platform has no answer for " << name
                << ": give it one in tests/support/recording_platform.cpp";
  return Result();
}

#define ZP_UNSCRIPTED(result, name, params, args) \
  result name params override {                   \
    Ignore args;                                  \
    return Unscripted<result>(#name);             \
  }
struct UnscriptedFiles final : platform::Files { ZP_FILES_OPERATIONS(ZP_UNSCRIPTED) };
struct UnscriptedProfile final : platform::Profile { ZP_PROFILE_OPERATIONS(ZP_UNSCRIPTED) };
struct UnscriptedProcess final : platform::Process { ZP_PROCESS_OPERATIONS(ZP_UNSCRIPTED) };
struct UnscriptedSessions final : platform::Sessions { ZP_SESSIONS_OPERATIONS(ZP_UNSCRIPTED) };
struct UnscriptedMessages final : platform::Messages { ZP_MESSAGES_OPERATIONS(ZP_UNSCRIPTED) };
struct UnscriptedWindows final : platform::Windows { ZP_WINDOWS_OPERATIONS(ZP_UNSCRIPTED) };
#undef ZP_UNSCRIPTED

struct UnscriptedPlatform {
  UnscriptedFiles files;
  UnscriptedProfile profile;
  UnscriptedProcess process;
  UnscriptedSessions sessions;
  UnscriptedMessages messages;
  UnscriptedWindows windows;
} unscripted;

}  // namespace

RecordingPlatform::RecordingPlatform()
    : ForwardingFiles(&unscripted.files),
      ForwardingProfile(&unscripted.profile),
      ForwardingProcess(&unscripted.process),
      ForwardingSessions(&unscripted.sessions),
      ForwardingMessages(&unscripted.messages),
      ForwardingWindows(&unscripted.windows) {
  pib_.pib_ulpid = pid;
  pib_.pib_hmte = 77;
  tib_.tib_ordinal = 1;
  currentDir_['C'] = "";
  dirs_["C:\\"] = "C:\\";
  platform_ = {this, this, this, this, this, this};
  previous_ = platform::SetCurrent(&platform_);
}

RecordingPlatform::~RecordingPlatform() {
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
  platform::SetCurrent(previous_);
  for (void* b : blocks_) std::free(b);
}

// --- Record and faults ----------------------------------------------------------

void RecordingPlatform::Record(const std::string& line) { calls_.push_back(line); }

std::vector<std::string> RecordingPlatform::Calls() const {
  std::lock_guard<std::mutex> g(lock_);
  return calls_;
}

std::vector<std::string> RecordingPlatform::CallsOf(const std::string& name) const {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<std::string> out;
  for (const std::string& c : calls_)
    if (c.compare(0, name.size() + 1, name + "(") == 0) out.push_back(c);
  return out;
}

size_t RecordingPlatform::CountOf(const std::string& name) const { return CallsOf(name).size(); }

std::vector<std::string> RecordingPlatform::SystemCalls() const {
  static const char* const rtlNames[] = {"open(",  "read(",       "write(", "lseek(", "tell(",
                                         "filelength(", "close(", "unlink(", "malloc(", "free("};
  std::lock_guard<std::mutex> g(lock_);
  std::vector<std::string> out;
  for (const std::string& c : calls_) {
    bool rtl = false;
    for (const char* n : rtlNames) rtl = rtl || c.compare(0, std::strlen(n), n) == 0;
    if (!rtl) out.push_back(c);
  }
  return out;
}

void RecordingPlatform::ClearCalls() {
  std::lock_guard<std::mutex> g(lock_);
  calls_.clear();
}

// --- The in-memory file system ------------------------------------------------------

// "D:\A\B" (case kept) from any OS/2 path relative to the current drive and
// directory; "D:\" for a root.
std::string RecordingPlatform::Normalize(const std::string& path) const {
  std::string s = path;
  std::replace(s.begin(), s.end(), '/', '\\');
  char drive = currentDrive_;
  if (s.size() >= 2 && s[1] == ':') {
    drive = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    s = s.substr(2);
  }
  if (s.empty() || s[0] != '\\') {
    auto it = currentDir_.find(drive);
    s = (it != currentDir_.end() ? it->second : std::string()) + "\\" + s;
  }
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= s.size()) {
    size_t j = s.find('\\', i);
    if (j == std::string::npos) j = s.size();
    std::string part = s.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out(1, drive);
  out += ":\\";
  for (size_t k = 0; k < parts.size(); ++k) out += (k ? "\\" : "") + parts[k];
  return out;
}

std::string RecordingPlatform::Key(const std::string& path) const { return Upper(Normalize(path)); }

std::string RecordingPlatform::ParentKey(const std::string& key) const {
  size_t slash = key.find_last_of('\\');
  if (slash <= 2) return key.substr(0, 3);
  return key.substr(0, slash);
}

bool RecordingPlatform::ParentExists(const std::string& key) const {
  return dirs_.count(ParentKey(key)) != 0;
}

void RecordingPlatform::MakeDirs(const std::string& normalized) {
  std::string key = Upper(normalized);
  if (dirs_.count(key)) return;
  if (key.size() > 3) MakeDirs(ParentKey(normalized));
  dirs_[key] = normalized;
}

APIRET RecordingPlatform::MissingCode(const std::string& key) const {
  return ParentExists(key) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

void RecordingPlatform::AddFile(const std::string& path, const std::string& bytes) {
  std::lock_guard<std::mutex> g(lock_);
  std::string full = Normalize(path);
  MakeDirs(ParentKey(full));
  files_[Upper(full)] = File{full, bytes};
}

void RecordingPlatform::AddDir(const std::string& path) {
  std::lock_guard<std::mutex> g(lock_);
  MakeDirs(Normalize(path));
}

bool RecordingPlatform::FileExists(const std::string& path) const {
  std::lock_guard<std::mutex> g(lock_);
  return files_.count(Key(path)) != 0;
}

bool RecordingPlatform::DirExists(const std::string& path) const {
  std::lock_guard<std::mutex> g(lock_);
  return dirs_.count(Key(path)) != 0;
}

std::string RecordingPlatform::FileContents(const std::string& path) const {
  std::lock_guard<std::mutex> g(lock_);
  auto it = files_.find(Key(path));
  return it == files_.end() ? std::string() : it->second.bytes;
}

std::vector<std::string> RecordingPlatform::FilesIn(const std::string& dir) const {
  std::lock_guard<std::mutex> g(lock_);
  std::string key = Key(dir);
  std::vector<std::string> out;
  for (const auto& f : files_)
    if (ParentKey(f.first) == key) out.push_back(LastComponent(f.second.path));
  std::sort(out.begin(), out.end(),
            [](const std::string& a, const std::string& b) { return Upper(a) < Upper(b); });
  return out;
}

int RecordingPlatform::OpenFileCount() const {
  std::lock_guard<std::mutex> g(lock_);
  return static_cast<int>(open_.size());
}

void RecordingPlatform::SetCurrentDirectory(const std::string& path) {
  std::lock_guard<std::mutex> g(lock_);
  std::string full = Normalize(path);
  MakeDirs(full);
  currentDrive_ = full[0];
  currentDir_[full[0]] = full.size() > 3 ? full.substr(2) : "";
}

std::string RecordingPlatform::CurrentDirectory() const {
  std::lock_guard<std::mutex> g(lock_);
  auto it = currentDir_.find(currentDrive_);
  std::string dir = it != currentDir_.end() ? it->second : std::string();
  return std::string(1, currentDrive_) + ":" + (dir.empty() ? "\\" : dir);
}

size_t RecordingPlatform::LiveAllocations() const {
  std::lock_guard<std::mutex> g(lock_);
  return blocks_.size();
}

// --- Descriptor calls and allocator ---------------------------------------------------

namespace {

// The cause of this thread's last failed descriptor call or allocation.
thread_local APIRET lastRtlFailure = NO_ERROR;

// Keeps the cause (a planned fault without a code of its own gives
// FAULTED_CALL_CODE) and gives the call's -1.
int RtlFailed(uint32_t code) {
  lastRtlFailure = code != 0 ? code : FAULTED_CALL_CODE;
  return -1;
}

}  // namespace

APIRET RecordingPlatform::lastError() { return lastRtlFailure; }


int RecordingPlatform::open(const char* path, int oflag, int pmode) {
  if (onOpen) onOpen(path);
  std::lock_guard<std::mutex> g(lock_);
  Record("open(" + Quote(path) + ", " + Hex(static_cast<unsigned>(oflag)) + ", " +
         Hex(static_cast<unsigned>(pmode)) + ")");
  uint32_t code;
  if (Faulted("open", &code)) return RtlFailed(code);
  std::string key = Key(path);
  if (dirs_.count(key)) return RtlFailed(ERROR_ACCESS_DENIED);
  auto given = identities_.find(key);
  if ((oflag & RTL_O_NOFOLLOW) && given != identities_.end() && given->second.isLink)
    return RtlFailed(ERROR_ACCESS_DENIED);
  auto it = files_.find(key);
  if (it == files_.end()) {
    if (!ParentExists(key)) return RtlFailed(ERROR_PATH_NOT_FOUND);
    if (!(oflag & RTL_O_CREAT)) return RtlFailed(ERROR_FILE_NOT_FOUND);
    files_[key] = File{Normalize(path), std::string()};
  } else {
    if ((oflag & RTL_O_CREAT) && (oflag & RTL_O_EXCL)) return RtlFailed(ERROR_ACCESS_DENIED);
    if (oflag & RTL_O_TRUNC) it->second.bytes.clear();
  }
  int fd = nextHandle_++;
  open_[fd] = OpenFile{key, 0, (oflag & (RTL_O_WRONLY | RTL_O_RDWR)) != 0, (oflag & RTL_O_APPEND) != 0};
  return fd;
}

int RecordingPlatform::read(int fd, void* buf, unsigned count) {
  std::lock_guard<std::mutex> g(lock_);
  Record("read(" + Dec(fd) + ", " + Dec(count) + ")");
  uint32_t code;
  if (Faulted("read", &code)) return RtlFailed(code);
  auto it = open_.find(fd);
  if (it == open_.end()) return RtlFailed(ERROR_INVALID_HANDLE);
  const std::string& bytes = files_[it->second.key].bytes;
  long pos = it->second.position;
  if (pos >= static_cast<long>(bytes.size())) return 0;
  size_t n = std::min<size_t>(count, bytes.size() - static_cast<size_t>(pos));
  std::memcpy(buf, bytes.data() + pos, n);
  it->second.position += static_cast<long>(n);
  return static_cast<int>(n);
}

int RecordingPlatform::write(int fd, const void* buf, unsigned count) {
  std::lock_guard<std::mutex> g(lock_);
  Record("write(" + Dec(fd) + ", " + Dec(count) + ")");
  uint32_t code;
  if (Faulted("write", &code)) return RtlFailed(code);
  auto it = open_.find(fd);
  if (it == open_.end() || !it->second.writable) return RtlFailed(ERROR_INVALID_HANDLE);
  std::string& bytes = files_[it->second.key].bytes;
  if (it->second.append) it->second.position = static_cast<long>(bytes.size());
  size_t pos = static_cast<size_t>(it->second.position);
  if (bytes.size() < pos + count) bytes.resize(pos + count);
  std::memcpy(&bytes[pos], buf, count);
  it->second.position += count;
  return static_cast<int>(count);
}

long RecordingPlatform::lseek(int fd, long offset, int origin) {
  std::lock_guard<std::mutex> g(lock_);
  Record("lseek(" + Dec(fd) + ", " + Dec(offset) + ", " + Dec(origin) + ")");
  uint32_t code;
  if (Faulted("lseek", &code)) return RtlFailed(code);
  auto it = open_.find(fd);
  if (it == open_.end()) return RtlFailed(ERROR_INVALID_HANDLE);
  long base = origin == RTL_SEEK_SET   ? 0
              : origin == RTL_SEEK_CUR ? it->second.position
                                       : static_cast<long>(files_[it->second.key].bytes.size());
  if (base + offset < 0) return RtlFailed(ERROR_NEGATIVE_SEEK);
  it->second.position = base + offset;
  return it->second.position;
}

long RecordingPlatform::tell(int fd) {
  std::lock_guard<std::mutex> g(lock_);
  Record("tell(" + Dec(fd) + ")");
  uint32_t code;
  if (Faulted("tell", &code)) return RtlFailed(code);
  auto it = open_.find(fd);
  return it == open_.end() ? -1 : it->second.position;
}

long RecordingPlatform::filelength(int fd) {
  std::lock_guard<std::mutex> g(lock_);
  Record("filelength(" + Dec(fd) + ")");
  uint32_t code;
  if (Faulted("filelength", &code)) return RtlFailed(code);
  auto it = open_.find(fd);
  return it == open_.end() ? -1 : static_cast<long>(files_[it->second.key].bytes.size());
}

int RecordingPlatform::close(int fd) {
  std::lock_guard<std::mutex> g(lock_);
  Record("close(" + Dec(fd) + ")");
  uint32_t code;
  bool fail = Faulted("close", &code);
  if (open_.erase(fd) == 0) return RtlFailed(ERROR_INVALID_HANDLE);
  return fail ? RtlFailed(code) : 0;
}

int RecordingPlatform::unlink(const char* path) {
  std::lock_guard<std::mutex> g(lock_);
  Record("unlink(" + Quote(path) + ")");
  uint32_t code;
  if (Faulted("unlink", &code)) return RtlFailed(code);
  return files_.erase(Key(path)) ? 0 : RtlFailed(ERROR_FILE_NOT_FOUND);
}

void* RecordingPlatform::malloc(size_t size) {
  std::lock_guard<std::mutex> g(lock_);
  Record("malloc(" + Dec(static_cast<int64_t>(size)) + ")");
  uint32_t code;
  if (Faulted("malloc", &code)) {
    RtlFailed(code);
    return nullptr;
  }
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) blocks_.insert(block);
  return block;
}

void RecordingPlatform::free(void* block) {
  std::lock_guard<std::mutex> g(lock_);
  Record(block == nullptr ? "free(null)" : "free()");
  if (block == nullptr) return;
  blocks_.erase(block);
  std::free(block);
}

// --- DOSCALLS files and directories ---------------------------------------------------

APIRET RecordingPlatform::DosOpen(const char* name, HFILE* file, ULONG* action, ULONG initialSize,
                                  ULONG attribute, ULONG openFlags, ULONG openMode, EAOP2* ea) {
  std::lock_guard<std::mutex> g(lock_);
  Record("DosOpen(" + Quote(name) + ", " + Dec(initialSize) + ", " + Hex(attribute) + ", " +
         Hex(openFlags) + ", " + Hex(openMode) + (ea ? ", ea" : "") + ")");
  uint32_t code;
  if (Faulted("DosOpen", &code)) return code;
  std::string key = Key(name);
  ULONG done = FILE_EXISTED;
  if (files_.count(key) == 0) {
    if (dirs_.count(key)) return ERROR_ACCESS_DENIED;
    if ((openFlags & 0xF0) != OPEN_ACTION_CREATE_IF_NEW || !ParentExists(key))
      return MissingCode(key);
    files_[key] = File{Normalize(name), std::string()};
    done = FILE_CREATED;
  } else if ((openFlags & 0x0F) == OPEN_ACTION_FAIL_IF_EXISTS) {
    return ERROR_OPEN_FAILED;
  }
  int fd = nextHandle_++;
  open_[fd] = OpenFile{key, 0, (openMode & 3) != OPEN_ACCESS_READONLY};
  *file = static_cast<HFILE>(fd);
  if (action) *action = done;
  return NO_ERROR;
}

APIRET RecordingPlatform::DosRead(HFILE file, void* buf, ULONG count, ULONG* actual) {
  std::lock_guard<std::mutex> g(lock_);
  Record("DosRead(" + Dec(file) + ", " + Dec(count) + ")");
  *actual = 0;
  uint32_t code;
  if (Faulted("DosRead", &code)) return code;
  auto it = open_.find(static_cast<int>(file));
  if (it == open_.end()) return ERROR_INVALID_HANDLE;
  const std::string& bytes = files_[it->second.key].bytes;
  long pos = it->second.position;
  if (pos < static_cast<long>(bytes.size())) {
    size_t n = std::min<size_t>(count, bytes.size() - static_cast<size_t>(pos));
    std::memcpy(buf, bytes.data() + pos, n);
    it->second.position += static_cast<long>(n);
    *actual = static_cast<ULONG>(n);
  }
  return NO_ERROR;
}

APIRET RecordingPlatform::DosSetFilePtr(HFILE file, LONG offset, ULONG method, ULONG* newPos) {
  std::lock_guard<std::mutex> g(lock_);
  Record("DosSetFilePtr(" + Dec(file) + ", " + Dec(offset) + ", " + Dec(method) + ")");
  uint32_t code;
  if (Faulted("DosSetFilePtr", &code)) return code;
  auto it = open_.find(static_cast<int>(file));
  if (it == open_.end()) return ERROR_INVALID_HANDLE;
  long base = method == FILE_BEGIN     ? 0
              : method == FILE_CURRENT ? it->second.position
                                       : static_cast<long>(files_[it->second.key].bytes.size());
  if (base + offset < 0) return ERROR_NEGATIVE_SEEK;
  it->second.position = base + offset;
  if (newPos) *newPos = static_cast<ULONG>(it->second.position);
  return NO_ERROR;
}

APIRET RecordingPlatform::DosClose(HFILE file) {
  std::lock_guard<std::mutex> g(lock_);
  Record("DosClose(" + Dec(file) + ")");
  uint32_t code;
  bool fail = Faulted("DosClose", &code);
  if (open_.erase(static_cast<int>(file)) == 0) return ERROR_INVALID_HANDLE;
  for (auto it = locks_.begin(); it != locks_.end();)
    it = it->second == static_cast<int>(file) ? locks_.erase(it) : std::next(it);
  return fail ? code : NO_ERROR;
}

APIRET RecordingPlatform::DosQueryPathInfo(const char* path, ULONG level, void* info, ULONG size) {
  std::lock_guard<std::mutex> g(lock_);
  Record("DosQueryPathInfo(" + Quote(path) + ", " + Dec(level) + ", " + Dec(size) + ")");
  uint32_t code;
  if (Faulted("DosQueryPathInfo", &code)) return code;
  if (level != FIL_STANDARD || size < sizeof(FILESTATUS3)) return ERROR_INVALID_PARAMETER;
  std::string key = Key(path);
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
  std::lock_guard<std::mutex> g(lock_);
  Record("DosDelete(" + Quote(path) + ")");
  uint32_t code;
  if (Faulted("DosDelete", &code)) return code;
  std::string key = Key(path);
  if (files_.count(key) == 0) return dirs_.count(key) ? ERROR_ACCESS_DENIED : MissingCode(key);
  for (const auto& o : open_)
    if (o.second.key == key) return ERROR_SHARING_VIOLATION;
  files_.erase(key);
  return NO_ERROR;
}

APIRET RecordingPlatform::DosCreateDir(const char* path, EAOP2* ea) {
  std::lock_guard<std::mutex> g(lock_);
  Record("DosCreateDir(" + Quote(path) + (ea ? ", ea" : "") + ")");
  uint32_t code;
  if (Faulted("DosCreateDir", &code)) return code;
  std::string key = Key(path);
  if (files_.count(key) || dirs_.count(key)) return ERROR_ACCESS_DENIED;
  if (!ParentExists(key)) return ERROR_PATH_NOT_FOUND;
  dirs_[key] = Normalize(path);
  return NO_ERROR;
}

APIRET RecordingPlatform::DosDeleteDir(const char* path) {
  std::lock_guard<std::mutex> g(lock_);
  Record("DosDeleteDir(" + Quote(path) + ")");
  uint32_t code;
  if (Faulted("DosDeleteDir", &code)) return code;
  std::string key = Key(path);
  if (dirs_.count(key) == 0 || key.size() <= 3) return ERROR_PATH_NOT_FOUND;
  for (const auto& f : files_)
    if (ParentKey(f.first) == key) return ERROR_ACCESS_DENIED;
  for (const auto& d : dirs_)
    if (d.first != key && ParentKey(d.first) == key) return ERROR_ACCESS_DENIED;
  dirs_.erase(key);
  return NO_ERROR;
}

void RecordingPlatform::SetIdentity(const std::string& path, const PATHIDENTITY& identity) {
  std::lock_guard<std::mutex> g(lock_);
  identities_[Key(path)] = identity;
}

void RecordingPlatform::HoldLock(const std::string& path) {
  std::lock_guard<std::mutex> g(lock_);
  locks_[Key(path)] = -1;
}

APIRET RecordingPlatform::DosSetFileLocks(HFILE file, const FILELOCK* unlock, const FILELOCK* lock,
                                          ULONG timeout, ULONG flags) {
  std::lock_guard<std::mutex> g(lock_);
  Record("DosSetFileLocks(" + Dec(file) + ", " + (unlock && unlock->lRange ? "unlock" : "-") +
         ", " + (lock && lock->lRange ? "lock" : "-") + ", " + Dec(timeout) + ", " + Dec(flags) +
         ")");
  uint32_t code;
  if (Faulted("DosSetFileLocks", &code)) return code;
  auto it = open_.find(static_cast<int>(file));
  if (it == open_.end()) return ERROR_INVALID_HANDLE;
  const std::string& key = it->second.key;
  if (unlock && unlock->lRange && locks_.count(key) && locks_[key] == static_cast<int>(file))
    locks_.erase(key);
  if (lock && lock->lRange) {
    auto held = locks_.find(key);
    if (held != locks_.end() && held->second != static_cast<int>(file)) return ERROR_LOCK_VIOLATION;
    locks_[key] = static_cast<int>(file);
  }
  return NO_ERROR;
}

APIRET RecordingPlatform::DosQueryPathIdentity(const char* path, PATHIDENTITY* identity) {
  std::lock_guard<std::mutex> g(lock_);
  Record("DosQueryPathIdentity(" + Quote(path) + ")");
  uint32_t code;
  if (Faulted("DosQueryPathIdentity", &code)) return code;
  std::string key = Key(path);
  bool file = files_.count(key) != 0;
  bool dir = dirs_.count(key) != 0;
  auto given = identities_.find(key);
  if (!file && !dir && given == identities_.end()) return MissingCode(key);
  PATHIDENTITY id = {};
  if (given != identities_.end()) {
    id = given->second;
  } else {
    id.ownedByUser = TRUE32;
    id.privateToUser = TRUE32;
  }
  id.device = 1;
  id.inode = std::hash<std::string>()(key);
  if (given == identities_.end() || !id.isLink) id.isDirectory = dir ? TRUE32 : FALSE32;
  *identity = id;
  return NO_ERROR;
}

APIRET RecordingPlatform::DosSetPathInfo(const char* path, ULONG level, const void* info,
                                         ULONG size, ULONG options) {
  std::lock_guard<std::mutex> g(lock_);
  FILESTATUS3 fs = {};
  if (info != nullptr && size >= sizeof fs) std::memcpy(&fs, info, sizeof fs);
  Record("DosSetPathInfo(" + Quote(path) + ", " + Dec(level) + ", " + Hex(fs.attrFile) + ", " +
         Dec(size) + ", " + Dec(options) + ")");
  uint32_t code;
  if (Faulted("DosSetPathInfo", &code)) return code;
  std::string key = Key(path);
  return files_.count(key) || dirs_.count(key) ? NO_ERROR : MissingCode(key);
}

APIRET RecordingPlatform::DosQueryFileIdentity(int fd, PATHIDENTITY* identity) {
  std::lock_guard<std::mutex> g(lock_);
  Record("DosQueryFileIdentity(" + Dec(fd) + ")");
  uint32_t code;
  if (Faulted("DosQueryFileIdentity", &code)) return code;
  auto it = open_.find(fd);
  if (it == open_.end()) return ERROR_INVALID_HANDLE;
  PATHIDENTITY id = {};
  auto given = identities_.find(it->second.key);
  if (given != identities_.end()) {
    id = given->second;
  } else {
    id.ownedByUser = TRUE32;
    id.privateToUser = TRUE32;
  }
  id.device = 1;
  id.inode = std::hash<std::string>()(it->second.key);
  id.isLink = FALSE32;
  id.isDirectory = FALSE32;
  *identity = id;
  return NO_ERROR;
}

APIRET RecordingPlatform::DosQueryRandomBytes(void* buf, ULONG size) {
  std::lock_guard<std::mutex> g(lock_);
  Record("DosQueryRandomBytes(" + Dec(size) + ")");
  uint32_t code;
  if (Faulted("DosQueryRandomBytes", &code)) return code;
  std::memset(buf, ++randomCalls_ & 0xFF, size);
  return NO_ERROR;
}

int RecordingPlatform::EndOfRunQueries() const {
  std::lock_guard<std::mutex> g(lock_);
  return endOfRunQueries_;
}

APIRET RecordingPlatform::DosQueryEndOfRun(BOOL32* asked, ULONG* exitCode) {
  std::lock_guard<std::mutex> g(lock_);
  ++endOfRunQueries_;
  bool ended = endOfRunAfter >= 0 && endOfRunQueries_ > endOfRunAfter;
  *asked = ended ? TRUE32 : FALSE32;
  *exitCode = ended ? endOfRunExitCode : 0;
  return NO_ERROR;
}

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
  std::memcpy(buf, &entry, std::min<size_t>(size, sizeof entry));
  *count = 1;
  return true;
}

APIRET RecordingPlatform::DosFindFirst(const char* filePattern, HDIR* dir, ULONG attribute, void* buf,
                                       ULONG size, ULONG* count, ULONG level) {
  std::lock_guard<std::mutex> g(lock_);
  Record("DosFindFirst(" + Quote(filePattern) + ", " + Hex(*dir) + ", " + Hex(attribute) + ", " +
         Dec(size) + ", " + Dec(*count) + ", " + Dec(level) + ")");
  uint32_t code;
  if (Faulted("DosFindFirst", &code)) {
    *count = 0;
    return code;
  }
  std::string s = filePattern;
  std::replace(s.begin(), s.end(), '/', '\\');
  size_t slash = s.find_last_of('\\');
  std::string pattern = slash == std::string::npos ? s : s.substr(slash + 1);
  std::string dirPart = slash == std::string::npos ? "." : s.substr(0, slash + 1);
  std::string dirKey = Key(dirPart);
  if (dirs_.count(dirKey) == 0) {
    *count = 0;
    return ERROR_PATH_NOT_FOUND;
  }
  Search search;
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
      if (d.first != dirKey && ParentKey(d.first) == dirKey &&
          posixhost::MatchesOs2Wildcard(pattern.c_str(), name.c_str())) {
        search.names.push_back(name);
        search.dirs.insert(name);
      }
    }
  }
  std::sort(search.names.begin(), search.names.end(),
            [](const std::string& a, const std::string& b) { return Upper(a) < Upper(b); });
  if (!FillFound(search, buf, size, count)) return ERROR_NO_MORE_FILES;
  HDIR h = nextSearch_++;
  searches_[h] = search;
  *dir = h;
  return NO_ERROR;
}

APIRET RecordingPlatform::DosFindNext(HDIR dir, void* buf, ULONG size, ULONG* count) {
  std::lock_guard<std::mutex> g(lock_);
  Record("DosFindNext(" + Dec(dir) + ", " + Dec(size) + ", " + Dec(*count) + ")");
  uint32_t code;
  if (Faulted("DosFindNext", &code)) {
    *count = 0;
    return code;
  }
  auto it = searches_.find(dir);
  if (it == searches_.end()) return ERROR_INVALID_HANDLE;
  return FillFound(it->second, buf, size, count) ? NO_ERROR : ERROR_NO_MORE_FILES;
}

APIRET RecordingPlatform::DosFindClose(HDIR dir) {
  std::lock_guard<std::mutex> g(lock_);
  Record("DosFindClose(" + Hex(dir) + ")");
  uint32_t code;
  if (Faulted("DosFindClose", &code)) return code;
  return searches_.erase(dir) ? NO_ERROR : ERROR_INVALID_HANDLE;
}

APIRET RecordingPlatform::DosQueryCurrentDisk(ULONG* drive, ULONG* logicalMap) {
  std::lock_guard<std::mutex> g(lock_);
  Record("DosQueryCurrentDisk()");
  uint32_t code;
  if (Faulted("DosQueryCurrentDisk", &code)) return code;
  *drive = static_cast<ULONG>(currentDrive_ - 'A' + 1);
  if (logicalMap) *logicalMap = 0x3FFFFFF;
  return NO_ERROR;
}

APIRET RecordingPlatform::DosQueryCurrentDir(ULONG drive, char* buf, ULONG* length) {
  std::lock_guard<std::mutex> g(lock_);
  Record("DosQueryCurrentDir(" + Dec(drive) + ", " + Dec(*length) + ")");
  uint32_t code;
  if (Faulted("DosQueryCurrentDir", &code)) return code;
  char letter = drive == 0 ? currentDrive_ : static_cast<char>('A' + drive - 1);
  std::string dir = currentDir_[letter];
  if (!dir.empty() && dir[0] == '\\') dir = dir.substr(1);
  if (dir.size() + 1 > *length) {
    *length = static_cast<ULONG>(dir.size() + 1);
    return ERROR_BUFFER_OVERFLOW;
  }
  std::memcpy(buf, dir.c_str(), dir.size() + 1);
  return NO_ERROR;
}

APIRET RecordingPlatform::DosSetDefaultDisk(ULONG drive) {
  std::lock_guard<std::mutex> g(lock_);
  Record("DosSetDefaultDisk(" + Dec(drive) + ")");
  uint32_t code;
  if (Faulted("DosSetDefaultDisk", &code)) return code;
  if (drive < 1 || drive > 26) return ERROR_INVALID_DRIVE;
  currentDrive_ = static_cast<char>('A' + drive - 1);
  return NO_ERROR;
}

APIRET RecordingPlatform::DosSetCurrentDir(const char* dir) {
  std::lock_guard<std::mutex> g(lock_);
  Record("DosSetCurrentDir(" + Quote(dir) + ")");
  uint32_t code;
  if (Faulted("DosSetCurrentDir", &code)) return code;
  std::string key = Key(dir);
  if (dirs_.count(key) == 0) return ERROR_PATH_NOT_FOUND;
  const std::string& full = dirs_[key];
  currentDir_[key[0]] = full.size() > 3 ? full.substr(2) : "";
  return NO_ERROR;
}

// --- Profile ------------------------------------------------------------------------

void RecordingPlatform::SetProfile(const std::string& app, const std::string& key,
                                   const std::string& value) {
  std::lock_guard<std::mutex> g(lock_);
  profile_[{app, key}] = value;
}

bool RecordingPlatform::HasProfile(const std::string& app, const std::string& key) const {
  std::lock_guard<std::mutex> g(lock_);
  return profile_.count({app, key}) != 0;
}

std::string RecordingPlatform::ProfileValue(const std::string& app, const std::string& key) const {
  std::lock_guard<std::mutex> g(lock_);
  auto it = profile_.find({app, key});
  return it == profile_.end() ? std::string() : it->second;
}

ULONG RecordingPlatform::PrfQueryProfileString(HINI ini, const char* app, const char* key,
                                               const char* defaultValue, void* buf, ULONG size) {
  std::lock_guard<std::mutex> g(lock_);
  Record("PrfQueryProfileString(" + Hex(ini) + ", " + Quote(app) + ", " + Quote(key) + ", " +
         Quote(defaultValue) + ", " + Dec(size) + ")");
  uint32_t code;
  profileError_ = NO_ERROR;
  if (Faulted("PrfQueryProfileString", &code) || size == 0) {
    profileError_ = code != 0 ? code : ERROR_ACCESS_DENIED;
    return 0;
  }
  auto it = profile_.find({app ? app : "", key ? key : ""});
  const char* value = it != profile_.end() ? it->second.c_str() : defaultValue;
  if (value == nullptr) return 0;
  size_t n = std::min<size_t>(std::strlen(value), size - 1);
  std::memcpy(buf, value, n);
  static_cast<char*>(buf)[n] = '\0';
  return static_cast<ULONG>(n + 1);
}

BOOL RecordingPlatform::PrfWriteProfileString(HINI ini, const char* app, const char* key,
                                              const char* value) {
  std::lock_guard<std::mutex> g(lock_);
  Record("PrfWriteProfileString(" + Hex(ini) + ", " + Quote(app) + ", " + Quote(key) + ", " +
         Quote(value) + ")");
  uint32_t code;
  profileError_ = NO_ERROR;
  if (Faulted("PrfWriteProfileString", &code) || app == nullptr) {
    profileError_ = code != 0 ? code : ERROR_ACCESS_DENIED;
    return FALSE32;
  }
  if (key == nullptr) {
    for (auto it = profile_.begin(); it != profile_.end();)
      it = it->first.first == app ? profile_.erase(it) : std::next(it);
  } else if (value == nullptr) {
    profile_.erase({app, key});
  } else {
    profile_[{app, key}] = value;
  }
  return TRUE32;
}

ERRORID RecordingPlatform::WinGetLastError(HAB hab) {
  std::lock_guard<std::mutex> g(lock_);
  Record("WinGetLastError(" + Hex(hab) + ")");
  return profileError_ == NO_ERROR ? 0 : MAKEERRORID(SEVERITY_ERROR, profileError_);
}

// --- Process ------------------------------------------------------------------------

void RecordingPlatform::SetEnv(const std::string& name, const std::string& value) {
  std::lock_guard<std::mutex> g(lock_);
  env_[name] = value;
}

APIRET RecordingPlatform::DosGetInfoBlocks(TIB** tib, PIB** pib) {
  std::lock_guard<std::mutex> g(lock_);
  Record("DosGetInfoBlocks()");
  uint32_t code;
  if (Faulted("DosGetInfoBlocks", &code)) return code;
  pib_.pib_ulpid = pid;
  if (tib) *tib = &tib_;
  if (pib) *pib = &pib_;
  return NO_ERROR;
}

APIRET RecordingPlatform::DosQueryModuleName(HMODULE module, ULONG length, char* buf) {
  std::lock_guard<std::mutex> g(lock_);
  Record("DosQueryModuleName(" + Dec(module) + ", " + Dec(length) + ")");
  uint32_t code;
  if (Faulted("DosQueryModuleName", &code)) return code;
  if (module != pib_.pib_hmte) return ERROR_INVALID_HANDLE;
  if (moduleName.size() + 1 > length) return 24;  // ERROR_BAD_LENGTH
  std::memcpy(buf, moduleName.c_str(), moduleName.size() + 1);
  return NO_ERROR;
}

APIRET RecordingPlatform::DosScanEnv(const char* name, const char** value) {
  std::lock_guard<std::mutex> g(lock_);
  Record("DosScanEnv(" + Quote(name) + ")");
  uint32_t code;
  if (Faulted("DosScanEnv", &code)) return code;
  auto it = env_.find(name);
  if (it == env_.end()) return ERROR_ENVVAR_NOT_FOUND;
  *value = it->second.c_str();
  return NO_ERROR;
}

APIRET RecordingPlatform::DosQuerySysInfo(ULONG first, ULONG last, void* buf, ULONG size) {
  std::lock_guard<std::mutex> g(lock_);
  Record("DosQuerySysInfo(" + Dec(first) + ", " + Dec(last) + ", " + Dec(size) + ")");
  uint32_t code;
  if (Faulted("DosQuerySysInfo", &code)) return code;
  if (first != last || (first != QSV_MS_COUNT && first != QSV_NUMPROCESSORS) ||
      size < sizeof(ULONG))
    return ERROR_INVALID_PARAMETER;
  std::memcpy(buf, first == QSV_MS_COUNT ? &msCount : &processors, sizeof(ULONG));
  return NO_ERROR;
}

APIRET RecordingPlatform::DosCreateThread(TID* tid, PFNTHREAD fn, uintptr_t param, ULONG flags,
                                          ULONG stackSize) {
  {
    std::lock_guard<std::mutex> g(lock_);
    Record("DosCreateThread(" + Dec(flags) + ", " + Dec(stackSize) + ")");
    uint32_t code;
    if (Faulted("DosCreateThread", &code)) return code;
    *tid = 2;
    if (threadMode == ThreadMode::Real) {
      threads_.emplace_back(fn, param);
      return NO_ERROR;
    }
  }
  fn(param);
  return NO_ERROR;
}

APIRET RecordingPlatform::DosWaitThread(TID* tid, ULONG option) {
  std::vector<std::thread> running;
  {
    std::lock_guard<std::mutex> g(lock_);
    Record("DosWaitThread(" + Dec(tid != nullptr ? *tid : 0) + ", " + Dec(option) + ")");
    uint32_t code;
    if (Faulted("DosWaitThread", &code)) return code;
    if (threadMode != ThreadMode::Real) return ERROR_INVALID_THREADID;
    // Never the caller itself (a worker that waits for threads it started).
    for (auto it = threads_.begin(); it != threads_.end();) {
      if (it->get_id() == std::this_thread::get_id()) {
        ++it;
      } else {
        running.push_back(std::move(*it));
        it = threads_.erase(it);
      }
    }
  }
  for (std::thread& t : running)
    if (t.joinable()) t.join();
  return NO_ERROR;
}

// --- Sessions -------------------------------------------------------------------------

std::vector<StartRequest> RecordingPlatform::Starts() const {
  std::lock_guard<std::mutex> g(lock_);
  return starts_;
}

void RecordingPlatform::HoldQueue(const std::string& name) {
  std::lock_guard<std::mutex> g(lock_);
  heldQueues_.insert(Upper(name));
}

APIRET RecordingPlatform::DosSetExtLIBPATH(const char* path, ULONG flags) {
  std::lock_guard<std::mutex> g(lock_);
  Record("DosSetExtLIBPATH(" + Quote(path) + ", " + Dec(flags) + ")");
  uint32_t code;
  if (Faulted("DosSetExtLIBPATH", &code)) return code;
  return NO_ERROR;
}

APIRET RecordingPlatform::DosStartSession(const STARTDATA* start, ULONG* sessionId, PID* pidOut) {
  StartRequest r;
  r.Length = start->Length;
  r.Related = start->Related;
  r.FgBg = start->FgBg;
  r.TraceOpt = start->TraceOpt;
  r.hasTitle = start->PgmTitle != nullptr;
  r.hasName = start->PgmName != nullptr;
  r.hasInputs = start->PgmInputs != nullptr;
  r.hasTermQ = start->TermQ != nullptr;
  if (r.hasTitle) r.PgmTitle = start->PgmTitle;
  if (r.hasName) r.PgmName = start->PgmName;
  if (r.hasInputs) r.PgmInputs = start->PgmInputs;
  if (r.hasTermQ) r.TermQ = start->TermQ;
  r.hasEnvironment = start->Environment != nullptr;
  r.InheritOpt = start->InheritOpt;
  r.SessionType = start->SessionType;
  r.hasIconFile = start->IconFile != nullptr;
  r.PgmHandle = start->PgmHandle;
  r.PgmControl = start->PgmControl;
  r.InitXPos = start->InitXPos;
  r.InitYPos = start->InitYPos;
  r.InitXSize = start->InitXSize;
  r.InitYSize = start->InitYSize;
  r.Reserved = start->Reserved;
  r.hasObjectBuffer = start->ObjectBuffer != nullptr;
  r.ObjectBuffLen = start->ObjectBuffLen;
  APIRET rc = NO_ERROR;
  {
    std::lock_guard<std::mutex> g(lock_);
    Record("DosStartSession(" + Quote(start->PgmName) + ", " + Quote(start->PgmInputs) + ")");
    starts_.push_back(r);
    uint32_t code;
    rc = Faulted("DosStartSession", &code) ? code : startSessionResult;
    if (rc == NO_ERROR) {
      *sessionId = 7;
      *pidOut = 4343;
    }
  }
  if (rc == NO_ERROR && onStartSession) onStartSession(r);
  return rc;
}

APIRET RecordingPlatform::DosCreateQueue(HQUEUE* queue, ULONG flags, const char* name) {
  std::lock_guard<std::mutex> g(lock_);
  Record("DosCreateQueue(" + Hex(flags) + ", " + Quote(name) + ")");
  uint32_t code;
  if (Faulted("DosCreateQueue", &code)) return code;
  std::string key = Upper(name);
  if (heldQueues_.count(key)) return ERROR_QUE_DUPLICATE;
  heldQueues_.insert(key);
  HQUEUE h = nextQueue_++;
  queues_[h] = key;
  *queue = h;
  return NO_ERROR;
}

APIRET RecordingPlatform::DosOpenQueue(PID* owner, HQUEUE* queue, const char* name) {
  std::lock_guard<std::mutex> g(lock_);
  Record("DosOpenQueue(" + Quote(name) + ")");
  uint32_t code;
  if (Faulted("DosOpenQueue", &code)) return code;
  std::string key = Upper(name);
  for (const auto& q : queues_) {
    if (q.second == key) {
      *owner = pid;
      *queue = q.first;
      return NO_ERROR;
    }
  }
  return ERROR_QUE_NAME_NOT_EXIST;
}

APIRET RecordingPlatform::DosReadQueue(HQUEUE queue, REQUESTDATA* request, ULONG* dataLength,
                                       void** data, ULONG element, BOOL32 wait, BYTE* priority,
                                       HEV semaphore) {
  std::lock_guard<std::mutex> g(lock_);
  Record("DosReadQueue(" + Dec(queue) + ", " + Dec(element) + ", " + Dec(wait) + ", " +
         Dec(semaphore) + ")");
  uint32_t code;
  if (Faulted("DosReadQueue", &code)) return code;
  if (queues_.count(queue) == 0) return ERROR_QUE_INVALID_HANDLE;
  if (request) *request = REQUESTDATA{4343, 0};
  if (dataLength) *dataLength = 0;
  if (data) *data = nullptr;
  if (priority) *priority = 0;
  return NO_ERROR;
}

APIRET RecordingPlatform::DosCloseQueue(HQUEUE queue) {
  std::lock_guard<std::mutex> g(lock_);
  Record("DosCloseQueue(" + Dec(queue) + ")");
  uint32_t code;
  if (Faulted("DosCloseQueue", &code)) return code;
  auto it = queues_.find(queue);
  if (it == queues_.end()) return ERROR_QUE_INVALID_HANDLE;
  heldQueues_.erase(it->second);
  queues_.erase(it);
  return NO_ERROR;
}

// --- Messages ---------------------------------------------------------------------------

HAB RecordingPlatform::WinInitialize(ULONG options) {
  std::lock_guard<std::mutex> g(lock_);
  Record("WinInitialize(" + Dec(options) + ")");
  uint32_t code;
  return Faulted("WinInitialize", &code) ? NULLHANDLE : ANCHOR;
}

BOOL RecordingPlatform::WinTerminate(HAB hab) {
  std::lock_guard<std::mutex> g(lock_);
  Record("WinTerminate(" + Dec(hab) + ")");
  return TRUE32;
}

HMQ RecordingPlatform::WinCreateMsgQueue(HAB hab, LONG size) {
  std::lock_guard<std::mutex> g(lock_);
  Record("WinCreateMsgQueue(" + Dec(hab) + ", " + Dec(size) + ")");
  uint32_t code;
  return Faulted("WinCreateMsgQueue", &code) ? NULLHANDLE : QUEUE;
}

BOOL RecordingPlatform::WinDestroyMsgQueue(HMQ hmq) {
  std::lock_guard<std::mutex> g(lock_);
  Record("WinDestroyMsgQueue(" + Dec(hmq) + ")");
  return TRUE32;
}

void RecordingPlatform::QueueMessage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  std::lock_guard<std::mutex> g(lock_);
  messages_.push_back({hwnd, msg, mp1, mp2});
}

BOOL RecordingPlatform::WinGetMsg(HAB hab, QMSG* msg, HWND filter, ULONG first, ULONG last) {
  std::unique_lock<std::mutex> g(lock_);
  Record("WinGetMsg(" + Dec(hab) + ", " + Dec(filter) + ", " + Dec(first) + ", " + Dec(last) + ")");
  if (messages_.empty() && threadMode == ThreadMode::Real)
    messageArrived_.wait_for(g, std::chrono::milliseconds(getMsgTimeoutMs),
                             [this] { return !messages_.empty(); });
  std::memset(msg, 0, sizeof *msg);
  if (messages_.empty()) {
    Record("WinGetMsg: empty queue, as WM_QUIT");
    msg->msg = WM_QUIT;
    return FALSE32;
  }
  Message m = messages_.front();
  messages_.pop_front();
  msg->hwnd = m.hwnd;
  msg->msg = m.msg;
  msg->mp1 = m.mp1;
  msg->mp2 = m.mp2;
  return m.msg == WM_QUIT ? FALSE32 : TRUE32;
}

MRESULT RecordingPlatform::WinDispatchMsg(HAB hab, const QMSG* msg) {
  std::lock_guard<std::mutex> g(lock_);
  Record("WinDispatchMsg(" + Dec(hab) + ", " + Dec(msg->hwnd) + ", " + Hex(msg->msg) + ", " +
         Dec(static_cast<int64_t>(msg->mp1)) + ")");
  return 0;
}

BOOL RecordingPlatform::WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  std::lock_guard<std::mutex> g(lock_);
  Record("WinPostMsg(" + Dec(hwnd) + ", " + Hex(msg) + ", " + Dec(static_cast<int64_t>(mp1)) +
         ", " + Dec(static_cast<int64_t>(mp2)) + ")");
  uint32_t code;
  if (Faulted("WinPostMsg", &code)) return FALSE32;
  messages_.push_back({hwnd, msg, mp1, mp2});
  messageArrived_.notify_all();
  return TRUE32;
}

BOOL RecordingPlatform::WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2) {
  std::lock_guard<std::mutex> g(lock_);
  Record("WinPostQueueMsg(" + Dec(hmq) + ", " + Hex(msg) + ", " + Dec(static_cast<int64_t>(mp1)) +
         ", " + Dec(static_cast<int64_t>(mp2)) + ")");
  uint32_t code;
  if (Faulted("WinPostQueueMsg", &code)) return FALSE32;
  messages_.push_back({NULLHANDLE, msg, mp1, mp2});
  messageArrived_.notify_all();
  return TRUE32;
}

APIRET RecordingPlatform::DosSleep(ULONG milliseconds) {
  std::lock_guard<std::mutex> g(lock_);
  Record("DosSleep(" + Dec(milliseconds) + ")");
  return NO_ERROR;
}

// --- Windows ------------------------------------------------------------------------------

HWND RecordingPlatform::WinCreateStdWindow(HWND parent, ULONG frameStyle, ULONG* createFlags,
                                           const char* clientClass, const char* title,
                                           ULONG clientStyle, HMODULE resources, ULONG id,
                                           HWND* client) {
  std::lock_guard<std::mutex> g(lock_);
  Record("WinCreateStdWindow(" + Dec(parent) + ", " + Hex(frameStyle) + ", " +
         (createFlags ? Hex(*createFlags) : std::string("null")) + ", " + Quote(clientClass) +
         ", " + Quote(title) + ", " + Hex(clientStyle) + ", " + Dec(resources) + ", " + Dec(id) +
         ")");
  uint32_t code;
  if (Faulted("WinCreateStdWindow", &code)) {
    if (client) *client = NULLHANDLE;
    return NULLHANDLE;
  }
  if (client) *client = CLIENT;
  return FRAME;
}

BOOL RecordingPlatform::WinSetPresParam(HWND hwnd, ULONG id, ULONG size, const void* value) {
  std::lock_guard<std::mutex> g(lock_);
  std::string bytes;
  const BYTE* p = static_cast<const BYTE*>(value);
  for (ULONG i = 0; i < size; ++i) {
    static const char digits[] = "0123456789ABCDEF";
    bytes += digits[p[i] >> 4];
    bytes += digits[p[i] & 15];
  }
  Record("WinSetPresParam(" + Dec(hwnd) + ", " + Dec(id) + ", " + Dec(size) + ", " + bytes + ")");
  return TRUE32;
}

BOOL RecordingPlatform::WinSetWindowText(HWND hwnd, const char* text) {
  std::lock_guard<std::mutex> g(lock_);
  Record("WinSetWindowText(" + Dec(hwnd) + ", " + Quote(text) + ")");
  return TRUE32;
}

LONG RecordingPlatform::WinQuerySysValue(HWND desktop, LONG index) {
  std::lock_guard<std::mutex> g(lock_);
  Record("WinQuerySysValue(" + Dec(desktop) + ", " + Dec(index) + ")");
  if (index == SV_CXSCREEN) return screenWidth;
  if (index == SV_CYSCREEN) return screenHeight;
  return 0;
}

BOOL RecordingPlatform::WinSetWindowPos(HWND hwnd, HWND behind, LONG x, LONG y, LONG cx, LONG cy,
                                        ULONG flags) {
  std::lock_guard<std::mutex> g(lock_);
  Record("WinSetWindowPos(" + Dec(hwnd) + ", " + Dec(behind) + ", " + Dec(x) + ", " + Dec(y) +
         ", " + Dec(cx) + ", " + Dec(cy) + ", " + Hex(flags) + ")");
  return TRUE32;
}

HWND RecordingPlatform::WinCreateWindow(HWND parent, const char* windowClass, const char* text,
                                        ULONG style, LONG x, LONG y, LONG cx, LONG cy, HWND owner,
                                        HWND behind, ULONG id, void* controlData,
                                        void* presParams) {
  std::lock_guard<std::mutex> g(lock_);
  Record("WinCreateWindow(" + Dec(parent) + ", " + Quote(windowClass) + ", " + Quote(text) + ", " +
         Hex(style) + ", " + Dec(x) + ", " + Dec(y) + ", " + Dec(cx) + ", " + Dec(cy) + ", " +
         Dec(owner) + ", " + Dec(behind) + ", " + Dec(id) + ", " +
         (controlData ? "data" : "null") + ", " + (presParams ? "params" : "null") + ")");
  uint32_t code;
  return Faulted("WinCreateWindow", &code) ? NULLHANDLE : OBJECT_WINDOW;
}

BOOL RecordingPlatform::WinDestroyWindow(HWND hwnd) {
  std::lock_guard<std::mutex> g(lock_);
  Record("WinDestroyWindow(" + Dec(hwnd) + ")");
  return TRUE32;
}

ULONG RecordingPlatform::WinMessageBox(HWND parent, HWND owner, const char* text,
                                       const char* caption, ULONG id, ULONG style) {
  std::lock_guard<std::mutex> g(lock_);
  Record("WinMessageBox(" + Dec(parent) + ", " + Dec(owner) + ", " + Quote(text) + ", " +
         Quote(caption) + ", " + Dec(id) + ", " + Hex(style) + ")");
  messageBoxTexts_.push_back(text ? text : "");
  uint32_t code;
  return Faulted("WinMessageBox", &code) ? MBID_ERROR : messageBoxResult;
}

std::vector<std::string> RecordingPlatform::MessageBoxTexts() const {
  std::lock_guard<std::mutex> g(lock_);
  return messageBoxTexts_;
}

}  // namespace zptest
