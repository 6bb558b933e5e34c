// The command line, parsed with CLI11. Each subcommand declares its own
// options (subcommand.h); here they are gathered, the help is shown, and
// every usage error ends the same way: a "zpa" line on standard error and
// exit code 2, before any file is touched. Values that CLI11 cannot judge
// are checked by the subcommands and end in a UsageError.
#include "tools/zpa/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>

#include "tools/zpa/cli_values.h"
#include "tools/zpa/help_format.h"
#include "tools/zpa/messages.h"
#include "tools/zpa/subcommand.h"

namespace zpa {
namespace {

const char* MAIN_FOOTER = R"(
Exit codes:
  0        success
  1        a problem with an archive, an input file, the data or an output
           (standard output included); the message names the file
  2        a usage error: the command line is wrong; nothing was written
  128+N    ended by signal N (SIGINT 130, SIGTERM 143, SIGHUP 129); no file is
           left half-written and no temporary file stays

Run 'zpa SUBCOMMAND --help' for the options of each subcommand, 'zpa
--help-all' for all of them.)";

// "create, list, extract, verify and script", as the parser has them.
std::string SubcommandNames(const std::vector<Subcommand>& subs) {
  std::string names;
  for (size_t i = 0; i < subs.size(); ++i)
    names += (i == 0 ? "" : i + 1 == subs.size() ? " and " : ", ") + subs[i].app->get_name();
  return names;
}

int UsageFailure(const std::string& words, const std::string& where) {
  ReportProblem(words);
  std::cerr << "Run '" << where << " --help' for the usage.\n";
  return EXIT_USAGE;
}

// Help goes to standard output; a failure to write it is an error too.
int ShowHelp(const std::string& text) {
  std::cout << text << std::flush;
  if (std::cout) return EXIT_OK;
  ReportProblem("standard output cannot be written");
  return EXIT_DATA_PROBLEM;
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
  CLI::App app{"zpa - create, list, check and extract Tesmor installer archives (.zpa)", "zpa"};
  app.formatter(std::make_shared<HelpFormatter>());
  app.set_help_flag("-h,--help", "Show this help and exit");  // the subcommands take it over
  app.set_version_flag("--version", std::string("zpa ") + ZPA_VERSION, "Show the version and exit");
  app.require_subcommand(1);
  app.set_help_all_flag("--help-all", "Show the help of every subcommand");
  app.footer(MAIN_FOOTER);

  const std::vector<Subcommand> subs = {AddCreateCommand(&app), AddListCommand(&app),
                                        AddExtractCommand(&app), AddVerifyCommand(&app),
                                        AddScriptCommand(&app)};
  const Subcommand* chosen = nullptr;
  for (const Subcommand& sub : subs)
    if (argc > 1 && sub.app->get_name() == argv[1]) chosen = &sub;

  // CLI11 would only say that a subcommand is missing.
  if (argc > 1 && argv[1][0] != '-' && chosen == nullptr)
    return UsageFailure(std::string("unknown subcommand \"") + argv[1] +
                            "\"; the subcommands are " + SubcommandNames(subs),
                        "zpa");
  if (argc > 1 && argv[1][0] == '-') {
    std::string option = argv[1];
    option = option.substr(0, option.find('='));
    if (option != "-h" && option != "--help" && option != "--help-all" && option != "--version")
      return UsageFailure("unknown option " + option + "; it comes after a subcommand, or is one "
                          "of --help, --help-all and --version",
                          "zpa");
  }

  // Whatever follows "--" is the subcommand's when it takes it (create's
  // paths, even ones that begin with a dash: CLI11 would end -p's list
  // there and read the next word as an option).
  std::vector<char*> args(argv, argv + argc);
  if (chosen != nullptr && chosen->takeTrailing) {
    auto dashes = std::find_if(args.begin() + 2, args.end(),
                               [](const char* a) { return std::string(a) == "--"; });
    if (dashes != args.end()) {
      chosen->takeTrailing(std::vector<std::string>(dashes + 1, args.end()));
      args.erase(dashes, args.end());
    }
  }

  try {
    app.parse(static_cast<int>(args.size()), args.data());
  } catch (const CLI::CallForAllHelp&) {
    // Wherever it is given: the whole help.
    return ShowHelp(HelpOfAll(&app));
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) {
      if (dynamic_cast<const CLI::CallForHelp*>(&e) == nullptr) return app.exit(e);
      const CLI::App* at = chosen != nullptr ? chosen->app : &app;
      return ShowHelp(at->get_formatter()->make_help(at, at->get_name(),
                                                     CLI::AppFormatMode::Normal));
    }
    std::string where = chosen != nullptr ? "zpa " + chosen->app->get_name() : "zpa";
    std::string words = e.what();
    // CLI11 says "arguments were not expected" also for options it does
    // not know; name the option.
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
      const CLI::App* at = chosen != nullptr ? chosen->app : &app;
      for (const std::string& extra : at->remaining())
        if (extra.size() > 1 && extra[0] == '-') {
          words = "unknown option " + extra;
          break;
        }
    }
    return UsageFailure((chosen != nullptr ? chosen->app->get_name() + ": " : "") + words, where);
  }

  if (chosen == nullptr) return EXIT_USAGE;
  try {
    return chosen->run();
  } catch (const UsageError& e) {
    return UsageFailure(chosen->app->get_name() + ": " + e.words, "zpa " + chosen->app->get_name());
  }
}

}  // namespace zpa
