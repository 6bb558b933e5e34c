// zpa's --help text, laid out as the usual command-line tools lay theirs
// out: a usage line, the description, the arguments and options in one
// column with their descriptions beside or below them, then the footer;
// everything wrapped to the terminal's width (80 columns when standard
// output is no terminal), and none of the parser's own markers (type
// names, REQUIRED, Excludes).
#pragma once

#include <CLI/CLI.hpp>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zpa {

class HelpFormatter final : public CLI::FormatterBase {
 public:
  // `usage` replaces the usage line built from the arguments ("zpa create
  // OUT -p ..."); empty: built.
  explicit HelpFormatter(std::string usage = "") : usage_(std::move(usage)) {}

  // Shows one more entry right after the option named `after` (a long
  // name, "--bzip2"), for options that are declared one by one but read as
  // one (-0 to -9).
  void addEntryAfter(const std::string& after, std::string names, std::string description) {
    extra_[after].emplace_back(std::move(names), std::move(description));
  }

  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override;

 private:
  std::string usage_;
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> extra_;
};

// The width help is wrapped to: the terminal's, at most 100 columns; 80
// when standard output is no terminal.
int HelpWidth();

// `text` wrapped to `width` columns. Paragraphs of lines that begin in
// the first column are filled; lines that begin with a blank (examples,
// tables) are kept as they are.
std::string WrapText(const std::string& text, int width);

// One entry of a help list: `names` indented by two, `description` in a
// column from `column` on, wrapped; on lines of its own when the names
// reach the column.
std::string HelpEntry(const std::string& names, const std::string& description, int column,
                      int width);

// The help of `app` and, after it, of each of its subcommands.
std::string HelpOfAll(const CLI::App* app);

}  // namespace zpa
