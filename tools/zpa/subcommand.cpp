// The parts every subcommand's declaration shares (see subcommand.h).
#include "tools/zpa/subcommand.h"

#include <CLI/CLI.hpp>

#include "tools/zpa/help_format.h"

namespace zpa {

// Builds the pieces that subcommand declarations have in common. NewSubcommand registers a
// subcommand with its parent and gives it the help layout; AddThreadsOption then adds -j to it.
CLI::App* NewSubcommand(CLI::App* parent, const std::string& name, const std::string& description,
                        const std::string& footer, const std::string& usage) {
  CLI::App* sub = parent->add_subcommand(name, description);
  sub->formatter(std::make_shared<HelpFormatter>(usage));
  sub->footer(footer);
  return sub;
}

void AddThreadsOption(CLI::App* sub, const char* what, int* threads) {
  // Bound by reference and written during parsing, so *threads must live until then.
  sub->add_option("-j,--threads", *threads,
                  std::string("Threads that ") + what +
                      " bzip2 data, 1 to 1024 (default: one per processor)")
      ->type_name("N")
      ->check(CLI::Range(1, 1024).description(""));
}

}  // namespace zpa
