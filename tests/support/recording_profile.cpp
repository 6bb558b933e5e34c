// The recording double's profile: keys kept in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/support/recording_internal.h"
#include "tests/support/recording_platform.h"

namespace zptest {

using namespace recording;

// --- Profile ------------------------------------------------------------------------

void RecordingPlatform::SetProfile(const std::string& app, const std::string& key,
                                   const std::string& value) {
  // Fills the store directly, without a record and without touching profileError_.
  std::lock_guard<std::mutex> g(lock_);
  profile_[{app, key}] = value;
}

bool RecordingPlatform::HasProfile(const std::string& app, const std::string& key) const {
  std::lock_guard<std::mutex> g(lock_);
  return profile_.count({app, key}) != 0;
}

// An absent key and a key stored with an empty value both give an empty string; HasProfile tells
// them apart.
std::string RecordingPlatform::ProfileValue(const std::string& app, const std::string& key) const {
  std::lock_guard<std::mutex> g(lock_);
  auto it = profile_.find({app, key});
  return it == profile_.end() ? std::string() : it->second;
}

// Returns the bytes written including the terminating zero, so an empty value gives 1 and 0 means
// nothing was written to buf.
ULONG RecordingPlatform::PrfQueryProfileString(HINI ini, const char* app, const char* key,
                                               const char* defaultValue, void* buf, ULONG size) {
  RecordedCall call = Begin("PrfQueryProfileString(" + Hex(ini) + ", " + Quote(app) + ", " +
                                Quote(key) + ", " + Quote(defaultValue) + ", " + Dec(size) + ")",
                            "PrfQueryProfileString");
  // Reset first, so that WinGetLastError reports on this call and not on an earlier profile call.
  profileError_ = NO_ERROR;
  if (call.faulted || size == 0) {
    // A failure that carries no code still needs a nonzero error, or WinGetLastError would report
    // success.
    profileError_ = call.code != 0 ? call.code : ERROR_ACCESS_DENIED;
    return 0;
  }
  // Null names become empty strings, since a std::string cannot be built from a null pointer.
  auto it = profile_.find({app ? app : "", key ? key : ""});
  const char* value = it != profile_.end() ? it->second.c_str() : defaultValue;
  // No entry and no default is not an error: profileError_ stays NO_ERROR.
  if (value == nullptr) return 0;
  // One byte is kept for the zero. With "abcdef" and size 4, n is 3, buf holds "abc" and the
  // result is 4. The size of 0 was turned away above, so size - 1 cannot wrap.
  size_t n = std::min<size_t>(std::strlen(value), size - 1);
  std::memcpy(buf, value, n);
  static_cast<char*>(buf)[n] = '\0';
  return static_cast<ULONG>(n + 1);
}

// The null arguments choose the action: a null key removes the application's keys, a null value
// removes one key, and otherwise the value is stored. Removing something absent still succeeds.
BOOL RecordingPlatform::PrfWriteProfileString(HINI ini, const char* app, const char* key,
                                              const char* value) {
  RecordedCall call = Begin("PrfWriteProfileString(" + Hex(ini) + ", " + Quote(app) + ", " +
                                Quote(key) + ", " + Quote(value) + ")",
                            "PrfWriteProfileString");
  profileError_ = NO_ERROR;
  if (call.faulted || app == nullptr) {
    profileError_ = call.code != 0 ? call.code : ERROR_ACCESS_DENIED;
    return FALSE32;
  }
  if (key == nullptr) {
    // erase returns the next iterator, which keeps the walk valid while entries disappear.
    for (auto it = profile_.begin(); it != profile_.end();)
      it = it->first.first == app ? profile_.erase(it) : std::next(it);
  } else if (value == nullptr) {
    profile_.erase({app, key});
  } else {
    profile_[{app, key}] = value;
  }
  return TRUE32;
}

ERRORID RecordingPlatform::WinGetLastError(HAB hab) {
  RecordedCall call = Begin("WinGetLastError(" + Hex(hab) + ")");
  // Reading does not clear the error; it stands until the next profile query or write resets it.
  return profileError_ == NO_ERROR ? 0 : MAKEERRORID(SEVERITY_ERROR, profileError_);
}

}  // namespace zptest
