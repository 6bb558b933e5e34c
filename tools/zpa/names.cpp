// Stored names and their checks. The checks run over every name before the
// output file is created, so a refused name never leaves a partial archive.
#include "tools/zpa/names.h"

#include <cctype>
#include <cstring>

#include "common/path_separator.h"

namespace zpa {
namespace {

// Characters that the target system's file names cannot hold, besides the
// separators and control characters.
constexpr const char* FORBIDDEN = ":*?\"<>|";

// Names that OS/2 gives to devices, in every directory and with any
// extension: a file of that name cannot be created.
const char* const DEVICE_NAMES[] = {"CON",    "PRN",    "AUX",      "NUL",      "CLOCK$",
                                    "KBD$",   "MOUSE$", "POINTER$", "SCREEN$",  "COM1",
                                    "COM2",   "COM3",   "COM4",     "COM5",     "COM6",
                                    "COM7",   "COM8",   "COM9",     "LPT1",     "LPT2",
                                    "LPT3",   "LPT4",   "LPT5",     "LPT6",     "LPT7",
                                    "LPT8",   "LPT9"};

std::string Upper(const std::string& text) {
  std::string u = text;
  // toupper is defined only for EOF and values of unsigned char, hence the inner cast: a plain
  // char may be negative.
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

bool IsDeviceName(const std::string& component) {
  // Only the part before the first dot counts: "nul.tar.gz" gives NUL and is refused, while
  // "console.txt" gives CONSOLE and passes. Without a dot, find returns npos and the whole
  // component is taken.
  std::string base = Upper(component.substr(0, component.find('.')));
  for (const char* device : DEVICE_NAMES)
    if (base == device) return true;
  return false;
}

}  // namespace

// Nothing is checked here. A component that holds a backslash would turn into two, so each should
// pass ComponentProblem first, and the result NameProblem.
std::string StoredName(const std::vector<std::string>& components) {
  std::string name;
  for (const std::string& c : components) {
    if (!name.empty()) name += '\\';
    name += c;
  }
  return name;
}

// Returns the first problem found, so the order of the tests decides which reason the user reads.
// The test for an empty name must come first, as later ones read name[0].
std::string NameProblem(const std::string& name) {
  if (name.empty()) return "the name is empty";
  if (name.size() > LONGEST_NAME)
    return "the name is " + std::to_string(name.size()) + " characters long; at most " +
           std::to_string(LONGEST_NAME) + " can be stored";
  for (unsigned char c : name) {
    // This works on bytes, so a UTF-8 letter outside ASCII is refused at its first byte.
    if (c >= 0x80)
      return "the name holds a character outside ASCII; stored names are single-byte";
    if (c < 0x20 || c == 0x7F) return "the name holds a control character";
  }
  if (IsPathSeparator(name[0])) return "the name is absolute; stored names are relative";
  // A colon is also among the forbidden characters below; testing it here first gives the more
  // exact reason for a name such as "C:file".
  if (name.size() > 1 && name[1] == ':')
    return std::string("the name begins with \"") + name.substr(0, 2) +
           "\", which the target system reads as a drive; ':' cannot be part of a file name "
           "there";
  size_t start = 0;
  // The loop runs one step past the last character, so that the last component is checked like the
  // others. In "a\b" the components end at i = 1 and i = 3.
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !IsPathSeparator(name[i])) continue;
    std::string component = name.substr(start, i - start);
    // Catches doubled separators and one at the end: for "a\" the step at i = 2 yields an empty
    // component.
    if (component.empty()) return "the name has an empty component";
    if (component == "..") return "the name has a \"..\" component";
    if (component == ".") return "the name has a \".\" component";
    // Tested for each component, so a directory with a device's name is refused as well as a file.
    if (IsDeviceName(component))
      return "the name " + component +
             " is reserved for a device on the target system, so no file can have it";
    size_t bad = component.find_first_of(FORBIDDEN);
    if (bad != std::string::npos)
      return std::string("the name holds the character '") + component[bad] +
             "', which file names on the target system cannot hold";
    start = i + 1;
  }
  return "";
}

std::string PrefixProblem(const std::string& prefix) {
  if (prefix.empty()) return "";
  const std::string fix = "; give a relative directory that ends in a backslash, like APP\\";
  if (IsPathSeparator(prefix[0]))
    return "the path prefix " + prefix + " starts with a separator" + fix;
  if (prefix.size() > 1 && prefix[1] == ':')
    return "the path prefix " + prefix + " has a drive letter" + fix;
  // The prefix is put directly in front of each name: without the separator, "APP" and
  // "readme.txt" would give "APPreadme.txt".
  if (!IsPathSeparator(prefix.back()))
    return "the path prefix " + prefix +
           " lacks its final separator, so it would run into every name" + fix;
  // The final separator is cut off first, since NameProblem would take it for an empty component.
  // A prefix of one separator was refused above, so something is always left to check.
  std::string problem = NameProblem(prefix.substr(0, prefix.size() - 1));
  if (!problem.empty()) return "the path prefix " + prefix + ": " + problem + fix;
  return "";
}

std::string PrefixedNameProblem(const std::string& prefix, const std::string& name) {
  // The prefix brings its own separator, so the plain sum is the full length. With "APP\" (4), a
  // name of 251 characters gives 255 and passes; one of 252 does not.
  if (prefix.size() + name.size() <= LONGEST_NAME) return "";
  return "with the path prefix the name is " + std::to_string(prefix.size() + name.size()) +
         " characters long; at most " + std::to_string(LONGEST_NAME) + " can be extracted";
}

// A POSIX file name may contain a backslash. Stored as it is, a single file "a\b" would read as b
// in a directory a.
std::string ComponentProblem(const std::string& component) {
  if (component.find('\\') != std::string::npos)
    return "the name holds a backslash, which stored names use as their separator";
  return "";
}

std::string TextProblem(const std::string& text, size_t field) {
  // One byte is kept for the terminator, so a 32-byte field takes 31 characters. The words begin
  // with a verb, here and below, and the caller puts the name of the field in front.
  if (text.size() >= field)
    return "is " + std::to_string(text.size()) + " characters long; at most " +
           std::to_string(field - 1) + " fit";
  for (unsigned char c : text)
    if (c < 0x20 || c >= 0x7F) return "holds a character that is not printable ASCII";
  return "";
}

// For comparing only, not for storing: "Bin/ReadMe.TXT" and "bin\readme.txt" both become the
// latter.
std::string FoldedName(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) {
    if (c == '/') c = '\\';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return folded;
}

}  // namespace zpa
