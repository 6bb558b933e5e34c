// zpa extract: the chosen packages through the reader's extractPackage,
// relative to the target directory. Each entry that fails is reported by
// name and reason; the reader has already removed its file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "archive/entry_path.h"
#include "platform/os2.h"
#include "tools/zpa/archive_file.h"
#include "tools/zpa/catalogue.h"
#include "tools/zpa/commands.h"
#include "tools/zpa/messages.h"
#include "tools/zpa/progress.h"
#include "tools/zpa/target_dirs.h"

namespace zpa {
namespace {

// Unpacks the chosen packages into the target directory. RunExtract settles the package list and
// reads the catalogue before it touches the disk, then makes each package's parent directories and
// lets the reader extract it. During extraction the reader reports entries to ExtractObserver,
// which counts failures, sets file times and moves the progress display. The target is reached in
// two ways, by descriptor for directories and times and through the platform's current directory
// for the reader, and both must mean the same place.
constexpr ULONG kDriveC = 3;

// Borrows the options, the descriptor and the progress display and closes none of them; they must
// stay valid while the observer is attached to the archive.
class ExtractObserver final : public EntryObserver {
 public:
  ExtractObserver(const ExtractOptions& options, int targetFd, Progress* progress)
      : options_(options), targetFd_(targetFd), progress_(progress) {}

  void entryDone(const QVFileHeader& header, const EntryOutcome& outcome) override {
    // Failed entries advance the display too, by their declared size, because the total was summed
    // from that same field.
    progress_->advance(GetU32(header.fileSize));
    if (!outcome.extracted) {
      ++failed_;
      ReportError(options_.archive, std::string(outcome.path) + ": " +
                                        DescribeEntryFailure(header, outcome));
      return;
    }
    restoreTime(outcome.path, GetU32(header.timeStamp));
    if (options_.verbose) {
      ClearProgressLine();
      std::printf("%s\n", outcome.path);
      std::fflush(stdout);
    }
  }

  int failed() const { return failed_; }

 private:
  // The reader applies no time stamp; zpa gives the file its stored
  // modification time, as archive tools do. A failure here is not worth an
  // error: the file's data are right.
  void restoreTime(const char* path, uint32_t modified) {
    // Zero is taken as no stored time, and the file keeps the time it got when it was written.
    if (modified == 0) return;
    std::string host = path;
    std::replace(host.begin(), host.end(), '\\', '/');
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(modified);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    // The path is resolved below the target descriptor, and a link as the last component would be
    // stamped itself, not the file it points to.
    utimensat(targetFd_, host.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }

  const ExtractOptions& options_;
  int targetFd_;
  Progress* progress_;
  int failed_ = 0;
};

// Creates the target directory and its missing parents.
bool MakeTarget(const std::string& dir) {
  std::string partial;
  // For "/a/b" this tries "/a" and then "/a/b"; the empty part before the leading slash is
  // skipped.
  for (size_t i = 0; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    partial = dir.substr(0, i);
    if (partial.empty()) continue;
    // EEXIST is accepted even where the existing thing is a file, so the stat after the loop has
    // to confirm that the target really is a directory.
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

// Returns a pointer into `packages`, which must not change while it is used. RunExtract uses the
// result without a null test, so its indices have to be ones that the catalogue holds.
const CataloguePackage* FirstOf(const std::vector<CataloguePackage>& packages, int16_t index) {
  for (const CataloguePackage& p : packages)
    if (GetI16(p.header.index) == index) return &p;
  return nullptr;
}

}  // namespace

int RunExtract(const ExtractOptions& options) {
  ArchiveFile file;
  if (!file.open(options.archive)) return kExitDataProblem;
  QVArchive& archive = file.archive();

  std::vector<int16_t> indices;
  if (options.packages.empty()) {
    indices = PackageIndices(archive);
  } else {
    bool missing = false;
    for (int16_t index : options.packages) {
      if (FindPackage(archive, index) == nullptr) {
        ReportError(options.archive, DescribeResult(ARCERR_PACKAGE_NOT_FOUND, index),
                    ARCERR_PACKAGE_NOT_FOUND);
        // The loop continues, so every unknown package is named before the command gives up, with
        // nothing yet created on disk.
        missing = true;
      } else if (std::find(indices.begin(), indices.end(), index) == indices.end()) {
        // Repeats are dropped and the order of the request is kept: 3, 1, 3 extracts 3 and then 1.
        indices.push_back(index);
      }
    }
    if (missing) {
      ReportProblem("nothing was extracted");
      return kExitDataProblem;
    }
  }

  std::vector<CataloguePackage> catalogue;
  ResultCode rc = ReadCatalogue(archive, &catalogue);
  if (rc != NO_ERROR) {
    ReportError(options.archive, DescribeResult(rc), rc);
    return kExitDataProblem;
  }

  if (!MakeTarget(options.directory)) return kExitDataProblem;
  int targetFd = open(options.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (targetFd == -1) {
    ReportSystemError(options.directory, "the target directory cannot be opened", errno);
    return kExitDataProblem;
  }
  // The reader writes relative to the platform's current directory.
  APIRET dirRc = DosSetDefaultDisk(kDriveC);
  if (dirRc == NO_ERROR) dirRc = DosSetCurrentDir(PlatformPath(options.directory).c_str());
  if (dirRc != NO_ERROR) {
    ReportError(options.directory, "the target directory cannot be made current", dirRc);
    close(targetFd);
    return kExitDataProblem;
  }

  // Sizes are 32-bit each, but their sum can exceed that, hence the 64-bit total.
  uint64_t total = 0;
  for (int16_t index : indices)
    for (const CatalogueEntry& e : FirstOf(catalogue, index)->entries)
      total += GetU32(e.header.fileSize);
  Progress progress("extract", total);
  ExtractObserver observer(options, targetFd, &progress);
  archive.setEntryObserver(&observer);

  bool stopped = false;
  for (int16_t index : indices) {
    for (const CatalogueEntry& e : FirstOf(catalogue, index)->entries) {
      char path[OUTPUT_PATH_SIZE];
      // Directories are made only for a path that can be built and that IsUnsafeOutputPath does
      // not flag; for other entries nothing is prepared here.
      if (BuildOutputPath(archive.header.pathPrefix, sizeof archive.header.pathPrefix,
                          e.header.name, sizeof e.header.name, path) &&
          !IsUnsafeOutputPath(path))
        MakeParentDirectories(targetFd, path);
    }
    rc = archive.extractPackage(index);
    if (rc != NO_ERROR) {
      ReportError(options.archive, DescribeWalkResult(rc, index), rc);
      // Only remembered: the remaining packages are still tried, and the exit code tells of the
      // failure at the end.
      stopped = true;
    }
  }
  // The observer is a local object, so the archive must let go of it before the function ends.
  archive.setEntryObserver(nullptr);
  progress.finish();
  // Closed only after the last package, because restoreTime uses the descriptor during extraction.
  close(targetFd);

  if (observer.failed() > 0)
    ReportError(options.archive, std::to_string(observer.failed()) +
                                     (observer.failed() == 1 ? " entry was" : " entries were") +
                                     " not extracted");
  return stopped || observer.failed() > 0 ? kExitDataProblem : kExitSuccess;
}

}  // namespace zpa
