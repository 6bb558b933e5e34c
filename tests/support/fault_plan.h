// The fault plan of the test doubles: which call of which operation fails.
// An operation kind is the operation's name ("malloc", "read", "DosOpen",
// "WinCreateWindow"); a fault is "the n-th call of this kind, counted from
// when it is planned, fails with this code", once or from then on. The
// doubles that inject faults (FaultFiles, RecordingPlatform) take their
// plan from here, so the fault loops, the unit tests and the integration
// doubles say it the same way. What a failing call returns is the double's
// business: an APIRET call the code, a descriptor call -1, malloc null, a
// window call a null handle or FALSE; the runtime's lastError then gives
// the code, or FAULTED_CALL_CODE for a fault planned without one.
//
// Safe to use from several threads.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zptest {

// ERROR_GEN_FAILURE: the cause a planned fault without a code of its own
// reports.
constexpr uint32_t FAULTED_CALL_CODE = 31;

class FaultPlan {
 public:
  // The nth call of `operation` (1 = the next one) fails with `code`.
  void FailNth(const std::string& operation, unsigned nth, uint32_t code = 0);
  // The same for that call and every later one.
  void FailFrom(const std::string& operation, unsigned nth, uint32_t code = 0);
  // Forgets every planned fault.
  void ClearFaults();
  // Whether a planned fault has fired since the last one was planned.
  bool FaultFired() const;

  // Calls of `operation` counted so far (since construction or
  // ResetCallCounts), failed ones included.
  unsigned CallsCounted(const std::string& operation) const;
  // Starts the counts again; planned faults keep pointing at the same
  // future call.
  void ResetCallCounts();

  // For the doubles: counts one call of `operation` and tells whether it is
  // to fail, and with which code.
  bool Faulted(const std::string& operation, uint32_t* code);

 private:
  struct Fault {
    unsigned from;  // call number that fails first
    bool persists;  // and every later one
    uint32_t code;
  };
  void Plan(const std::string& operation, unsigned nth, bool persists, uint32_t code);

  mutable std::mutex lock_;
  std::map<std::string, unsigned> counts_;
  std::map<std::string, std::vector<Fault>> faults_;
  bool fired_ = false;
};

}  // namespace zptest
