// Queues of the OS/2 personality (see queue_table.h).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/errno_codes.h"
#include "platform/posix/files/host_path.h"
#include "platform/posix/process/host_sessions.h"
#include "platform/posix/queues/queue_table.h"

namespace posixhost {
namespace {

// Keeps the table of this process's queues and backs each queue name with an flock on a host file.
// Create takes the file lock before it adds an entry; Close ends the queue's state, removes the
// file and drops the entry. Read copies the state pointer out under the table lock, takes an
// element under the state's own lock, then returns to the table to store it. The table lock may be
// held while a state's lock is taken, but not while Read waits for an element, so other calls go
// on meanwhile.
constexpr char QUEUE_PREFIX[] = "\\QUEUES\\";
// sizeof counts the terminating null, so one is taken off: 8 characters for "\QUEUES\".
constexpr size_t QUEUE_PREFIX_LENGTH = sizeof QUEUE_PREFIX - 1;
constexpr ULONG ORDER_MASK = 0x3;

bool isUsableDirectory(const char* dir) {
  struct stat st;
  return dir != nullptr && dir[0] == '/' && stat(dir, &st) == 0 && S_ISDIR(st.st_mode);
}

// The lock file's name: the queue name after "\QUEUES\", with every
// character outside [a-z0-9_-] (and a leading '.') written as %XX, so that
// no name can reach outside the directory.
std::string lockFileName(const std::string& normalised) {
  std::string out = "os2-queue.";
  // Needs a name that passed NormalisedQueueName, which is longer than the prefix. "\QUEUES\MY.Q
  // 1" becomes "os2-queue.my.q%201".
  std::string rest = normalised.substr(QUEUE_PREFIX_LENGTH);
  for (size_t i = 0; i < rest.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(rest[i]);
    // Normalised names hold no lower-case ASCII letters, so lowering them here cannot make two
    // queue names share one file.
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                 (c == '.' && i > 0);
    if (plain) {
      out += static_cast<char>(c);
    } else {
      // Room for '%', two hex digits and the null. A '%' in the name is itself written as %25, so
      // an escape cannot be confused with literal text.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace

std::string NormalisedQueueName(const char* name) {
  if (name == nullptr) return std::string();
  std::string n;
  for (const char* p = name; *p != '\0'; ++p) {
    // Both slashes and both letter cases give one name: "/queues/term.q" becomes "\QUEUES\TERM.Q".
    // Bytes outside ASCII letters stay as they are.
    char c = *p == '/' ? '\\' : *p;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    n += c;
  }
  // The <= also refuses the bare prefix, which has no name after it.
  if (n.size() <= QUEUE_PREFIX_LENGTH || n.compare(0, QUEUE_PREFIX_LENGTH, QUEUE_PREFIX) != 0)
    return std::string();
  return n;
}

std::string QueueLockDirectory(APIRET* rc) {
  *rc = NO_ERROR;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (isUsableDirectory(runtime)) return runtime;
  // Without it, a directory of the user's own in the user's cache: one in
  // the shared temporary directory could be taken first by another user,
  // who would then stop every run. Every run of the user finds the same
  // one, so a second stub finds the first one's lock.
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  std::string dir;
  if (cache != nullptr && cache[0] == '/') {
    dir = cache;
  } else if (home != nullptr && home[0] == '/') {
    dir = std::string(home) + "/.cache";
  } else {
    *rc = ERROR_PATH_NOT_FOUND;
    return dir;
  }
  // The result is not looked at because the directory usually exists; if it could not be made, the
  // mkdir below fails and reports it.
  mkdir(dir.c_str(), 0700);
  dir += "/os2-queues";
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    *rc = ErrnoToApiret(errno, dir.c_str());
    return std::string();
  }
  // Used only when it is a real directory of this user that no one else
  // can enter.
  struct stat st;
  // lstat does not follow a symbolic link, so a link in this place fails the directory test. Any
  // group or other permission bit refuses it: mode 0750 leaves 050 after the mask, 0700 leaves 0.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & 077) != 0) {
    *rc = ERROR_ACCESS_DENIED;
    return std::string();
  }
  return dir;
}

void QueueState::Write(QueueElement element) {
  {
    std::lock_guard<std::mutex> g(lock_);
    // A writer may still hold the state it got from Find after the queue was closed; its element
    // is dropped.
    if (closed_) return;
    if (lifo_)
      elements_.push_front(std::move(element));
    else
      elements_.push_back(std::move(element));
  }
  written_.notify_all();
}

bool QueueState::Take(bool wait, QueueElement* out) {
  std::unique_lock<std::mutex> g(lock_);
  // The condition is tested under the lock before each sleep, so an element written or a close
  // made before this call is not missed, and a spurious wakeup just waits again.
  if (wait) written_.wait(g, [this] { return closed_ || !elements_.empty(); });
  if (closed_ || elements_.empty()) return false;
  *out = std::move(elements_.front());
  elements_.pop_front();
  return true;
}

void QueueState::Close() {
  {
    std::lock_guard<std::mutex> g(lock_);
    // The flag stays set for good, so waiting readers leave with false and later writes add
    // nothing.
    closed_ = true;
    elements_.clear();
  }
  written_.notify_all();
}

QueueTable::~QueueTable() {
  for (auto& entry : queues_) {
    entry.second.state->Close();
    ::unlink(entry.second.lockPath.c_str());
    ::close(entry.second.lockFd);
  }
}

APIRET QueueTable::Create(HQUEUE* queue, ULONG flags, const char* name) {
  if (queue == nullptr) return ERROR_INVALID_PARAMETER;
  // The first test refuses unknown bits, the second an order value above the last one defined.
  if ((flags & ~(ORDER_MASK | QUE_CONVERT_ADDRESS)) != 0 || (flags & ORDER_MASK) > QUE_PRIORITY)
    return ERROR_INVALID_PARAMETER;
  std::string normalised = NormalisedQueueName(name);
  if (normalised.empty()) return ERROR_QUE_INVALID_NAME;

  std::lock_guard<std::mutex> g(lock_);
  // A name this process already holds is refused before any host file is touched.
  for (const auto& entry : queues_)
    if (entry.second.name == normalised) return ERROR_QUE_DUPLICATE;
  APIRET rc;
  std::string dir = QueueLockDirectory(&rc);
  if (dir.empty()) return rc;
  std::string path = dir + "/" + lockFileName(normalised);

  int fd = -1;
  for (;;) {
    // O_CLOEXEC keeps a program started by this process from inheriting the descriptor, which
    // would hold the lock after the queue is closed here. O_NOFOLLOW makes the open fail when the
    // last part of the path is a symbolic link.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return ErrnoToApiret(errno, path.c_str());
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // Saved first, since close may change errno.
      int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK) return ERROR_QUE_DUPLICATE;
      if (err == EINTR) continue;
      return ErrnoToApiret(err);
    }
    // The holder before us removes the file before it lets go of the lock:
    // a lock on a removed file holds no name, so start over.
    struct stat held, now;
    // Device and inode together identify a file. If the previous holder unlinked it between our
    // open and our flock, stat fails or finds another file, and the loop opens the path again.
    if (fstat(fd, &held) == 0 && stat(path.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
        held.st_ino == now.st_ino)
      break;
    ::close(fd);
  }

  HQUEUE handle = nextHandle_++;
  // The entry is made only once the name is locked, so the failures above leave the table
  // unchanged.
  Queue& q = queues_[handle];
  q.name = normalised;
  q.lockPath = path;
  q.lockFd = fd;
  q.state = std::make_shared<QueueState>((flags & ORDER_MASK) == QUE_LIFO);
  *queue = handle;
  return NO_ERROR;
}

APIRET QueueTable::Open(PID* owner, HQUEUE* queue, const char* name) {
  if (owner == nullptr || queue == nullptr) return ERROR_INVALID_PARAMETER;
  std::string normalised = NormalisedQueueName(name);
  if (normalised.empty()) return ERROR_QUE_INVALID_NAME;
  std::lock_guard<std::mutex> g(lock_);
  for (const auto& entry : queues_) {
    if (entry.second.name == normalised) {
      *queue = entry.first;
      *owner = static_cast<PID>(getpid());
      return NO_ERROR;
    }
  }
  // Queues of other processes cannot be written to here.
  return ERROR_QUE_NAME_NOT_EXIST;
}

APIRET QueueTable::Read(HQUEUE queue, REQUESTDATA* request, ULONG* dataLength, void** data,
                        ULONG element, BOOL32 wait, BYTE* priority) {
  if (request == nullptr || dataLength == nullptr || data == nullptr || element != 0 ||
      (wait != DCWW_WAIT && wait != DCWW_NOWAIT))
    return ERROR_INVALID_PARAMETER;
  // A copy of the shared pointer keeps the state alive if another thread closes the queue and
  // erases its entry during the wait.
  std::shared_ptr<QueueState> state;
  {
    std::lock_guard<std::mutex> g(lock_);
    auto it = queues_.find(queue);
    if (it == queues_.end()) return ERROR_QUE_INVALID_HANDLE;
    state = it->second.state;
  }
  QueueElement taken;
  // When waiting, Take returns false only for a closed queue, so the handle is no longer good.
  if (!state->Take(wait == DCWW_WAIT, &taken))
    return wait == DCWW_WAIT ? ERROR_QUE_INVALID_HANDLE : ERROR_QUE_EMPTY;

  std::lock_guard<std::mutex> g(lock_);
  // The table was unlocked during Take, so the earlier iterator may be stale and the handle is
  // looked up again.
  auto it = queues_.find(queue);
  if (it == queues_.end()) return ERROR_QUE_INVALID_HANDLE;  // closed meanwhile
  // Moved into the entry before the data pointer is taken, so that the pointer outlives this call.
  // This replaces the data handed out by the previous read.
  it->second.lastRead = std::move(taken);
  const QueueElement& e = it->second.lastRead;
  *request = e.request;
  *dataLength = static_cast<ULONG>(e.data.size());
  *data = e.data.empty() ? nullptr : const_cast<BYTE*>(e.data.data());
  if (priority != nullptr) *priority = e.priority;
  return NO_ERROR;
}

APIRET QueueTable::Close(HQUEUE queue) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = queues_.find(queue);
  if (it == queues_.end()) return ERROR_QUE_INVALID_HANDLE;
  // Wakes readers blocked in Take. They hold their own reference to the state, so erasing the
  // entry below does not free it under them.
  it->second.state->Close();
  // Remove the file first: whoever gets the lock next must find it gone.
  ::unlink(it->second.lockPath.c_str());
  ::close(it->second.lockFd);
  queues_.erase(it);
  return NO_ERROR;
}

std::shared_ptr<QueueState> QueueTable::Find(const char* name) {
  std::string normalised = NormalisedQueueName(name);
  std::lock_guard<std::mutex> g(lock_);
  // A name that is null or not a queue name normalises to empty and matches no entry.
  for (const auto& entry : queues_)
    if (!normalised.empty() && entry.second.name == normalised) return entry.second.state;
  return nullptr;
}

APIRET HostSessions::DosCreateQueue(HQUEUE* queue, ULONG flags, const char* name) {
  return queues_.Create(queue, flags, name);
}

APIRET HostSessions::DosOpenQueue(PID* owner, HQUEUE* queue, const char* name) {
  return queues_.Open(owner, queue, name);
}

APIRET HostSessions::DosReadQueue(HQUEUE queue, REQUESTDATA* request, ULONG* dataLength,
                                  void** data, ULONG element, BOOL32 wait, BYTE* priority, HEV) {
  return queues_.Read(queue, request, dataLength, data, element, wait, priority);
}

APIRET HostSessions::DosCloseQueue(HQUEUE queue) { return queues_.Close(queue); }

}  // namespace posixhost
