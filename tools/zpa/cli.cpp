// The command line, parsed with CLI11. Values that CLI11 cannot judge (the
// package groups of create, package indices, header texts) are checked
// here and in create_cli.cpp, so that every usage error ends the same way: a "zpa" line on
// standard error and exit code 2, before any file is touched.
#include "tools/zpa/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iostream>

#include "tools/zpa/cli_values.h"
#include "tools/zpa/commands.h"
#include "tools/zpa/create/create_cli.h"
#include "tools/zpa/messages.h"
#include "tools/zpa/thread_count.h"

namespace zpa {
namespace {

const char* kMainFooter = R"(
Exit codes:
  0        success
  1        a problem with an archive, an input file, the data or an output
           (standard output included); the message names the file
  2        a usage error: the command line is wrong; nothing was written
  128+N    ended by signal N (SIGINT 130, SIGTERM 143, SIGHUP 129); no file is
           left half-written and no temporary file stays

Run 'zpa SUBCOMMAND --help' for the options of each subcommand.)";

const char* kListFooter = R"(
Examples:
  zpa list setup.exe
  zpa list app.zpa --json | jq '.packages[].files[].name')";

const char* kExtractFooter = R"(
Without -p every package is extracted, in archive order; with -p the packages
given, in that order. MEMBER names an entry as listed (either separator, case
ignored) or is a shell pattern; a directory part selects all below it.
Directories that the stored names need are created below DIR.

Each file is written under a temporary name beside its final one and renamed
into place only once its size and checksum are right, so an existing file is
replaced only by a complete, checked one, and an interruption leaves no
partial file. Symbolic links in the target are never followed; the archive
being read and read-only files are never replaced. Entries that fail are
named on standard error; the exit code is then 1.

Examples:
  zpa extract app.zpa -C /tmp/app
  zpa extract setup.exe -p 30000
  zpa extract app.zpa 'docs\*.txt' -O | less
  zpa extract app.zpa -k -C /opt/app    # an existing file is an error)";

struct Parsed {
  ListOptions list;
  ExtractOptions extract;
  std::vector<std::string> extractIndices;
  bool keepOld = false;
  bool skipOld = false;
  VerifyOptions verify;
  ScriptOptions script;
};

ExtractOptions FinishExtract(Parsed& p) {
  ExtractOptions o = p.extract;
  for (const std::string& text : p.extractIndices) o.packages.push_back(ParseIndex(text));
  if (p.keepOld) o.existing = ExistingPolicy::kKeep;
  if (p.skipOld) o.existing = ExistingPolicy::kSkip;
  return o;
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
  CLI::App app{"zpa - create, list, check and extract Tesmor installer archives (.zpa)", "zpa"};
  app.set_version_flag("--version", std::string("zpa ") + ZPA_VERSION);
  app.require_subcommand(1);
  app.set_help_all_flag("--help-all", "Show the help of every subcommand");
  app.footer(kMainFooter);
  Parsed p;
  int threads = 0;
  auto addThreads = [&threads](CLI::App* sub, const char* what) {
    sub->add_option("-j,--threads", threads, std::string("Threads that ") + what +
                                                 " bzip2 data (default: one per processor)")
        ->type_name("N")
        ->check(CLI::Range(1, 1024));
  };

  CreateCommandLine create(&app);  // with its own -j

  CLI::App* list = app.add_subcommand("list", "Show the header and the catalogue of an archive");
  list->footer(kListFooter);
  list->add_option("ARCHIVE", p.list.archive, "Archive or self-extracting executable")->required();
  list->add_flag("--json", p.list.json, "One JSON document instead of the table");

  CLI::App* extract = app.add_subcommand("extract", "Extract packages of an archive");
  extract->footer(kExtractFooter);
  extract->add_option("ARCHIVE", p.extract.archive, "Archive or self-extracting executable")
      ->required();
  extract->add_option("MEMBER", p.extract.members,
                      "Extract only these entries: names or shell patterns (end options with "
                      "-- when one begins with -)");
  extract->add_option("-p,--package", p.extractIndices, "Extract the package INDEX (repeatable)")
      ->type_name("INDEX")
      ->allow_extra_args(false);
  extract->add_option("-C,--directory", p.extract.directory,
                      "Extract relative to DIR (created when missing; default: .)")
      ->type_name("DIR");
  addThreads(extract, "decode");
  CLI::Option* verbose =
      extract->add_flag("-v,--verbose", p.extract.verbose, "Name every extracted file");
  CLI::Option* quiet = extract->add_flag(
      "-q,--quiet", p.extract.quiet, "No progress bar and no summary; errors only");
  quiet->excludes(verbose);
  CLI::Option* toStdout = extract->add_flag(
      "-O,--to-stdout", p.extract.toStdout,
      "Write the entries' data to standard output, one after the other, instead of files");
  CLI::Option* keep = extract->add_flag(
      "-k,--keep-old-files", p.keepOld,
      "Do not replace existing files: each one is an error and stays as it is");
  CLI::Option* skip = extract->add_flag("--skip-old-files", p.skipOld,
                                        "Do not replace existing files: leave them silently");
  keep->excludes(skip);
  toStdout->excludes(keep)->excludes(skip);

  CLI::App* verify = app.add_subcommand(
      "verify", "Decode every entry without writing it and check its size and checksum");
  verify->add_option("ARCHIVE", p.verify.archive, "Archive or self-extracting executable")
      ->required();
  addThreads(verify, "decode");
  CLI::Option* verifyQuiet =
      verify->add_flag("-q,--quiet", p.verify.quiet,
                       "No progress bar and no summary line; only damaged entries are shown");
  verify->add_flag("-v,--verbose", p.verify.verbose, "Name every entry checked, intact ones too")
      ->excludes(verifyQuiet);

  CLI::App* script =
      app.add_subcommand("script", "Print the decompressed installation script of an archive");
  script->add_option("ARCHIVE", p.script.archive, "Archive or self-extracting executable")
      ->required();

  // CLI11 would only say that a subcommand is missing.
  bool known = false;
  for (const CLI::App* sub : app.get_subcommands({}))
    if (argc > 1 && sub->get_name() == argv[1]) known = true;
  if (argc > 1 && argv[1][0] != '-' && !known) {
    ReportProblem(std::string("unknown subcommand \"") + argv[1] +
                  "\"; the subcommands are create, list, extract, verify and script");
    std::cerr << "Run 'zpa --help' for the usage.\n";
    return kExitUsage;
  }
  if (argc > 1 && argv[1][0] == '-') {
    std::string option = argv[1];
    option = option.substr(0, option.find('='));
    if (option != "-h" && option != "--help" && option != "--help-all" && option != "--version") {
      ReportProblem("unknown option " + option + "; it comes after a subcommand, or is one of "
                    "--help, --help-all and --version");
      std::cerr << "Run 'zpa --help' for the usage.\n";
      return kExitUsage;
    }
  }

  // Whatever follows "--" in create is a path, even one that begins with a
  // dash; CLI11 would end -p's list there and read the next word as an
  // option.
  std::vector<char*> args(argv, argv + argc);
  if (argc > 1 && std::string(argv[1]) == "create") {
    auto dashes = std::find_if(args.begin() + 2, args.end(),
                               [](const char* a) { return std::string(a) == "--"; });
    if (dashes != args.end()) {
      create.setTrailingPaths(std::vector<std::string>(dashes + 1, args.end()));
      args.erase(dashes, args.end());
    }
  }

  try {
    app.parse(static_cast<int>(args.size()), args.data());
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    std::string where = "zpa";
    for (CLI::App* sub : app.get_subcommands()) where += " " + sub->get_name();
    std::string words = e.what();
    // CLI11 says "arguments were not expected" also for options it does
    // not know; name the option.
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
      const CLI::App* at = app.get_subcommands().empty() ? &app : app.get_subcommands().back();
      for (const std::string& extra : at->remaining())
        if (extra.size() > 1 && extra[0] == '-') {
          words = "unknown option " + extra;
          break;
        }
    }
    ReportProblem(std::string(where == "zpa" ? "" : where.substr(4) + ": ") + words);
    std::cerr << "Run '" << where << " --help' for the usage.\n";
    return kExitUsage;
  }
  SetThreadCount(threads);

  try {
    if (create.parsed()) return create.run();
    if (list->parsed()) return RunList(p.list);
    if (extract->parsed()) return RunExtract(FinishExtract(p));
    if (verify->parsed()) return RunVerify(p.verify);
    if (script->parsed()) return RunScript(p.script);
  } catch (const UsageError& e) {
    std::string sub = app.get_subcommands().empty() ? "" : app.get_subcommands().front()->get_name();
    ReportProblem(sub + ": " + e.words);
    std::cerr << "Run 'zpa " << sub << " --help' for the usage.\n";
    return kExitUsage;
  }
  return kExitUsage;
}

}  // namespace zpa
