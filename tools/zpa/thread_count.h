// The threads zpa's bzip2 work runs on: `-j N`, else one per processor.
#pragma once

namespace zpa {

// 0 (the default) means one per processor.
void SetThreadCount(int threads);
int ThreadCount();

}  // namespace zpa
