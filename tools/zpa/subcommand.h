// What each subcommand's declaration hands the command line, and what the
// declarations share: the help layout and the -j option. Each subcommand
// declares its own options beside the function that runs it (Add...Command
// in list.cpp, verify.cpp, script.cpp, extract/extract_cli.cpp,
// create/create_cli.cpp).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace zpa {

struct Subcommand {
  CLI::App* app;
  // Runs it once the command line has parsed; throws UsageError for what
  // the parser cannot judge.
  std::function<int()> run;
  // Takes the words after "--", which are then not parsed (null: "--" is
  // the parser's).
  std::function<void(std::vector<std::string>)> takeTrailing;
};

Subcommand AddCreateCommand(CLI::App* parent);
Subcommand AddListCommand(CLI::App* parent);
Subcommand AddExtractCommand(CLI::App* parent);
Subcommand AddVerifyCommand(CLI::App* parent);
Subcommand AddScriptCommand(CLI::App* parent);

// A new subcommand of `parent` with zpa's help layout; `usage` replaces the
// built usage line when not empty.
CLI::App* NewSubcommand(CLI::App* parent, const std::string& name, const std::string& description,
                        const std::string& footer, const std::string& usage = "");

// -j/--threads N into *threads; `what` says what they do with bzip2 data
// ("decode", "compress").
void AddThreadsOption(CLI::App* sub, const char* what, int* threads);

}  // namespace zpa
