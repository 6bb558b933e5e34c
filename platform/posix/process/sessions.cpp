// Starting sessions (see host_sessions.h). The program is never handed to a
// shell: argv is split from the argument string here and the program is
// started with posix_spawn.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/posix/process/command_line.h"
#include "platform/posix/process/end_of_run.h"
#include "platform/posix/errno_codes.h"
#include "platform/posix/files/host_path.h"
#include "platform/posix/process/host_sessions.h"
#include "platform/posix/process/terminal_handover.h"

extern char** environ;

namespace posixhost {
namespace {

// The parts of STARTDATA that a given Length covers, in OS/2's 32-bit layout.
constexpr USHORT LENGTH_WITH_TERM_Q = 24;
constexpr USHORT LENGTH_WITH_ENVIRONMENT = 30;
constexpr USHORT LENGTH_WITH_OBJECT_BUFFER = 60;

constexpr size_t WATCHER_STACK = 64 * 1024;

enum class ProgramKind { Os2Module, HostExecutable, Unknown };

ProgramKind kindOf(const std::string& hostPath) {
  char magic[2] = {0, 0};
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    ssize_t n;
    do n = ::read(fd, magic, sizeof magic); while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n == 2 && ((magic[0] == 'M' && magic[1] == 'Z') || (magic[0] == 'L' && magic[1] == 'X')))
      return ProgramKind::Os2Module;
  }
  return access(hostPath.c_str(), X_OK) == 0 ? ProgramKind::HostExecutable : ProgramKind::Unknown;
}

// "NAME=value\0NAME=value\0\0", as OS/2 passes an environment.
std::vector<std::string> environmentBlock(const char* block) {
  std::vector<std::string> env;
  for (const char* p = block; *p != '\0'; p += std::strlen(p) + 1) env.push_back(p);
  return env;
}

std::vector<std::string> inheritedEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.push_back(*e);
  return env;
}

const char* findVariable(const std::vector<std::string>& env, const char* name) {
  size_t n = std::strlen(name);
  for (const std::string& v : env)
    if (v.size() > n && v.compare(0, n, name) == 0 && v[n] == '=') return v.c_str() + n + 1;
  return nullptr;
}

void setVariable(std::vector<std::string>* env, const char* name, const std::string& value) {
  size_t n = std::strlen(name);
  for (std::string& v : *env) {
    if (v.size() > n && v.compare(0, n, name) == 0 && v[n] == '=') {
      v = std::string(name) + "=" + value;
      return;
    }
  }
  env->push_back(std::string(name) + "=" + value);
}

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings) p.push_back(&s[0]);
  p.push_back(nullptr);
  return p;
}

void reportObject(const STARTDATA* start, const std::string& name) {
  if (start->Length < LENGTH_WITH_OBJECT_BUFFER || start->ObjectBuffer == nullptr ||
      start->ObjectBuffLen == 0)
    return;
  size_t n = name.size() < start->ObjectBuffLen - 1 ? name.size() : start->ObjectBuffLen - 1;
  std::memcpy(start->ObjectBuffer, name.data(), n);
  start->ObjectBuffer[n] = '\0';
}

struct Watch {
  pid_t pid;
  ULONG session;
  std::shared_ptr<QueueState> queue;  // null: nobody waits for the notice
  bool terminal;                      // the session was handed the terminal
};

// Waits for the child's end without reaping it: while it is a zombie its id
// cannot be taken by a new process, so the end of the run is never passed
// on to a stranger's group that happens to get the same id. The group is
// forgotten (ForgetSessionGroup also waits out a signal handler that is
// passing a signal on right now) and only then is the child reaped. A
// handed session's stops are followed meanwhile (terminal_handover.h).
// waitid through syscall(), which the stub imports already (each import
// adds to the stub, whose size is bounded); the kernel's call takes a fifth
// argument, the resource usage, not asked for here.
int WaitFor(pid_t pid, siginfo_t* info, int options) {
  return static_cast<int>(syscall(SYS_waitid, P_PID, pid, info, options, nullptr));
}

void awaitEnd(Watch* w) {
  int options = WEXITED | WNOWAIT | (w->terminal ? WSTOPPED : 0);
  siginfo_t info;
  for (;;) {
    if (WaitFor(w->pid, &info, options) != 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (info.si_code != CLD_STOPPED) break;
    int stopSignal = info.si_status;
    // Taken, so that the next wait does not report the same stop again.
    WaitFor(w->pid, &info, WSTOPPED | WNOHANG);
    FollowSessionStop(w->pid, stopSignal);
  }
  bool signalled = info.si_code != CLD_EXITED;
  if (w->terminal) {
    TakeTerminalBack(w->pid);
    // Ctrl-C on the terminal reached the installer alone, which it ended:
    // the run was asked to end as if it had been told itself.
    if (signalled && info.si_status == SIGINT) AskEndOfRun(SIGINT);
  }
  if (signalled) NoteSessionSignal(info.si_status);
}

void reapAndNotify(Watch* w) {
  awaitEnd(w);
  ForgetSessionGroup(w->pid);
  siginfo_t reaped;
  while (WaitFor(w->pid, &reaped, WEXITED) < 0 && errno == EINTR) {
  }
  if (w->queue) {
    // The notice names the session; its exit code is not passed on.
    QueueElement notice;
    notice.request.pid = static_cast<PID>(w->pid);
    notice.request.ulData = 0;
    USHORT id = static_cast<USHORT>(w->session);
    notice.data.resize(sizeof id);
    std::memcpy(notice.data.data(), &id, sizeof id);
    w->queue->Write(std::move(notice));
  }
}

void* watchSession(void* arg) {
  std::unique_ptr<Watch> w(static_cast<Watch*>(arg));
  reapAndNotify(w.get());
  return nullptr;
}

// Starts the thread that reaps the child. Without one, the child is reaped
// here, so that neither a zombie nor a waiter without a notice is left.
void watch(pid_t pid, ULONG session, std::shared_ptr<QueueState> queue, bool terminal) {
  // A failed allocation initialises nothing: `queue` is still ours then.
  Watch* w = new (std::nothrow) Watch{pid, session, std::move(queue), terminal};
  if (w == nullptr) {
    // The notice is still written: the stub waits for it.
    Watch local{pid, session, std::move(queue), terminal};
    reapAndNotify(&local);
    return;
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, WATCHER_STACK);
  // The watcher waits in a call that a sanitizer's deferred signal handling
  // does not see, so a run's end signals are left to the other threads:
  // the new thread starts with them blocked.
  sigset_t ends, before;
  sigemptyset(&ends);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ends, sig);
  pthread_sigmask(SIG_BLOCK, &ends, &before);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, watchSession, w);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    reapAndNotify(w);
    delete w;
  }
}

}  // namespace

APIRET HostSessions::DosSetExtLIBPATH(const char* path, ULONG flags) {
  if (flags != BEGIN_LIBPATH && flags != END_LIBPATH) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> g(lock_);
  (flags == BEGIN_LIBPATH ? beginLibpath_ : endLibpath_) = path != nullptr ? path : "";
  return NO_ERROR;
}

std::string HostSessions::LibraryPathFor(const char* inherited) {
  std::string begin, end;
  {
    std::lock_guard<std::mutex> g(lock_);
    begin = beginLibpath_;
    end = endLibpath_;
  }
  // Each OS/2 list is ';'-separated; an entry that does not map is left out,
  // and so is every empty one (an empty entry would mean the child's
  // working directory to the host's loader).
  std::vector<std::string> dirs;
  auto addList = [&dirs](const std::string& list) {
    size_t i = 0;
    while (i <= list.size()) {
      size_t j = list.find(';', i);
      if (j == std::string::npos) j = list.size();
      std::string entry = list.substr(i, j - i);
      HostPath hp;
      if (!entry.empty() && MapPath(entry.c_str(), &hp) == NO_ERROR) dirs.push_back(hp.path);
      i = j + 1;
    }
  };
  addList(begin);
  if (inherited != nullptr && inherited[0] != '\0') dirs.push_back(inherited);
  addList(end);
  std::string out;
  for (const std::string& d : dirs) out += (out.empty() ? "" : ":") + d;
  return out;
}

APIRET HostSessions::DosStartSession(const STARTDATA* start, ULONG* sessionId, PID* pid) {
  if (start == nullptr || start->Length < LENGTH_WITH_TERM_Q) return ERROR_INVALID_PARAMETER;
  // No program means the command shell on OS/2; no shell is ever started here.
  if (start->PgmName == nullptr || start->PgmName[0] == '\0') return ERROR_INVALID_PARAMETER;

  HostPath program;
  APIRET rc = MapPath(start->PgmName, &program);
  if (rc != NO_ERROR) {
    reportObject(start, start->PgmName);
    return rc;
  }
  struct stat st;
  if (stat(program.path.c_str(), &st) != 0) {
    int err = errno;
    reportObject(start, start->PgmName);
    return ErrnoToApiret(err, program.path.c_str());
  }
  if (!S_ISREG(st.st_mode)) {
    reportObject(start, start->PgmName);
    return ERROR_ACCESS_DENIED;
  }

  std::vector<std::string> argv;
  bool viaLoader = false;
  switch (kindOf(program.path)) {
    case ProgramKind::Os2Module: {
      const char* loader = std::getenv("OS2_LX_LOADER");
      // The object said names the variable too, so that the trace of a
      // failed start tells what to set.
      if (loader == nullptr || loader[0] == '\0') {
        reportObject(start, std::string(start->PgmName) + ", OS2_LX_LOADER not set");
        return ERROR_BAD_EXE_FORMAT;
      }
      argv.push_back(loader);
      viaLoader = true;
      break;
    }
    case ProgramKind::HostExecutable: break;
    case ProgramKind::Unknown:
      reportObject(start, start->PgmName);
      return ERROR_BAD_EXE_FORMAT;
  }
  argv.push_back(program.path);
  for (std::string& a : SplitCommandLine(start->PgmInputs)) argv.push_back(std::move(a));

  std::shared_ptr<QueueState> termQ;
  if (start->Related == SSF_RELATED_CHILD && start->TermQ != nullptr && start->TermQ[0] != '\0') {
    termQ = queues_.Find(start->TermQ);
    if (!termQ) return ERROR_QUE_NAME_NOT_EXIST;
  }

  std::vector<std::string> env =
      start->Length >= LENGTH_WITH_ENVIRONMENT && start->Environment != nullptr
          ? environmentBlock(start->Environment)
          : inheritedEnvironment();
  std::string libraryPath = LibraryPathFor(findVariable(env, "LD_LIBRARY_PATH"));
  if (!libraryPath.empty()) setVariable(&env, "LD_LIBRARY_PATH", libraryPath);

  // The run is ending: nothing new is started.
  if (EndOfRunSignal() != 0) return ERROR_INTERRUPT;

  std::string cwd;
  rc = CurrentDirOf(0, &cwd);
  if (rc != NO_ERROR) return rc;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  int err = posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // The child starts with no signal blocked or ignored, whatever this
  // process has set for itself.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // A session of its own: the child leads a process group, to which the
  // end of this run is passed on (end_of_run.h).
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                      POSIX_SPAWN_SETPGROUP);

  std::vector<char*> args = pointersTo(argv);
  std::vector<char*> envp = pointersTo(env);
  pid_t child = -1;
  if (err == 0)
    err = viaLoader ? posix_spawnp(&child, args[0], &actions, &attr, args.data(), envp.data())
                    : posix_spawn(&child, args[0], &actions, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (err != 0) {
    reportObject(start,
                 viaLoader ? argv[0] + ", named by OS2_LX_LOADER" : std::string(start->PgmName));
    // The program was there a moment ago: a missing name is the loader, or
    // the current directory that has gone.
    if (err == ENOENT) return viaLoader ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    return ErrnoToApiret(err);
  }

  WatchSessionGroup(child);
  // Only after the start: a child that read the terminal before this was
  // stopped by it, and is continued by its watcher.
  bool terminal = HandTerminalTo(child);
  ULONG session;
  {
    std::lock_guard<std::mutex> g(lock_);
    session = nextSession_++;
  }
  watch(child, session, std::move(termQ), terminal);
  if (sessionId != nullptr) *sessionId = session;
  if (pid != nullptr) *pid = static_cast<PID>(child);
  return NO_ERROR;
}

}  // namespace posixhost
