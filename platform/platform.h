// The platform interface: every operating-system operation that the archive
// reader and the self-extraction driver use, one small abstract class per
// facility, gathered in one Platform object.
//
// The operations carry the OS/2 names and argument lists the logic was
// written against; each states what a caller may rely on. Nothing outside
// platform/ reaches the operating system by any other way: archive/ and
// stub/ call through Current() (see os2.h for the call-site wrappers).
//
// An implementation must be safe to call from the two threads the driver
// runs, with the rules the driver keeps: the worker thread does file work,
// the first thread pumps messages meanwhile.
#pragma once

#include <cstddef>

#include "platform/os2types.h"

namespace platform {

// Files and directories: the C runtime's descriptor calls, the heap
// allocator, and the DOSCALLS file and directory operations.
class Files {
 public:
  virtual ~Files() = default;

  // Descriptor calls. Paths are OS/2 paths. `oflag` is a combination of the
  // RTL_O_* flags, `pmode` of RTL_S_*. Every file is opened in binary mode
  // with deny-write sharing and errors returned as codes.
  // open: a descriptor (>= 0), or -1. With RTL_O_CREAT the open follows no
  //   symbolic link, neither at the file nor at a directory of the path.
  virtual int open(const char* path, int oflag, int pmode) = 0;
  // read: the count read, 0 at the end of the file, -1 on error.
  virtual int read(int fd, void* buf, unsigned count) = 0;
  // write: the full count, or -1 (a short write counts as failure).
  virtual int write(int fd, const void* buf, unsigned count) = 0;
  // lseek: the new position, or -1. Seeking beyond the end succeeds.
  virtual long lseek(int fd, long offset, int origin) = 0;
  // tell / filelength: the position / the size, or -1.
  virtual long tell(int fd) = 0;
  virtual long filelength(int fd) = 0;
  // close: 0, or -1.
  virtual int close(int fd) = 0;
  // unlink: removes a file; 0, or -1.
  virtual int unlink(const char* path) = 0;

  // The heap allocator. malloc gives null on failure; free(null) does nothing.
  virtual void* malloc(size_t size) = 0;
  virtual void free(void* block) = 0;

  // DOSCALLS. Each returns 0 or an OS/2 error code.
  virtual APIRET DosOpen(const char* name, HFILE* file, ULONG* action, ULONG initialSize,
                         ULONG attribute, ULONG openFlags, ULONG openMode, EAOP2* ea) = 0;
  // DosRead: *actual holds the count delivered (0 at the end of the file).
  virtual APIRET DosRead(HFILE file, void* buf, ULONG count, ULONG* actual) = 0;
  virtual APIRET DosSetFilePtr(HFILE file, LONG offset, ULONG method, ULONG* newPos) = 0;
  virtual APIRET DosClose(HFILE file) = 0;
  // DosQueryPathInfo with FIL_STANDARD fills a FILESTATUS3 of `size` bytes.
  virtual APIRET DosQueryPathInfo(const char* path, ULONG level, void* info, ULONG size) = 0;
  virtual APIRET DosDelete(const char* path) = 0;
  // DosCreateDir makes a directory that only the user can enter.
  virtual APIRET DosCreateDir(const char* path, EAOP2* ea) = 0;
  virtual APIRET DosDeleteDir(const char* path) = 0;
  // Directory search: OS/2 wildcards, case-insensitive, names in sorted
  // order; FILE_NORMAL finds files only. `buf` receives FILEFINDBUF3 records.
  // No match or no further match: ERROR_NO_MORE_FILES.
  virtual APIRET DosFindFirst(const char* filePattern, HDIR* dir, ULONG attribute, void* buf,
                              ULONG size, ULONG* count, ULONG level) = 0;
  virtual APIRET DosFindNext(HDIR dir, void* buf, ULONG size, ULONG* count) = 0;
  virtual APIRET DosFindClose(HDIR dir) = 0;
  // Current drive (1 = A) and current directory per drive (without drive
  // and leading backslash; *length in: buffer size, out: size needed).
  virtual APIRET DosQueryCurrentDisk(ULONG* drive, ULONG* logicalMap) = 0;
  virtual APIRET DosQueryCurrentDir(ULONG drive, char* buf, ULONG* length) = 0;
  virtual APIRET DosSetDefaultDisk(ULONG drive) = 0;
  virtual APIRET DosSetCurrentDir(const char* dir) = 0;
};

// The user profile (OS2.INI).
class Profile {
 public:
  virtual ~Profile() = default;
  // Copies the value (or `defaultValue` when the key is absent) into `buf`
  // and returns the length copied, its terminating zero included.
  virtual ULONG PrfQueryProfileString(HINI ini, const char* app, const char* key,
                                      const char* defaultValue, void* buf, ULONG size) = 0;
  // Writes the value; a null value removes the key, a null key the
  // application. Returns TRUE32 on success.
  virtual BOOL PrfWriteProfileString(HINI ini, const char* app, const char* key,
                                     const char* value) = 0;
};

// Process information, environment and threads.
class Process {
 public:
  virtual ~Process() = default;
  virtual APIRET DosGetInfoBlocks(TIB** tib, PIB** pib) = 0;
  // The full path of a module, in OS/2 form; the program's own for pib_hmte.
  virtual APIRET DosQueryModuleName(HMODULE module, ULONG length, char* buf) = 0;
  // 0 and a pointer to the value when the variable exists, else
  // ERROR_ENVVAR_NOT_FOUND (203).
  virtual APIRET DosScanEnv(const char* name, const char** value) = 0;
  virtual APIRET DosQuerySysInfo(ULONG first, ULONG last, void* buf, ULONG size) = 0;
  // Starts `fn(param)` on a new thread with the asked stack size.
  virtual APIRET DosCreateThread(TID* tid, PFNTHREAD fn, uintptr_t param, ULONG flags,
                                 ULONG stackSize) = 0;
};

// Sessions and queues.
class Sessions {
 public:
  virtual ~Sessions() = default;
  virtual APIRET DosSetExtLIBPATH(const char* path, ULONG flags) = 0;
  virtual APIRET DosStartSession(const STARTDATA* start, ULONG* sessionId, PID* pid) = 0;
  // Queue names are system-wide: a second creator gets ERROR_QUE_DUPLICATE.
  virtual APIRET DosCreateQueue(HQUEUE* queue, ULONG flags, const char* name) = 0;
  virtual APIRET DosOpenQueue(PID* owner, HQUEUE* queue, const char* name) = 0;
  // With DCWW_WAIT, returns once an element is there: for a termination
  // queue, once the child session named with it has ended.
  virtual APIRET DosReadQueue(HQUEUE queue, REQUESTDATA* request, ULONG* dataLength, void** data,
                              ULONG element, BOOL32 wait, BYTE* priority, HEV semaphore) = 0;
  virtual APIRET DosCloseQueue(HQUEUE queue) = 0;
};

// Presentation Manager: anchor blocks, message queues and the message loop.
class Messages {
 public:
  virtual ~Messages() = default;
  virtual HAB WinInitialize(ULONG options) = 0;
  virtual BOOL WinTerminate(HAB hab) = 0;
  virtual HMQ WinCreateMsgQueue(HAB hab, LONG size) = 0;
  virtual BOOL WinDestroyMsgQueue(HMQ hmq) = 0;
  // Blocks until a message is there; FALSE32 for WM_QUIT.
  virtual BOOL WinGetMsg(HAB hab, QMSG* msg, HWND filter, ULONG first, ULONG last) = 0;
  virtual MRESULT WinDispatchMsg(HAB hab, const QMSG* msg) = 0;
  // Safe from any thread; the message goes to the queue of the thread that
  // created the window.
  virtual BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) = 0;
};

// Presentation Manager: windows and the message box.
class Windows {
 public:
  virtual ~Windows() = default;
  virtual HWND WinCreateStdWindow(HWND parent, ULONG frameStyle, ULONG* createFlags,
                                  const char* clientClass, const char* title, ULONG clientStyle,
                                  HMODULE resources, ULONG id, HWND* client) = 0;
  virtual BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG size, const void* value) = 0;
  virtual BOOL WinSetWindowText(HWND hwnd, const char* text) = 0;
  virtual LONG WinQuerySysValue(HWND desktop, LONG index) = 0;
  virtual BOOL WinSetWindowPos(HWND hwnd, HWND behind, LONG x, LONG y, LONG cx, LONG cy,
                               ULONG flags) = 0;
  virtual HWND WinCreateWindow(HWND parent, const char* windowClass, const char* text,
                               ULONG style, LONG x, LONG y, LONG cx, LONG cy, HWND owner,
                               HWND behind, ULONG id, void* controlData, void* presParams) = 0;
  virtual BOOL WinDestroyWindow(HWND hwnd) = 0;
  // Modal; returns the identifier of the button that closed it (MBID_OK).
  virtual ULONG WinMessageBox(HWND parent, HWND owner, const char* text, const char* caption,
                              ULONG id, ULONG style) = 0;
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
