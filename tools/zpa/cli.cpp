// The command line, parsed with CLI11. Values that CLI11 cannot judge (the
// package groups of create, package indices, header texts) are checked
// here, so that every usage error ends the same way: a "zpa" line on
// standard error and exit code 2, before any file is touched.
#include "tools/zpa/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iostream>

#include "tools/zpa/commands.h"
#include "tools/zpa/messages.h"
#include "tools/zpa/names.h"
#include "tools/zpa/stub_location.h"

namespace zpa {
namespace {

struct UsageError {
  std::string words;
};

int16_t ParseIndex(const std::string& text) {
  errno = 0;
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value < -32768 || value > 32767)
    throw UsageError{"the package index \"" + text +
                     "\" is not a whole number from -32768 to 32767"};
  return static_cast<int16_t>(value);
}

// One -p group of create: INDEX[:NAME] followed by its paths.
PackageArgument ParsePackage(const std::vector<std::string>& group) {
  PackageArgument p;
  const std::string& head = group.front();
  size_t colon = head.find(':');
  p.index = ParseIndex(head.substr(0, colon));
  if (colon != std::string::npos) {
    p.name = head.substr(colon + 1);
    if (p.name.empty()) throw UsageError{"the package name after \"" + head + "\" is empty"};
    std::string why = TextProblem(p.name, 32);
    if (!why.empty()) throw UsageError{"the package name \"" + p.name + "\" " + why};
  }
  p.paths.assign(group.begin() + 1, group.end());
  if (p.paths.empty())
    throw UsageError{"package " + std::to_string(p.index) +
                     " has no files; give at least one PATH after -p " + head};
  return p;
}

void CheckText(const std::string& what, const std::string& text, size_t field) {
  std::string why = TextProblem(text, field);
  if (!why.empty()) throw UsageError{what + " " + why};
}

const char* kCreateFooter = R"(
Form: zpa create OUT -p INDEX[:NAME] PATH... [-p INDEX[:NAME] PATH...]... [OPTIONS]

Each -p starts a package: INDEX (-32768 to 32767) with an optional NAME of up
to 31 characters, then its files and directories. A directory contributes the
files below it under names relative to it; a file contributes its bare name.
Names are stored sorted, with backslash separators and the files' modification
times. OUT is replaced only once the new archive is complete.

Examples:
  zpa create app.zpa -p 1:Program build/app -p 2:Help docs/help.inf
  zpa create setup.exe --sfx --script install.scr -p 1 dist -p 30000:Runtime runtime
  zpa create setup.exe --stub my-stub.exe -p 1 dist
  zpa create data.zpa --store -p 1 assets)";

const char* kMainFooter = R"(
Exit codes:
  0        success
  1        a problem with an archive, an input file, the data or an output
           (standard output included); the message names the file
  2        a usage error: the command line is wrong; nothing was written
  98       libbz2 found itself inconsistent (an internal error of the library)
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
  CreateOptions create;
  std::string out;
  std::vector<std::vector<std::string>> groups;
  bool bzip2 = false;
  bool sfx = false;
  int level = -1;  // -0 to -9; -1 when none was given
  int revision = 0;
  ListOptions list;
  ExtractOptions extract;
  std::vector<std::string> extractIndices;
  bool keepOld = false;
  bool skipOld = false;
  VerifyOptions verify;
  ScriptOptions script;
};

// Why --sfx has no stub, and the two ways out.
std::string NoStubWords(const std::vector<std::string>& looked) {
  if (looked.empty())
    return "zpa cannot tell where its own executable is, so it cannot find the stub beside "
           "it; name one with --stub FILE";
  std::string words = "no stub is installed or built beside zpa (looked for ";
  for (size_t i = 0; i < looked.size(); ++i)
    words += (i == 0 ? "" : i + 1 == looked.size() ? " and " : ", ") + looked[i];
  return words + "); install it there or name one with --stub FILE";
}

CreateOptions FinishCreate(Parsed& p) {
  CreateOptions o = p.create;
  if (p.out.empty())
    throw UsageError{"the output archive OUT is missing; it comes before the first -p"};
  o.out = p.out;
  if (p.groups.empty()) throw UsageError{"no package given; give at least one: -p INDEX[:NAME] PATH..."};
  for (const auto& group : p.groups) {
    PackageArgument package = ParsePackage(group);
    for (const PackageArgument& earlier : o.packages)
      if (earlier.index == package.index)
        throw UsageError{"package index " + std::to_string(package.index) +
                         " is given twice; indices name packages and must differ"};
    o.packages.push_back(package);
  }
  if (p.level > 0 && o.store)
    throw UsageError{"--store and -" + std::to_string(p.level) +
                     " contradict each other: stored files take no compression level"};
  if (p.level == 0 && p.bzip2)
    throw UsageError{"--bzip2 and -0 contradict each other: -0 stores the files"};
  if (p.level == 0) o.store = true;
  if (p.level > 0) o.level = p.level;
  if (p.revision != 0) {
    if (o.stub || p.sfx)
      throw UsageError{"--revision applies to plain archives; a self-extracting one always "
                       "carries revision 3 at its start and 4 in its trailer"};
    o.revision = p.revision;
  }
  CheckText("the path prefix", o.prefix, 256);
  if (o.creator) CheckText("the creator text", *o.creator, 64);
  return o;
}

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

  CLI::App* create = app.add_subcommand(
      "create", "Write a plain archive, or with --sfx or --stub a self-extracting executable");
  create->footer(kCreateFooter);
  create->add_option("OUT", p.out, "The archive to write");
  create->add_option("-p,--package", p.groups, "INDEX[:NAME] PATH...: a package and its files")
      ->expected(1, CLI::detail::expected_max_vector_size)
      ->type_name("INDEX[:NAME] PATH...");
  create->add_option("--revision", p.revision, "Revision of a plain archive: 4 (default) or 3")
      ->check(CLI::IsMember({3, 4}));
  CLI::Option* stubFile =
      create->add_option("--stub", p.create.stub,
                         "Write a self-extracting executable: FILE, then the archive")
          ->type_name("FILE");
  create->add_flag("--sfx", p.sfx,
                   "Write a self-extracting executable with the stub installed or built "
                   "beside zpa")
      ->excludes(stubFile);
  create->add_option("--prefix", p.create.prefix,
                     "Path prefix put in front of every name on extraction (end a directory "
                     "with a backslash)")
      ->type_name("TEXT");
  create->add_option("--script", p.create.script, "Installation script (a text file)")
      ->type_name("FILE");
  create->add_option("--extended-data", p.create.extendedData, "Extended data block")
      ->type_name("FILE");
  create->add_option("--creator", p.create.creator,
                     "Creator field of the header (default: zpa and its version)")
      ->type_name("TEXT");
  CLI::Option* store = create->add_flag("--store", p.create.store, "Store the files uncompressed");
  CLI::Option* bzip2 = create->add_flag(
      "--bzip2", p.bzip2,
      "Compress the files with bzip2 (the default); -1 to -9 choose its block size, "
      "100k to 900k (default -9); -0 stores like --store. A file that bzip2 cannot "
      "shrink is stored");
  store->excludes(bzip2);
  for (int level = 0; level <= 9; ++level)
    create->add_flag_callback("-" + std::to_string(level), [&p, level] { p.level = level; })
        ->group("");  // described with --bzip2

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

  try {
    app.parse(argc, argv);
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

  try {
    if (create->parsed()) {
      CreateOptions options = FinishCreate(p);
      if (p.sfx) {
        std::vector<std::string> looked;
        options.stub = FindDefaultStub(&looked);
        if (options.stub->empty()) {
          ReportProblem("create --sfx: " + NoStubWords(looked));
          return kExitDataProblem;
        }
      }
      return RunCreate(options);
    }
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
