// Call-site wrappers: the OS/2 operations as free functions with their own
// names, each calling through the current platform. The C runtime's
// descriptor calls and the allocator live in namespace rtl.
#pragma once

#include "platform/platform.h"

inline APIRET DosOpen(const char* name, HFILE* file, ULONG* action, ULONG initialSize, ULONG attribute, ULONG openFlags, ULONG openMode, EAOP2* ea) {
  return platform::Current().files->DosOpen(name, file, action, initialSize, attribute, openFlags, openMode, ea);
}
inline APIRET DosRead(HFILE file, void* buf, ULONG count, ULONG* actual) {
  return platform::Current().files->DosRead(file, buf, count, actual);
}
inline APIRET DosSetFilePtr(HFILE file, LONG offset, ULONG method, ULONG* newPos) {
  return platform::Current().files->DosSetFilePtr(file, offset, method, newPos);
}
inline APIRET DosClose(HFILE file) {
  return platform::Current().files->DosClose(file);
}
inline APIRET DosQueryPathInfo(const char* path, ULONG level, void* info, ULONG size) {
  return platform::Current().files->DosQueryPathInfo(path, level, info, size);
}
inline APIRET DosDelete(const char* path) {
  return platform::Current().files->DosDelete(path);
}
inline APIRET DosCreateDir(const char* path, EAOP2* ea) {
  return platform::Current().files->DosCreateDir(path, ea);
}
inline APIRET DosDeleteDir(const char* path) {
  return platform::Current().files->DosDeleteDir(path);
}
inline APIRET DosFindFirst(const char* filePattern, HDIR* dir, ULONG attribute, void* buf, ULONG size, ULONG* count, ULONG level) {
  return platform::Current().files->DosFindFirst(filePattern, dir, attribute, buf, size, count, level);
}
inline APIRET DosFindNext(HDIR dir, void* buf, ULONG size, ULONG* count) {
  return platform::Current().files->DosFindNext(dir, buf, size, count);
}
inline APIRET DosFindClose(HDIR dir) {
  return platform::Current().files->DosFindClose(dir);
}
inline APIRET DosQueryCurrentDisk(ULONG* drive, ULONG* logicalMap) {
  return platform::Current().files->DosQueryCurrentDisk(drive, logicalMap);
}
inline APIRET DosQueryCurrentDir(ULONG drive, char* buf, ULONG* length) {
  return platform::Current().files->DosQueryCurrentDir(drive, buf, length);
}
inline APIRET DosSetDefaultDisk(ULONG drive) {
  return platform::Current().files->DosSetDefaultDisk(drive);
}
inline APIRET DosSetCurrentDir(const char* dir) {
  return platform::Current().files->DosSetCurrentDir(dir);
}
inline ULONG PrfQueryProfileString(HINI ini, const char* app, const char* key, const char* defaultValue, void* buf, ULONG size) {
  return platform::Current().profile->PrfQueryProfileString(ini, app, key, defaultValue, buf, size);
}
inline BOOL PrfWriteProfileString(HINI ini, const char* app, const char* key, const char* value) {
  return platform::Current().profile->PrfWriteProfileString(ini, app, key, value);
}
inline APIRET DosGetInfoBlocks(TIB** tib, PIB** pib) {
  return platform::Current().process->DosGetInfoBlocks(tib, pib);
}
inline APIRET DosQueryModuleName(HMODULE module, ULONG length, char* buf) {
  return platform::Current().process->DosQueryModuleName(module, length, buf);
}
inline APIRET DosScanEnv(const char* name, const char** value) {
  return platform::Current().process->DosScanEnv(name, value);
}
inline APIRET DosQuerySysInfo(ULONG first, ULONG last, void* buf, ULONG size) {
  return platform::Current().process->DosQuerySysInfo(first, last, buf, size);
}
inline APIRET DosCreateThread(TID* tid, PFNTHREAD fn, uintptr_t param, ULONG flags, ULONG stackSize) {
  return platform::Current().process->DosCreateThread(tid, fn, param, flags, stackSize);
}
inline APIRET DosSetExtLIBPATH(const char* path, ULONG flags) {
  return platform::Current().sessions->DosSetExtLIBPATH(path, flags);
}
inline APIRET DosStartSession(const STARTDATA* start, ULONG* sessionId, PID* pid) {
  return platform::Current().sessions->DosStartSession(start, sessionId, pid);
}
inline APIRET DosCreateQueue(HQUEUE* queue, ULONG flags, const char* name) {
  return platform::Current().sessions->DosCreateQueue(queue, flags, name);
}
inline APIRET DosOpenQueue(PID* owner, HQUEUE* queue, const char* name) {
  return platform::Current().sessions->DosOpenQueue(owner, queue, name);
}
inline APIRET DosReadQueue(HQUEUE queue, REQUESTDATA* request, ULONG* dataLength, void** data, ULONG element, BOOL32 wait, BYTE* priority, HEV semaphore) {
  return platform::Current().sessions->DosReadQueue(queue, request, dataLength, data, element, wait, priority, semaphore);
}
inline APIRET DosCloseQueue(HQUEUE queue) {
  return platform::Current().sessions->DosCloseQueue(queue);
}
inline HAB WinInitialize(ULONG options) {
  return platform::Current().messages->WinInitialize(options);
}
inline BOOL WinTerminate(HAB hab) {
  return platform::Current().messages->WinTerminate(hab);
}
inline HMQ WinCreateMsgQueue(HAB hab, LONG size) {
  return platform::Current().messages->WinCreateMsgQueue(hab, size);
}
inline BOOL WinDestroyMsgQueue(HMQ hmq) {
  return platform::Current().messages->WinDestroyMsgQueue(hmq);
}
inline BOOL WinGetMsg(HAB hab, QMSG* msg, HWND filter, ULONG first, ULONG last) {
  return platform::Current().messages->WinGetMsg(hab, msg, filter, first, last);
}
inline MRESULT WinDispatchMsg(HAB hab, const QMSG* msg) {
  return platform::Current().messages->WinDispatchMsg(hab, msg);
}
inline BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return platform::Current().messages->WinPostMsg(hwnd, msg, mp1, mp2);
}
inline HWND WinCreateStdWindow(HWND parent, ULONG frameStyle, ULONG* createFlags, const char* clientClass, const char* title, ULONG clientStyle, HMODULE resources, ULONG id, HWND* client) {
  return platform::Current().windows->WinCreateStdWindow(parent, frameStyle, createFlags, clientClass, title, clientStyle, resources, id, client);
}
inline BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG size, const void* value) {
  return platform::Current().windows->WinSetPresParam(hwnd, id, size, value);
}
inline BOOL WinSetWindowText(HWND hwnd, const char* text) {
  return platform::Current().windows->WinSetWindowText(hwnd, text);
}
inline LONG WinQuerySysValue(HWND desktop, LONG index) {
  return platform::Current().windows->WinQuerySysValue(desktop, index);
}
inline BOOL WinSetWindowPos(HWND hwnd, HWND behind, LONG x, LONG y, LONG cx, LONG cy, ULONG flags) {
  return platform::Current().windows->WinSetWindowPos(hwnd, behind, x, y, cx, cy, flags);
}
inline HWND WinCreateWindow(HWND parent, const char* windowClass, const char* text, ULONG style, LONG x, LONG y, LONG cx, LONG cy, HWND owner, HWND behind, ULONG id, void* controlData, void* presParams) {
  return platform::Current().windows->WinCreateWindow(parent, windowClass, text, style, x, y, cx, cy, owner, behind, id, controlData, presParams);
}
inline BOOL WinDestroyWindow(HWND hwnd) {
  return platform::Current().windows->WinDestroyWindow(hwnd);
}
inline ULONG WinMessageBox(HWND parent, HWND owner, const char* text, const char* caption, ULONG id, ULONG style) {
  return platform::Current().windows->WinMessageBox(parent, owner, text, caption, id, style);
}

namespace rtl {

inline int open(const char* path, int oflag, int pmode) {
  return platform::Current().files->open(path, oflag, pmode);
}
inline int read(int fd, void* buf, unsigned count) {
  return platform::Current().files->read(fd, buf, count);
}
inline int write(int fd, const void* buf, unsigned count) {
  return platform::Current().files->write(fd, buf, count);
}
inline long lseek(int fd, long offset, int origin) {
  return platform::Current().files->lseek(fd, offset, origin);
}
inline long tell(int fd) {
  return platform::Current().files->tell(fd);
}
inline long filelength(int fd) {
  return platform::Current().files->filelength(fd);
}
inline int close(int fd) {
  return platform::Current().files->close(fd);
}
inline int unlink(const char* path) {
  return platform::Current().files->unlink(path);
}
inline void* malloc(size_t size) {
  return platform::Current().files->malloc(size);
}
inline void free(void* block) {
  return platform::Current().files->free(block);
}

}  // namespace rtl
