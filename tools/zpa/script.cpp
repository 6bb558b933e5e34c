// zpa script: the archive's installation script, decompressed, on standard
// output, without its terminating zero byte.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>

#include "tools/zpa/archive_file.h"
#include "tools/zpa/commands.h"
#include "tools/zpa/messages.h"
#include "tools/zpa/subcommand.h"

namespace zpa {

int RunScript(const ScriptOptions& options) {
  ArchiveFile file;
  if (!file.open(options.archive)) return EXIT_DATA_PROBLEM;
  QVArchive& archive = file.archive();
  if (archive.scriptText() == nullptr) {
    ReportError(options.archive, "the archive has no installation script");
    return EXIT_DATA_PROBLEM;
  }
  // The text ends at its terminating zero, which the script size counts.
  size_t size = strnlen(archive.scriptText(), GetU16(archive.header().scriptSize));
  std::fwrite(archive.scriptText(), 1, size, stdout);
  return FinishStandardOutput() ? EXIT_OK : EXIT_DATA_PROBLEM;
}

Subcommand AddScriptCommand(CLI::App* parent) {
  auto options = std::make_shared<ScriptOptions>();
  CLI::App* sub = NewSubcommand(
      parent, "script", "Print the decompressed installation script of an archive", R"(
The script is written as it is stored, without its terminating zero byte.
An archive without a script is an error (exit code 1).

Examples:
  zpa script setup.exe
  zpa script setup.exe > install.scr    # to edit, then give --script)");
  sub->add_option("ARCHIVE", options->archive, "Archive or self-extracting executable")
      ->required();
  return {sub, [options] { return RunScript(*options); }, nullptr};
}

}  // namespace zpa
