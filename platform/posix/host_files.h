// The host's files and directories behind the Files interface: descriptor
// calls and allocator (rtl_files.cpp), DOSCALLS file operations
// (dos_files.cpp) and the directory search (dir_search.cpp). Paths go
// through host_path.h.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace posixhost {

class FileHandles;  // open DosOpen handles (dos_files.cpp)
class DirSearches;  // open directory searches (dir_search.h)

class HostFiles final : public platform::Files {
 public:
  HostFiles();
  // Defined out of line because the unique_ptr members hold classes that are only declared here,
  // and deleting them needs their full definitions.
  ~HostFiles() override;
  HostFiles(const HostFiles&) = delete;
  HostFiles& operator=(const HostFiles&) = delete;

  // With RTL_O_CREAT an exclusive create is tried first; an existing file is opened only after
  // EEXIST and without RTL_O_EXCL. RTL_O_TRUNC cuts after the read-only test, so a refused file
  // keeps its bytes.
  int open(const char* path, int oflag, int pmode) override;
  // May return fewer bytes than asked; a count above INT_MAX is lowered to it so the result fits
  // an int.
  int read(int fd, void* buf, unsigned count) override;
  // Repeats short writes: if 6 of 10 bytes go out, the next call sends the other 4. After -1, some
  // bytes may already be written.
  int write(int fd, const void* buf, unsigned count) override;
  long lseek(int fd, long offset, int origin) override;
  long tell(int fd) override;
  long filelength(int fd) override;
  int close(int fd) override;
  // Tells the name index only once the host has removed the name.
  int unlink(const char* path) override;
  void* malloc(size_t size) override;
  void free(void* block) override;

  APIRET DosOpen(const char* name, HFILE* file, ULONG* action, ULONG initialSize, ULONG attribute,
                 ULONG openFlags, ULONG openMode, EAOP2* ea) override;
  APIRET DosRead(HFILE file, void* buf, ULONG count, ULONG* actual) override;
  APIRET DosSetFilePtr(HFILE file, LONG offset, ULONG method, ULONG* newPos) override;
  APIRET DosClose(HFILE file) override;
  APIRET DosQueryPathInfo(const char* path, ULONG level, void* info, ULONG size) override;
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

 private:
  std::unique_ptr<FileHandles> handles_;
  // Destroyed before handles_, as members go in reverse order.
  std::unique_ptr<DirSearches> searches_;
};

}  // namespace posixhost
