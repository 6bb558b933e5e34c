// The layout of zpa's --help (see help_format.h).
#include "tools/zpa/help_format.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <sstream>

namespace zpa {
namespace {

constexpr int OPTION_COLUMN = 26;
constexpr int NARROWEST = 40;
constexpr int WIDEST = 100;

// Words of `text` filled into lines of at most `width - indent` columns,
// each line but the first indented by `indent`.
std::string Fill(const std::string& text, size_t indent, int width) {
  size_t room = width > static_cast<int>(indent) + 20 ? static_cast<size_t>(width) - indent : 20;
  std::istringstream words(text);
  std::string word, out, line;
  while (words >> word) {
    if (!line.empty() && line.size() + 1 + word.size() > room) {
      out += line + "\n" + std::string(indent, ' ');
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  return out + line;
}

std::string OptionNames(const CLI::Option* opt) {
  if (opt->get_positional()) {
    std::string name = opt->get_name();
    return opt->get_items_expected_max() > 1 ? name + "..." : name;
  }
  std::string names;
  for (const std::string& s : opt->get_snames()) names += (names.empty() ? "-" : ", -") + s;
  for (const std::string& l : opt->get_lnames()) names += (names.empty() ? "--" : ", --") + l;
  if (opt->get_type_size_max() > 0 && !opt->get_type_name().empty())
    names += " " + opt->get_type_name();
  return names;
}

std::string BuiltUsage(const CLI::App* app) {
  std::string usage = "zpa";
  if (app->get_parent() != nullptr) usage += " " + app->get_name();
  if (!app->get_subcommands({}).empty()) return "zpa SUBCOMMAND [ARGUMENTS] [OPTIONS]";
  for (const CLI::Option* opt : app->get_options([](const CLI::Option* o) {
         return o->get_positional();
       })) {
    std::string name = OptionNames(opt);
    usage += " " + (opt->get_required() ? name : "[" + name + "]");
  }
  return usage + " [OPTIONS]";
}

}  // namespace

int HelpWidth() {
  struct winsize ws;
  if (isatty(STDOUT_FILENO) != 1 || ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0)
    return 80;
  int width = ws.ws_col;
  return width < NARROWEST ? NARROWEST : width > WIDEST ? WIDEST : width;
}

std::string WrapText(const std::string& text, int width) {
  std::istringstream lines(text);
  std::string line, out, paragraph;
  auto flush = [&] {
    if (!paragraph.empty()) out += Fill(paragraph, 0, width) + "\n";
    paragraph.clear();
  };
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == ' ') {
      flush();
      out += line + "\n";
    } else {
      paragraph += (paragraph.empty() ? "" : " ") + line;
    }
  }
  flush();
  return out;
}

std::string HelpEntry(const std::string& names, const std::string& description, int column,
                      int width) {
  std::string head = "  " + names;
  if (description.empty()) return head + "\n";
  if (static_cast<int>(head.size()) + 2 > column)
    head += "\n" + std::string(static_cast<size_t>(column), ' ');
  else
    head += std::string(static_cast<size_t>(column) - head.size(), ' ');
  return head + Fill(description, static_cast<size_t>(column), width) + "\n";
}

std::string HelpFormatter::make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const {
  int width = HelpWidth() - 1;  // the last column would wrap on some terminals
  std::string out = "Usage: " + Fill(usage_.empty() ? BuiltUsage(app) : usage_, 7, width) + "\n";
  if (!app->get_description().empty())
    out += "\n" + Fill(app->get_description(), 0, width) + ".\n";

  std::vector<const CLI::App*> subs = app->get_subcommands({});
  if (!subs.empty()) {
    out += "\nSubcommands:\n";
    for (const CLI::App* sub : subs)
      out += HelpEntry(sub->get_name(), sub->get_description(), 12, width);
  }
  std::string arguments, options;
  for (const CLI::Option* opt : app->get_options()) {
    if (opt->get_group().empty()) continue;  // hidden
    std::string entry = HelpEntry(OptionNames(opt), opt->get_description(), OPTION_COLUMN, width);
    if (opt->get_positional()) {
      arguments += entry;
      continue;
    }
    options += entry;
    for (const std::string& l : opt->get_lnames()) {
      auto extra = extra_.find("--" + l);
      if (extra == extra_.end()) continue;
      for (const auto& [names, description] : extra->second)
        options += HelpEntry(names, description, OPTION_COLUMN, width);
    }
  }
  if (!arguments.empty()) out += "\nArguments:\n" + arguments;
  if (!options.empty()) out += "\nOptions:\n" + options;
  std::string footer = app->get_footer();
  if (!footer.empty()) out += (footer[0] == '\n' ? "" : "\n") + WrapText(footer, width);
  return out;
}

std::string HelpOfAll(const CLI::App* app) {
  // Each one through its own formatter: App::help() would hand a parsed
  // app's help over to its chosen subcommand.
  auto help = [](const CLI::App* a) {
    return a->get_formatter()->make_help(a, a->get_name(), CLI::AppFormatMode::Normal);
  };
  std::string out = help(app);
  for (const CLI::App* sub : app->get_subcommands({}))
    out += "\n" + std::string(static_cast<size_t>(HelpWidth()) - 1, '-') + "\n\n" + help(sub);
  return out;
}

}  // namespace zpa
