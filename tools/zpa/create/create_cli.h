// The command line of `zpa create`: its options, its usage text, and the
// checks of what CLI11 cannot judge (package groups, -T lists in their
// place, contradicting options, dates), which end in a UsageError.
#pragma once

#include <string>
#include <vector>

#include "tools/zpa/commands.h"

namespace CLI {
class App;
}

namespace zpa {

class CreateCommandLine {
 public:
  // Adds the subcommand "create" to `app`.
  explicit CreateCommandLine(CLI::App* app);

  // The paths that followed "--"; they belong to the last package.
  void setTrailingPaths(std::vector<std::string> paths);

  bool parsed() const;
  // Checks the parsed values and runs create; throws UsageError.
  int run();

 private:
  CreateOptions finish();

  CLI::App* sub_;
  CreateOptions options_;
  std::string out_;
  std::vector<std::vector<std::string>> groups_;
  std::vector<std::string> lists_;     // -T, in the order given
  std::vector<std::string> trailing_;  // PATHs after "--"
  std::string mtime_;
  bool clampMtime_ = false;
  bool noCheck_ = false;
  bool bzip2_ = false;
  bool sfx_ = false;
  int threads_ = 0;  // -j; 0: one per processor
  int level_ = -1;  // -0 to -9; -1 when none was given
  int revision_ = 0;
};

}  // namespace zpa
