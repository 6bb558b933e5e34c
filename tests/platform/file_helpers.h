// Test helpers of the platform suite: small file helpers, a scoped
// environment variable, and the OS/2 form of a host path on drive C:. The
// scratch directory of each case is tests/support/scratch_dir.h.
#pragma once

#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace zptest {

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
void MakeDir(const std::string& path);
bool Exists(const std::string& path);
// The names in a host directory, sorted, without "." and "..".
std::vector<std::string> ListDir(const std::string& path);

// "/tmp/x/y" -> "C:\tmp\x\y".
std::string Os2(const std::string& hostPath);

// Sets (or, with null, removes) a variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_;
  std::string old_;
};

}  // namespace zptest
