// The names zpa stores: built from host path components with backslash
// separators, and refused with a reason when the archive format or the
// target system cannot hold them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zpa {

// Longest stored name: the 256-byte field keeps its terminator.
constexpr size_t LONGEST_NAME = 255;

// Joins host path components into a stored name ("bin\readme.txt").
std::string StoredName(const std::vector<std::string>& components);

// Why `name` cannot be stored, or an empty string when it can: empty,
// longer than 255 characters, absolute, with a "." or ".." component, with
// a character that is not single-byte ASCII or a control character, with a
// character that file names on the target system cannot hold, or with a
// component that the target reserves for a device (CON, NUL.TXT, LPT1...).
std::string NameProblem(const std::string& name);

// Why the path prefix cannot work (an empty one can): absolute, with a drive
// letter, with a ".." or a name the target refuses, or without its final
// separator. The words name the fix.
std::string PrefixProblem(const std::string& prefix);

// Why `name` behind `prefix` is too long to extract, or an empty string.
std::string PrefixedNameProblem(const std::string& prefix, const std::string& name);

// Why one host file-name component cannot become part of a stored name (it
// holds the separator, a backslash), or an empty string.
std::string ComponentProblem(const std::string& component);

// Why a text for a header field of `field` bytes (terminator included) cannot
// be stored, or an empty string: too long, or not printable ASCII.
std::string TextProblem(const std::string& text, size_t field);

// The form in which two names denote the same file on the target system,
// whose file names ignore case.
std::string FoldedName(const std::string& name);

}  // namespace zpa
