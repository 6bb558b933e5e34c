// zpa extract: the chosen packages through the reader's extractPackage,
// with the reader's file creation taken over by StagedOutput, so that an
// entry counts as extracted only complete and checked, and a file that was
// there is replaced only then. Each entry that
// fails or is refused is reported once, by the host path where the cause
// lies or by the entry's name where the data are at fault; a cause that
// would repeat for every further entry (no space, a read-only file system)
// ends the run at its first entry, and further failures of one cause are
// counted in one line instead of a line each.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "archive/entry_path.h"
#include "platform/os2.h"
#include "platform/posix/host_platform.h"
#include "tools/zpa/archive_file.h"
#include "tools/zpa/catalogue.h"
#include "tools/zpa/commands.h"
#include "tools/zpa/entry_size.h"
#include "tools/zpa/interrupt.h"
#include "tools/zpa/messages.h"
#include "tools/zpa/output_names.h"
#include "tools/zpa/progress.h"
#include "tools/zpa/extract/staged_output.h"
#include "tools/zpa/extract/target_dirs.h"

namespace zpa {
namespace {

template <size_t N>
std::string Field(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

std::string Count(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The totals that the summary and the warnings give, once each.
struct Tally {
  uint64_t extracted = 0;
  uint64_t bytes = 0;
  uint64_t failed = 0;
  uint64_t skipped = 0;
  uint64_t kept = 0;      // of failed: existing files that -k refused
  uint64_t readOnly = 0;  // of failed: read-only files left
  uint64_t badNames = 0;  // of failed: names that cannot be files here
  uint64_t withoutTime = 0;
  uint64_t timesNotSet = 0;
};

// How a directory's refusal names the entry it stopped (staged_output.cpp).
constexpr const char* OF_ENTRY = "; the entry ";

// Failures that every further entry would meet as well.
bool EndsTheRun(int err) { return err == ENOSPC || err == EDQUOT || err == EROFS; }

// One cause of failed entries: the words without the entry they name, and
// the error; its first entry is reported, the others counted.
struct Cause {
  std::string words;
  int err;
  uint64_t more = 0;  // entries after the first
  std::string where;  // the first one's host path
};

class ExtractObserver final : public EntryObserver {
 public:
  ExtractObserver(const ExtractOptions& options, QVArchive* archive, StagedOutput* staged,
                  MemberSelection* selection, Progress* progress)
      : options_(options), archive_(archive), staged_(staged), selection_(selection),
        progress_(progress) {}

  void entryDone(const QVFileHeader& header, const EntryOutcome& outcome) override {
    ++reached_;
    entry_ = cursor_.next(header);
    judge(header, outcome);
    staged_->endEntry();
  }

  void startPackage(const CataloguePackage* package) { cursor_.start(package); }

  // A signal ends the walk at the next block of output.
  bool continueWalk() override { return InterruptSignal() == 0; }

  const Tally& tally() const { return tally_; }
  // Why the run ended before its end ("" when it did not).
  const std::string& ended() const { return ended_; }
  const std::vector<Cause>& causes() const { return causes_; }
  // Entries the walks have reached so far.
  size_t reached() const { return reached_; }
  bool outputBroken() const { return outputBroken_; }

 private:
  void judge(const QVFileHeader& header, const EntryOutcome& outcome) {
    OutputState state = staged_->state();
    if (state == OutputState::NOT_SELECTED || state == OutputState::INTERRUPTED) return;
    if (state == OutputState::NONE && !selection_->selects(Field(header.name))) return;
    if (InterruptSignal() != 0) return;
    finished_ += GetU32(header.fileSize);
    progress_->moveTo(finished_);
    std::string shown = Printable(outcome.path);
    if (state == OutputState::SKIPPED) {
      ++tally_.skipped;
      if (options_.verbose) say("left as it is: " + shown);
      return;
    }
    if (outcome.extracted && state == OutputState::OPEN) {
      bool timesSet = true;
      uint32_t modified = GetU32(header.timeStamp), accessed = GetU32(header.secondTimeStamp);
      if (staged_->commit(modified, accessed, &timesSet)) {
        ++tally_.extracted;
        tally_.bytes += GetU32(header.fileSize);
        if (modified == 0 && !options_.toStdout) ++tally_.withoutTime;
        if (!timesSet) ++tally_.timesNotSet;
        if (options_.verbose) say(shown);
        return;
      }
      if (staged_->state() == OutputState::INTERRUPTED) return;
      ++tally_.failed;
      reportRefusal();
      return;
    }
    ++tally_.failed;
    if (state == OutputState::KEPT || state == OutputState::READ_ONLY) {
      ++(state == OutputState::KEPT ? tally_.kept : tally_.readOnly);
      reportRefusal();
      return;
    }
    if (state == OutputState::REFUSED) {
      if (staged_->hostPath().empty()) {
        ++tally_.badNames;
        ReportError(options_.archive, shown + ": not extracted: " + staged_->refusal());
      } else {
        reportRefusal();
      }
      return;
    }
    if (outcome.reason == EntryFailure::WRITE_FAILED && staged_->writeErrno() != 0) {
      if (staged_->writeErrno() == EINTR && InterruptSignal() != 0) {
        --tally_.failed;
        return;
      }
      if (options_.toStdout) {
        ReportSystemError("standard output", "cannot be written", staged_->writeErrno());
        outputBroken_ = true;
        staged_->stopAll();
      } else {
        reportFailure(staged_->hostPath(), "cannot be written; the file is not extracted",
                      staged_->writeErrno());
      }
      return;
    }
    ReportError(options_.archive, shown + ": " + Failure(header, outcome, entry_, *archive_));
  }

  void reportRefusal() {
    bool ofDirectory = staged_->refusal().find(OF_ENTRY) != std::string::npos;
    if (staged_->refusalErrno() == 0 && !ofDirectory)
      return ReportError(staged_->hostPath(), staged_->refusal());
    reportFailure(staged_->hostPath(), staged_->refusal(), staged_->refusalErrno());
  }

  // A failure of a directory (its words name the entry) or with an error of
  // the system: the first of its cause is reported, the others counted;
  // one that every further entry would meet ends the run. A directory's
  // cause is its own; an error of the system is one cause wherever it
  // strikes.
  void reportFailure(const std::string& where, const std::string& words, int err) {
    size_t entryPart = words.find(OF_ENTRY);
    std::string key = words.substr(0, entryPart);
    if (entryPart != std::string::npos) key += "\n" + where;
    for (Cause& c : causes_)
      if (c.err == err && c.words == key) {
        ++c.more;
        return;
      }
    causes_.push_back(Cause{key, err, 0, where});
    if (err != 0)
      ReportSystemError(where, words, err);
    else
      ReportError(where, words);
    if (EndsTheRun(err) && ended_.empty()) {
      ended_ = std::strerror(err);
      staged_->stopAll();
    }
  }

  // Names go to standard output, unless the data do.
  void say(const std::string& line) {
    if (!options_.toStdout) return WriteOutputLine(line);
    ClearProgressLine();
    std::fprintf(stderr, "%s\n", line.c_str());
  }

  const ExtractOptions& options_;
  QVArchive* archive_;
  StagedOutput* staged_;
  MemberSelection* selection_;
  Progress* progress_;
  Tally tally_;
  std::vector<Cause> causes_;
  std::string ended_;
  bool outputBroken_ = false;
  EntryCursor cursor_;
  const CatalogueEntry* entry_ = nullptr;
  uint64_t finished_ = 0;  // the sizes of the selected entries done
  size_t reached_ = 0;
};

// Creates the target directory and its missing parents.
bool MakeTarget(const std::string& dir) {
  std::string partial;
  for (size_t i = 0; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    partial = dir.substr(0, i);
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
      ReportSystemError(dir, "the target directory cannot be created", errno);
      return false;
    }
  }
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    ReportError(dir, "the target is not a directory");
    return false;
  }
  return true;
}

mode_t FileModeFromUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The reader's file calls go through `files` while it lives.
class PlatformFiles {
 public:
  explicit PlatformFiles(platform::Files* files) : mine_(posixhost::HostPlatform()) {
    mine_.files = files;
    previous_ = platform::SetCurrent(&mine_);
  }
  ~PlatformFiles() { platform::SetCurrent(previous_); }
  PlatformFiles(const PlatformFiles&) = delete;
  PlatformFiles& operator=(const PlatformFiles&) = delete;

 private:
  platform::Platform mine_;
  platform::Platform* previous_;
};

// One line for each cause that failed more entries than its first.
void CountRepeats(const ExtractOptions& options, const std::vector<Cause>& causes) {
  for (const Cause& c : causes)
    if (c.more > 0)
      ReportError(options.archive,
                  Count(c.more, "more entry", "more entries") + " failed the same way (" +
                      (c.err != 0 ? std::string(std::strerror(c.err)) + ", " : "") + "as " +
                      c.where + ")");
}

void Summarise(const ExtractOptions& options, const Tally& t, bool barShown) {
  std::string skipped = t.skipped == 0 ? "" :
      Count(t.skipped, "existing file was", "existing files were") +
      " left as " + (t.skipped == 1 ? "it is" : "they are") + " (--skip-old-files)";
  if (t.failed > 0) {
    std::string left;
    if (t.readOnly > 0) left = Count(t.readOnly, "read-only file", "read-only files");
    if (t.kept > 0)
      left += (left.empty() ? "" : " and ") +
              Count(t.kept, "existing file", "existing files") + " (--keep-old-files)";
    if (!left.empty())
      left = " (" + left + " left as " + (t.readOnly + t.kept == 1 ? "it is" : "they are") + ")";
    ReportError(options.archive, Count(t.failed, "entry was", "entries were") + " not extracted" +
                                     left + (skipped.empty() ? "" : "; " + skipped));
    return;
  }
  if (options.quiet) return;
  if (!skipped.empty() || barShown)
    ReportNote(options.archive, Count(t.extracted, "file", "files") + " extracted (" +
                                    MegabytesText(t.bytes) + ")" +
                                    (skipped.empty() ? "" : "; " + skipped));
}

// "1, 2 and 30000".
std::string IndexList(const std::vector<int16_t>& indices) {
  std::string out;
  for (size_t i = 0; i < indices.size(); ++i)
    out += (i == 0 ? "" : i + 1 == indices.size() ? " and " : ", ") + std::to_string(indices[i]);
  return out;
}

}  // namespace

int RunExtract(const ExtractOptions& options) {
  if (options.toStdout && isatty(STDOUT_FILENO) == 1) {
    ReportProblem("extract: standard output is a terminal; the entries' data would be written "
                  "into it: redirect -O to a file or a pipe, or extract without -O");
    return EXIT_USAGE;
  }
  ArchiveFile file;
  if (!file.open(options.archive)) return EXIT_DATA_PROBLEM;
  QVArchive& archive = file.archive();

  std::vector<int16_t> indices;
  if (options.packages.empty()) {
    indices = PackageIndices(archive);
  } else {
    bool missing = false;
    for (int16_t index : options.packages) {
      if (archive.findPackage(index) == nullptr) {
        std::vector<int16_t> there = PackageIndices(archive);
        ReportError(options.archive,
                    DescribeResult(ARCERR_PACKAGE_NOT_FOUND, index) +
                        (there.empty() ? std::string("; it has no packages")
                                       : "; its packages are " + IndexList(there)),
                    ARCERR_PACKAGE_NOT_FOUND);
        missing = true;
      } else if (std::find(indices.begin(), indices.end(), index) == indices.end()) {
        indices.push_back(index);
      }
    }
    if (missing) {
      ReportProblem("nothing was extracted");
      return EXIT_DATA_PROBLEM;
    }
  }

  const std::vector<CataloguePackage>& catalogue = file.catalogue();

  size_t prefixLength = strnlen(archive.header().pathPrefix, sizeof archive.header().pathPrefix);
  MemberSelection selection(options.members, options.excludes);
  uint64_t total = 0, selectedEntries = 0;
  {
    // Members that name nothing are found before anything is written.
    MemberSelection counting(options.members, options.excludes);
    for (int16_t index : indices)
      for (const CatalogueEntry& e : FirstPackage(catalogue, index)->entries)
        if (counting.selects(Field(e.header.name))) {
          total += GetU32(e.header.fileSize);
          ++selectedEntries;
        }
    std::vector<std::string> unmatched = counting.unmatched();
    for (const std::string& member : unmatched)
      ReportError(options.archive,
                  Printable(member) + ": no entry of that name in the packages to extract");
    if (!unmatched.empty()) {
      ReportProblem("nothing was extracted");
      return EXIT_DATA_PROBLEM;
    }
  }

  struct stat archiveStat;
  if (fstat(archive.archiveHandle(), &archiveStat) != 0) {
    ReportSystemError(options.archive, "cannot be examined", errno);
    return EXIT_DATA_PROBLEM;
  }

  std::unique_ptr<TargetTree> tree;
  if (!options.toStdout) {
    if (!MakeTarget(options.directory)) return EXIT_DATA_PROBLEM;
    int targetFd = open(options.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (targetFd == -1) {
      ReportSystemError(options.directory, "the target directory cannot be opened", errno);
      return EXIT_DATA_PROBLEM;
    }
    std::string root = options.directory;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    tree.reset(new TargetTree(targetFd, root));
  }

  StagedSettings settings;
  settings.existing = options.existing;
  settings.toStdout = options.toStdout;
  settings.archiveDevice = archiveStat.st_dev;
  settings.archiveInode = archiveStat.st_ino;
  settings.fileMode = FileModeFromUmask();
  if (!selection.all())
    settings.selected = [&selection, prefixLength](const std::string& path) {
      return selection.selects(path.size() >= prefixLength ? path.substr(prefixLength) : path);
    };
  // The bar stays off a terminal that shows the data of -O.
  bool barAllowed = !options.quiet && !(options.toStdout && isatty(STDOUT_FILENO) == 1);
  Progress progress("extract", barAllowed ? total : 0);
  // The bar moves within a large entry too, by the bytes written.
  settings.written = [&progress](size_t bytes) { progress.advance(bytes); };
  StagedOutput staged(platform::Current().files, tree.get(), settings);

  WatchInterrupts(true);
  // A file size limit then fails the write (EFBIG) instead of ending zpa
  // with a half-written file left behind.
  signal(SIGXFSZ, SIG_IGN);
  ExtractObserver observer(options, &archive, &staged, &selection, &progress);
  bool stopped = false;
  {
    PlatformFiles through(&staged);
    archive.setEntryObserver(&observer);
    for (int16_t index : indices) {
      if (InterruptSignal() != 0 || observer.outputBroken() || !observer.ended().empty()) break;
      observer.startPackage(FirstPackage(catalogue, index));
      size_t before = observer.reached();
      ResultCode rc = archive.extractPackage(index);
      // A failed entry has been reported on its own; the walk's code needs
      // words only when the walk stopped before the package's end, as an
      // unknown method always stops it.
      bool walkStopped = observer.reached() - before < FirstPackage(catalogue, index)->entries.size() ||
                         rc == ARCERR_UNKNOWN_METHOD;
      if (rc != NO_ERROR && walkStopped && InterruptSignal() == 0) {
        ReportError(options.archive, DescribeWalkResult(rc, index), rc);
        stopped = true;
      }
    }
    archive.setEntryObserver(nullptr);
    staged.endEntry();
  }
  if (tree) tree->removeEmptyMade();
  bool barShown = progress.shown();
  progress.finish();

  if (InterruptSignal() != 0) {
    ReportProblem(std::string("interrupted; the entry in progress was not extracted, and no "
                              "file was left half-written"));
    return InterruptExitCode();
  }

  const Tally& t = observer.tally();
  int problems = 0;
  if (t.withoutTime > 0 && !options.quiet)
    ReportNote(options.archive, Count(t.withoutTime, "file carries", "files carry") +
                                    " no time stamp and kept the time of extraction");
  if (t.timesNotSet > 0 && !options.quiet)
    ReportNote(options.archive, "the stored times of " + Count(t.timesNotSet, "file", "files") +
                                    " could not be set");
  if (!FinishStandardOutput()) ++problems;
  CountRepeats(options, observer.causes());
  if (t.badNames > 0)
    ReportProblem("entries whose names cannot be files here can be left out with --exclude "
                  "PATTERN");
  uint64_t done = t.extracted + t.failed + t.skipped;
  if (!observer.ended().empty() && done < selectedEntries)
    ReportError(options.archive,
                Count(selectedEntries - done, "further entry was", "further entries were") +
                    " not tried: each would fail the same way (" + observer.ended() + ")");
  Summarise(options, t, barShown);
  return stopped || t.failed > 0 || problems > 0 ? EXIT_DATA_PROBLEM : EXIT_OK;
}

}  // namespace zpa
