// The output paths that zpa extracts, as extract and verify judge them
// alike, and the selection of members by name or pattern.
#pragma once

#include <string>
#include <vector>

namespace zpa {

// Why an output path (prefix and name, relative: the reader has already
// refused absolute ones and "..") cannot be extracted as a file, or "":
// empty, ending with a separator, naming the target directory itself or a
// directory (a last component "."), or holding a character that file names
// on the target system cannot hold (a control character or one of
// `< > : " | ? *`).
std::string OutputNameProblem(const std::string& path);

// The members asked for on the command line: names or shell patterns,
// matched ignoring case against the stored name with either separator; a
// name also selects everything below it, as in tar. Empty: everything.
// Exclusions (--exclude) leave out what they match, with create's rules: a
// pattern without a slash against each component of the name (a directory
// with all below it), one with a slash against the whole name and the
// directories it lies in; case is ignored here too.
class MemberSelection {
 public:
  explicit MemberSelection(std::vector<std::string> patterns,
                           std::vector<std::string> excludes = {});
  bool all() const { return patterns_.empty() && excludes_.empty(); }
  // Whether `name` (a stored name) is selected; notes which pattern matched.
  bool selects(const std::string& name);
  // The patterns that selected nothing so far.
  std::vector<std::string> unmatched() const;

 private:
  std::vector<std::string> patterns_;  // '/'-separated
  std::vector<std::string> excludes_;  // '/'-separated
  std::vector<std::string> given_;
  std::vector<bool> matched_;
};

// Whether Printable escapes the bytes 0x80 to 0x9F, which some terminals
// take as controls but which are also the middle of UTF-8 characters.
enum class HighControls { ESCAPED, KEPT };

// A name made safe to print: control characters (and, unless `high` is
// KEPT, the bytes 0x80 to 0x9F) as C escapes (\n, \t, \033), so that a
// hostile name cannot send escape sequences to the terminal. Names in
// listings escape the high ones; zpa's error lines, which show the user's
// own paths as typed, keep them, so that UTF-8 paths stay readable.
std::string Printable(const std::string& name, HighControls high = HighControls::ESCAPED);

}  // namespace zpa
