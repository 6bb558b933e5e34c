// zpa create: checks every input, every name and a self-extractor's
// runtime first, then writes the archive into a temporary file beside OUT
// and renames it over OUT once it is complete (for standard output, a
// device or a FIFO: into a temporary file that is copied out once
// complete, as the headers are patched after their entries). On a terminal
// it ends with a summary.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "archive/writer/writer.h"
#include "common/package_index.h"
#include "tools/zpa/commands.h"
#include "tools/zpa/create/input_source.h"
#include "tools/zpa/interrupt.h"
#include "tools/zpa/messages.h"
#include "tools/zpa/create/package_inputs.h"
#include "tools/zpa/progress.h"
#include "tools/zpa/create/replace_file.h"
#include "tools/zpa/create/runtime_check.h"
#include "tools/zpa/thread_count.h"
#include "tools/zpa/create/tree_walk.h"

namespace zpa {
namespace {

constexpr uint64_t LARGEST_ARCHIVE = LARGEST_POSITION;
constexpr size_t LONGEST_SCRIPT = 0xFFFE;          // its terminator makes 65535
constexpr size_t LONGEST_SCRIPT_STREAM = 0xFFFF;

bool LoadScript(const std::string& path, int level, std::string* text) {
  if (!ReadSmallFile(path, text, "installation script")) return false;
  if (text->find('\0') != std::string::npos) {
    ReportError(path, "the installation script holds a zero byte; a script is text");
    return false;
  }
  if (text->size() > LONGEST_SCRIPT) {
    ReportError(path, "the installation script has " + std::to_string(text->size()) +
                          " bytes; at most " + std::to_string(LONGEST_SCRIPT) + " fit");
    return false;
  }
  std::string withEnd = *text + '\0';
  size_t compressed = zpwriter::Bzip2Compress(withEnd.data(), withEnd.size(), level).size();
  if (compressed > LONGEST_SCRIPT_STREAM) {
    ReportError(path, "the installation script compresses to " + std::to_string(compressed) +
                          " bytes; at most " + std::to_string(LONGEST_SCRIPT_STREAM) + " fit");
    return false;
  }
  return true;
}

// The stamp an entry gets: the time rules applied, then clamped to what 32
// unsigned bits of seconds since 1970 hold.
uint32_t StoredTime(const TimeRule& rule, int64_t modified, Loss* early, Loss* late,
                    const std::string& path) {
  int64_t t = modified;
  if (rule.mtime)
    t = rule.clamp ? std::min(t, *rule.mtime) : *rule.mtime;
  else if (rule.sourceDateEpoch)
    t = std::min(t, *rule.sourceDateEpoch);
  if (t < 0) {
    early->add(path);
    return 0;
  }
  if (t > 0xFFFFFFFFll) {
    late->add(path);
    return 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(t);
}

// "12 files, 3.4 MB in, 1.2 MB out, 0.8 s", for a person at a terminal
// (out: the whole archive, a self-extractor's stub included).
std::string SummaryLine(uint64_t files, uint64_t in, uint64_t out, double seconds) {
  char tail[64];
  std::snprintf(tail, sizeof tail, ", %.1f s", seconds);
  return Grouped(files) + (files == 1 ? " file, " : " files, ") + MegabytesText(in) + " in, " +
         MegabytesText(out) + " out" + tail;
}

void Warn(const Loss& loss, const std::string& words) {
  if (loss.count == 0) return;
  ReportProblem("warning: " + Grouped(loss.count) + " " + words + " (the first: " + loss.first +
                ")");
}

// Where OUT's archive goes. A symbolic link stays: the file it leads to is
// replaced. A device or a FIFO is written into and never replaced.
struct OutputPlace {
  std::string path;
  bool special = false;
};

bool FindOutputPlace(const std::string& out, OutputPlace* place) {
  place->path = out;
  struct stat st;
  if (lstat(out.c_str(), &st) != 0) return true;  // a new file
  if (S_ISLNK(st.st_mode)) {
    char* resolved = realpath(out.c_str(), nullptr);
    if (resolved == nullptr) {
      ReportSystemError(out, "is a symbolic link whose file cannot be found; give the file itself",
                        errno);
      return false;
    }
    place->path = resolved;
    std::free(resolved);
    if (stat(place->path.c_str(), &st) != 0) return true;
  }
  if (S_ISDIR(st.st_mode)) {
    ReportError(out, "is a directory; the archive needs a file name");
    return false;
  }
  if (S_ISSOCK(st.st_mode)) {
    ReportError(out, "is a socket; the archive goes into a file, a device or a FIFO");
    return false;
  }
  place->special = !S_ISREG(st.st_mode);
  return true;
}

}  // namespace

int RunCreate(const CreateOptions& options) {
  auto started = std::chrono::steady_clock::now();
  bool toStdout = options.out == "-";
  std::string outName = toStdout ? std::string("standard output") : options.out;
  std::string nothing = "nothing was written to " + outName;
  std::string interrupted =
      "zpa: interrupted; " + (toStdout ? std::string("standard output did not get a complete "
                                                     "archive")
                                       : outName + " was not written");
  AnnounceInterruption(interrupted);
  if (toStdout && isatty(STDOUT_FILENO) == 1) {
    ReportProblem("create: standard output is a terminal; an archive is binary: redirect it "
                  "to a file or a pipe, or give OUT a file name");
    return EXIT_USAGE;
  }
  OutputPlace place;
  if (!toStdout && !FindOutputPlace(options.out, &place)) return EXIT_DATA_PROBLEM;

  zpwriter::ArchivePlan plan;
  plan.revision = static_cast<int16_t>(options.revision);
  plan.pathPrefix = options.prefix;
  plan.creator = options.creator ? *options.creator : std::string("zpa ") + ZPA_VERSION;
  plan.creatorVendor = ZPA_VENDOR;
  plan.creatorAddress = ZPA_ADDRESS;

  if (options.script) {
    std::string text;
    if (!LoadScript(*options.script, plan.scriptLevel, &text)) return EXIT_DATA_PROBLEM;
    plan.script = text;
  }
  if (options.extendedData) {
    std::string bytes;
    if (!ReadSmallFile(*options.extendedData, &bytes, "extended data")) return EXIT_DATA_PROBLEM;
    if (bytes.size() > LARGEST_ARCHIVE) {
      ReportError(*options.extendedData, "the extended data are larger than an archive can be");
      return EXIT_DATA_PROBLEM;
    }
    plan.extendedData.assign(bytes.begin(), bytes.end());
  }
  uint64_t stubSize = 0;
  if (options.stub) {
    struct stat st;
    if (stat(options.stub->c_str(), &st) != 0) {
      ReportSystemError(*options.stub, "the stub cannot be read", errno);
      return EXIT_DATA_PROBLEM;
    }
    if (!S_ISREG(st.st_mode)) {
      ReportError(*options.stub, "the stub is not a regular file");
      return EXIT_DATA_PROBLEM;
    }
    stubSize = static_cast<uint64_t>(st.st_size);
  }

  std::vector<Package> packages;
  WalkLosses walkLosses;
  if (!CollectPackages(options, toStdout, &packages, &walkLosses)) {
    ReportProblem(nothing);
    return EXIT_DATA_PROBLEM;
  }
  if (options.stub && options.checkStub) {
    const std::vector<InputFile>* runtime = nullptr;
    for (const Package& p : packages)
      if (p.argument->index == STUB_PACKAGE_INDEX) runtime = &p.files;
    if (!CheckSelfExtractor(*options.stub, runtime, options.prefix, options.quiet)) {
      ReportProblem(nothing + "; --no-check writes such a self-extractor all the same");
      return EXIT_DATA_PROBLEM;
    }
  }

  uint64_t total = stubSize;
  uint64_t fileCount = 0;
  for (const Package& p : packages)
    for (const InputFile& f : p.files) {
      total += f.size;
      ++fileCount;
    }
  uint64_t filesIn = total - stubSize;
  if (options.store) {
    uint64_t estimate = total + plan.extendedData.size() + fileCount * FILE_HEADER_SIZE +
                        packages.size() * PACK_HEADER_SIZE + TRAILER_SIZE * 2 + 0xFFFF;
    if (estimate > LARGEST_ARCHIVE) {
      ReportError(outName, "the stored files would make the archive larger than " +
                               std::to_string(LARGEST_ARCHIVE) +
                               " bytes, the most an archive can address");
      ReportProblem(nothing);
      return EXIT_DATA_PROBLEM;
    }
  }

  Progress progress("create", total);
  InputFailure inputFailure;
  Loss executable, early, late;
  if (options.stub)
    plan.stub = std::make_shared<InputSource>(*options.stub, &progress, &inputFailure);
  for (const Package& p : packages) {
    zpwriter::PackagePlan ps;
    ps.index = p.argument->index;
    ps.name = p.argument->name;
    for (const InputFile& f : p.files) {
      zpwriter::EntryPlan e;
      e.name = f.name;
      e.method = options.store ? METHOD_STORED : METHOD_BZIP2;
      e.level = options.level;
      e.threads = ThreadCount();
      e.storeUnlessSmaller = true;
      e.source = std::make_shared<InputSource>(f.hostPath, &progress, &inputFailure);
      // Both stamps carry the modification time, whichever a reader takes.
      e.timeStamp = StoredTime(options.times, f.modified, &early, &late, f.hostPath);
      e.secondTimeStamp = e.timeStamp;
      if (f.executable) executable.add(f.hostPath);
      ps.entries.push_back(std::move(e));
    }
    plan.packages.push_back(std::move(ps));
  }
  if (!options.quiet) {
    Warn(walkLosses.emptyDirectories,
         "empty directories are not stored: an archive holds files only");
    Warn(executable,
         "executable files lose their executable bit: an archive keeps no modes, and extract "
         "gives files the permissions of the umask");
    Warn(early, "files dated before 1970 are stored with the time 1970-01-01 00:00:00");
    Warn(late, "files dated after 2106-02-07 06:28:15 are stored with that time, the latest "
               "an archive holds");
  }

  // A device or a pipe is written into, as standard output is: through a
  // temporary file, since the headers are patched after their entries.
  int device = -1;
  if (place.special) {
    device = open(place.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (device == -1) {
      ReportSystemError(options.out, "cannot be opened for writing", errno);
      ReportProblem(nothing);
      return EXIT_DATA_PROBLEM;
    }
  }
  bool copied = toStdout || place.special;
  ReplacementFile out;
  if (!out.create(copied ? TemporaryDirectory() + "/stdout" : place.path)) {
    ReportSystemError(copied ? TemporaryDirectory() : place.path, "the archive cannot be created",
                      out.error());
    if (device != -1) close(device);
    return EXIT_DATA_PROBLEM;
  }
  // The temporary file's handler is in place now; the line goes before it.
  AnnounceInterruption(interrupted);
  if (!copied) out.writeBackAsWritten();
  std::string writerError;
  bool written = zpwriter::WriteArchive(plan, out, nullptr, &writerError);
  uint64_t bytesOut = out.position();
  if (written) {
    mode_t mask = umask(0);
    umask(mask);
    mode_t mode = (options.stub ? 0777 : 0666) & ~mask;
    written = copied ? out.sendTo(toStdout ? STDOUT_FILENO : device) : out.commit(mode);
    if (!written) writerError.clear();
  }
  if (device != -1 && close(device) != 0 && written) {
    int err = errno;
    progress.finish();
    ReportSystemError(outName, "the archive cannot be written", err);
    return EXIT_DATA_PROBLEM;
  }
  progress.finish();
  if (written) {
    if (!options.quiet && isatty(STDERR_FILENO) == 1) {
      std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
      ReportNote(outName, SummaryLine(fileCount, filesIn, bytesOut, took.count()));
    }
    return EXIT_OK;
  }

  if (inputFailure.failed)
    ReportSystemError(inputFailure.file, "cannot be read", inputFailure.err);
  else if (out.error() != 0)
    ReportSystemError(outName, "the archive cannot be written", out.error());
  else
    ReportError(outName, writerError);
  out.discard();
  ReportProblem(nothing);
  return EXIT_DATA_PROBLEM;
}

}  // namespace zpa
