// The recording double's DosEmptyDirTree (see recording_platform.h): the
// host's rules on the in-memory file system. A link (a path whose identity
// says so) goes as a name, and nothing behind it is touched; a directory
// that is not the user's own stays with all below it, and so do the
// directories that hold it.
#include <cctype>
#include <cstring>

#include "tests/support/recording_internal.h"
#include "tests/support/recording_platform.h"

namespace zptest {

APIRET RecordingPlatform::DosEmptyDirTree(const char* dir, const char* keep, char* stayed,
                                          ULONG size) {
  RecordedCall call = Begin("DosEmptyDirTree(" + recording::Quote(dir) + ", " +
                                recording::Quote(keep) + ")",
                            "DosEmptyDirTree");
  if (stayed != nullptr && size > 0) stayed[0] = '\0';
  if (call.faulted) return call.code;
  const std::string top = Key(dir);
  if (dirs_.count(top) == 0) return MissingCode(top);
  auto below = [](const std::string& key, const std::string& root) {
    return key.size() > root.size() + 1 && key.compare(0, root.size() + 1, root + "\\") == 0;
  };
  std::string keepKey;
  if (keep != nullptr) {
    keepKey = top + "\\" + keep;
    for (char& c : keepKey) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  std::vector<std::string> links, foreign;
  for (const auto& d : dirs_) {
    if (!below(d.first, top)) continue;
    auto id = identities_.find(d.first);
    if (id == identities_.end()) continue;
    if (id->second.isLink)
      links.push_back(d.first);
    else if (!id->second.ownedByUser)
      foreign.push_back(d.first);
  }
  auto spared = [&](const std::string& key) {
    if (!keepKey.empty() && (key == keepKey || below(key, keepKey))) return true;
    for (const std::string& f : foreign)
      if (key == f || below(key, f) || below(f, key)) return true;
    for (const std::string& l : links)
      if (below(key, l)) return true;
    return false;
  };
  APIRET first = NO_ERROR;
  for (const std::string& f : foreign) {
    if (!keepKey.empty() && (f == keepKey || below(f, keepKey))) continue;
    first = ERROR_ACCESS_DENIED;
    std::string name = dirs_[f].substr(top.size() + 1);
    if (stayed != nullptr && size > name.size()) std::memcpy(stayed, name.c_str(), name.size() + 1);
    break;
  }
  for (auto it = files_.begin(); it != files_.end();)
    it = below(it->first, top) && !spared(it->first) ? files_.erase(it) : std::next(it);
  for (auto it = dirs_.begin(); it != dirs_.end();) {
    if (below(it->first, top) && !spared(it->first)) {
      identities_.erase(it->first);
      it = dirs_.erase(it);
    } else {
      ++it;
    }
  }
  return first;
}

}  // namespace zptest
