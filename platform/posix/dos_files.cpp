// PLACEHOLDER: the DOSCALLS file and directory operations are being written.
#include "platform/posix/host_files.h"

namespace posixhost {

// Answers each file and directory call with one fixed result and does nothing else: no argument is
// read, nothing is written through a pointer, and no call depends on an earlier one. The only
// state is the empty search object, which the constructor allocates and the destructor deletes.
struct HostFiles::Searches {};

HostFiles::HostFiles() : searches_(new Searches) {}
HostFiles::~HostFiles() { delete searches_; }

APIRET HostFiles::DosOpen(const char*, HFILE*, ULONG*, ULONG, ULONG, ULONG, ULONG, EAOP2*) { return ERROR_OPEN_FAILED; }
APIRET HostFiles::DosRead(HFILE, void*, ULONG, ULONG*) { return ERROR_INVALID_HANDLE; }
APIRET HostFiles::DosSetFilePtr(HFILE, LONG, ULONG, ULONG*) { return ERROR_INVALID_HANDLE; }
APIRET HostFiles::DosClose(HFILE) { return ERROR_INVALID_HANDLE; }
APIRET HostFiles::DosQueryPathInfo(const char*, ULONG, void*, ULONG) { return ERROR_FILE_NOT_FOUND; }
APIRET HostFiles::DosDelete(const char*) { return ERROR_FILE_NOT_FOUND; }
APIRET HostFiles::DosCreateDir(const char*, EAOP2*) { return ERROR_ACCESS_DENIED; }
APIRET HostFiles::DosDeleteDir(const char*) { return ERROR_ACCESS_DENIED; }
// The count and the handle stay as the caller set them, so only the return code tells that nothing
// was found.
APIRET HostFiles::DosFindFirst(const char*, HDIR*, ULONG, void*, ULONG, ULONG*, ULONG) { return ERROR_NO_MORE_FILES; }
APIRET HostFiles::DosFindNext(HDIR, void*, ULONG, ULONG*) { return ERROR_NO_MORE_FILES; }
// Succeeds for whatever handle is passed, unlike the other calls here.
APIRET HostFiles::DosFindClose(HDIR) { return NO_ERROR; }
APIRET HostFiles::DosQueryCurrentDisk(ULONG*, ULONG*) { return ERROR_INVALID_DRIVE; }
APIRET HostFiles::DosQueryCurrentDir(ULONG, char*, ULONG*) { return ERROR_INVALID_DRIVE; }
APIRET HostFiles::DosSetDefaultDisk(ULONG) { return ERROR_INVALID_DRIVE; }
APIRET HostFiles::DosSetCurrentDir(const char*) { return ERROR_PATH_NOT_FOUND; }

}  // namespace posixhost
