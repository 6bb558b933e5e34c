// The default stub of `zpa create --sfx`. The relative path from the
// program directory to the private one is fixed when zpa is configured
// (ZPA_STUB_DIR_FROM_BIN), so it follows GNUInstallDirs whatever the prefix.
#include "tools/zpa/create/stub_location.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace zpa {

std::vector<std::string> StubCandidates(const std::string& self) {
  std::filesystem::path dir = std::filesystem::path(self).parent_path();
  return {(dir / ZPA_STUB_DIR_FROM_BIN / ZPA_STUB_NAME).lexically_normal().string(),
          (dir / ZPA_STUB_NAME).string()};
}

std::string OwnExecutable() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : self.string();
}

std::string FindDefaultStub(std::vector<std::string>* looked) {
  looked->clear();
  std::string self = OwnExecutable();
  if (self.empty()) return "";
  *looked = StubCandidates(self);
  for (const std::string& candidate : *looked) {
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
  }
  return "";
}

}  // namespace zpa
