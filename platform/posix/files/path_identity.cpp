// DosQueryPathIdentity on the host: lstat of the mapped path, so a link is
// reported as a link and never followed; owner and permission bits turned
// into what the caller asks of them. DosQueryFileIdentity: the same of an
// open descriptor (fstat).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/files/host_files.h"
#include "platform/posix/errno_codes.h"
#include "platform/posix/files/host_path.h"

namespace posixhost {

namespace {

void Describe(const struct stat& st, PATHIDENTITY* identity) {
  // The process never changes its effective user.
  static const uid_t user = geteuid();
  PATHIDENTITY id = {};
  id.device = static_cast<uint64_t>(st.st_dev);
  id.inode = static_cast<uint64_t>(st.st_ino);
  id.isLink = S_ISLNK(st.st_mode) ? TRUE32 : FALSE32;
  id.isDirectory = S_ISDIR(st.st_mode) ? TRUE32 : FALSE32;
  id.ownedByUser = st.st_uid == user ? TRUE32 : FALSE32;
  // Anyone but the user and the administrator: a group or world write bit,
  // or an owner who could grant one. A link's bits mean nothing: only its
  // owner may change it (where its directory lets no one else remove it).
  bool trustedOwner = st.st_uid == user || st.st_uid == 0;
  bool writeBits = !S_ISLNK(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  id.othersMayWrite = writeBits || !trustedOwner ? TRUE32 : FALSE32;
  id.privateToUser = (st.st_mode & (S_IRWXG | S_IRWXO)) == 0 && st.st_uid == user ? TRUE32
                                                                                      : FALSE32;
  // The sticky bit binds everyone but the directory's owner: under another
  // user's directory, that user may still remove or rename any name.
  id.restrictedDeletion = (st.st_mode & S_ISVTX) != 0 && trustedOwner ? TRUE32 : FALSE32;
  *identity = id;
}

}  // namespace

APIRET HostFiles::DosQueryPathIdentity(const char* path, PATHIDENTITY* identity) {
  if (path == nullptr || identity == nullptr) return ERROR_INVALID_PARAMETER;
  HostPath hp;
  APIRET rc = MapPath(path, &hp);
  if (rc != NO_ERROR) return rc;
  struct stat st;
  rc = LinkStatus(hp, &st);
  if (rc != NO_ERROR) return rc;
  Describe(st, identity);
  return NO_ERROR;
}

APIRET HostFiles::DosQueryFileIdentity(int fd, PATHIDENTITY* identity) {
  if (identity == nullptr) return ERROR_INVALID_PARAMETER;
  struct stat st;
  if (fstat(fd, &st) != 0) return ErrnoToApiret(errno);
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
  Describe(st, identity);
  return NO_ERROR;
}

}  // namespace posixhost
