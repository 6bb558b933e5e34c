// Counting the process's open descriptors, to show that a run left none
// open behind it.
#pragma once

namespace zpfault {

// The entries of /proc/self/fd, the one that lists them excepted.
int OpenDescriptors();

}  // namespace zpfault
