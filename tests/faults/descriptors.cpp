// Counting open descriptors (see descriptors.h).
#include "tests/faults/descriptors.h"

#include <dirent.h>

namespace zpfault {

int OpenDescriptors() {
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  int n = 0;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n - 1;  // the directory stream's own
}

}  // namespace zpfault
