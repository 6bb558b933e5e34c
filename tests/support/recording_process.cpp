// The recording double's process facility: information blocks, the
// environment, threads, random bytes and the end of the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "tests/support/recording_internal.h"
#include "tests/support/recording_platform.h"

namespace zptest {

using namespace recording;

// --- Process ------------------------------------------------------------------------

void RecordingPlatform::SetEnv(const std::string& name, const std::string& value) {
  std::lock_guard<std::mutex> g(lock_);
  env_[name] = value;
}

// Hands out pointers to the object's own blocks, so callers share one pair and it lasts as long as
// the platform object.
APIRET RecordingPlatform::DosGetInfoBlocks(TIB** tib, PIB** pib) {
  RecordedCall call = Begin("DosGetInfoBlocks()", "DosGetInfoBlocks");
  if (call.faulted) return call.code;
  // Copied in at each call rather than once, so a pid changed between calls shows up.
  pib_.pib_ulpid = pid;
  if (tib) *tib = &tib_;
  if (pib) *pib = &pib_;
  return NO_ERROR;
}

APIRET RecordingPlatform::DosQueryModuleName(HMODULE module, ULONG length, char* buf) {
  RecordedCall call =
      Begin("DosQueryModuleName(" + Dec(module) + ", " + Dec(length) + ")", "DosQueryModuleName");
  if (call.faulted) return call.code;
  // The one handle accepted is the pib_hmte that DosGetInfoBlocks exposes.
  if (module != pib_.pib_hmte) return ERROR_INVALID_HANDLE;
  // The terminating zero counts: a 12-character name needs length 13, and with 12 buf stays
  // untouched.
  if (moduleName.size() + 1 > length) return 24;  // ERROR_BAD_LENGTH
  std::memcpy(buf, moduleName.c_str(), moduleName.size() + 1);
  return NO_ERROR;
}

// The pointer handed out refers to the string inside env_, so a later SetEnv of the same name can
// invalidate it.
APIRET RecordingPlatform::DosScanEnv(const char* name, const char** value) {
  RecordedCall call = Begin("DosScanEnv(" + Quote(name) + ")", "DosScanEnv");
  if (call.faulted) return call.code;
  auto it = env_.find(name);
  if (it == env_.end()) return ERROR_ENVVAR_NOT_FOUND;
  *value = it->second.c_str();
  return NO_ERROR;
}

APIRET RecordingPlatform::DosQuerySysInfo(ULONG first, ULONG last, void* buf, ULONG size) {
  RecordedCall call =
      Begin("DosQuerySysInfo(" + Dec(first) + ", " + Dec(last) + ", " + Dec(size) + ")",
            "DosQuerySysInfo");
  if (call.faulted) return call.code;
  // Answers one value per call, so a range such as first 1, last 2 is refused.
  if (first != last || (first != QSV_MS_COUNT && first != QSV_NUMPROCESSORS) ||
      size < sizeof(ULONG))
    return ERROR_INVALID_PARAMETER;
  std::memcpy(buf, first == QSV_MS_COUNT ? &msCount : &processors, sizeof(ULONG));
  return NO_ERROR;
}

APIRET RecordingPlatform::DosCreateThread(TID* tid, PFNTHREAD fn, uintptr_t param, ULONG flags,
                                          ULONG stackSize) {
  {
    // The lock covers the record and the bookkeeping but ends before fn runs inline, because fn
    // may call platform methods that take lock_, which is not recursive.
    std::lock_guard<std::mutex> g(lock_);
    Record("DosCreateThread(" + Dec(flags) + ", " + Dec(stackSize) + ")");
    uint32_t code;
    if (Faulted("DosCreateThread", &code)) return code;
    *tid = 2;
    if (threadMode == ThreadMode::Real) {
      threads_.emplace_back(fn, param);
      return NO_ERROR;
    }
  }
  // Outside Real mode the thread function runs to completion here, after *tid is set and before
  // the caller gets control back.
  fn(param);
  return NO_ERROR;
}

// Joins the stored threads whichever tid is passed; tid and option only reach the record.
APIRET RecordingPlatform::DosWaitThread(TID* tid, ULONG option) {
  std::vector<std::thread> running;
  {
    std::lock_guard<std::mutex> g(lock_);
    Record("DosWaitThread(" + Dec(tid != nullptr ? *tid : 0) + ", " + Dec(option) + ")");
    uint32_t code;
    if (Faulted("DosWaitThread", &code)) return code;
    if (threadMode != ThreadMode::Real) return ERROR_INVALID_THREADID;
    // Never the caller itself (a worker that waits for threads it started).
    for (auto it = threads_.begin(); it != threads_.end();) {
      if (it->get_id() == std::this_thread::get_id()) {
        ++it;
      } else {
        // Moving leaves a std::thread that is not joinable, so erasing it does not terminate the
        // process.
        running.push_back(std::move(*it));
        it = threads_.erase(it);
      }
    }
  }
  // Joined without the lock, since a worker may need lock_ to finish. The join must come before
  // running is destroyed, because destroying a joinable std::thread ends the program.
  for (std::thread& t : running)
    if (t.joinable()) t.join();
  return NO_ERROR;
}

}  // namespace zptest
