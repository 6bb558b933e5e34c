// Forwarding bases: each passes every call to another implementation, so that
// a test double overrides only the calls it cares about. Made from the
// operation lists in platform.h.
#pragma once

#include "platform/platform.h"

#define ZP_FORWARD(result, name, params, args) \
  result name params override { return target_->name args; }

namespace platform {

#define ZP_FORWARDING_BASE(Facility, OPERATIONS)                      \
  class Forwarding##Facility : public Facility {                      \
   public:                                                            \
    explicit Forwarding##Facility(Facility* target) : target_(target) {} \
    OPERATIONS(ZP_FORWARD)                                            \
                                                                      \
   protected:                                                         \
    Facility* target_;                                                \
  };

ZP_FORWARDING_BASE(Files, ZP_FILES_OPERATIONS)
ZP_FORWARDING_BASE(Profile, ZP_PROFILE_OPERATIONS)
ZP_FORWARDING_BASE(Process, ZP_PROCESS_OPERATIONS)
ZP_FORWARDING_BASE(Sessions, ZP_SESSIONS_OPERATIONS)
ZP_FORWARDING_BASE(Messages, ZP_MESSAGES_OPERATIONS)
ZP_FORWARDING_BASE(Windows, ZP_WINDOWS_OPERATIONS)

#undef ZP_FORWARDING_BASE

}  // namespace platform
