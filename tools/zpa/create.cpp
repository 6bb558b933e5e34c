// zpa create: checks every input and every name first, then writes the
// archive into a temporary file beside OUT and renames it over OUT once it
// is complete.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

#include "archive/writer.h"
#include "tools/zpa/commands.h"
#include "tools/zpa/input_source.h"
#include "tools/zpa/messages.h"
#include "tools/zpa/names.h"
#include "tools/zpa/progress.h"
#include "tools/zpa/replace_file.h"
#include "tools/zpa/tree_walk.h"

namespace zpa {
namespace {

constexpr uint64_t kLargestArchive = 0x7FFFFFFF;  // positions are below 2^31
constexpr size_t kLongestScript = 0xFFFE;          // its terminator makes 65535
constexpr size_t kLongestScriptStream = 0xFFFF;

// Reads a whole (small) input file.
bool ReadWholeFile(const std::string& path, std::string* bytes, const char* what) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ReportSystemError(path, std::string("the ") + what + " cannot be read", errno);
    return false;
  }
  std::ostringstream all;
  all << in.rdbuf();
  if (in.bad()) {
    ReportSystemError(path, std::string("the ") + what + " cannot be read", errno);
    return false;
  }
  *bytes = all.str();
  return true;
}

bool LoadScript(const std::string& path, int level, std::string* text) {
  if (!ReadWholeFile(path, text, "installation script")) return false;
  if (text->find('\0') != std::string::npos) {
    ReportError(path, "the installation script holds a zero byte; a script is text");
    return false;
  }
  if (text->size() > kLongestScript) {
    ReportError(path, "the installation script has " + std::to_string(text->size()) +
                          " bytes; at most " + std::to_string(kLongestScript) + " fit");
    return false;
  }
  std::string withEnd = *text + '\0';
  size_t compressed = zpwriter::Bzip2Compress(withEnd.data(), withEnd.size(), level).size();
  if (compressed > kLongestScriptStream) {
    ReportError(path, "the installation script compresses to " + std::to_string(compressed) +
                          " bytes; at most " + std::to_string(kLongestScriptStream) + " fit");
    return false;
  }
  return true;
}

struct Package {
  const PackageArgument* argument;
  std::vector<InputFile> files;
};

// Collects, sorts and checks the files of every package. All problems are
// reported before the caller writes anything.
bool CollectPackages(const CreateOptions& options, std::vector<Package>* packages) {
  struct stat outStat;
  bool outExists = stat(options.out.c_str(), &outStat) == 0;
  std::vector<InputProblem> problems;
  for (const PackageArgument& argument : options.packages) {
    Package package{&argument, {}};
    for (const std::string& path : argument.paths) CollectFiles(path, &package.files, &problems);
    // An existing OUT inside a directory being archived is the old archive,
    // not an input.
    if (outExists) {
      auto isOut = [&](const InputFile& f) {
        return f.device == outStat.st_dev && f.inode == outStat.st_ino;
      };
      for (const InputFile& f : package.files)
        if (isOut(f)) ReportNote(f.hostPath, "is the archive being written; not added");
      package.files.erase(std::remove_if(package.files.begin(), package.files.end(), isOut),
                          package.files.end());
    }
    std::stable_sort(package.files.begin(), package.files.end(),
                     [](const InputFile& a, const InputFile& b) { return a.name < b.name; });
    std::map<std::string, const InputFile*> seen;
    for (const InputFile& f : package.files) {
      auto [it, fresh] = seen.emplace(FoldedName(f.name), &f);
      if (!fresh)
        problems.push_back(InputProblem{f.hostPath,
                                        "would be stored as " + f.name + ", like " +
                                            it->second->hostPath +
                                            " (names that differ only in case are the same file "
                                            "on the target system)",
                                        0});
    }
    if (package.files.empty() && problems.empty())
      problems.push_back(InputProblem{argument.paths.front(),
                                      "package " + std::to_string(argument.index) +
                                          " gets no files from its paths; every package needs one",
                                      0});
    packages->push_back(std::move(package));
  }
  for (const InputProblem& p : problems) {
    if (p.err != 0)
      ReportSystemError(p.file, p.words, p.err);
    else
      ReportError(p.file, p.words);
  }
  if (!problems.empty()) {
    ReportProblem("nothing was written to " + options.out);
    return false;
  }
  return true;
}

}  // namespace

int RunCreate(const CreateOptions& options) {
  struct stat outStat;
  if (stat(options.out.c_str(), &outStat) == 0 && S_ISDIR(outStat.st_mode)) {
    ReportError(options.out, "is a directory; the archive needs a file name");
    return kExitDataProblem;
  }

  zpwriter::ArchivePlan plan;
  plan.revision = static_cast<int16_t>(options.revision);
  plan.pathPrefix = options.prefix;
  plan.creator = options.creator ? *options.creator : std::string("zpa ") + ZPA_VERSION;
  plan.creatorVendor = ZPA_VENDOR;
  plan.creatorAddress = ZPA_ADDRESS;

  if (options.script) {
    std::string text;
    if (!LoadScript(*options.script, plan.scriptLevel, &text)) return kExitDataProblem;
    plan.script = text;
  }
  if (options.extendedData) {
    std::string bytes;
    if (!ReadWholeFile(*options.extendedData, &bytes, "extended data")) return kExitDataProblem;
    if (bytes.size() > kLargestArchive) {
      ReportError(*options.extendedData, "the extended data are larger than an archive can be");
      return kExitDataProblem;
    }
    plan.extendedData.assign(bytes.begin(), bytes.end());
  }
  uint64_t stubSize = 0;
  if (options.stub) {
    struct stat st;
    if (stat(options.stub->c_str(), &st) != 0) {
      ReportSystemError(*options.stub, "the stub cannot be read", errno);
      return kExitDataProblem;
    }
    if (!S_ISREG(st.st_mode)) {
      ReportError(*options.stub, "the stub is not a regular file");
      return kExitDataProblem;
    }
    stubSize = static_cast<uint64_t>(st.st_size);
  }

  std::vector<Package> packages;
  if (!CollectPackages(options, &packages)) return kExitDataProblem;

  uint64_t total = stubSize;
  uint64_t fileCount = 0;
  for (const Package& p : packages)
    for (const InputFile& f : p.files) {
      total += f.size;
      ++fileCount;
    }
  if (options.store) {
    uint64_t estimate = total + plan.extendedData.size() + fileCount * FILE_HEADER_SIZE +
                        packages.size() * PACK_HEADER_SIZE + TRAILER_SIZE * 2 + 0xFFFF;
    if (estimate > kLargestArchive) {
      ReportError(options.out, "the stored files would make the archive larger than " +
                                   std::to_string(kLargestArchive) +
                                   " bytes, the most an archive can address");
      ReportProblem("nothing was written to " + options.out);
      return kExitDataProblem;
    }
  }

  Progress progress("create", total);
  InputFailure inputFailure;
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
      e.storeUnlessSmaller = true;
      e.source = std::make_shared<InputSource>(f.hostPath, &progress, &inputFailure);
      // Both stamps carry the modification time, whichever a reader takes.
      e.timeStamp = f.modified;
      e.secondTimeStamp = f.modified;
      ps.entries.push_back(std::move(e));
    }
    plan.packages.push_back(std::move(ps));
  }

  ReplacementFile out;
  if (!out.create(options.out)) {
    ReportSystemError(options.out, "the archive cannot be created", out.error());
    return kExitDataProblem;
  }
  std::string writerError;
  bool written = zpwriter::WriteArchive(plan, out, nullptr, &writerError);
  if (written) {
    mode_t mask = umask(0);
    umask(mask);
    mode_t mode = (options.stub ? 0777 : 0666) & ~mask;
    written = out.commit(mode);
    if (!written) writerError.clear();
  }
  progress.finish();
  if (written) return kExitSuccess;

  if (inputFailure.failed)
    ReportSystemError(inputFailure.file, "cannot be read", inputFailure.err);
  else if (out.error() != 0)
    ReportSystemError(options.out, "the archive cannot be written", out.error());
  else
    ReportError(options.out, writerError);
  out.discard();
  ReportProblem("nothing was written to " + options.out);
  return kExitDataProblem;
}

}  // namespace zpa
