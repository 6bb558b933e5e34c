// A second holder of a queue name, for the queue tests: it tries to create
// the queue named by its first argument through the host platform, as a
// second stub would, and writes the result code to the file named by its
// second argument.
#include <cstdio>

#include "platform/os2.h"
#include "platform/posix/host_platform.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  platform::SetCurrent(&posixhost::HostPlatform());
  HQUEUE queue = 0;
  APIRET rc = DosCreateQueue(&queue, QUE_FIFO | QUE_CONVERT_ADDRESS, argv[1]);
  if (rc == NO_ERROR) DosCloseQueue(queue);
  FILE* f = std::fopen(argv[2], "w");
  if (f == nullptr) return 2;
  std::fprintf(f, "%u\n", static_cast<unsigned>(rc));
  std::fclose(f);
  return 0;
}
