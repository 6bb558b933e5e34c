// What the recording double's files share (recording_*.cpp): the text
// forms of a call's arguments in the record, and the cause of a thread's
// last failed descriptor call. Not for the suites.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>

#include "platform/os2types.h"
#include "tests/support/fault_plan.h"

namespace zptest {
namespace recording {

inline std::string Quote(const char* s) {
  if (s == nullptr) return "null";
  return std::string("\"") + s + "\"";
}

inline std::string Hex(uint64_t v) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  do {
    out.insert(out.begin(), digits[v % 16]);
    v /= 16;
  } while (v != 0);
  return "0x" + out;
}

inline std::string Dec(int64_t v) { return std::to_string(v); }

inline std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

inline std::string LastComponent(const std::string& path) {
  size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The cause of this thread's last failed descriptor call or allocation.
inline APIRET& LastRtlFailure() {
  thread_local APIRET cause = 0;
  return cause;
}

// Keeps the cause (a planned fault without a code of its own gives
// FAULTED_CALL_CODE) and gives the call's -1.
inline int RtlFailed(uint32_t code) {
  LastRtlFailure() = code != 0 ? code : FAULTED_CALL_CODE;
  return -1;
}

}  // namespace recording
}  // namespace zptest
