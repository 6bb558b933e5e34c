// zpa script: the archive's installation script, decompressed, on standard
// output, without its terminating zero byte.
#include <cstdio>
#include <cstring>

#include "tools/zpa/archive_file.h"
#include "tools/zpa/commands.h"
#include "tools/zpa/messages.h"

namespace zpa {

int RunScript(const ScriptOptions& options) {
  ArchiveFile file;
  if (!file.open(options.archive)) return kExitDataProblem;
  QVArchive& archive = file.archive();
  if (archive.scriptText() == nullptr) {
    ReportError(options.archive, "the archive has no installation script");
    return kExitDataProblem;
  }
  // The text ends at its terminating zero, which the script size counts.
  size_t size = strnlen(archive.scriptText(), GetU16(archive.header().scriptSize));
  std::fwrite(archive.scriptText(), 1, size, stdout);
  return FinishStandardOutput() ? kExitSuccess : kExitDataProblem;
}

}  // namespace zpa
