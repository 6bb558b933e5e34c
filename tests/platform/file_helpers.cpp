// Test helpers of the platform suite (see file_helpers.h).
#include "tests/platform/file_helpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zptest {

// Replaces whatever the file held. The stream closes on return, so the bytes can be read back at
// once.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Makes one level only, so a parent has to be made before its child.
void MakeDir(const std::string& path) { mkdir(path.c_str(), 0755); }

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a link whose target is gone still counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListDir(const std::string& path) { return DirectoryEntries(path); }

std::string Os2(const std::string& hostPath) {
  std::string out = "C:";
  for (char c : hostPath) out += c == '/' ? '\\' : c;
  return out;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // The old value is copied before the variable changes, as setenv may invalidate the pointer from
  // getenv.
  const char* old = std::getenv(name);
  had_ = old != nullptr;
  if (had_) old_ = old;
  if (value != nullptr)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  // had_ keeps a variable that was set but empty apart from one that was unset.
  if (had_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

}  // namespace zptest
