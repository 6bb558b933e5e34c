// zpa, the archive tool: installs the host platform for the archive reader
// and runs the command line.
#include "platform/platform.h"
#include "tools/zpa/cli.h"

#if __has_include("platform/posix/host_platform.h")
#include "platform/posix/host_platform.h"
#else
// Until the assembled host platform exists: zpa needs its files only.
#include "platform/posix/host_files.h"
namespace posixhost {
inline platform::Platform& HostPlatform() {
  static HostFiles files;
  static platform::Platform host{&files, nullptr, nullptr, nullptr, nullptr, nullptr};
  return host;
}
}  // namespace posixhost
#endif

int main(int argc, char** argv) {
  platform::SetCurrent(&posixhost::HostPlatform());
  return zpa::RunCommandLine(argc, argv);
}
