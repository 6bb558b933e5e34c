// zpa verify: every entry of every package decoded by the reader without
// writing, its size and checksum compared with its header; one line per
// damaged entry (or one left unchecked for want of memory) and a summary on
// standard output.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "platform/forwarding.h"
#include "tools/zpa/archive_file.h"
#include "tools/zpa/catalogue.h"
#include "tools/zpa/commands.h"
#include "tools/zpa/entry_size.h"
#include "tools/zpa/interrupt.h"
#include "tools/zpa/messages.h"
#include "tools/zpa/output_names.h"
#include "tools/zpa/progress.h"
#include "tools/zpa/subcommand.h"
#include "tools/zpa/thread_count.h"

namespace zpa {
namespace {

// Decodes the packages without writing files and sorts each entry's outcome into intact, damaged
// or unchecked, with ShortOfMemory picking out the last kind. RunVerify adds up the compressed
// sizes for the bar, puts CountedReads in place of the platform's file calls and attaches a
// VerifyObserver to the archive before it walks the packages. During the walk the reads move the
// bar and the observer prints lines and counts; afterwards RunVerify undoes both hooks and makes
// the summary and exit code from the observer's counters and its own count of packages that
// stopped early.
bool ShortOfMemory(const EntryOutcome& outcome) {
  return outcome.code == ERROR_NOT_ENOUGH_MEMORY || outcome.code == ARCERR_OUT_OF_MEMORY ||
         (outcome.reason == EntryFailure::DECODE_FAILED && outcome.bzip2Code == -3);  // BZ_MEM_ERROR
}

// Holds borrowed pointers, which must outlive it. package_ points at RunVerify's current, so
// changing that variable is enough to make the lines name the next package.
class VerifyObserver final : public EntryObserver {
 public:
  VerifyObserver(QVArchive* archive, int16_t* package, Progress* progress, bool verbose)
      : archive_(archive), package_(package), progress_(progress), verbose_(verbose) {}

  // To be called before each package's walk, so that the cursor looks up the headers in that
  // package's entries.
  void startPackage(const CataloguePackage* package) { cursor_.start(package); }

  void entryDone(const QVFileHeader& header, const EntryOutcome& outcome) override {
    const CatalogueEntry* entry = cursor_.next(header);
    // Sets the bar to the exact sum of compressed sizes, correcting what CountedReads added
    // meanwhile. If the reads of a first entry of 1000 bytes came to 1050, the bar goes back to
    // 1000; if decoding stopped after 300, it goes on to 1000.
    finished_ += GetU32(header.compressedSize);
    progress_->moveTo(finished_);
    // Counts the entries put down as unchecked too, because RunVerify compares this number with
    // the entries the catalogue lists.
    ++checked_;
    // The names that zpa extract refuses fail here too.
    std::string words = outcome.extracted ? OutputNameProblem(outcome.path)
                                          : Failure(header, outcome, entry, *archive_);
    if (words.empty()) {
      if (verbose_)
        WriteOutputLine("ok       package " + std::to_string(*package_) + "  " +
                        Printable(outcome.path));
      return;
    }
    // Here the data decoded well and only the name is refused; the entry still counts as damaged.
    if (outcome.extracted) words = "not extractable: " + words;
    // Data that could not be decoded for want of memory may well be intact.
    if (!outcome.extracted && ShortOfMemory(outcome)) {
      ++unchecked_;
      WriteOutputLine("UNCHECKED package " + std::to_string(*package_) + "  " +
                      Printable(outcome.path) + ": out of memory; the entry was not checked");
      return;
    }
    ++damaged_;
    WriteOutputLine("DAMAGED  package " + std::to_string(*package_) + "  " +
                    Printable(outcome.path) + ": " + words);
  }

  int checked() const { return checked_; }
  int damaged() const { return damaged_; }
  int unchecked() const { return unchecked_; }

 private:
  QVArchive* archive_;
  const int16_t* package_;
  Progress* progress_;
  bool verbose_;
  int checked_ = 0;
  int damaged_ = 0;
  int unchecked_ = 0;
  EntryCursor cursor_;
  uint64_t finished_ = 0;  // archive bytes of the entries done
};

// The bar of verify moves by the archive bytes read, within an entry too.
class CountedReads final : public platform::ForwardingFiles {
 public:
  CountedReads(platform::Files* host, int fd, Progress* progress)
      : ForwardingFiles(host), fd_(fd), progress_(progress) {}
  // Only reads of the archive's own handle move the bar. A result of 0 or less is left out, since
  // a negative one would turn into a huge unsigned count.
  int read(int fd, void* buf, unsigned count) override {
    int n = ForwardingFiles::read(fd, buf, count);
    if (fd == fd_ && n > 0) progress_->advance(static_cast<uint64_t>(n));
    return n;
  }

 private:
  int fd_;
  Progress* progress_;
};

std::string Count(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

int RunVerify(const VerifyOptions& options) {
  ArchiveFile file;
  if (!file.open(options.archive)) return EXIT_DATA_PROBLEM;
  QVArchive& archive = file.archive();

  const std::vector<CataloguePackage>& catalogue = file.catalogue();
  // May be shorter than the catalogue: packages that share an index are reached through the first
  // one only, and the difference is reported at the end.
  std::vector<int16_t> indices = PackageIndices(archive);
  uint64_t total = 0;
  for (int16_t index : indices)
    for (const CatalogueEntry& e : FirstPackage(catalogue, index)->entries)
      total += GetU32(e.header.compressedSize);

  WatchInterrupts(false);  // nothing to clean up but the bar
  // A total of 0 disables the bar, which is how quiet turns it off.
  Progress progress("verify", options.quiet ? 0 : total);
  int16_t current = 0;
  VerifyObserver observer(&archive, &current, &progress, options.verbose);
  CountedReads reads(platform::Current().files, archive.archiveHandle(), &progress);
  // A copy of the current platform in which only the file calls are replaced; CountedReads
  // forwards to the original ones. Both locals must stay alive until the previous platform is
  // restored below.
  platform::Platform counting = platform::Current();
  counting.files = &reads;
  platform::Platform* previous = platform::SetCurrent(&counting);
  archive.setEntryObserver(&observer);
  int stoppedPackages = 0;
  for (int16_t index : indices) {
    current = index;
    const CataloguePackage* package = FirstPackage(catalogue, index);
    observer.startPackage(package);
    size_t declared = package->entries.size();
    // checked() runs on across packages, so the difference gives this package's share. With 5
    // entries declared and the count going from 12 to 15, reached is 3 and the walk stopped early.
    int before = observer.checked();
    ResultCode rc = archive.verifyPackage(index);
    // A damaged entry has its own line; the walk's code needs one only when
    // the walk stopped before the package's end, as an unknown method
    // always stops it.
    size_t reached = static_cast<size_t>(observer.checked() - before);
    if (rc != NO_ERROR && (reached < declared || rc == ARCERR_UNKNOWN_METHOD)) {
      ++stoppedPackages;
      // Lack of memory changes only the word at the start of the line; the package still counts as
      // stopped, so the run does not end as clean.
      bool memory = rc == ERROR_NOT_ENOUGH_MEMORY || rc == ARCERR_OUT_OF_MEMORY;
      WriteOutputLine((memory ? "UNCHECKED " : "DAMAGED  ") + DescribeWalkResult(rc, index) + " (error " +
                      std::to_string(rc) + ")");
    }
  }
  // The observer and the platform copy are locals of this function, so both are detached before it
  // returns. The bar is erased before the summary is printed, which would otherwise land on the
  // same terminal line.
  archive.setEntryObserver(nullptr);
  platform::SetCurrent(previous);
  progress.finish();

  // For example, three packages of which two share an index give two indices and one unreachable
  // package. These are reported but leave the exit code as it is.
  int unreachable = static_cast<int>(catalogue.size() - indices.size());
  std::string summary = Printable(options.archive) + ": " + Count(observer.checked(), "entry", "entries") +
                        " in " + Count(static_cast<int>(indices.size()), "package", "packages");
  bool clean = observer.damaged() == 0 && stoppedPackages == 0 && observer.unchecked() == 0;
  if (clean) {
    if (!options.quiet) std::printf("%s: all intact\n", summary.c_str());
  } else {
    summary += ": " + Count(observer.damaged(), "entry", "entries") + " damaged";
    if (observer.unchecked() > 0)
      summary += ", " + Count(observer.unchecked(), "entry", "entries") +
                 " not checked for want of memory";
    if (stoppedPackages > 0)
      summary += ", " + Count(stoppedPackages, "package", "packages") + " not read to the end";
    std::printf("%s\n", summary.c_str());
  }
  if (unreachable > 0)
    std::printf("%s: %s share an index with an earlier one and cannot be extracted\n",
                Printable(options.archive).c_str(), Count(unreachable, "package", "packages").c_str());
  // When this returns false, even a clean run ends with EXIT_DATA_PROBLEM.
  if (!FinishStandardOutput()) return EXIT_DATA_PROBLEM;
  return clean ? EXIT_OK : EXIT_DATA_PROBLEM;
}

Subcommand AddVerifyCommand(CLI::App* parent) {
  struct Values {
    VerifyOptions options;
    int threads = 0;
  };
  // The parser writes into these fields after this function has returned. The run callback holds a
  // copy of the shared pointer, which keeps them alive.
  auto v = std::make_shared<Values>();
  CLI::App* sub = NewSubcommand(
      parent, "verify", "Decode every entry without writing it and check its size and checksum",
      R"(
Each damaged entry gets a line on standard output that begins with DAMAGED
and says why (one that memory was too short to decode: UNCHECKED), then a
summary line follows; the exit code is 1 when any entry is damaged or
unchecked or holds a name that zpa extract would refuse. Nothing is written.

Examples:
  zpa verify setup.exe
  zpa verify -q app.zpa && echo intact
  zpa verify -v -j 1 app.zpa    # every entry named, on one thread)");
  sub->add_option("ARCHIVE", v->options.archive, "Archive or self-extracting executable")
      ->required();
  AddThreadsOption(sub, "decode", &v->threads);
  CLI::Option* quiet =
      sub->add_flag("-q,--quiet", v->options.quiet,
                    "No progress bar and no summary line; only damaged entries are shown");
  sub->add_flag("-v,--verbose", v->options.verbose, "Name every entry checked, intact ones too")
      ->excludes(quiet);
  return {sub,
          [v] {
            // Has to come before RunVerify, whose decoding uses the count; without -j the value is
            // 0, which means one thread per processor.
            SetThreadCount(v->threads);
            return RunVerify(v->options);
          },
          nullptr};
}

}  // namespace zpa
