// The subcommands of zpa: what the command line gives each of them, and the
// functions that run them. Each returns the process's exit code. Their
// options are declared beside them (subcommand.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zpa {

struct PackageArgument {
  int16_t index;
  std::string name;                // empty: the writer's default name
  std::vector<std::string> paths;  // files and directories
  std::vector<std::string> lists;  // -T files naming more of them ("-": standard input)
};

// How create sets the entries' time stamps.
struct TimeRule {
  std::optional<int64_t> mtime;             // --mtime: every file gets it...
  bool clamp = false;                       // ...or, with --clamp-mtime, later ones only
  std::optional<int64_t> sourceDateEpoch;   // SOURCE_DATE_EPOCH: later ones get it
};

struct CreateOptions {
  std::string out;  // "-": standard output
  std::vector<PackageArgument> packages;
  int revision = 4;  // of a plain archive
  std::optional<std::string> stub;
  bool checkStub = true;  // --no-check turns the self-extractor checks off
  std::string prefix;
  std::optional<std::string> script;
  std::optional<std::string> extendedData;
  bool store = false;
  int level = 9;
  std::optional<std::string> creator;
  std::vector<std::string> excludes;
  std::string directory;       // -C: PATHs and listed names are relative to it
  bool nullSeparated = false;  // -T lists are NUL-separated (--null)
  bool dereference = false;
  TimeRule times;
  bool quiet = false;  // no warnings
};

struct ListOptions {
  std::string archive;
  bool json = false;
};

enum class ExistingPolicy { REPLACE, KEEP, SKIP };

struct ExtractOptions {
  std::string archive;
  std::vector<int16_t> packages;  // empty: all
  std::vector<std::string> members;  // names or patterns; empty: all
  std::vector<std::string> excludes;  // --exclude patterns
  std::string directory = ".";
  ExistingPolicy existing = ExistingPolicy::REPLACE;
  bool toStdout = false;
  bool verbose = false;
  bool quiet = false;
};

struct VerifyOptions {
  std::string archive;
  bool quiet = false;
  bool verbose = false;
};

struct ScriptOptions {
  std::string archive;
};

int RunCreate(const CreateOptions& options);
int RunList(const ListOptions& options);
int RunExtract(const ExtractOptions& options);
int RunVerify(const VerifyOptions& options);
int RunScript(const ScriptOptions& options);

}  // namespace zpa
