// The archive that `zpa create` writes: a temporary file beside OUT that
// takes OUT's place by a rename only once it is complete, so that an
// existing OUT survives any failure and nobody ever sees half an archive.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "archive/writer/writer.h"

namespace zpa {

class ReplacementFile final : public zpwriter::ByteSink {
 public:
  ReplacementFile() = default;
  // Removes the temporary file unless commit() succeeded.
  ~ReplacementFile() override;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Creates the temporary file in the directory of `target`; false with
  // the reason in error(). An interrupt (SIGINT, SIGTERM, SIGHUP) from now
  // on removes it before the process ends.
  bool create(const std::string& target);
  // From now on every full buffer written goes to the disk at once, in the
  // background, so that commit()'s wait for durability is short.
  void writeBackAsWritten() { writeBack_ = true; }

  bool append(const void* data, size_t size) override;
  bool patch(uint64_t offset, const void* data, size_t size) override;
  uint64_t position() const override { return flushed_ + buffer_.size(); }
  bool truncate(uint64_t size) override;

  // Writes what is buffered, makes it durable, gives the file `mode` and
  // renames it to the target. false with the reason in error().
  bool commit(mode_t mode);
  // Instead of commit: writes what is buffered, copies the whole file to
  // `fd` (for example standard output) and removes it. false with the
  // reason in error().
  bool sendTo(int fd);
  void discard();

  int error() const { return err_; }

 private:
  bool flush();
  bool copyTo(int fd);
  bool writeAt(uint64_t offset, const void* data, size_t size);
  bool writeOut(const void* data, size_t size);  // at the end, past the buffer
  bool fail(int err) {
    if (err_ == 0) err_ = err;
    return false;
  }

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  int err_ = 0;
  uint64_t flushed_ = 0;
  bool writeBack_ = false;
  std::vector<uint8_t> buffer_;
};

// Removes the temporary file of a ReplacementFile not yet committed, for a
// process that ends without unwinding (safe in a signal handler).
void RemovePendingTemporaryFile();

// The host's directory for temporary files: $TMPDIR, else /tmp.
std::string TemporaryDirectory();

}  // namespace zpa
