// The text form of a profile file and the edits made to it. Pure: no file is
// touched here, so the format can be table-tested and fuzzed.
//
// The format is the familiar INI text, taken exactly as written (no blanks
// are trimmed, names are case-sensitive):
//   [Application]      an application, up to the next such line
//   Key=Value          a key of the application above; the key runs to the
//                      first '=', the value is the rest of the line
// Every other line (blank lines, comments beginning with ';', lines before
// the first application, anything not understood) is kept as it stands, in
// its place, whatever edits are made around it. Lines may end in CR LF.
#pragma once

#include <string>
#include <vector>

namespace posixhost {

struct ProfileLine {
  enum class Kind { Application, Key, Other };
  Kind kind = Kind::Other;
  std::string app;    // Application: its name; Key: the application it is in
  std::string key;    // Key only
  std::string value;  // Key only
  std::string text;   // the line as it stands, without its line feed
};

struct ProfileDocument {
  std::vector<ProfileLine> lines;
  bool lastLineFeed = true;  // the last line ends in a line feed, as it did when read
};

ProfileDocument ParseProfile(const std::string& text);
// Every line followed by a line feed, the last one only when it had one:
// Serialize(Parse(t)) == t for any t.
std::string SerializeProfile(const ProfileDocument& doc);

// Whether the names and the value can be written without changing what the
// file says: no line breaks anywhere; an application name that is not empty;
// a key that is not empty, has no '=' and does not begin with '[' or ';'.
// A null key or value is not checked.
bool CanStoreInProfile(const char* app, const char* key, const char* value);

// The value of the first such key. False when there is none.
bool FindProfileValue(const ProfileDocument& doc, const std::string& app, const std::string& key,
                      std::string* value);
// The same, read straight from the text: a large profile is looked up
// without a document of all its lines.
bool FindProfileValue(const std::string& text, const std::string& app, const std::string& key,
                      std::string* value);
// The edits return whether the document changed. A new key goes behind the
// last key of the application's first section; a new application at the
// end of the file, after a blank line.
bool SetProfileValue(ProfileDocument* doc, const std::string& app, const std::string& key,
                     const std::string& value);
// Removes the first such key, the one FindProfileValue finds.
bool RemoveProfileKey(ProfileDocument* doc, const std::string& app, const std::string& key);
// Removes every section header and key of the application; the other lines
// that stood in it stay.
bool RemoveProfileApplication(ProfileDocument* doc, const std::string& app);

}  // namespace posixhost
