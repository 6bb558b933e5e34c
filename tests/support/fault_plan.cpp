// The fault plan (see fault_plan.h).
#include "tests/support/fault_plan.h"

namespace zptest {

// Decides by call number which call of an operation fails. Planning turns "the n-th from now" into
// an absolute number, which Faulted compares with its running count, all under one lock.
void FaultPlan::Plan(const std::string& operation, unsigned nth, bool persists, uint32_t code) {
  std::lock_guard<std::mutex> g(lock_);
  // With 2 calls already counted, nth 1 is stored as 3, the next call.
  faults_[operation].push_back({counts_[operation] + nth, persists, code});
  fired_ = false;
}

void FaultPlan::FailNth(const std::string& operation, unsigned nth, uint32_t code) {
  Plan(operation, nth, false, code);
}

void FaultPlan::FailFrom(const std::string& operation, unsigned nth, uint32_t code) {
  Plan(operation, nth, true, code);
}

void FaultPlan::ClearFaults() {
  std::lock_guard<std::mutex> g(lock_);
  faults_.clear();
}

bool FaultPlan::FaultFired() const {
  std::lock_guard<std::mutex> g(lock_);
  return fired_;
}

unsigned FaultPlan::CallsCounted(const std::string& operation) const {
  std::lock_guard<std::mutex> g(lock_);
  auto it = counts_.find(operation);
  return it == counts_.end() ? 0 : it->second;
}

void FaultPlan::ResetCallCounts() {
  std::lock_guard<std::mutex> g(lock_);
  for (auto& kind : faults_) {
    unsigned count = counts_[kind.first];
    // With 3 calls counted, a fault due at call 5 moves to 2 and so still hits the same call.
    for (Fault& f : kind.second) f.from = f.from > count ? f.from - count : 1;
  }
  counts_.clear();
}

bool FaultPlan::Faulted(const std::string& operation, uint32_t* code) {
  std::lock_guard<std::mutex> g(lock_);
  unsigned n = ++counts_[operation];
  auto it = faults_.find(operation);
  if (it == faults_.end()) return false;
  for (const Fault& f : it->second) {
    // A single fault matches one number; a lasting one also matches every later number.
    if (n == f.from || (f.persists && n > f.from)) {
      *code = f.code;
      fired_ = true;
      return true;
    }
  }
  return false;
}

}  // namespace zptest
