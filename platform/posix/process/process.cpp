// The host's process facility (see host_process.h).
#include <pthread.h>
#include <sched.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/posix/process/end_of_run.h"
#include "platform/posix/errno_codes.h"
#include "platform/posix/files/host_path.h"
#include "platform/posix/process/host_process.h"

namespace posixhost {
namespace {

std::atomic<TID> nextThreadOrdinal{2};  // 1 is the process's first thread

// Each thread's ordinal: 1 for the first thread, else the number the thread
// got when it was started (or when it first asked).
thread_local TIB threadInfo{0};

TIB* currentTib() {
  if (threadInfo.tib_ordinal == 0) {
    bool first = static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
    threadInfo.tib_ordinal = first ? 1 : nextThreadOrdinal++;
  }
  return &threadInfo;
}

// A started thread, listed from its start until its function has returned,
// so that DosWaitThread can wait for it. The threads themselves are
// detached: one that nobody waits for leaves nothing behind. (Plain
// pthread calls and a list: the stub links this, and stays small.)
struct ThreadStart {
  PFNTHREAD fn;
  uintptr_t param;
  TID ordinal;
  ThreadStart* next;
};

pthread_mutex_t liveLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t threadEnded = PTHREAD_COND_INITIALIZER;
ThreadStart* liveThreads = nullptr;
// Started threads that have ended, and the last of them, for the wait for
// any thread; each thread keeps how many it has been told of.
unsigned long long endedThreads = 0;
TID lastEnded = 0;
thread_local unsigned long long endedThreadsSeen = 0;

// Whether a started thread other than the caller runs; under liveLock.
bool othersLive() {
  for (ThreadStart* t = liveThreads; t != nullptr; t = t->next)
    if (t->ordinal != threadInfo.tib_ordinal) return true;
  return false;
}

bool isLive(TID ordinal) {
  for (ThreadStart* t = liveThreads; t != nullptr; t = t->next)
    if (t->ordinal == ordinal) return true;
  return false;
}

void* runThread(void* arg) {
  ThreadStart* start = static_cast<ThreadStart*>(arg);
  threadInfo.tib_ordinal = start->ordinal;
  start->fn(start->param);
  pthread_mutex_lock(&liveLock);
  for (ThreadStart** t = &liveThreads; *t != nullptr; t = &(*t)->next)
    if (*t == start) {
      *t = start->next;
      break;
    }
  ++endedThreads;
  lastEnded = start->ordinal;
  pthread_cond_broadcast(&threadEnded);
  pthread_mutex_unlock(&liveLock);
  delete start;
  return nullptr;
}

ULONG millisecondCount() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  unsigned long long ms = static_cast<unsigned long long>(ts.tv_sec) * 1000ull +
                          static_cast<unsigned long long>(ts.tv_nsec) / 1000000ull;
  return static_cast<ULONG>(ms);  // wraps, as OS/2's counter does
}

}  // namespace

APIRET HostProcess::DosGetInfoBlocks(TIB** tib, PIB** pib) {
  // Filled once; the logic reads only the ids and the module handle, so the
  // command line and environment blocks of OS/2's layout are not built.
  static PIB processInfo = [] {
    PIB p{};
    p.pib_ulpid = static_cast<PID>(getpid());
    p.pib_ulppid = static_cast<PID>(getppid());
    p.pib_hmte = OWN_MODULE;
    return p;
  }();
  if (tib != nullptr) *tib = currentTib();
  if (pib != nullptr) *pib = &processInfo;
  return NO_ERROR;
}

APIRET HostProcess::DosQueryModuleName(HMODULE module, ULONG length, char* buf) {
  if (buf == nullptr) return ERROR_INVALID_PARAMETER;
  if (module != OWN_MODULE) return ERROR_INVALID_HANDLE;
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return ERROR_FILE_NOT_FOUND;
  exe[n] = '\0';
  std::string name = ToOs2Path(exe);
  if (name.size() + 1 > length) return ERROR_BAD_LENGTH;
  std::memcpy(buf, name.c_str(), name.size() + 1);
  return NO_ERROR;
}

APIRET HostProcess::DosScanEnv(const char* name, const char** value) {
  if (name == nullptr || value == nullptr) return ERROR_INVALID_PARAMETER;
  const char* v = std::getenv(name);
  if (v == nullptr) return ERROR_ENVVAR_NOT_FOUND;
  *value = v;
  return NO_ERROR;
}

APIRET HostProcess::DosQuerySysInfo(ULONG first, ULONG last, void* buf, ULONG size) {
  // Only the millisecond counter and the processor count are served.
  if (buf == nullptr || first != last || (first != QSV_MS_COUNT && first != QSV_NUMPROCESSORS))
    return ERROR_INVALID_PARAMETER;
  if (size < sizeof(ULONG)) return ERROR_BUFFER_OVERFLOW;
  ULONG value;
  if (first == QSV_MS_COUNT) {
    value = millisecondCount();
  } else {
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    value = online > 0 ? static_cast<ULONG>(online) : 1;
  }
  std::memcpy(buf, &value, sizeof value);
  return NO_ERROR;
}

APIRET HostProcess::DosCreateThread(TID* tid, PFNTHREAD fn, uintptr_t param, ULONG flags,
                                    ULONG stackSize) {
  if (tid == nullptr || fn == nullptr || flags != CREATE_READY) return ERROR_INVALID_PARAMETER;
  long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) page = 4096;
  size_t stack = (static_cast<size_t>(stackSize) + page - 1) / page * page;
  if (stack < static_cast<size_t>(PTHREAD_STACK_MIN)) stack = PTHREAD_STACK_MIN;

  ThreadStart* start = new (std::nothrow) ThreadStart{fn, param, nextThreadOrdinal++, nullptr};
  if (start == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  TID ordinal = start->ordinal;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  int rc = pthread_attr_setstacksize(&attr, stack);
  pthread_t thread;
  if (rc == 0) {
    pthread_mutex_lock(&liveLock);
    rc = pthread_create(&thread, &attr, runThread, start);
    if (rc == 0) {
      start->next = liveThreads;
      liveThreads = start;
    }
    pthread_mutex_unlock(&liveLock);
  }
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    return rc == EINVAL ? ERROR_INVALID_PARAMETER : ERROR_NOT_ENOUGH_MEMORY;
  }
  *tid = ordinal;
  return NO_ERROR;
}

APIRET HostProcess::DosQueryRandomBytes(void* buf, ULONG size) {
  if (buf == nullptr && size > 0) return ERROR_INVALID_PARAMETER;
  char* out = static_cast<char*>(buf);
  ULONG done = 0;
  while (done < size) {
    ssize_t n = getrandom(out + done, size - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return ErrnoToApiret(n < 0 ? errno : EIO);
    done += static_cast<ULONG>(n);
  }
  return NO_ERROR;
}

APIRET HostProcess::DosQueryEndOfRun(BOOL32* asked, ULONG* exitCode) {
  if (asked == nullptr || exitCode == nullptr) return ERROR_INVALID_PARAMETER;
  int sig = EndOfRunSignal();
  *asked = sig != 0 ? TRUE32 : FALSE32;
  *exitCode = sig != 0 ? 128u + static_cast<ULONG>(sig) : 0u;
  return NO_ERROR;
}

APIRET HostProcess::DosWaitThread(TID* tid, ULONG option) {
  if (tid == nullptr || option != DCWW_WAIT) return ERROR_INVALID_PARAMETER;
  pthread_mutex_lock(&liveLock);
  if (*tid == 0) {
    APIRET rc = NO_ERROR;
    if (endedThreads == endedThreadsSeen && !othersLive()) rc = ERROR_INVALID_THREADID;
    while (rc == NO_ERROR && endedThreads == endedThreadsSeen)
      pthread_cond_wait(&threadEnded, &liveLock);
    if (rc == NO_ERROR) {
      endedThreadsSeen = endedThreads;
      *tid = lastEnded;
    }
    pthread_mutex_unlock(&liveLock);
    return rc;
  }
  APIRET rc = isLive(*tid) ? NO_ERROR : ERROR_INVALID_THREADID;
  while (isLive(*tid)) pthread_cond_wait(&threadEnded, &liveLock);
  pthread_mutex_unlock(&liveLock);
  return rc;
}

APIRET HostProcess::DosSleep(ULONG milliseconds) {
  // As on OS/2: no time at all gives up the rest of the time slice.
  if (milliseconds == 0) {
    sched_yield();
    return NO_ERROR;
  }
  struct timespec left = {static_cast<time_t>(milliseconds / 1000),
                          static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  return NO_ERROR;
}

}  // namespace posixhost
