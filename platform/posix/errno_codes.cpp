// The errno-to-OS/2 mapping (see errno_codes.h).
#include "platform/posix/errno_codes.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace posixhost {

APIRET ErrnoToApiret(int err, const char* hostPath) {
  switch (err) {
    case 0: return NO_ERROR;
    case ENOENT: {
      if (hostPath == nullptr) return ERROR_FILE_NOT_FOUND;
      // The parent is the text before the last slash: "/a/b" gives "/a", while "/a" and a name
      // with no slash both give "/".
      std::string parent = hostPath;
      size_t slash = parent.find_last_of('/');
      parent = (slash == std::string::npos || slash == 0) ? "/" : parent.substr(0, slash);
      struct stat st;
      // A parent that exists but is no directory counts as missing too. This stat may overwrite
      // errno, so the result rests on err alone.
      bool dirThere = stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      return dirThere ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case ELOOP:
    case ENOTEMPTY: return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM:
    // DosSetFileLocks handles the EAGAIN of a held range in its own loop, so that case is not
    // reported as a memory shortage.
    case EAGAIN: return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL:
    case E2BIG:
    case EOVERFLOW: return ERROR_INVALID_PARAMETER;
    case ETXTBSY:
    case EBUSY: return ERROR_SHARING_VIOLATION;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
  }
  // Any errno value not listed above ends here, whichever call failed.
  return ERROR_OPEN_FAILED;
}

}  // namespace posixhost
