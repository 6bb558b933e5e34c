// The process-wide thread count of zpa (see thread_count.h), the
// processors counted once per run.
#include "tools/zpa/thread_count.h"

#include "archive/worker_threads.h"

namespace zpa {
namespace {
int threadCount = 0;
int processors = 0;  // asked once: the platform reads it from several files
}  // namespace

void SetThreadCount(int threads) { threadCount = threads; }

int ThreadCount() {
  if (threadCount > 0) return threadCount;
  if (processors == 0) processors = workers::ProcessorCount();
  return processors;
}

}  // namespace zpa
