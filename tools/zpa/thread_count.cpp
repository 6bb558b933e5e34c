// The process-wide thread count of zpa (see thread_count.h).
#include "tools/zpa/thread_count.h"

#include "archive/worker_threads.h"

namespace zpa {
namespace {
int threadCount = 0;
}

void SetThreadCount(int threads) { threadCount = threads; }

int ThreadCount() { return threadCount > 0 ? threadCount : workers::ProcessorCount(); }

}  // namespace zpa
