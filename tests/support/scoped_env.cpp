// A scoped environment variable (see scoped_env.h).
#include "tests/support/scoped_env.h"

#include <cstdlib>

namespace zptest {

// Copies the old value into a string before changing the variable, because setenv may invalidate
// getenv's pointer; the destructor then restores or removes it.
ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  const char* old = std::getenv(name);
  had_ = old != nullptr;
  if (had_) old_ = old;
  if (value != nullptr)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

}  // namespace zptest
