// A fresh directory for one test, removed with everything below it when the
// object goes, unless ZP_KEEP_SCRATCH is set (to look at what a failing test
// left). Made with mkdtemp, so tests that run at once never share one; its
// path is resolved, so that it compares equal to what the platform layer
// reports for it.
#pragma once

#include <string>
#include <vector>

namespace zptest {

class ScratchDir {
 public:
  // The directory is named `name` and a random suffix, and made in `base`
  // (made first when missing), or in $TMPDIR (else /tmp) when `base` is
  // empty. Throws when it cannot be made.
  explicit ScratchDir(const std::string& name = "zp", const std::string& base = "");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // `relative` below the scratch directory.
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// The names in a directory, sorted, without "." and ".."; empty when it
// cannot be read.
std::vector<std::string> DirectoryEntries(const std::string& dir);

// Removes `path` and everything below it, without following symbolic links;
// directories a test made unreadable or read-only are opened up first.
void RemoveTree(const std::string& path);

}  // namespace zptest
