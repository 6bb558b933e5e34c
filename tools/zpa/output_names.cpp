// Output path checks, member selection and printable names.
#include "tools/zpa/output_names.h"

#include <fnmatch.h>

#include <cstdio>

#include "common/path_separator.h"

namespace zpa {
namespace {

// Puts names and patterns into one form, so that "docs\" and "docs/" both become "docs". It also
// means a backslash in a pattern is a separator and never reaches fnmatch as an escape.
std::string Slashed(const std::string& name) {
  std::string s = name;
  for (char& c : s)
    if (c == '\\') c = '/';
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

std::string OutputNameProblem(const std::string& path) {
  if (path.empty()) return "the name is empty";
  if (IsPathSeparator(path.back()))
    return "the name ends with a separator; it names a directory, and only files are extracted";
  // Stays true while every component so far is empty or ".", which tells ".\." (the target
  // directory itself) from "bin\." (a directory below it).
  bool onlyDots = true;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !IsPathSeparator(path[i])) continue;
    std::string component = path.substr(start, i - start);
    if (!component.empty() && component != ".") onlyDots = false;
    start = i + 1;
    // Only a last component "." is refused; inside the path, as in "a\.\b", it is accepted, unlike
    // in NameProblem.
    if (i == path.size() && component == ".")
      return onlyDots ? "the name denotes the target directory itself"
                      : "the name ends with \".\"; it names a directory, and only files are "
                        "extracted";
  }
  if (onlyDots) return "the name denotes the target directory itself";
  // Bytes from 0x80 up pass here, although NameProblem refuses them for names to be stored.
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7F) return "the name holds a control character, which is not allowed here";
    if (c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*')
      return std::string("the name holds the character '") + static_cast<char>(c) +
             "', which file names on the target system cannot hold";
  }
  return "";
}

// matched_ takes its size from given_, so given_ must stay declared before it in the class. given_
// keeps the patterns as typed, for unmatched() to return.
MemberSelection::MemberSelection(std::vector<std::string> patterns,
                                 std::vector<std::string> excludes)
    : given_(std::move(patterns)), matched_(given_.size(), false) {
  for (const std::string& p : given_) patterns_.push_back(Slashed(p));
  for (const std::string& p : excludes) excludes_.push_back(Slashed(p));
}

bool MemberSelection::selects(const std::string& name) {
  std::string s = Slashed(name);
  bool excluded = false;
  for (const std::string& p : excludes_) {
    if (p.find('/') != std::string::npos) {
      // Each pattern overwrites the result, which works only because the loop stops at the first
      // hit.
      excluded = fnmatch(p.c_str(), s.c_str(), FNM_CASEFOLD | FNM_LEADING_DIR) == 0;
    } else {
      // Tries one component at a time: "old" excludes "docs/old/a.txt" at its second component.
      // After the last one, start lies beyond the end and the loop stops.
      for (size_t start = 0; start <= s.size() && !excluded;) {
        size_t end = s.find('/', start);
        if (end == std::string::npos) end = s.size();
        excluded = fnmatch(p.c_str(), s.substr(start, end - start).c_str(), FNM_CASEFOLD) == 0;
        start = end + 1;
      }
    }
    if (excluded) break;
  }
  if (patterns_.empty()) return !excluded;
  bool any = false;
  // No early exit: every pattern that fits must be noted. This happens for excluded names too, so
  // a pattern whose members were all excluded does not count as unmatched.
  for (size_t i = 0; i < patterns_.size(); ++i) {
    const char* p = patterns_[i].c_str();
    // FNM_LEADING_DIR: "docs" and "do*" also select "docs/readme.txt".
    if (fnmatch(p, s.c_str(), FNM_CASEFOLD | FNM_LEADING_DIR) == 0) {
      matched_[i] = true;
      any = true;
    }
  }
  return any && !excluded;
}

// Meaningful only once selects() has seen all names; before that, every pattern is returned.
std::vector<std::string> MemberSelection::unmatched() const {
  std::vector<std::string> out;
  for (size_t i = 0; i < given_.size(); ++i)
    if (!matched_[i]) out.push_back(given_[i]);
  return out;
}

std::string Printable(const std::string& name, HighControls high) {
  std::string out;
  for (unsigned char c : name) {
    // Each continue belongs to the for loop and goes to the next byte, past the test below.
    switch (c) {
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F || (high == HighControls::ESCAPED && c >= 0x80 && c <= 0x9F)) {
      char buf[8];
      // Always three octal digits, so a digit that follows in the name cannot be read as part of
      // the escape: byte 27 gives \033. A backslash itself is not doubled, so stored paths keep
      // their usual look.
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace zpa
