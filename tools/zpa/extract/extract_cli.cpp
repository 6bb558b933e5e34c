// The command line of `zpa extract`: its options and its help, turned into
// ExtractOptions for RunExtract.
#include <CLI/CLI.hpp>

#include "tools/zpa/cli_values.h"
#include "tools/zpa/commands.h"
#include "tools/zpa/subcommand.h"
#include "tools/zpa/thread_count.h"

namespace zpa {
namespace {

// Parsing and running are two steps here. While the command line is parsed, CLI11 writes through
// references into one shared Values; the returned callback then turns the raw package texts and
// the two existing-file flags into a private ExtractOptions, sets the thread count and returns the
// result of RunExtract as its own. Conflicting flags are refused during parsing, so the callback
// doesn't check for them.
const char* FOOTER = R"(
Without -p every package is extracted, in archive order; with -p the packages
given, in that order. MEMBER names an entry as listed (either separator, case
ignored) or is a shell pattern; a directory part selects all below it.
--exclude leaves out the entries it matches, with the patterns of create:
one without a slash matches any component of the name, one with a slash the
whole name. Directories that the stored names need are created below DIR.

Each file is written under a temporary name beside its final one and renamed
into place only once its size and checksum are right, so an existing file is
replaced only by a complete, checked one, and an interruption leaves no
partial file. Symbolic links in the target are never followed; the archive
being read and read-only files are never replaced. Entries that fail are
named on standard error; the exit code is then 1. A failure that would
repeat for every further entry (no space left, a read-only file system)
ends the run at the first one.

Examples:
  zpa extract app.zpa -C /tmp/app
  zpa extract setup.exe -p 30000
  zpa extract app.zpa 'docs\*.txt' -O | less
  zpa extract app.zpa --exclude '*.hlp' -C /opt/app
  zpa extract app.zpa -k -C /opt/app    # an existing file is an error)";

// Holds what the parser writes to. The fields from indices on are those that need a conversion or
// a call before RunExtract can start.
struct Values {
  ExtractOptions options;
  std::vector<std::string> indices;
  bool keepOld = false;
  bool skipOld = false;
  int threads = 0;
};

}  // namespace

Subcommand AddExtractCommand(CLI::App* parent) {
  // The options registered below keep references into this object, so it must outlive this
  // function; the callback's copy of the pointer keeps it alive.
  auto v = std::make_shared<Values>();
  ExtractOptions& o = v->options;
  CLI::App* sub = NewSubcommand(parent, "extract", "Extract packages of an archive", FOOTER);
  sub->add_option("ARCHIVE", o.archive, "Archive or self-extracting executable")->required();
  sub->add_option("MEMBER", o.members,
                  "Extract only these entries: names or shell patterns (end options with -- "
                  "when one begins with -)");
  // One value per -p: a vector option would otherwise go on taking arguments, and in "-p 3
  // app.zpa" it would swallow the archive's name.
  sub->add_option("-p,--package", v->indices, "Extract the package INDEX (repeatable)")
      ->type_name("INDEX")
      ->allow_extra_args(false);
  sub->add_option("-C,--directory", o.directory,
                  "Extract relative to DIR (created when missing; default: .)")
      ->type_name("DIR");
  sub->add_option("--exclude", o.excludes,
                  "Leave out the entries matching PATTERN (repeatable; without a slash it "
                  "matches a name, with one a path)")
      ->type_name("PATTERN")
      ->allow_extra_args(false);
  AddThreadsOption(sub, "decode", &v->threads);
  CLI::Option* verbose = sub->add_flag("-v,--verbose", o.verbose, "Name every extracted file");
  sub->add_flag("-q,--quiet", o.quiet, "No progress bar and no summary; errors only")
      ->excludes(verbose);
  CLI::Option* toStdout = sub->add_flag(
      "-O,--to-stdout", o.toStdout,
      "Write the entries' data to standard output, one after the other, instead of files "
      "(not to a terminal)");
  CLI::Option* keep =
      sub->add_flag("-k,--keep-old-files", v->keepOld,
                    "Do not replace existing files: each one is an error and stays as it is");
  CLI::Option* skip = sub->add_flag("--skip-old-files", v->skipOld,
                                    "Do not replace existing files: leave them silently");
  keep->excludes(skip);
  // With -O no file is looked up in the target, so a policy for existing files would have nothing
  // to act on.
  toStdout->excludes(keep)->excludes(skip);
  return {sub,
          [v] {
            // A copy, so that the packages added here don't pile up in the shared Values.
            ExtractOptions options = v->options;
            // Order and repeats are kept: "-p 3 -p 1 -p 3" gives 3, 1, 3, and RunExtract drops the
            // second 3. With no -p the list stays empty, which RunExtract takes as every package.
            for (const std::string& text : v->indices) options.packages.push_back(ParseIndex(text));
            // At most one of the two flags is set, as they exclude each other; with neither, the
            // default policy of ExtractOptions stands.
            if (v->keepOld) options.existing = ExistingPolicy::KEEP;
            if (v->skipOld) options.existing = ExistingPolicy::SKIP;
            SetThreadCount(v->threads);
            return RunExtract(options);
          },
          nullptr};
}

}  // namespace zpa
