// The recording double's sessions and queues: starts recorded, answered
// from the script.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/support/recording_internal.h"
#include "tests/support/recording_platform.h"

namespace zptest {

using namespace recording;

// --- Sessions -------------------------------------------------------------------------

std::vector<StartRequest> RecordingPlatform::Starts() const {
  // Returns a copy made under the lock, so the caller can walk it while other threads start
  // sessions.
  std::lock_guard<std::mutex> g(lock_);
  return starts_;
}

// Makes a name look taken by someone else. It enters heldQueues_ but gets no handle in queues_, so
// DosCreateQueue answers ERROR_QUE_DUPLICATE while DosOpenQueue still answers
// ERROR_QUE_NAME_NOT_EXIST.
void RecordingPlatform::HoldQueue(const std::string& name) {
  std::lock_guard<std::mutex> g(lock_);
  heldQueues_.insert(Upper(name));
}

APIRET RecordingPlatform::DosSetExtLIBPATH(const char* path, ULONG flags) {
  RecordedCall call =
      Begin("DosSetExtLIBPATH(" + Quote(path) + ", " + Dec(flags) + ")", "DosSetExtLIBPATH");
  if (call.faulted) return call.code;
  return NO_ERROR;
}

// Copies the request into a StartRequest, because the strings behind start belong to the caller
// and may be gone when a test looks at Starts().
APIRET RecordingPlatform::DosStartSession(const STARTDATA* start, ULONG* sessionId, PID* pidOut) {
  StartRequest r;
  r.Length = start->Length;
  r.Related = start->Related;
  r.FgBg = start->FgBg;
  r.TraceOpt = start->TraceOpt;
  // The has flags keep a null pointer distinct from an empty string, and they guard the copies
  // below, since a std::string cannot be assigned from null.
  r.hasTitle = start->PgmTitle != nullptr;
  r.hasName = start->PgmName != nullptr;
  r.hasInputs = start->PgmInputs != nullptr;
  r.hasTermQ = start->TermQ != nullptr;
  if (r.hasTitle) r.PgmTitle = start->PgmTitle;
  if (r.hasName) r.PgmName = start->PgmName;
  if (r.hasInputs) r.PgmInputs = start->PgmInputs;
  if (r.hasTermQ) r.TermQ = start->TermQ;
  // For the environment, the icon file and the object buffer only the presence is kept, not the
  // contents.
  r.hasEnvironment = start->Environment != nullptr;
  r.InheritOpt = start->InheritOpt;
  r.SessionType = start->SessionType;
  r.hasIconFile = start->IconFile != nullptr;
  r.PgmHandle = start->PgmHandle;
  r.PgmControl = start->PgmControl;
  r.InitXPos = start->InitXPos;
  r.InitYPos = start->InitYPos;
  r.InitXSize = start->InitXSize;
  r.InitYSize = start->InitYSize;
  r.Reserved = start->Reserved;
  r.hasObjectBuffer = start->ObjectBuffer != nullptr;
  r.ObjectBuffLen = start->ObjectBuffLen;
  APIRET rc = NO_ERROR;
  {
    std::lock_guard<std::mutex> g(lock_);
    Record("DosStartSession(" + Quote(start->PgmName) + ", " + Quote(start->PgmInputs) + ")");
    // Stored before the outcome is decided, so starts that fail are listed as well.
    starts_.push_back(r);
    uint32_t code;
    // A scripted fault takes precedence over startSessionResult. The output values are written
    // only when the result is NO_ERROR.
    rc = Faulted("DosStartSession", &code) ? code : startSessionResult;
    if (rc == NO_ERROR) {
      *sessionId = 7;
      *pidOut = 4343;
    }
  }
  // Called after the lock is released, so the callback may itself use platform methods that take
  // lock_.
  if (rc == NO_ERROR && onStartSession) onStartSession(r);
  return rc;
}

// A queue lives in two places: its name in heldQueues_, which decides duplicates, and its handle
// in queues_, which serves open, read and close. Both must change together.
APIRET RecordingPlatform::DosCreateQueue(HQUEUE* queue, ULONG flags, const char* name) {
  RecordedCall call =
      Begin("DosCreateQueue(" + Hex(flags) + ", " + Quote(name) + ")", "DosCreateQueue");
  if (call.faulted) return call.code;
  std::string key = Upper(name);
  if (heldQueues_.count(key)) return ERROR_QUE_DUPLICATE;
  heldQueues_.insert(key);
  // Handles count upwards and closing does not give one back, so a stale handle does not match a
  // queue created later.
  HQUEUE h = nextQueue_++;
  queues_[h] = key;
  *queue = h;
  return NO_ERROR;
}

// Gives back the creator's handle, not a new one, so closing it closes the queue for both. The
// owner reported is this object's own pid.
APIRET RecordingPlatform::DosOpenQueue(PID* owner, HQUEUE* queue, const char* name) {
  RecordedCall call = Begin("DosOpenQueue(" + Quote(name) + ")", "DosOpenQueue");
  if (call.faulted) return call.code;
  std::string key = Upper(name);
  for (const auto& q : queues_) {
    if (q.second == key) {
      *owner = pid;
      *queue = q.first;
      return NO_ERROR;
    }
  }
  return ERROR_QUE_NAME_NOT_EXIST;
}

// Does not wait for data: an open queue answers at once with an empty element, whatever wait,
// element and semaphore say. Null output pointers are skipped.
APIRET RecordingPlatform::DosReadQueue(HQUEUE queue, REQUESTDATA* request, ULONG* dataLength,
                                       void** data, ULONG element, BOOL32 wait, BYTE* priority,
                                       HEV semaphore) {
  RecordedCall call = Begin("DosReadQueue(" + Dec(queue) + ", " + Dec(element) + ", " + Dec(wait) +
                                ", " + Dec(semaphore) + ")",
                            "DosReadQueue");
  if (call.faulted) return call.code;
  if (queues_.count(queue) == 0) return ERROR_QUE_INVALID_HANDLE;
  // 4343 is also the process id that DosStartSession hands out, so the element appears to come
  // from the started session.
  if (request) *request = REQUESTDATA{4343, 0};
  if (dataLength) *dataLength = 0;
  if (data) *data = nullptr;
  if (priority) *priority = 0;
  return NO_ERROR;
}

APIRET RecordingPlatform::DosCloseQueue(HQUEUE queue) {
  RecordedCall call = Begin("DosCloseQueue(" + Dec(queue) + ")", "DosCloseQueue");
  if (call.faulted) return call.code;
  auto it = queues_.find(queue);
  if (it == queues_.end()) return ERROR_QUE_INVALID_HANDLE;
  // The name is released first, because it is read through the iterator that the next erase
  // invalidates. Afterwards the same name can be created again.
  heldQueues_.erase(it->second);
  queues_.erase(it);
  return NO_ERROR;
}

}  // namespace zptest
