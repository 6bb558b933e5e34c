// The writer's source for one input file of `zpa create`: opened only when
// the writer first reads it and closed at its end, so that a package of
// thousands of files never holds more than one descriptor; it remembers
// why it failed, for the error line, and moves the progress bar.
#pragma once

#include <string>

#include "archive/writer/writer.h"
#include "tools/zpa/progress.h"

namespace zpa {

// Why an input failed: the first one that did, for the error line.
struct InputFailure {
  std::string file;
  int err = 0;
  bool failed = false;
};

class InputSource final : public zpwriter::ByteSource {
 public:
  // Neither pointer is owned; `progress` may be null.
  InputSource(std::string hostPath, Progress* progress, InputFailure* failure)
      : path_(std::move(hostPath)), progress_(progress), failure_(failure) {}
  ~InputSource() override;
  bool read(void* buf, size_t size, size_t* got) override;
  // Reads the file again from its start; the progress bar counts each
  // byte once.
  bool rewind() override;

 private:
  bool fail(int err);

  std::string path_;
  Progress* progress_;
  InputFailure* failure_;
  int fd_ = -1;
  bool done_ = false;
  uint64_t position_ = 0;
  uint64_t counted_ = 0;  // bytes the progress bar has been given
};

}  // namespace zpa
