// Conversion of host stat records to OS/2 file status records.
#include "platform/posix/files/file_status.h"

#include <ctime>
#include <limits>

namespace posixhost {
namespace {

void toDateTime(time_t t, FDATE* date, FTIME* time) {
  struct tm tm {};
  // tm_year counts from 1900, so 80 is 1980. A time that cannot be converted gets the same floor
  // as one that is too early.
  if (localtime_r(&t, &tm) == nullptr || tm.tm_year < 80) {
    date->value = (1 << 5) | 1;  // 1980-01-01, the earliest FDATE
    time->value = 0;
    return;
  }
  // The year has seven bits, so 2107 is the last that fits; a later one would lose its high bits
  // in the cast to USHORT.
  if (tm.tm_year > 80 + 127) {
    date->value = static_cast<USHORT>((127 << 9) | (12 << 5) | 31);
    time->value = static_cast<USHORT>((23 << 11) | (59 << 5) | 29);
    return;
  }
  // tm_mon starts at 0, hence the + 1: 2024-03-05 packs as 44 << 9 | 3 << 5 | 5 = 22629.
  date->value = static_cast<USHORT>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  // Seconds are kept in twos to fit five bits, so 59 is stored as 29 and reads back as 58.
  time->value = static_cast<USHORT>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

ULONG clamp32(long long v) {
  if (v < 0) return 0;
  // Saturates instead of wrapping: 5000000000 bytes become 4294967295, where a bare cast would
  // give 705032704.
  if (v > static_cast<long long>(std::numeric_limits<ULONG>::max()))
    return std::numeric_limits<ULONG>::max();
  return static_cast<ULONG>(v);
}

}  // namespace

FILESTATUS3 FileStatusOf(const struct stat& st) {
  FILESTATUS3 fs{};
  // The host keeps no creation time; the status change time comes closest.
  toDateTime(st.st_ctime, &fs.fdateCreation, &fs.ftimeCreation);
  toDateTime(st.st_atime, &fs.fdateLastAccess, &fs.ftimeLastAccess);
  toDateTime(st.st_mtime, &fs.fdateLastWrite, &fs.ftimeLastWrite);
  bool dir = S_ISDIR(st.st_mode);
  fs.cbFile = dir ? 0 : clamp32(st.st_size);
  // st_blocks counts 512-byte units whatever st_blksize says, so a sparse file can show less
  // allocated than its size.
  fs.cbFileAlloc = dir ? 0 : clamp32(static_cast<long long>(st.st_blocks) * 512);
  fs.attrFile = (dir ? FILE_DIRECTORY : 0) | ((st.st_mode & S_IWUSR) ? 0 : FILE_READONLY);
  return fs;
}

}  // namespace posixhost
