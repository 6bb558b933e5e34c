// Scratch environments for running the built programs: a private directory
// tree per test, files made in it, a child process with its own
// environment, start directory and a bounded wait.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/scratch_dir.h"

// Each suite names the folder of its scratch trees below its build
// directory; without it they go to $TMPDIR.
#ifndef ZP_SCRATCH_BASE
#define ZP_SCRATCH_BASE ""
#endif

namespace zpint {

// A scratch directory (tests/support/scratch_dir.h) under the build tree,
// named for the test.
class Scratch : public zptest::ScratchDir {
 public:
  explicit Scratch(const std::string& name) : ScratchDir(name, ZP_SCRATCH_BASE) {}

  const std::string& root() const { return path(); }
  std::string Path(const std::string& relative) const { return *this / relative; }
};

// Host path in OS/2 form: drive C: is the host's root.
std::string Os2(const std::string& hostPath);

void WriteFile(const std::string& path, const std::string& bytes, int mode = 0644);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
void MakeDirs(const std::string& path);
// Names in a directory, sorted; empty when it does not exist.
std::vector<std::string> Entries(const std::string& dir);
// Entries of a directory and all below it, as relative paths.
std::vector<std::string> Tree(const std::string& dir);

// The "key=value" lines the stand-in installer recorded in `path`, in
// order; the file is removed, so that the next run starts a fresh record.
std::vector<std::pair<std::string, std::string>> TakeRecord(const std::string& path);

struct RunResult {
  int exitCode = -1;  // -1: killed after the time limit, or did not start
  std::string out;
  std::string err;
};

// Runs `program` in `startDir` with exactly `env` (plus the sanitizer
// options of this process), standard input from /dev/null, and waits at
// most `seconds`.
RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const std::string& startDir, const std::map<std::string, std::string>& env,
              int seconds = 60);

// A started child that is waited for later.
struct Child {
  int pid = -1;
  std::string outPath, errPath;
};
Child Start(const std::string& program, const std::vector<std::string>& args,
            const std::string& startDir, const std::map<std::string, std::string>& env,
            const std::string& outputPrefix);
RunResult Wait(const Child& child, int seconds = 60);

}  // namespace zpint
