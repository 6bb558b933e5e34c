// One directory entry as DosFindFirst and DosFindNext deliver it, with a
// spare byte that keeps the name terminated whatever the platform wrote.
#pragma once

#include "platform/os2types.h"

constexpr ULONG FIND_BUFFER_SIZE = 286;

union FindBuffer {
  FILEFINDBUF3 entry;
  char bytes[FIND_BUFFER_SIZE];
};
