// Call-site wrappers: the OS/2 operations as free functions with their own
// names, each calling through the current platform. The C runtime's
// descriptor calls and the allocator live in namespace rtl. Made from the
// operation lists in platform.h.
#pragma once

#include "platform/platform.h"

#define ZP_CALL_THROUGH(facility, result, name, params, args) \
  inline result name params { return platform::Current().facility->name args; }
#define ZP_CALL_FILES(result, name, params, args) ZP_CALL_THROUGH(files, result, name, params, args)
#define ZP_CALL_PROFILE(result, name, params, args) \
  ZP_CALL_THROUGH(profile, result, name, params, args)
#define ZP_CALL_PROCESS(result, name, params, args) \
  ZP_CALL_THROUGH(process, result, name, params, args)
#define ZP_CALL_SESSIONS(result, name, params, args) \
  ZP_CALL_THROUGH(sessions, result, name, params, args)
#define ZP_CALL_MESSAGES(result, name, params, args) \
  ZP_CALL_THROUGH(messages, result, name, params, args)
#define ZP_CALL_WINDOWS(result, name, params, args) \
  ZP_CALL_THROUGH(windows, result, name, params, args)

ZP_DOS_FILE_OPERATIONS(ZP_CALL_FILES)
ZP_PROFILE_OPERATIONS(ZP_CALL_PROFILE)
ZP_PROCESS_OPERATIONS(ZP_CALL_PROCESS)
ZP_SESSIONS_OPERATIONS(ZP_CALL_SESSIONS)
ZP_MESSAGES_OPERATIONS(ZP_CALL_MESSAGES)
ZP_WINDOWS_OPERATIONS(ZP_CALL_WINDOWS)

namespace rtl {
ZP_RTL_OPERATIONS(ZP_CALL_FILES)
}  // namespace rtl

#undef ZP_CALL_FILES
#undef ZP_CALL_PROFILE
#undef ZP_CALL_PROCESS
#undef ZP_CALL_SESSIONS
#undef ZP_CALL_MESSAGES
#undef ZP_CALL_WINDOWS
#undef ZP_CALL_THROUGH
