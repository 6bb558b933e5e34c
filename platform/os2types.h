// The OS/2 types and constants that the system's logic uses, defined here
// from what the logic needs of them. Handles are our own small numbers; a
// record keeps its fields in the order the logic fills them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/result_codes.h"

// OS/2 error numbers that only the platform layer reports.
constexpr ResultCode ERROR_INVALID_FUNCTION = 1;
constexpr ResultCode ERROR_BAD_LENGTH = 24;
constexpr ResultCode ERROR_INVALID_LEVEL = 124;
constexpr ResultCode ERROR_INVALID_THREADID = 309;
constexpr ResultCode ERROR_QUE_INVALID_NAME = 335;
constexpr ResultCode ERROR_QUE_EMPTY = 342;

using APIRET = uint32_t;
using ULONG = uint32_t;
using LONG = int32_t;
using USHORT = uint16_t;
using BYTE = uint8_t;
using BOOL32 = uint32_t;
using BOOL = uint32_t;
using PID = uint32_t;
using TID = uint32_t;
using HFILE = uint32_t;
using HDIR = uint32_t;
using HQUEUE = uint32_t;
using HMODULE = uint32_t;
using HEV = uint32_t;
using HWND = uint32_t;
using HAB = uint32_t;
using HMQ = uint32_t;
using HINI = uint32_t;
using MPARAM = uintptr_t;  // wide enough for a pointer, as on OS/2
using MRESULT = uintptr_t;
// A Presentation Manager error: severity in the high half, code in the low.
using ERRORID = uint32_t;
constexpr uint32_t SEVERITY_ERROR = 0x0008;
constexpr ERRORID MAKEERRORID(uint32_t severity, uint32_t code) {
  return (severity << 16) | (code & 0xFFFF);
}
constexpr uint32_t ERRORIDERROR(ERRORID id) { return id & 0xFFFF; }

constexpr BOOL TRUE32 = 1;
constexpr BOOL FALSE32 = 0;

// Longest path, with its terminator.
constexpr size_t CCHMAXPATH = 260;
constexpr size_t CCHMAXPATHCOMP = 256;

// --- Files ------------------------------------------------------------------

// Runtime library (descriptor calls): open flags, permissions, seek origins.
constexpr int RTL_O_RDONLY = 0x0000;
constexpr int RTL_O_WRONLY = 0x0001;
constexpr int RTL_O_RDWR = 0x0002;
constexpr int RTL_O_APPEND = 0x0008;  // every write at the end, as one step
constexpr int RTL_O_CREAT = 0x0100;
constexpr int RTL_O_TRUNC = 0x0200;
constexpr int RTL_O_EXCL = 0x0400;
// The host's own: a symbolic link at the name is not followed, the open fails.
constexpr int RTL_O_NOFOLLOW = 0x1000;
constexpr int RTL_O_BINARY = 0x8000;
constexpr int RTL_S_IREAD = 0x0100;
constexpr int RTL_S_IWRITE = 0x0080;
constexpr int RTL_SEEK_SET = 0;
constexpr int RTL_SEEK_CUR = 1;
constexpr int RTL_SEEK_END = 2;

// DosOpen: attributes, open actions, open modes.
constexpr ULONG FILE_NORMAL = 0x0000;
constexpr ULONG FILE_READONLY = 0x0001;
constexpr ULONG FILE_HIDDEN = 0x0002;
constexpr ULONG FILE_SYSTEM = 0x0004;
constexpr ULONG FILE_DIRECTORY = 0x0010;
constexpr ULONG FILE_ARCHIVED = 0x0020;
// In a search's attribute: found only with the attribute (its value << 8).
constexpr ULONG MUST_HAVE_DIRECTORY = FILE_DIRECTORY << 8;

constexpr ULONG OPEN_ACTION_FAIL_IF_EXISTS = 0x0000;
constexpr ULONG OPEN_ACTION_OPEN_IF_EXISTS = 0x0001;
constexpr ULONG OPEN_ACTION_REPLACE_IF_EXISTS = 0x0002;
constexpr ULONG OPEN_ACTION_FAIL_IF_NEW = 0x0000;
constexpr ULONG OPEN_ACTION_CREATE_IF_NEW = 0x0010;

// DosOpen: what it did (*action).
constexpr ULONG FILE_EXISTED = 1;
constexpr ULONG FILE_CREATED = 2;
constexpr ULONG FILE_TRUNCATED = 3;

constexpr ULONG OPEN_ACCESS_READONLY = 0x0000;
constexpr ULONG OPEN_ACCESS_WRITEONLY = 0x0001;
constexpr ULONG OPEN_ACCESS_READWRITE = 0x0002;
constexpr ULONG OPEN_SHARE_DENYREADWRITE = 0x0010;
constexpr ULONG OPEN_SHARE_DENYWRITE = 0x0020;
constexpr ULONG OPEN_SHARE_DENYREAD = 0x0030;
constexpr ULONG OPEN_SHARE_DENYNONE = 0x0040;
constexpr ULONG OPEN_FLAGS_NOINHERIT = 0x0080;
constexpr ULONG OPEN_FLAGS_SEQUENTIAL = 0x0100;
constexpr ULONG OPEN_FLAGS_FAIL_ON_ERROR = 0x2000;

// DosSetFilePtr origins.
constexpr ULONG FILE_BEGIN = 0;
constexpr ULONG FILE_CURRENT = 1;
constexpr ULONG FILE_END = 2;

// Information levels and search handles.
constexpr ULONG FIL_STANDARD = 1;
constexpr HDIR HDIR_SYSTEM = 1;
constexpr HDIR HDIR_CREATE = 0xFFFFFFFFu;

struct FDATE { USHORT value; };  // day 0-4, month 5-8, year-1980 9-15
struct FTIME { USHORT value; };  // twosecs 0-4, minutes 5-10, hours 11-15

#pragma pack(push, 1)
struct FILESTATUS3 {
  FDATE fdateCreation;
  FTIME ftimeCreation;
  FDATE fdateLastAccess;
  FTIME ftimeLastAccess;
  FDATE fdateLastWrite;
  FTIME ftimeLastWrite;
  ULONG cbFile;
  ULONG cbFileAlloc;
  ULONG attrFile;
};
static_assert(sizeof(FILESTATUS3) == 24, "FILESTATUS3 is 24 bytes");

struct FILEFINDBUF3 {
  ULONG oNextEntryOffset;
  FDATE fdateCreation;
  FTIME ftimeCreation;
  FDATE fdateLastAccess;
  FTIME ftimeLastAccess;
  FDATE fdateLastWrite;
  FTIME ftimeLastWrite;
  ULONG cbFile;
  ULONG cbFileAlloc;
  ULONG attrFile;
  BYTE cchName;
  char achName[CCHMAXPATHCOMP];
};
static_assert(sizeof(FILEFINDBUF3) == 285, "FILEFINDBUF3 is 285 bytes");
#pragma pack(pop)

struct EAOP2;  // extended attributes are never passed

// A byte range of a file for DosSetFileLocks; a range of 0 means none.
struct FILELOCK {
  LONG lOffset;
  LONG lRange;
};

// What a caller needs to know about a path before it trusts it: which
// object it is (the same device and inode mean the same object), whether
// the name itself is a link (nothing is followed), and who may change it.
// An OS/2 backend, without owners or links, reports every object as the
// user's own and private.
struct PATHIDENTITY {
  uint64_t device;
  uint64_t inode;
  BOOL32 isLink;              // the last component is a symbolic link
  BOOL32 isDirectory;
  BOOL32 ownedByUser;         // belongs to the user running the program
  BOOL32 othersMayWrite;      // someone but the user and the administrator may write it
                              // (for a directory: add, remove and rename names)
  BOOL32 privateToUser;       // no one but its owner has any access to it
  BOOL32 restrictedDeletion;  // a directory in which, of all but the user and the administrator,
                              // only a name's owner may remove or rename it
};

// --- Process ----------------------------------------------------------------

struct TIB {
  TID tib_ordinal;
};

struct PIB {
  PID pib_ulpid;
  PID pib_ulppid;
  HMODULE pib_hmte;  // the module handle of the program
  const char* pib_pchcmd;
  const char* pib_pchenv;
  ULONG pib_flstatus;
  ULONG pib_ultype;
};

using PFNTHREAD = void (*)(uintptr_t param);
constexpr ULONG CREATE_READY = 0;

constexpr ULONG QSV_MS_COUNT = 14;        // milliseconds since start-up
constexpr ULONG QSV_NUMPROCESSORS = 26;  // processors the program may run on

// --- Sessions and queues ------------------------------------------------------

constexpr ULONG BEGIN_LIBPATH = 1;
constexpr ULONG END_LIBPATH = 2;

constexpr USHORT SSF_RELATED_INDEPENDENT = 0;
constexpr USHORT SSF_RELATED_CHILD = 1;
constexpr USHORT SSF_FGBG_FORE = 0;
constexpr USHORT SSF_FGBG_BACK = 1;
constexpr USHORT SSF_TRACEOPT_NONE = 0;
constexpr USHORT SSF_INHERTOPT_SHELL = 0;
constexpr USHORT SSF_INHERTOPT_PARENT = 1;
constexpr USHORT SSF_TYPE_DEFAULT = 0;
constexpr USHORT SSF_CONTROL_VISIBLE = 0;

// The size of the start request as OS/2 lays it out (32-bit pointers). On a
// 64-bit host the record in memory is larger; `Length` still says that every
// field up to `ObjectBuffLen` is present.
constexpr USHORT STARTDATA_FULL_LENGTH = 60;

struct STARTDATA {
  USHORT Length;
  USHORT Related;
  USHORT FgBg;
  USHORT TraceOpt;
  const char* PgmTitle;
  const char* PgmName;
  const char* PgmInputs;
  const char* TermQ;
  const char* Environment;
  USHORT InheritOpt;
  USHORT SessionType;
  const char* IconFile;
  ULONG PgmHandle;
  USHORT PgmControl;
  USHORT InitXPos;
  USHORT InitYPos;
  USHORT InitXSize;
  USHORT InitYSize;
  USHORT Reserved;
  char* ObjectBuffer;
  ULONG ObjectBuffLen;
};

constexpr ULONG QUE_FIFO = 0;
constexpr ULONG QUE_LIFO = 1;
constexpr ULONG QUE_PRIORITY = 2;
constexpr ULONG QUE_NOCONVERT_ADDRESS = 0;
constexpr ULONG QUE_CONVERT_ADDRESS = 4;
constexpr BOOL32 DCWW_WAIT = 0;
constexpr BOOL32 DCWW_NOWAIT = 1;

struct REQUESTDATA {
  PID pid;
  ULONG ulData;
};

// --- Profile ------------------------------------------------------------------

constexpr HINI HINI_USERPROFILE = 0xFFFFFFFFu;
constexpr HINI HINI_SYSTEMPROFILE = 0xFFFFFFFEu;

// --- Presentation Manager -----------------------------------------------------

constexpr HWND HWND_DESKTOP = 1;
constexpr HWND HWND_OBJECT = 2;
constexpr HWND HWND_TOP = 3;
constexpr HWND HWND_BOTTOM = 4;
constexpr HWND NULLHANDLE = 0;

constexpr ULONG WM_NULL = 0x0000;
constexpr ULONG WM_CLOSE = 0x0029;
constexpr ULONG WM_QUIT = 0x002A;
constexpr ULONG WM_USER = 0x1000;

// Window classes are named by the platform's class atoms.
constexpr const char* WC_FRAME = "#1";
constexpr const char* WC_BUTTON = "#3";
constexpr const char* WC_STATIC = "#5";

constexpr ULONG WS_VISIBLE = 0x80000000u;
constexpr ULONG WS_ANIMATE = 0x00400000u;

constexpr ULONG FCF_TITLEBAR = 0x00000001u;
constexpr ULONG FCF_SYSMENU = 0x00000002u;
constexpr ULONG FCF_DLGBORDER = 0x00000100u;
constexpr ULONG FCF_NOBYTEALIGN = 0x00001000u;
constexpr ULONG FCF_TASKLIST = 0x00000800u;

// The window id of a frame's client.
constexpr ULONG FID_CLIENT = 0x8008;

constexpr ULONG SS_TEXT = 0x0001;
constexpr ULONG DT_LEFT = 0x0000;
constexpr ULONG DT_CENTER = 0x0100;
constexpr ULONG DT_VCENTER = 0x0400;

constexpr ULONG PP_FOREGROUNDCOLOR = 1;
constexpr ULONG PP_BACKGROUNDCOLOR = 3;
constexpr ULONG PP_FONTNAMESIZE = 15;

constexpr LONG SV_CXSCREEN = 20;
constexpr LONG SV_CYSCREEN = 21;

constexpr ULONG SWP_SIZE = 0x0001;
constexpr ULONG SWP_MOVE = 0x0002;
constexpr ULONG SWP_ZORDER = 0x0004;
constexpr ULONG SWP_SHOW = 0x0008;
constexpr ULONG SWP_HIDE = 0x0010;
constexpr ULONG SWP_ACTIVATE = 0x0080;

constexpr ULONG MB_OK = 0x0000;
constexpr ULONG MB_ERROR = 0x0040;
constexpr ULONG MB_MOVEABLE = 0x4000;
constexpr ULONG MBID_OK = 1;
constexpr ULONG MBID_ERROR = 0xFFFF;

struct POINTL {
  LONG x;
  LONG y;
};

struct QMSG {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1;
  MPARAM mp2;
  ULONG time;
  POINTL ptl;
  ULONG reserved;
};
