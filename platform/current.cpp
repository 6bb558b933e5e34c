/*
 * Keeps one process-wide platform pointer; SetCurrent must install a platform before Current runs,
 * or the process aborts.
 */
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace platform {
namespace {
Platform* current = nullptr;
}

Platform& Current() {
  if (current == nullptr) {
    std::fputs("internal error: no platform installed\n", stderr);
    std::abort();
  }
  return *current;
}

Platform* SetCurrent(Platform* p) {
  Platform* previous = current;
  current = p;
  // Null on the first install; the replaced platform is not freed.
  return previous;
}

}  // namespace platform
