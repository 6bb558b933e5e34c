// Forwarding bases: each passes every call to another implementation, so that
// a test double overrides only the calls it cares about.
#pragma once

#include "platform/platform.h"

namespace platform {

class ForwardingFiles : public Files {
 public:
  explicit ForwardingFiles(Files* target) : target_(target) {}
  int open(const char* path, int oflag, int pmode) override {
    return target_->open(path, oflag, pmode);
  }
  int read(int fd, void* buf, unsigned count) override {
    return target_->read(fd, buf, count);
  }
  int write(int fd, const void* buf, unsigned count) override {
    return target_->write(fd, buf, count);
  }
  long lseek(int fd, long offset, int origin) override {
    return target_->lseek(fd, offset, origin);
  }
  long tell(int fd) override {
    return target_->tell(fd);
  }
  long filelength(int fd) override {
    return target_->filelength(fd);
  }
  int close(int fd) override {
    return target_->close(fd);
  }
  int unlink(const char* path) override {
    return target_->unlink(path);
  }
  void* malloc(size_t size) override {
    return target_->malloc(size);
  }
  void free(void* block) override {
    return target_->free(block);
  }
  APIRET DosOpen(const char* name, HFILE* file, ULONG* action, ULONG initialSize, ULONG attribute, ULONG openFlags, ULONG openMode, EAOP2* ea) override {
    return target_->DosOpen(name, file, action, initialSize, attribute, openFlags, openMode, ea);
  }
  APIRET DosRead(HFILE file, void* buf, ULONG count, ULONG* actual) override {
    return target_->DosRead(file, buf, count, actual);
  }
  APIRET DosSetFilePtr(HFILE file, LONG offset, ULONG method, ULONG* newPos) override {
    return target_->DosSetFilePtr(file, offset, method, newPos);
  }
  APIRET DosClose(HFILE file) override {
    return target_->DosClose(file);
  }
  APIRET DosQueryPathInfo(const char* path, ULONG level, void* info, ULONG size) override {
    return target_->DosQueryPathInfo(path, level, info, size);
  }
  APIRET DosDelete(const char* path) override {
    return target_->DosDelete(path);
  }
  APIRET DosCreateDir(const char* path, EAOP2* ea) override {
    return target_->DosCreateDir(path, ea);
  }
  APIRET DosDeleteDir(const char* path) override {
    return target_->DosDeleteDir(path);
  }
  APIRET DosFindFirst(const char* filePattern, HDIR* dir, ULONG attribute, void* buf, ULONG size, ULONG* count, ULONG level) override {
    return target_->DosFindFirst(filePattern, dir, attribute, buf, size, count, level);
  }
  APIRET DosFindNext(HDIR dir, void* buf, ULONG size, ULONG* count) override {
    return target_->DosFindNext(dir, buf, size, count);
  }
  APIRET DosFindClose(HDIR dir) override {
    return target_->DosFindClose(dir);
  }
  APIRET DosQueryCurrentDisk(ULONG* drive, ULONG* logicalMap) override {
    return target_->DosQueryCurrentDisk(drive, logicalMap);
  }
  APIRET DosQueryCurrentDir(ULONG drive, char* buf, ULONG* length) override {
    return target_->DosQueryCurrentDir(drive, buf, length);
  }
  APIRET DosSetDefaultDisk(ULONG drive) override {
    return target_->DosSetDefaultDisk(drive);
  }
  APIRET DosSetCurrentDir(const char* dir) override {
    return target_->DosSetCurrentDir(dir);
  }

 protected:
  Files* target_;
};

class ForwardingProfile : public Profile {
 public:
  explicit ForwardingProfile(Profile* target) : target_(target) {}
  ULONG PrfQueryProfileString(HINI ini, const char* app, const char* key, const char* defaultValue, void* buf, ULONG size) override {
    return target_->PrfQueryProfileString(ini, app, key, defaultValue, buf, size);
  }
  BOOL PrfWriteProfileString(HINI ini, const char* app, const char* key, const char* value) override {
    return target_->PrfWriteProfileString(ini, app, key, value);
  }

 protected:
  Profile* target_;
};

class ForwardingProcess : public Process {
 public:
  explicit ForwardingProcess(Process* target) : target_(target) {}
  APIRET DosGetInfoBlocks(TIB** tib, PIB** pib) override {
    return target_->DosGetInfoBlocks(tib, pib);
  }
  APIRET DosQueryModuleName(HMODULE module, ULONG length, char* buf) override {
    return target_->DosQueryModuleName(module, length, buf);
  }
  APIRET DosScanEnv(const char* name, const char** value) override {
    return target_->DosScanEnv(name, value);
  }
  APIRET DosQuerySysInfo(ULONG first, ULONG last, void* buf, ULONG size) override {
    return target_->DosQuerySysInfo(first, last, buf, size);
  }
  APIRET DosCreateThread(TID* tid, PFNTHREAD fn, uintptr_t param, ULONG flags, ULONG stackSize) override {
    return target_->DosCreateThread(tid, fn, param, flags, stackSize);
  }

 protected:
  Process* target_;
};

class ForwardingSessions : public Sessions {
 public:
  explicit ForwardingSessions(Sessions* target) : target_(target) {}
  APIRET DosSetExtLIBPATH(const char* path, ULONG flags) override {
    return target_->DosSetExtLIBPATH(path, flags);
  }
  APIRET DosStartSession(const STARTDATA* start, ULONG* sessionId, PID* pid) override {
    return target_->DosStartSession(start, sessionId, pid);
  }
  APIRET DosCreateQueue(HQUEUE* queue, ULONG flags, const char* name) override {
    return target_->DosCreateQueue(queue, flags, name);
  }
  APIRET DosOpenQueue(PID* owner, HQUEUE* queue, const char* name) override {
    return target_->DosOpenQueue(owner, queue, name);
  }
  APIRET DosReadQueue(HQUEUE queue, REQUESTDATA* request, ULONG* dataLength, void** data, ULONG element, BOOL32 wait, BYTE* priority, HEV semaphore) override {
    return target_->DosReadQueue(queue, request, dataLength, data, element, wait, priority, semaphore);
  }
  APIRET DosCloseQueue(HQUEUE queue) override {
    return target_->DosCloseQueue(queue);
  }

 protected:
  Sessions* target_;
};

class ForwardingMessages : public Messages {
 public:
  explicit ForwardingMessages(Messages* target) : target_(target) {}
  HAB WinInitialize(ULONG options) override {
    return target_->WinInitialize(options);
  }
  BOOL WinTerminate(HAB hab) override {
    return target_->WinTerminate(hab);
  }
  HMQ WinCreateMsgQueue(HAB hab, LONG size) override {
    return target_->WinCreateMsgQueue(hab, size);
  }
  BOOL WinDestroyMsgQueue(HMQ hmq) override {
    return target_->WinDestroyMsgQueue(hmq);
  }
  BOOL WinGetMsg(HAB hab, QMSG* msg, HWND filter, ULONG first, ULONG last) override {
    return target_->WinGetMsg(hab, msg, filter, first, last);
  }
  MRESULT WinDispatchMsg(HAB hab, const QMSG* msg) override {
    return target_->WinDispatchMsg(hab, msg);
  }
  BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) override {
    return target_->WinPostMsg(hwnd, msg, mp1, mp2);
  }

 protected:
  Messages* target_;
};

class ForwardingWindows : public Windows {
 public:
  explicit ForwardingWindows(Windows* target) : target_(target) {}
  HWND WinCreateStdWindow(HWND parent, ULONG frameStyle, ULONG* createFlags, const char* clientClass, const char* title, ULONG clientStyle, HMODULE resources, ULONG id, HWND* client) override {
    return target_->WinCreateStdWindow(parent, frameStyle, createFlags, clientClass, title, clientStyle, resources, id, client);
  }
  BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG size, const void* value) override {
    return target_->WinSetPresParam(hwnd, id, size, value);
  }
  BOOL WinSetWindowText(HWND hwnd, const char* text) override {
    return target_->WinSetWindowText(hwnd, text);
  }
  LONG WinQuerySysValue(HWND desktop, LONG index) override {
    return target_->WinQuerySysValue(desktop, index);
  }
  BOOL WinSetWindowPos(HWND hwnd, HWND behind, LONG x, LONG y, LONG cx, LONG cy, ULONG flags) override {
    return target_->WinSetWindowPos(hwnd, behind, x, y, cx, cy, flags);
  }
  HWND WinCreateWindow(HWND parent, const char* windowClass, const char* text, ULONG style, LONG x, LONG y, LONG cx, LONG cy, HWND owner, HWND behind, ULONG id, void* controlData, void* presParams) override {
    return target_->WinCreateWindow(parent, windowClass, text, style, x, y, cx, cy, owner, behind, id, controlData, presParams);
  }
  BOOL WinDestroyWindow(HWND hwnd) override {
    return target_->WinDestroyWindow(hwnd);
  }
  ULONG WinMessageBox(HWND parent, HWND owner, const char* text, const char* caption, ULONG id, ULONG style) override {
    return target_->WinMessageBox(parent, owner, text, caption, id, style);
  }

 protected:
  Windows* target_;
};

}  // namespace platform
