// Parsing, editing and writing the profile file's text (see profile_file.h).
#include "platform/posix/profile/profile_file.h"

#include <cstring>

namespace posixhost {
namespace {

// Lines are split at the line feed alone, so a CR LF line still carries its '\r' at the end of its
// text; the edits look at that to give new lines the same ending.
bool endsWithCr(const std::string& s) { return !s.empty() && s.back() == '\r'; }

ProfileLine keyLine(const std::string& app, const std::string& key, const std::string& value,
                    bool crlf) {
  ProfileLine line;
  line.kind = ProfileLine::Kind::Key;
  line.app = app;
  line.key = key;
  line.value = value;
  // The text must be built along with the fields: SerializeProfile writes only text, while the
  // lookups compare only app and key.
  line.text = key + "=" + value + (crlf ? "\r" : "");
  return line;
}

bool hasLineBreak(const char* s) { return std::strpbrk(s, "\r\n") != nullptr; }

}  // namespace

namespace {

// Walks the lines of `text`, each classified as ParseProfile describes,
// until `visit` returns false. One walker for the query and the parse: the
// stub links both.
void WalkLines(const std::string& text, bool (*visit)(ProfileLine&& line, void* context),
               void* context) {
  std::string app;
  // Kept apart from app because a "[]" line opens an application with an empty name, so an empty
  // app does not mean that no header has been seen.
  bool inApp = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    ProfileLine line;
    line.text = text.substr(start, end - start);
    // Only this copy loses the '\r'; line.text keeps it, so an untouched line is written back byte
    // for byte.
    std::string body = line.text;
    if (endsWithCr(body)) body.pop_back();
    size_t eq = body.find('=');
    // Tested before the key form, so "[a=b]" is a header and not a key "[a". The size check also
    // keeps front() and back() off an empty line.
    if (body.size() >= 2 && body.front() == '[' && body.back() == ']') {
      line.kind = ProfileLine::Kind::Application;
      line.app = app = body.substr(1, body.size() - 2);
      inApp = true;
    } else if (inApp && body[0] != ';' && eq != std::string::npos && eq > 0) {
      line.kind = ProfileLine::Kind::Key;
      line.app = app;
      // "Size=a=b" gives the key "Size" and the value "a=b".
      line.key = body.substr(0, eq);
      line.value = body.substr(eq + 1);
    }
    if (!visit(std::move(line), context)) return;
    // After a final line feed, start equals text.size() and the loop ends, so "a\n" is one line
    // and not two.
    start = end + 1;
  }
}

}  // namespace

ProfileDocument ParseProfile(const std::string& text) {
  ProfileDocument doc;
  WalkLines(
      text,
      [](ProfileLine&& line, void* context) {
        static_cast<ProfileDocument*>(context)->lines.push_back(std::move(line));
        return true;
      },
      &doc);
  // Empty text counts as ending in a line feed, so the first key written to a new file gets one
  // too.
  doc.lastLineFeed = text.empty() || text.back() == '\n';
  return doc;
}

std::string SerializeProfile(const ProfileDocument& doc) {
  std::string out;
  for (const ProfileLine& line : doc.lines) {
    out += line.text;
    out += '\n';
  }
  // Removals may have left no lines at all, and pop_back() on an empty string is undefined.
  if (!doc.lastLineFeed && !out.empty()) out.pop_back();
  return out;
}

bool FindProfileValue(const std::string& text, const std::string& app, const std::string& key,
                      std::string* value) {
  struct Search {
    const std::string& app;
    const std::string& key;
    std::string* value;
    bool found;
  } search{app, key, value, false};
  WalkLines(
      text,
      [](ProfileLine&& line, void* context) {
        Search& s = *static_cast<Search*>(context);
        // Overwritten for each line; the first match ends the walk, so later duplicates are not
        // reached and *value stays untouched when nothing matches.
        s.found = line.kind == ProfileLine::Kind::Key && line.app == s.app && line.key == s.key;
        if (s.found) *s.value = std::move(line.value);
        return !s.found;
      },
      &search);
  return search.found;
}

bool CanStoreInProfile(const char* app, const char* key, const char* value) {
  if (app == nullptr || app[0] == '\0' || hasLineBreak(app)) return false;
  // A key "[a" with the value "b]" would be read back as the header "[a=b]", and one beginning
  // with ';' as a comment. A null key or value passes, since it stands for a removal.
  if (key != nullptr && (key[0] == '\0' || key[0] == '[' || key[0] == ';' ||
                         std::strchr(key, '=') != nullptr || hasLineBreak(key)))
    return false;
  if (value != nullptr && hasLineBreak(value)) return false;
  return true;
}

bool FindProfileValue(const ProfileDocument& doc, const std::string& app, const std::string& key,
                      std::string* value) {
  for (const ProfileLine& line : doc.lines) {
    if (line.kind == ProfileLine::Kind::Key && line.app == app && line.key == key) {
      *value = line.value;
      return true;
    }
  }
  return false;
}

bool SetProfileValue(ProfileDocument* doc, const std::string& app, const std::string& key,
                     const std::string& value) {
  std::vector<ProfileLine>& lines = doc->lines;
  for (ProfileLine& line : lines) {
    if (line.kind == ProfileLine::Kind::Key && line.app == app && line.key == key) {
      // An equal value reports no change, which spares the caller a rewrite of the file.
      if (line.value == value) return false;
      line = keyLine(app, key, value, endsWithCr(line.text));
      return true;
    }
  }
  // Behind the last key (or the header) of the application's first section.
  size_t header = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind == ProfileLine::Kind::Application && lines[i].app == app) {
      header = i;
      break;
    }
  }
  if (header < lines.size()) {
    // With the header at 0, a key at 1, a blank line at 2 and the next header at 3, at becomes 2:
    // the new key goes before the blank line, which goes on separating the sections.
    size_t at = header + 1;
    for (size_t i = header + 1; i < lines.size(); ++i) {
      if (lines[i].kind == ProfileLine::Kind::Application) break;
      if (lines[i].kind == ProfileLine::Kind::Key) at = i + 1;
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at),
                 keyLine(app, key, value, endsWithCr(lines[header].text)));
    return true;
  }
  // A new section has no line of its own to copy the ending from, so the file's first line
  // decides.
  bool crlf = !lines.empty() && endsWithCr(lines.front().text);
  std::string blank = crlf ? "\r" : "";
  // Adding k=2 under B to "[A]\nk=1\n" gives "[A]\nk=1\n\n[B]\nk=2\n"; a file that already ends in
  // a blank line gets no second one.
  if (!lines.empty() && lines.back().text != blank) {
    ProfileLine separator;
    separator.text = blank;
    lines.push_back(separator);
  }
  ProfileLine head;
  head.kind = ProfileLine::Kind::Application;
  head.app = app;
  head.text = "[" + app + "]" + blank;
  lines.push_back(head);
  lines.push_back(keyLine(app, key, value, crlf));
  return true;
}

bool RemoveProfileKey(ProfileDocument* doc, const std::string& app, const std::string& key) {
  // Only the key that a query finds: a second section of the same name may
  // hold a value that is still good, and it is the one found next.
  std::vector<ProfileLine>& lines = doc->lines;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind == ProfileLine::Kind::Key && lines[i].app == app && lines[i].key == key) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

bool RemoveProfileApplication(ProfileDocument* doc, const std::string& app) {
  size_t before = doc->lines.size();
  std::vector<ProfileLine> kept;
  for (ProfileLine& line : doc->lines) {
    // Lines of kind Other have an empty app, so without the kind test an empty name would drop
    // them as well.
    if (line.kind != ProfileLine::Kind::Other && line.app == app) continue;
    kept.push_back(std::move(line));
  }
  doc->lines = std::move(kept);
  return doc->lines.size() != before;
}

}  // namespace posixhost
