// zpa, the archive tool: installs the host platform for the archive reader
// and runs the command line.
#include "platform/platform.h"
#include "platform/posix/host_platform.h"
#include "tools/zpa/cli.h"

int main(int argc, char** argv) {
  platform::SetCurrent(&posixhost::HostPlatform());
  return zpa::RunCommandLine(argc, argv);
}
