// The recording double of the whole platform: every call is recorded in
// order as one line of text ("DosDelete(\"C:\\TMP\\tesmor.exe\")"), and
// answered from a per-test script: an in-memory file system with a current
// drive and directory, a profile, environment variables, the own module
// name, the screen size, session and queue results, and a message queue.
// Any kind of call can be made to fail the n-th time it is made.
//
// While it lives it is the current platform; its destructor restores the
// previous one. Calls may come from two threads (the worker runs either on
// the calling thread inside DosCreateThread, or on a real thread).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/forwarding.h"
#include "tests/support/fault_plan.h"

namespace zptest {

// How DosCreateThread runs the thread function.
enum class ThreadMode {
  Inline,  // at once, on the calling thread; an empty message queue then
           // ends the message loop (as WM_QUIT) instead of blocking
  Real,    // on a new thread; WinGetMsg waits, but never longer than
           // getMsgTimeoutMs
};

// The fields of one start request, copied when DosStartSession is called.
struct StartRequest {
  USHORT Length = 0, Related = 0, FgBg = 0, TraceOpt = 0;
  std::string PgmTitle, PgmName, PgmInputs, TermQ;
  bool hasTitle = false, hasName = false, hasInputs = false, hasTermQ = false;
  bool hasEnvironment = false, hasIconFile = false, hasObjectBuffer = false;
  USHORT InheritOpt = 0, SessionType = 0;
  ULONG PgmHandle = 0;
  USHORT PgmControl = 0, InitXPos = 0, InitYPos = 0, InitXSize = 0, InitYSize = 0, Reserved = 0;
  ULONG ObjectBuffLen = 0;
};

// It derives from the forwarding bases and overrides what it records; a call
// of an operation it does not override goes to a stand-in that fails the
// test with the operation's name, so a new platform operation needs an
// answer here only once a test reaches it.
class RecordingPlatform final : public platform::ForwardingFiles,
                                public platform::ForwardingProfile,
                                public platform::ForwardingProcess,
                                public platform::ForwardingSessions,
                                public platform::ForwardingMessages,
                                public platform::ForwardingWindows,
                                public FaultPlan {
 public:
  RecordingPlatform();
  ~RecordingPlatform() override;
  RecordingPlatform(const RecordingPlatform&) = delete;
  RecordingPlatform& operator=(const RecordingPlatform&) = delete;

  // --- The record -----------------------------------------------------------
  std::vector<std::string> Calls() const;
  // The calls of one operation (the text before "("), in order.
  std::vector<std::string> CallsOf(const std::string& name) const;
  size_t CountOf(const std::string& name) const;
  // The record without the descriptor calls and the allocator.
  std::vector<std::string> SystemCalls() const;
  void ClearCalls();

  // --- Faults ---------------------------------------------------------------
  // Planned with the FaultPlan calls (FailNth, FailFrom), the kind being the
  // operation's name. A failing APIRET call returns the planned code, a
  // descriptor call -1, malloc null, a Win call 0 (null handle, FALSE),
  // PrfQueryProfileString 0.

  // --- Files ------------------------------------------------------------------
  // Paths are OS/2 paths; case is ignored, kept as given. Parent
  // directories are made as needed.
  void AddFile(const std::string& path, const std::string& bytes);
  void AddDir(const std::string& path);
  bool FileExists(const std::string& path) const;
  bool DirExists(const std::string& path) const;
  std::string FileContents(const std::string& path) const;
  // Names of the files directly in `dir`, sorted ignoring case.
  std::vector<std::string> FilesIn(const std::string& dir) const;
  int OpenFileCount() const;
  // What DosQueryPathIdentity says of `path` beyond its device, inode and
  // kind; without it, every file and directory is the user's own and
  // private. A path given here answers even when nothing is there (a link).
  void SetIdentity(const std::string& path, const PATHIDENTITY& identity);
  // Called (without the lock) at each open of a file, with its path as
  // given, before it is opened: a test can change what the name is (a
  // swap between a check and the open).
  std::function<void(const std::string&)> onOpen;
  // Called (without the lock) after each directory DosCreateDir made, with
  // its path as given: a test can end the run right there.
  std::function<void(const std::string&)> onDirMade;
  // Another process holds the lock on `path` (a live run's lock file).
  void HoldLock(const std::string& path);
  // Makes the drive of `path` current and `path` its current directory.
  void SetCurrentDirectory(const std::string& path);
  // "D:\DIR" form.
  std::string CurrentDirectory() const;
  size_t LiveAllocations() const;

  // --- Profile ----------------------------------------------------------------
  void SetProfile(const std::string& app, const std::string& key, const std::string& value);
  bool HasProfile(const std::string& app, const std::string& key) const;
  std::string ProfileValue(const std::string& app, const std::string& key) const;

  // --- Process ----------------------------------------------------------------
  void SetEnv(const std::string& name, const std::string& value);
  std::string moduleName = "C:\\DOWNLOAD\\SETUP.EXE";
  PID pid = 4242;
  ULONG msCount = 1000;
  ULONG processors = 1;  // what QSV_NUMPROCESSORS answers
  ThreadMode threadMode = ThreadMode::Inline;
  // DosQueryRandomBytes fills the n-th call's buffer with the byte n.
  // DosQueryEndOfRun says "asked" from its (endOfRunAfter + 1)-th call on
  // (never while negative), with endOfRunExitCode; it is not recorded, as
  // the extraction polls it for every block.
  int endOfRunAfter = -1;
  ULONG endOfRunExitCode = 130;
  int EndOfRunQueries() const;

  // --- Sessions ---------------------------------------------------------------
  APIRET startSessionResult = NO_ERROR;
  // Called (without the lock) while the session "runs", e.g. to look at the
  // files that the installer would see.
  std::function<void(const StartRequest&)> onStartSession;
  std::vector<StartRequest> Starts() const;
  // Names held by another stub: creating them gives ERROR_QUE_DUPLICATE.
  void HoldQueue(const std::string& name);

  // --- Presentation Manager ---------------------------------------------------
  LONG screenWidth = 1024;
  LONG screenHeight = 768;
  ULONG messageBoxResult = MBID_OK;
  int getMsgTimeoutMs = 10000;
  static constexpr HAB ANCHOR = 1;
  static constexpr HMQ QUEUE = 2;
  static constexpr HWND FRAME = 100;
  static constexpr HWND CLIENT = 101;
  static constexpr HWND OBJECT_WINDOW = 200;
  // Puts a message into the queue before anything else arrives.
  void QueueMessage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
  std::vector<std::string> MessageBoxTexts() const;

  // --- platform::Files ----------------------------------------------------------
  int open(const char* path, int oflag, int pmode) override;
  int read(int fd, void* buf, unsigned count) override;
  int write(int fd, const void* buf, unsigned count) override;
  long lseek(int fd, long offset, int origin) override;
  long tell(int fd) override;
  long filelength(int fd) override;
  int close(int fd) override;
  int unlink(const char* path) override;
  void* malloc(size_t size) override;
  void free(void* block) override;
  APIRET lastError() override;
  APIRET DosOpen(const char* name, HFILE* file, ULONG* action, ULONG initialSize, ULONG attribute,
                 ULONG openFlags, ULONG openMode, EAOP2* ea) override;
  APIRET DosRead(HFILE file, void* buf, ULONG count, ULONG* actual) override;
  APIRET DosSetFilePtr(HFILE file, LONG offset, ULONG method, ULONG* newPos) override;
  APIRET DosClose(HFILE file) override;
  APIRET DosQueryPathInfo(const char* path, ULONG level, void* info, ULONG size) override;
  // Recorded; the double keeps no attributes.
  APIRET DosSetPathInfo(const char* path, ULONG level, const void* info, ULONG size,
                        ULONG options) override;
  APIRET DosDelete(const char* path) override;
  APIRET DosCreateDir(const char* path, EAOP2* ea) override;
  APIRET DosDeleteDir(const char* path) override;
  APIRET DosFindFirst(const char* filePattern, HDIR* dir, ULONG attribute, void* buf, ULONG size,
                      ULONG* count, ULONG level) override;
  APIRET DosFindNext(HDIR dir, void* buf, ULONG size, ULONG* count) override;
  APIRET DosFindClose(HDIR dir) override;
  APIRET DosQueryCurrentDisk(ULONG* drive, ULONG* logicalMap) override;
  APIRET DosQueryCurrentDir(ULONG drive, char* buf, ULONG* length) override;
  APIRET DosSetDefaultDisk(ULONG drive) override;
  APIRET DosSetCurrentDir(const char* dir) override;
  APIRET DosSetFileLocks(HFILE file, const FILELOCK* unlock, const FILELOCK* lock, ULONG timeout,
                         ULONG flags) override;
  APIRET DosQueryPathIdentity(const char* path, PATHIDENTITY* identity) override;
  // What DosQueryPathIdentity says of the open file's path, never a link.
  APIRET DosQueryFileIdentity(int fd, PATHIDENTITY* identity) override;
  // The host's rules on the files here (recording_tree_removal.cpp).
  APIRET DosEmptyDirTree(const char* dir, const char* keep, char* stayed, ULONG size) override;

  // --- platform::Profile --------------------------------------------------------
  ULONG PrfQueryProfileString(HINI ini, const char* app, const char* key,
                              const char* defaultValue, void* buf, ULONG size) override;
  BOOL PrfWriteProfileString(HINI ini, const char* app, const char* key,
                             const char* value) override;
  // The code of the last failed profile call (its fault's code, else 5).
  ERRORID WinGetLastError(HAB hab) override;

  // --- platform::Process --------------------------------------------------------
  APIRET DosGetInfoBlocks(TIB** tib, PIB** pib) override;
  APIRET DosQueryModuleName(HMODULE module, ULONG length, char* buf) override;
  APIRET DosScanEnv(const char* name, const char** value) override;
  APIRET DosQuerySysInfo(ULONG first, ULONG last, void* buf, ULONG size) override;
  APIRET DosCreateThread(TID* tid, PFNTHREAD fn, uintptr_t param, ULONG flags,
                         ULONG stackSize) override;
  APIRET DosQueryRandomBytes(void* buf, ULONG size) override;
  APIRET DosQueryEndOfRun(BOOL32* asked, ULONG* exitCode) override;
  // Inline threads have ended already (ERROR_INVALID_THREADID); with real
  // ones, waits for every thread started so far.
  APIRET DosWaitThread(TID* tid, ULONG option) override;
  // Recorded, and returns at once.
  APIRET DosSleep(ULONG milliseconds) override;

  // --- platform::Sessions -------------------------------------------------------
  APIRET DosSetExtLIBPATH(const char* path, ULONG flags) override;
  APIRET DosStartSession(const STARTDATA* start, ULONG* sessionId, PID* pid) override;
  APIRET DosCreateQueue(HQUEUE* queue, ULONG flags, const char* name) override;
  APIRET DosOpenQueue(PID* owner, HQUEUE* queue, const char* name) override;
  APIRET DosReadQueue(HQUEUE queue, REQUESTDATA* request, ULONG* dataLength, void** data,
                      ULONG element, BOOL32 wait, BYTE* priority, HEV semaphore) override;
  APIRET DosCloseQueue(HQUEUE queue) override;

  // --- platform::Messages -------------------------------------------------------
  HAB WinInitialize(ULONG options) override;
  BOOL WinTerminate(HAB hab) override;
  HMQ WinCreateMsgQueue(HAB hab, LONG size) override;
  BOOL WinDestroyMsgQueue(HMQ hmq) override;
  BOOL WinGetMsg(HAB hab, QMSG* msg, HWND filter, ULONG first, ULONG last) override;
  MRESULT WinDispatchMsg(HAB hab, const QMSG* msg) override;
  BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) override;
  // Into the one queue, for no window.
  BOOL WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2) override;

  // --- platform::Windows --------------------------------------------------------
  HWND WinCreateStdWindow(HWND parent, ULONG frameStyle, ULONG* createFlags,
                          const char* clientClass, const char* title, ULONG clientStyle,
                          HMODULE resources, ULONG id, HWND* client) override;
  BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG size, const void* value) override;
  BOOL WinSetWindowText(HWND hwnd, const char* text) override;
  LONG WinQuerySysValue(HWND desktop, LONG index) override;
  BOOL WinSetWindowPos(HWND hwnd, HWND behind, LONG x, LONG y, LONG cx, LONG cy,
                       ULONG flags) override;
  HWND WinCreateWindow(HWND parent, const char* windowClass, const char* text, ULONG style,
                       LONG x, LONG y, LONG cx, LONG cy, HWND owner, HWND behind, ULONG id,
                       void* controlData, void* presParams) override;
  BOOL WinDestroyWindow(HWND hwnd) override;
  ULONG WinMessageBox(HWND parent, HWND owner, const char* text, const char* caption, ULONG id,
                      ULONG style) override;

 private:
  struct File {
    std::string path;  // as first given
    std::string bytes;
  };
  struct OpenFile {
    std::string key;
    long position = 0;
    bool writable = false;
    bool append = false;  // every write at the end
  };
  struct Search {
    std::vector<std::string> names;
    std::set<std::string> dirs;  // the names that are directories
    size_t next = 0;
  };
  struct Message {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
  };

  // How every recorded operation begins: the double's lock, held until the
  // object goes (the end of the operation), the call's line in the record,
  // and, when the operation can fail by plan, the fault plan's answer.
  struct RecordedCall {
    std::unique_lock<std::mutex> lock;
    bool faulted = false;
    uint32_t code = 0;  // the planned failure's code when faulted
  };
  RecordedCall Begin(const std::string& line, const char* faultName = nullptr);

  // All of these expect the lock to be held.
  void Record(const std::string& line);
  std::string Normalize(const std::string& path) const;
  std::string Key(const std::string& path) const;
  std::string ParentKey(const std::string& key) const;
  bool ParentExists(const std::string& key) const;
  void MakeDirs(const std::string& normalized);
  APIRET MissingCode(const std::string& key) const;
  // The identity of `key`: the one a test gave it (SetIdentity), else a
  // file or directory of the user's own, closed to others.
  PATHIDENTITY IdentityOf(const std::string& key) const;
  bool FillFound(Search& s, void* buf, ULONG size, ULONG* count);

  mutable std::mutex lock_;
  std::condition_variable messageArrived_;
  std::vector<std::string> calls_;

  std::map<std::string, File> files_;
  std::map<std::string, std::string> dirs_;  // key -> path as given
  std::map<int, OpenFile> open_;
  int nextHandle_ = 10;
  std::map<HDIR, Search> searches_;
  HDIR nextSearch_ = 500;
  char currentDrive_ = 'C';
  std::map<char, std::string> currentDir_;  // "\DIR" below the drive's root
  std::set<void*> blocks_;
  std::map<std::string, PATHIDENTITY> identities_;
  std::map<std::string, int> locks_;  // key -> holding handle, -1 for another process
  int randomCalls_ = 0;
  int endOfRunQueries_ = 0;

  std::map<std::pair<std::string, std::string>, std::string> profile_;
  APIRET profileError_ = NO_ERROR;
  std::map<std::string, std::string> env_;
  TIB tib_ = {};
  PIB pib_ = {};
  std::vector<std::thread> threads_;

  std::vector<StartRequest> starts_;
  std::set<std::string> heldQueues_;
  std::map<HQUEUE, std::string> queues_;
  HQUEUE nextQueue_ = 300;

  std::deque<Message> messages_;
  std::vector<std::string> messageBoxTexts_;

  platform::Platform platform_;
  platform::Platform* previous_;
};

}  // namespace zptest
