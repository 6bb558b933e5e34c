// The subcommands of zpa: what the command line gives each of them, and the
// functions that run them. Each returns the process's exit code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zpa {

struct PackageArgument {
  int16_t index;
  std::string name;                // empty: the writer's default name
  std::vector<std::string> paths;  // files and directories, at least one
};

struct CreateOptions {
  std::string out;
  std::vector<PackageArgument> packages;
  int revision = 4;  // of a plain archive
  std::optional<std::string> stub;
  std::string prefix;
  std::optional<std::string> script;
  std::optional<std::string> extendedData;
  bool store = false;
  int level = 9;
  std::optional<std::string> creator;
};

struct ListOptions {
  std::string archive;
  bool json = false;
};

enum class ExistingPolicy { kReplace, kKeep, kSkip };

struct ExtractOptions {
  std::string archive;
  std::vector<int16_t> packages;  // empty: all
  std::vector<std::string> members;  // names or patterns; empty: all
  std::string directory = ".";
  ExistingPolicy existing = ExistingPolicy::kReplace;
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
