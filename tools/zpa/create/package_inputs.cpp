// The inputs of zpa create's packages: -T lists read, directories walked,
// names sorted, and every name and count checked against what the format,
// the reader and the target system hold, before anything is written.
#include "tools/zpa/create/package_inputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <sstream>

#include "archive/entry_path.h"
#include "archive/records.h"
#include "tools/zpa/messages.h"
#include "tools/zpa/names.h"
#include "tools/zpa/output_names.h"

namespace zpa {

bool ReadSmallFile(const std::string& path, std::string* bytes, const char* what) {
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

std::string Grouped(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

namespace {

// All of standard input, by the descriptor itself: a stream would take a
// failed read (a closed or unreadable input) for an empty one. False with
// errno set when a read fails.
bool ReadStandardInput(std::string* bytes) {
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got > 0) {
      bytes->append(buffer, static_cast<size_t>(got));
    } else if (got == 0) {
      return true;
    } else if (errno != EINTR) {
      return false;
    }
  }
}

// The paths a -T list names: one a line (the carriage return of a CR LF
// line end is not part of the name), or NUL-separated; empty ones are
// skipped.
bool ReadList(const std::string& list, bool nullSeparated, std::vector<std::string>* paths) {
  std::string bytes;
  struct stat st;
  if (list != "-" && stat(list.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    ReportError(list, "is a directory; -T takes a file that names paths, one a line (to add the "
                      "files below a directory, give it as a PATH)");
    return false;
  }
  if (list == "-") {
    if (!ReadStandardInput(&bytes)) {
      ReportSystemError("standard input", "the list of files (-T -) cannot be read", errno);
      return false;
    }
  } else if (!ReadSmallFile(list, &bytes, "list of files (-T)")) {
    return false;
  }
  char separator = nullSeparated ? '\0' : '\n';
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find(separator, start);
    if (end == std::string::npos) end = bytes.size();
    size_t next = end + 1;
    if (!nullSeparated && end > start && bytes[end - 1] == '\r') --end;
    if (end > start) paths->push_back(bytes.substr(start, end - start));
    start = next;
  }
  return true;
}

}  // namespace

bool CollectPackages(const CreateOptions& options, bool toStdout, std::vector<Package>* packages,
                     WalkLosses* losses) {
  struct stat dirStat;
  if (!options.directory.empty() && stat(options.directory.c_str(), &dirStat) != 0) {
    ReportSystemError(options.directory, "the directory of -C cannot be used", errno);
    return false;
  }
  if (!options.directory.empty() && !S_ISDIR(dirStat.st_mode)) {
    ReportError(options.directory, "is not a directory; -C takes the directory that the paths "
                                   "are relative to");
    return false;
  }
  struct stat outStat;
  bool outExists = !toStdout && stat(options.out.c_str(), &outStat) == 0;
  WalkRules rules{options.excludes, options.dereference, options.directory};
  std::vector<InputProblem> problems;
  std::string prefixWhy = PrefixProblem(options.prefix);
  if (!prefixWhy.empty()) problems.push_back(InputProblem{"--prefix", prefixWhy, 0});
  for (const PackageArgument& argument : options.packages) {
    Package package{&argument, {}};
    std::vector<std::string> paths = argument.paths;
    for (const std::string& list : argument.lists)
      if (!ReadList(list, options.nullSeparated, &paths)) return false;
    for (const std::string& path : paths)
      CollectFiles(path, rules, &package.files, &problems, losses);
    // An existing OUT inside a directory being archived is the old archive,
    // not an input.
    if (outExists) {
      auto isOut = [&](const InputFile& f) {
        return f.device == outStat.st_dev && f.inode == outStat.st_ino;
      };
      for (const InputFile& f : package.files)
        if (isOut(f) && !options.quiet)
          ReportNote(f.hostPath, "is the archive being written; not added");
      package.files.erase(std::remove_if(package.files.begin(), package.files.end(), isOut),
                          package.files.end());
    }
    // Sorted by stored name whatever order the paths came in, so that the
    // same files give the same archive.
    std::stable_sort(package.files.begin(), package.files.end(),
                     [](const InputFile& a, const InputFile& b) { return a.name < b.name; });
    std::map<std::string, const InputFile*> seen;
    std::vector<InputFile> kept;
    for (const InputFile& f : package.files) {
      auto [it, fresh] = seen.emplace(FoldedName(f.name), &f);
      if (fresh) continue;
      const InputFile& earlier = *it->second;
      if (earlier.name == f.name && earlier.device == f.device && earlier.inode == f.inode)
        problems.push_back(InputProblem{f.hostPath,
                                        "is given twice for package " +
                                            std::to_string(argument.index) + " (also as " +
                                            earlier.hostPath + "); name each file once",
                                        0});
      else if (earlier.name == f.name)
        problems.push_back(InputProblem{f.hostPath,
                                        "would be stored as " + f.name + ", like " +
                                            earlier.hostPath +
                                            "; a package holds one file of each name: rename "
                                            "one, leave one out with --exclude, or put them "
                                            "in different packages",
                                        0});
      else
        problems.push_back(InputProblem{f.hostPath,
                                        "would be stored as " + f.name + ", and " +
                                            earlier.hostPath + " as " + earlier.name +
                                            ": names that differ only in case are the same "
                                            "file on the target system; rename one, leave one "
                                            "out with --exclude, or put them in different "
                                            "packages",
                                        0});
    }
    if (package.files.size() > MOST_FILES_IN_PACKAGE)
      problems.push_back(InputProblem{
          paths.empty() ? std::string("-p ") + std::to_string(argument.index) : paths.front(),
          "package " + std::to_string(argument.index) + " would hold " +
              Grouped(package.files.size()) + " entries; at most " +
              Grouped(MOST_FILES_IN_PACKAGE) +
              " fit in a package, so split the files over more packages",
          0});
    // What extract and the archive reader would refuse, judged as they
    // judge it: the prefix and the name together.
    if (prefixWhy.empty())
      for (const InputFile& f : package.files) {
        std::string path = options.prefix + f.name;
        std::string why = PrefixedNameProblem(options.prefix, f.name);
        if (why.empty() && IsUnsafeOutputPath(path.c_str()))
          why = "with the path prefix the name " + path + " would leave the target directory";
        if (why.empty()) why = OutputNameProblem(path);
        if (!why.empty()) problems.push_back(InputProblem{f.hostPath, why, 0, true});
      }
    if (package.files.empty() && problems.empty())
      problems.push_back(InputProblem{paths.empty() ? std::string("-p") : paths.front(),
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
  // Refused names of a tree are often files the archive need not carry.
  bool refusedName = std::any_of(problems.begin(), problems.end(),
                                 [](const InputProblem& p) { return p.name; });
  if (refusedName && !options.quiet)
    ReportProblem("files that need not go into the archive can be left out with --exclude "
                  "PATTERN");
  return problems.empty();
}

}  // namespace zpa
