// The platform interface: every operating-system operation that the archive
// reader and the self-extraction driver use, one small abstract class per
// facility, gathered in one Platform object.
//
// The operations carry the OS/2 names and argument lists the logic was
// written against; each states what a caller may rely on. Nothing outside
// platform/ reaches the operating system by any other way: archive/ and
// stub/ call through Current() (see os2.h for the call-site wrappers).
//
// Each operation is declared once, in its facility's list below:
//   X(result type, name, (parameters), (the parameters' names))
// The abstract classes here, the call-site wrappers (os2.h), the forwarding
// bases (forwarding.h) and the host classes' declarations are all made from
// these lists, so adding an operation is one line here plus its host
// implementation.
//
// An implementation must be safe to call from the two threads the driver
// runs, with the rules the driver keeps: the worker thread does file work,
// the first thread pumps messages meanwhile.
#pragma once

#include <cstddef>

#include "platform/os2types.h"

// Files and directories, part one: the C runtime's descriptor calls and the
// heap allocator (called as rtl::open, rtl::malloc, ...). Paths are OS/2
// paths. `oflag` is a combination of the RTL_O_* flags, `pmode` of RTL_S_*.
// Every file is opened in binary mode with deny-write sharing and errors
// returned as codes.
#define ZP_RTL_OPERATIONS(X)                                                         \
  /* A descriptor (>= 0), or -1. With RTL_O_CREAT the open follows no symbolic    \
     link, neither at the file nor at a directory of the path. */                 \
  X(int, open, (const char* path, int oflag, int pmode), (path, oflag, pmode))     \
  /* The count read, 0 at the end of the file, -1 on error. */                    \
  X(int, read, (int fd, void* buf, unsigned count), (fd, buf, count))              \
  /* The full count, or -1 (a short write counts as failure). */                  \
  X(int, write, (int fd, const void* buf, unsigned count), (fd, buf, count))       \
  /* The new position, or -1. Seeking beyond the end succeeds. */                 \
  X(long, lseek, (int fd, long offset, int origin), (fd, offset, origin))          \
  /* The position / the size, or -1. */                                           \
  X(long, tell, (int fd), (fd))                                                    \
  X(long, filelength, (int fd), (fd))                                              \
  /* 0, or -1. */                                                                 \
  X(int, close, (int fd), (fd))                                                    \
  /* Removes a file; 0, or -1. */                                                 \
  X(int, unlink, (const char* path), (path))                                       \
  /* Null on failure; free(null) does nothing. */                                 \
  X(void*, malloc, (size_t size), (size))                                          \
  X(void, free, (void* block), (block))                                            \
  /* The OS/2 code of the cause of this thread's last failed call above (the     \
     runtime's _doserrno), as the caller asks for it right after the call. */    \
  X(APIRET, lastError, (), ())

// Files and directories, part two: the DOSCALLS file and directory
// operations. Each returns 0 or an OS/2 error code.
#define ZP_DOS_FILE_OPERATIONS(X)                                                    \
  /* Without OPEN_FLAGS_NOINHERIT in `openMode` the handle is inherited by the     \
     sessions the process starts (and a lock on it lasts while one of them runs). */ \
  X(APIRET, DosOpen,                                                                \
    (const char* name, HFILE* file, ULONG* action, ULONG initialSize,              \
     ULONG attribute, ULONG openFlags, ULONG openMode, EAOP2* ea),                 \
    (name, file, action, initialSize, attribute, openFlags, openMode, ea))         \
  /* *actual holds the count delivered (0 at the end of the file). */             \
  X(APIRET, DosRead, (HFILE file, void* buf, ULONG count, ULONG* actual),          \
    (file, buf, count, actual))                                                    \
  X(APIRET, DosSetFilePtr, (HFILE file, LONG offset, ULONG method, ULONG* newPos), \
    (file, offset, method, newPos))                                                \
  X(APIRET, DosClose, (HFILE file), (file))                                        \
  /* With FIL_STANDARD fills a FILESTATUS3 of `size` bytes. */                    \
  X(APIRET, DosQueryPathInfo, (const char* path, ULONG level, void* info, ULONG size), \
    (path, level, info, size))                                                     \
  /* With FIL_STANDARD applies the read-only attribute of a FILESTATUS3 of `size`  \
     bytes to the file or directory `path` (for a directory: whether names may be  \
     added or removed), never through a link at its last component; the other     \
     attributes and the times stay as they are. */                                  \
  X(APIRET, DosSetPathInfo,                                                         \
    (const char* path, ULONG level, const void* info, ULONG size, ULONG options),   \
    (path, level, info, size, options))                                             \
  X(APIRET, DosDelete, (const char* path), (path))                                 \
  /* Makes a directory that only the user can enter. */                           \
  X(APIRET, DosCreateDir, (const char* path, EAOP2* ea), (path, ea))               \
  X(APIRET, DosDeleteDir, (const char* path), (path))                              \
  /* Directory search: OS/2 wildcards, case-insensitive, names in sorted order;   \
     FILE_NORMAL finds files only; FILE_SYSTEM also what a host holds that is     \
     neither a file nor a directory (as a system file, which DosDelete removes).  \
     `buf` receives FILEFINDBUF3 records. No match or no further match:            \
     ERROR_NO_MORE_FILES. */                                                       \
  X(APIRET, DosFindFirst,                                                          \
    (const char* filePattern, HDIR* dir, ULONG attribute, void* buf, ULONG size,   \
     ULONG* count, ULONG level),                                                   \
    (filePattern, dir, attribute, buf, size, count, level))                        \
  X(APIRET, DosFindNext, (HDIR dir, void* buf, ULONG size, ULONG* count),          \
    (dir, buf, size, count))                                                       \
  X(APIRET, DosFindClose, (HDIR dir), (dir))                                       \
  /* Current drive (1 = A) and current directory per drive (without drive and     \
     leading backslash; *length in: buffer size, out: size needed). */            \
  X(APIRET, DosQueryCurrentDisk, (ULONG* drive, ULONG* logicalMap), (drive, logicalMap)) \
  X(APIRET, DosQueryCurrentDir, (ULONG drive, char* buf, ULONG* length),           \
    (drive, buf, length))                                                          \
  X(APIRET, DosSetDefaultDisk, (ULONG drive), (drive))                             \
  X(APIRET, DosSetCurrentDir, (const char* dir), (dir))                            \
  /* Unlocks, then locks, a byte range of a DosOpen file (either may be null or   \
     of range 0). A lock excludes every other holder, in this process or another, \
     until it is unlocked or the file is closed; it ends with the process,        \
     however that ends. A range held by someone else gives ERROR_LOCK_VIOLATION   \
     once `timeout` milliseconds have passed (0: at once). */                     \
  X(APIRET, DosSetFileLocks,                                                       \
    (HFILE file, const FILELOCK* unlock, const FILELOCK* lock, ULONG timeout,      \
     ULONG flags),                                                                 \
    (file, unlock, lock, timeout, flags))                                          \
  /* Describes the object that `path` names, without following a link at its     \
     last component. */                                                           \
  X(APIRET, DosQueryPathIdentity, (const char* path, PATHIDENTITY* identity),      \
    (path, identity))                                                              \
  /* Describes the file open as runtime descriptor `fd`: what was opened, whatever \
     its name names by now (isLink is never set). Anything but a regular file or   \
     a directory: ERROR_ACCESS_DENIED. */                                          \
  X(APIRET, DosQueryFileIdentity, (int fd, PATHIDENTITY* identity), (fd, identity)) \
  /* Host extension, no OS/2 call (OS/2 removes by path: DosDelete, DosDeleteDir). \
     Removes everything below the directory `dir` but its entry `keep` (null:     \
     none; case ignored), walking by directory handles, so that neither the depth \
     nor the length of a path limits it. `dir` must be the user's own and no link; \
     it stays. Only directories of the user's own on dir's own mount are entered  \
     (a mount point is neither entered nor removed); no link is followed (a link  \
     goes as a name); a directory of the user's own is first given the access    \
     its removal needs. 0 when nothing is left but `keep`; else the code of the   \
     first name that stayed, and that name below `dir` ('\\'-separated, its end  \
     kept when cut to `size` bytes) in `stayed`. */                                \
  X(APIRET, DosEmptyDirTree, (const char* dir, const char* keep, char* stayed, ULONG size), \
    (dir, keep, stayed, size))

#define ZP_FILES_OPERATIONS(X) ZP_RTL_OPERATIONS(X) ZP_DOS_FILE_OPERATIONS(X)

// The user profile (OS2.INI).
#define ZP_PROFILE_OPERATIONS(X)                                                     \
  /* Copies the value (or `defaultValue` when the key is absent) into `buf` and   \
     returns the length copied, its terminating zero included. */                 \
  X(ULONG, PrfQueryProfileString,                                                  \
    (HINI ini, const char* app, const char* key, const char* defaultValue, void* buf, \
     ULONG size),                                                                  \
    (ini, app, key, defaultValue, buf, size))                                      \
  /* Writes the value; a null value removes the key, a null key the application.  \
     Returns TRUE32 on success. */                                                \
  X(BOOL, PrfWriteProfileString,                                                   \
    (HINI ini, const char* app, const char* key, const char* value),               \
    (ini, app, key, value))                                                        \
  /* Why the last profile call of this thread failed, as Presentation Manager     \
     reports it: the OS/2 code in ERRORIDERROR's part; 0 after a success. */      \
  X(ERRORID, WinGetLastError, (HAB hab), (hab))

// Process information, environment, threads, random bytes and the end of
// the run.
#define ZP_PROCESS_OPERATIONS(X)                                                     \
  X(APIRET, DosGetInfoBlocks, (TIB** tib, PIB** pib), (tib, pib))                  \
  /* The full path of a module, in OS/2 form; the program's own for pib_hmte. */  \
  X(APIRET, DosQueryModuleName, (HMODULE module, ULONG length, char* buf),         \
    (module, length, buf))                                                         \
  /* 0 and a pointer to the value when the variable exists, else                  \
     ERROR_ENVVAR_NOT_FOUND (203). */                                             \
  X(APIRET, DosScanEnv, (const char* name, const char** value), (name, value))     \
  /* QSV_MS_COUNT (the millisecond counter) or QSV_NUMPROCESSORS, as one ULONG  \
     into `buf`. */                                                               \
  X(APIRET, DosQuerySysInfo, (ULONG first, ULONG last, void* buf, ULONG size),     \
    (first, last, buf, size))                                                      \
  /* Starts `fn(param)` on a new thread with the asked stack size. */             \
  X(APIRET, DosCreateThread,                                                       \
    (TID* tid, PFNTHREAD fn, uintptr_t param, ULONG flags, ULONG stackSize),       \
    (tid, fn, param, flags, stackSize))                                            \
  /* Fills `buf` with `size` bytes that no one can predict. */                    \
  X(APIRET, DosQueryRandomBytes, (void* buf, ULONG size), (buf, size))             \
  /* Whether the user has asked this run to end (on OS/2 the session's end, on a  \
     host its signals). Once asked, *asked is TRUE32 from then on and *exitCode   \
     the process result that tells the caller how the run ended. Safe from any    \
     thread, and cheap enough to ask between two blocks of work. A child session  \
     is told of the request by the platform itself. */                            \
  X(APIRET, DosQueryEndOfRun, (BOOL32* asked, ULONG* exitCode), (asked, exitCode)) \
  /* With DCWW_WAIT, returns once the thread *tid has ended: 0 after waiting,     \
     ERROR_INVALID_THREADID when no such thread runs (it has ended already).      \
     With *tid 0: returns once some started thread has ended since the caller's  \
     last such call (at once if one has), with its ordinal in *tid (the last one \
     when several have); ERROR_INVALID_THREADID when none has and no other       \
     started thread runs. */                                                     \
  X(APIRET, DosWaitThread, (TID* tid, ULONG option), (tid, option))              \
  /* Waits `milliseconds` (at least); 0 gives the processor to another           \
     thread that is ready to run, if any, and returns at once otherwise. */      \
  X(APIRET, DosSleep, (ULONG milliseconds), (milliseconds))

// Sessions and queues.
#define ZP_SESSIONS_OPERATIONS(X)                                                    \
  X(APIRET, DosSetExtLIBPATH, (const char* path, ULONG flags), (path, flags))      \
  /* Once the end of the run was asked (DosQueryEndOfRun), nothing is started:     \
     ERROR_INTERRUPT. A session that runs is told of that end. */                 \
  X(APIRET, DosStartSession, (const STARTDATA* start, ULONG* sessionId, PID* pid), \
    (start, sessionId, pid))                                                       \
  /* Queue names are system-wide: a second creator gets ERROR_QUE_DUPLICATE. */   \
  X(APIRET, DosCreateQueue, (HQUEUE* queue, ULONG flags, const char* name),        \
    (queue, flags, name))                                                          \
  X(APIRET, DosOpenQueue, (PID* owner, HQUEUE* queue, const char* name),           \
    (owner, queue, name))                                                          \
  /* With DCWW_WAIT, returns once an element is there: for a termination queue,   \
     once the child session named with it has ended. */                           \
  X(APIRET, DosReadQueue,                                                          \
    (HQUEUE queue, REQUESTDATA* request, ULONG* dataLength, void** data, ULONG element, \
     BOOL32 wait, BYTE* priority, HEV semaphore),                                  \
    (queue, request, dataLength, data, element, wait, priority, semaphore))        \
  X(APIRET, DosCloseQueue, (HQUEUE queue), (queue))

// Presentation Manager: anchor blocks, message queues and the message loop.
#define ZP_MESSAGES_OPERATIONS(X)                                                    \
  X(HAB, WinInitialize, (ULONG options), (options))                                \
  X(BOOL, WinTerminate, (HAB hab), (hab))                                          \
  X(HMQ, WinCreateMsgQueue, (HAB hab, LONG size), (hab, size))                     \
  X(BOOL, WinDestroyMsgQueue, (HMQ hmq), (hmq))                                    \
  /* Blocks until a message is there; FALSE32 for WM_QUIT. */                     \
  X(BOOL, WinGetMsg, (HAB hab, QMSG* msg, HWND filter, ULONG first, ULONG last),   \
    (hab, msg, filter, first, last))                                               \
  X(MRESULT, WinDispatchMsg, (HAB hab, const QMSG* msg), (hab, msg))               \
  /* Safe from any thread; the message goes to the queue of the thread that       \
     created the window. */                                                       \
  X(BOOL, WinPostMsg, (HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2),              \
    (hwnd, msg, mp1, mp2))                                                         \
  /* Safe from any thread: the message goes to the queue `hmq` itself, for no     \
     window. */                                                                    \
  X(BOOL, WinPostQueueMsg, (HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2),            \
    (hmq, msg, mp1, mp2))

// Presentation Manager: windows and the message box.
#define ZP_WINDOWS_OPERATIONS(X)                                                     \
  X(HWND, WinCreateStdWindow,                                                      \
    (HWND parent, ULONG frameStyle, ULONG* createFlags, const char* clientClass,   \
     const char* title, ULONG clientStyle, HMODULE resources, ULONG id, HWND* client), \
    (parent, frameStyle, createFlags, clientClass, title, clientStyle, resources, id, \
     client))                                                                      \
  X(BOOL, WinSetPresParam, (HWND hwnd, ULONG id, ULONG size, const void* value),   \
    (hwnd, id, size, value))                                                       \
  X(BOOL, WinSetWindowText, (HWND hwnd, const char* text), (hwnd, text))           \
  X(LONG, WinQuerySysValue, (HWND desktop, LONG index), (desktop, index))          \
  /* FALSE32 also when a window to be shown (SWP_SHOW) cannot be: a display      \
     that takes no text. */                                                       \
  X(BOOL, WinSetWindowPos,                                                         \
    (HWND hwnd, HWND behind, LONG x, LONG y, LONG cx, LONG cy, ULONG flags),       \
    (hwnd, behind, x, y, cx, cy, flags))                                           \
  X(HWND, WinCreateWindow,                                                         \
    (HWND parent, const char* windowClass, const char* text, ULONG style, LONG x,  \
     LONG y, LONG cx, LONG cy, HWND owner, HWND behind, ULONG id, void* controlData, \
     void* presParams),                                                            \
    (parent, windowClass, text, style, x, y, cx, cy, owner, behind, id, controlData, \
     presParams))                                                                  \
  X(BOOL, WinDestroyWindow, (HWND hwnd), (hwnd))                                   \
  /* Modal; returns the identifier of the button that closed it (MBID_OK). */     \
  X(ULONG, WinMessageBox,                                                          \
    (HWND parent, HWND owner, const char* text, const char* caption, ULONG id,     \
     ULONG style),                                                                 \
    (parent, owner, text, caption, id, style))

// Makers for the lists: a pure declaration (the interfaces) and an override
// declaration (an implementation that serves the whole facility, such as the
// host's).
#define ZP_DECLARE_PURE(result, name, params, args) virtual result name params = 0;
#define ZP_DECLARE_OVERRIDE(result, name, params, args) result name params override;

namespace platform {

class Files {
 public:
  virtual ~Files() = default;
  ZP_FILES_OPERATIONS(ZP_DECLARE_PURE)
};

class Profile {
 public:
  virtual ~Profile() = default;
  ZP_PROFILE_OPERATIONS(ZP_DECLARE_PURE)
};

class Process {
 public:
  virtual ~Process() = default;
  ZP_PROCESS_OPERATIONS(ZP_DECLARE_PURE)
};

class Sessions {
 public:
  virtual ~Sessions() = default;
  ZP_SESSIONS_OPERATIONS(ZP_DECLARE_PURE)
};

class Messages {
 public:
  virtual ~Messages() = default;
  ZP_MESSAGES_OPERATIONS(ZP_DECLARE_PURE)
};

class Windows {
 public:
  virtual ~Windows() = default;
  ZP_WINDOWS_OPERATIONS(ZP_DECLARE_PURE)
};

// One implementation of every facility.
struct Platform {
  Files* files;
  Profile* profile;
  Process* process;
  Sessions* sessions;
  Messages* messages;
  Windows* windows;
};

// The process's current platform. main installs the host's once; tests
// install theirs. Installing returns the previous one.
Platform& Current();
Platform* SetCurrent(Platform* p);

}  // namespace platform
