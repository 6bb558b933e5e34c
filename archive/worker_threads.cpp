// Worker threads through the platform (see worker_threads.h).
#include "archive/worker_threads.h"

#include "platform/os2.h"

namespace workers {
namespace {

// bzip2's working state lives on the heap; the threads need little stack.
constexpr ULONG STACK_SIZE = 256 * 1024;

}  // namespace

int ProcessorCount() {
  ULONG count = 0;
  if (DosQuerySysInfo(QSV_NUMPROCESSORS, QSV_NUMPROCESSORS, &count, sizeof count) != NO_ERROR ||
      count == 0)
    return 1;
  return count > 1024 ? 1024 : static_cast<int>(count);
}

bool Start(TID* tid, PFNTHREAD fn, uintptr_t param) {
  return DosCreateThread(tid, fn, param, CREATE_READY, STACK_SIZE) == NO_ERROR;
}

void Wait(TID tid) {
  // ERROR_INVALID_THREADID: it has ended already. Any other failure leaves
  // nothing to wait with; the callers' own flags then say when a thread is
  // done with its work.
  DosWaitThread(&tid, DCWW_WAIT);
}

bool WaitForAny() {
  TID any = 0;
  return DosWaitThread(&any, DCWW_WAIT) == NO_ERROR;
}

}  // namespace workers
