// Fuzz target: the profile file's text form. Parses arbitrary text, checks
// that writing it back changes nothing, then makes one edit (set or remove,
// with names taken from the input) and checks through a write and a
// re-read that the edit says what it should and that every other key of
// the file kept its value.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/profile/profile_file.h"

namespace {

using posixhost::ProfileDocument;
using posixhost::ProfileLine;

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "FINDING: %s\n", what);
  std::abort();
}

// What the file says: the first value of every application and key.
std::map<std::pair<std::string, std::string>, std::string> Meaning(const ProfileDocument& doc) {
  std::map<std::pair<std::string, std::string>, std::string> m;
  for (const ProfileLine& line : doc.lines)
    if (line.kind == ProfileLine::Kind::Key) m.emplace(std::make_pair(line.app, line.key), line.value);
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  int action = in.ConsumeIntegralInRange(0, 2);
  std::string app = in.ConsumeRandomLengthString(64);
  std::string key = in.ConsumeRandomLengthString(64);
  std::string value = in.ConsumeRandomLengthString(128);
  std::string text = in.ConsumeRemainingBytesAsString();

  ProfileDocument doc = posixhost::ParseProfile(text);
  std::string written = posixhost::SerializeProfile(doc);
  if (written != text) Finding("a file written back unchanged differs");
  auto before = Meaning(posixhost::ParseProfile(written));
  if (before != Meaning(doc)) Finding("re-reading changes what the file says");

  if (!posixhost::CanStoreInProfile(app.c_str(), key.c_str(), value.c_str())) return 0;
  // Names with a zero byte are cut there by every caller.
  app = app.c_str();
  key = key.c_str();
  value = value.c_str();
  auto after = before;
  bool changed;
  if (action == 0) {
    changed = posixhost::SetProfileValue(&doc, app, key, value);
    auto found = after.find({app, key});
    if (changed == (found != after.end() && found->second == value))
      Finding("set reports a change wrongly");
    after[{app, key}] = value;
  } else if (action == 1) {
    // Only the first such key goes; a later one of the same name then counts.
    std::vector<std::string> values;
    for (const ProfileLine& line : doc.lines)
      if (line.kind == ProfileLine::Kind::Key && line.app == app && line.key == key)
        values.push_back(line.value);
    changed = posixhost::RemoveProfileKey(&doc, app, key);
    if (changed != !values.empty()) Finding("remove reports a change wrongly");
    if (values.size() >= 2)
      after[{app, key}] = values[1];
    else
      after.erase({app, key});
  } else {
    posixhost::RemoveProfileApplication(&doc, app);
    for (auto it = after.begin(); it != after.end();)
      it = it->first.first == app ? after.erase(it) : std::next(it);
  }
  ProfileDocument reread = posixhost::ParseProfile(posixhost::SerializeProfile(doc));
  if (Meaning(reread) != after) Finding("an edit changed what the file says elsewhere");
  return 0;
}
