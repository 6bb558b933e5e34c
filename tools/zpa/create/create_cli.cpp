// The options of zpa create, parsed with CLI11. A -T list belongs to the
// package whose -p came before it, so the order in which CLI11 met the
// options decides; PATHs after "--" (which the caller takes off the command
// line, as CLI11 would read an option there) belong to the last package.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdlib>

#include "tools/zpa/cli_values.h"
#include "tools/zpa/commands.h"
#include "tools/zpa/help_format.h"
#include "tools/zpa/messages.h"
#include "tools/zpa/names.h"
#include "tools/zpa/create/stub_location.h"
#include "tools/zpa/subcommand.h"
#include "tools/zpa/thread_count.h"

namespace zpa {
namespace {

const char* USAGE =
    "zpa create OUT -p INDEX[:NAME] [PATH...] [-T LIST] [-p ...]... [OPTIONS] [-- PATH...]";

const char* FOOTER = R"(
Each -p starts a package: INDEX (-32768 to 32767) with an optional NAME of up
to 31 characters, then its files and directories; -T LIST after it adds the
paths that LIST names, one a line ("-": standard input; --null: NUL-separated,
as find -print0 writes them). A directory contributes the files below it under
names relative to it; a file keeps the relative path it is named by, less a
leading ./, as tar keeps it (absolute paths and .. are refused). -C DIR reads
the PATHs and listed names relative to DIR (the -T lists themselves, OUT and
the other files stay relative to the current directory). OUT "-" writes the
archive to standard output. OUT is replaced only once the new archive is
complete.

What an archive keeps: names (sorted, backslash-separated), sizes, checksums
and modification times in whole seconds from 1970 to 2106. Empty directories,
modes (an executable bit) and owners are not kept: zpa says so once per kind.
Symbolic links inside a directory are refused unless -h stores what they
point to. SOURCE_DATE_EPOCH, when set, clamps later times to it.

A self-extractor (--sfx or --stub) is checked before it is written: the stub
must be a Tesmor stub, and package 30000, when present, must hold TESMOR.EXE
(0.9.14 or later) and ZPARTL.DLL at its top; --no-check skips that.

Examples:
  zpa create app.zpa -p 1:Program build/app -p 2:Help docs/help.inf
  zpa create setup.exe --sfx --script install.scr -p 1 dist \
      -p 30000:Runtime runtime
  zpa create setup.exe --stub my-stub.exe -p 1 dist
  cd dist && find . -name '*.dll' -print0 |
      zpa create ../libs.zpa -p 1 -T - --null
  zpa create docs.zpa -C build/docs -p 1 manual/index.inf -p 2 notes.txt
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) \
      zpa create app.zpa -p 1 dist --exclude '*.o')";

// One -p group: INDEX[:NAME] followed by its paths.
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
  return p;
}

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

class CreateCommandLine {
 public:
  // Adds the subcommand "create" to `parent`.
  explicit CreateCommandLine(CLI::App* parent);

  CLI::App* app() const { return sub_; }
  // The paths that followed "--"; they belong to the last package.
  void setTrailingPaths(std::vector<std::string> paths);
  // Checks the parsed values and runs create; throws UsageError.
  int run();

 private:
  CreateOptions finish();

  CLI::App* sub_;
  CreateOptions options_;
  std::string out_;
  std::vector<std::vector<std::string>> groups_;
  std::vector<std::string> lists_;     // -T, in the order given
  std::vector<std::string> trailing_;  // PATHs after "--"
  std::string mtime_;
  bool clampMtime_ = false;
  bool noCheck_ = false;
  bool bzip2_ = false;
  bool sfx_ = false;
  int threads_ = 0;  // -j; 0: one per processor
  int level_ = -1;  // -0 to -9; -1 when none was given
  int revision_ = 0;
};

CreateCommandLine::CreateCommandLine(CLI::App* parent) {
  auto formatter = std::make_shared<HelpFormatter>(USAGE);
  formatter->addEntryAfter("--bzip2", "-0, -1 ... -9",
                           "-1 to -9 choose bzip2's block size, 100k to 900k (default -9); -0 "
                           "stores like --store");
  sub_ = parent->add_subcommand(
      "create", "Write a plain archive, or with --sfx or --stub a self-extracting executable");
  sub_->formatter(formatter);
  sub_->footer(FOOTER);
  // -h is --dereference here, as in tar.
  sub_->set_help_flag("--help", "Show this help and exit");
  sub_->add_option("OUT", out_, "The archive to write (\"-\": standard output)");
  sub_->add_option("-p,--package", groups_,
                   "A package: its INDEX (-32768 to 32767), an optional NAME, its files and "
                   "directories")
      ->expected(1, CLI::detail::expected_max_vector_size)
      ->type_name("INDEX[:NAME] [PATH...]");
  CLI::Option* lists =
      sub_->add_option("-T,--files-from", lists_,
                       "Add the paths named in LIST to the package before it (\"-\": "
                       "standard input)")
          ->type_name("LIST")
          ->allow_extra_args(false);
  sub_->add_option("-C,--directory", options_.directory,
                   "Read the PATHs and the names in -T lists relative to DIR: names are "
                   "stored as given there")
      ->type_name("DIR");
  sub_->add_flag("--null", options_.nullSeparated, "-T lists are NUL-separated, not by lines")
      ->needs(lists);
  sub_->add_option("--exclude", options_.excludes,
                   "Leave out files and directories matching PATTERN (repeatable; without a "
                   "slash it matches a name, with one a path)")
      ->type_name("PATTERN")
      ->allow_extra_args(false);
  sub_->add_flag("-h,--dereference", options_.dereference,
                 "Store the files that symbolic links point to, instead of refusing links");
  CLI::Option* stubFile =
      sub_->add_option("--stub", options_.stub,
                       "Write a self-extracting executable: FILE (a Tesmor stub), then the "
                       "archive (not with --sfx)")
          ->type_name("FILE");
  CLI::Option* sfx = sub_->add_flag("--sfx", sfx_,
                                    "Write a self-extracting executable with the stub installed "
                                    "or built beside zpa");
  sfx->excludes(stubFile);
  sub_->add_flag("--no-check", noCheck_,
                 "Write the self-extractor even when it cannot work (no check of the stub or "
                 "of package 30000)");
  sub_->add_option("--revision", revision_, "Revision of a plain archive: 4 (default) or 3")
      ->type_name("N")
      ->check(CLI::IsMember({3, 4}).description(""));
  sub_->add_option("--prefix", options_.prefix,
                   "Path prefix put in front of every name on extraction: a relative directory "
                   "ending in a backslash")
      ->type_name("DIR\\");
  sub_->add_option("--script", options_.script, "Installation script (a text file)")
      ->type_name("FILE");
  sub_->add_option("--extended-data", options_.extendedData, "Extended data block")
      ->type_name("FILE");
  sub_->add_option("--creator", options_.creator,
                   "Creator field of the header (default: zpa and its version)")
      ->type_name("TEXT");
  AddThreadsOption(sub_, "compress", &threads_);
  CLI::Option* store =
      sub_->add_flag("--store", options_.store, "Store the files uncompressed (-0)");
  CLI::Option* bzip2 = sub_->add_flag(
      "--bzip2", bzip2_,
      "Compress the files with bzip2 (the default); a file that bzip2 cannot shrink is stored");
  store->excludes(bzip2);
  for (int level = 0; level <= 9; ++level)
    sub_->add_flag_callback("-" + std::to_string(level), [this, level] { level_ = level; })
        ->group("");  // shown as one entry after --bzip2
  CLI::Option* mtime =
      sub_->add_option("--mtime", mtime_,
                       "Give every file this time: @SECONDS, YYYY-MM-DD, YYYY-MM-DDTHH:MM:SS "
                       "(UTC) or the time of a FILE")
          ->type_name("DATE");
  sub_->add_flag("--clamp-mtime", clampMtime_, "With --mtime: only files later than DATE get it")
      ->needs(mtime);
  sub_->add_flag("-q,--quiet", options_.quiet, "No warnings and no summary, only errors");
}

void CreateCommandLine::setTrailingPaths(std::vector<std::string> paths) {
  trailing_ = std::move(paths);
}

CreateOptions CreateCommandLine::finish() {
  CreateOptions o = options_;
  if (out_.empty())
    throw UsageError{"the output archive OUT is missing; it comes before the first -p"};
  o.out = out_;
  if (groups_.empty())
    throw UsageError{"no package given; give at least one: -p INDEX[:NAME] PATH..."};
  for (const auto& group : groups_) {
    PackageArgument package = ParsePackage(group);
    for (const PackageArgument& earlier : o.packages)
      if (earlier.index == package.index)
        throw UsageError{"package index " + std::to_string(package.index) +
                         " is given twice; indices name packages and must differ"};
    o.packages.push_back(package);
  }
  // Each -T goes to the package whose -p was met last before it. CLI11
  // records every value it took, so a group ends after its size in values.
  size_t package = 0, taken = 0, list = 0;
  bool seenPackage = false;
  for (const CLI::Option* option : sub_->parse_order()) {
    if (option->check_name("-p")) {
      if (seenPackage && taken == groups_[package].size() && package + 1 < groups_.size()) {
        ++package;
        taken = 0;
      }
      seenPackage = true;
      ++taken;
    } else if (option->check_name("-T") && list < lists_.size()) {
      if (!seenPackage)
        throw UsageError{"-T " + lists_[list] + " comes before any -p; give -p INDEX first"};
      o.packages[package].lists.push_back(lists_[list++]);
    }
  }
  int fromStdin = 0;
  for (const std::string& l : lists_) fromStdin += l == "-";
  if (fromStdin > 1) throw UsageError{"-T - is given twice; standard input can be read once"};
  o.packages.back().paths.insert(o.packages.back().paths.end(), trailing_.begin(),
                                 trailing_.end());
  for (const PackageArgument& p : o.packages)
    if (p.paths.empty() && p.lists.empty())
      throw UsageError{"package " + std::to_string(p.index) +
                       " has no files; give at least one PATH (or -T LIST) after -p " +
                       std::to_string(p.index)};

  if (level_ > 0 && o.store)
    throw UsageError{"--store and -" + std::to_string(level_) +
                     " contradict each other: stored files take no compression level"};
  if (level_ == 0 && bzip2_)
    throw UsageError{"--bzip2 and -0 contradict each other: -0 stores the files"};
  if (level_ == 0) o.store = true;
  if (level_ > 0) o.level = level_;
  if (revision_ != 0) {
    if (o.stub || sfx_)
      throw UsageError{"--revision applies to plain archives; a self-extracting one always "
                       "carries revision 3 at its start and 4 in its trailer"};
    o.revision = revision_;
  }
  if (noCheck_ && !o.stub && !sfx_)
    throw UsageError{"--no-check applies to self-extractors; give --sfx or --stub FILE with it"};
  o.checkStub = !noCheck_;
  CheckText("the path prefix", o.prefix, 256);
  if (o.creator) CheckText("the creator text", *o.creator, 64);
  if (!mtime_.empty()) o.times.mtime = ParseDate("--mtime", mtime_);
  o.times.clamp = clampMtime_;
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(epoch, &end, 10);
    if (*end != '\0' || errno != 0 || value < 0)
      throw UsageError{std::string("SOURCE_DATE_EPOCH=") + epoch +
                       " is not a number of seconds since 1970"};
    o.times.sourceDateEpoch = value;
  }
  return o;
}

int CreateCommandLine::run() {
  CreateOptions options = finish();
  if (threads_ > 0) SetThreadCount(threads_);
  if (sfx_) {
    std::vector<std::string> looked;
    options.stub = FindDefaultStub(&looked);
    if (options.stub->empty()) {
      ReportProblem("create --sfx: " + NoStubWords(looked));
      return EXIT_DATA_PROBLEM;
    }
  }
  return RunCreate(options);
}

}  // namespace

Subcommand AddCreateCommand(CLI::App* parent) {
  auto create = std::make_shared<CreateCommandLine>(parent);
  return {create->app(), [create] { return create->run(); },
          [create](std::vector<std::string> paths) { create->setTrailingPaths(std::move(paths)); }};
}

}  // namespace zpa
