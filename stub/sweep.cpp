// The sweep of abandoned private directories (see sweep.h): the removal
// itself is the one a run makes of its own directory (private_dir.cpp).
#include "stub/sweep.h"

#include "platform/os2.h"
#include "stub/dir_walk.h"
#include "stub/private_dir.h"

namespace {

bool SweepOne(void*, const char* dir, const FILEFINDBUF3& found) {
  if (IsPrivateDirName(found.achName)) RemoveUnlockedDir(dir, nullptr);
  return true;
}

}  // namespace

void SweepAbandonedDirs(const char* base) {
  ForEachFound(base, "tesmor-*",
               FILE_DIRECTORY | FILE_HIDDEN | FILE_SYSTEM | FILE_READONLY | FILE_ARCHIVED |
                   MUST_HAVE_DIRECTORY,
               SweepOne, nullptr);
}
