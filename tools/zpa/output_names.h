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
class MemberSelection {
 public:
  explicit MemberSelection(std::vector<std::string> patterns);
  bool all() const { return patterns_.empty(); }
  // Whether `name` (a stored name) is selected; notes which pattern matched.
  bool selects(const std::string& name);
  // The patterns that selected nothing so far.
  std::vector<std::string> unmatched() const;

 private:
  std::vector<std::string> patterns_;  // '/'-separated
  std::vector<std::string> given_;
  std::vector<bool> matched_;
};

// A name made safe to print: control characters and the bytes 0x80 to 0x9F
// (controls on some terminals) as C escapes (\n, \t, \033), so that a
// hostile name cannot send escape sequences to the terminal.
std::string Printable(const std::string& name);

}  // namespace zpa
