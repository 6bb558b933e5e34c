// The hostile suite's sandbox: a private directory holding the archive, an
// "outside" directory with a victim file, and the target directory that is
// current while an archive is opened and extracted. A run goes through a
// measuring double over the host's files and checks, whatever the case,
// that nothing outside the target
// changed, that no entry produced more than it declared, that the
// allocator's peak stayed bounded and that no descriptor was left open.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/archive.h"
#include "archive/writer/writer.h"
#include "platform/forwarding.h"
#include "platform/posix/files/host_files.h"
#include "tests/support/archive_plans.h"
#include "tests/support/scratch_dir.h"

namespace zphostile {

// The platform's allocator may hold at most this much at once while an
// archive is opened and extracted: entry buffers, the scan's block, the
// script, records and names, whatever the archive claims, and one bzip2
// decoder's state for the largest block size (4 bytes a block byte).
constexpr size_t PEAK_BOUND = (1 << 20) + 4 * 900000 + 64 * 1024;

struct Outcome {
  std::string path;
  bool extracted;
  EntryFailure reason;
  uint32_t declared;  // the header's file size
  ResultCode code;    // the code its failure carries, 0 when extracted
};

struct Result {
  ResultCode open = 0;
  std::vector<ResultCode> extract;  // per package of the catalogue, in order
  std::vector<Outcome> outcomes;
  size_t peak = 0;                  // the allocator's peak, in bytes
  uint64_t written = 0;             // bytes handed to write
};

// Forwards to the host's files and measures: the allocator's live and peak
// bytes, and the bytes handed to write. Constant time per call, so that
// catalogues of many thousand items can be measured.
class MeasuringFiles final : public platform::ForwardingFiles {
 public:
  explicit MeasuringFiles(platform::Files* target) : ForwardingFiles(target) {}
  void reset() { peak = live; written = 0; }
  void* malloc(size_t size) override;
  void free(void* block) override;
  int write(int fd, const void* buf, unsigned count) override;

  size_t live = 0, peak = 0, liveBlocks = 0;
  uint64_t written = 0;

 private:
  std::unordered_map<void*, size_t> sizes_;
};

class Sandbox : public ::testing::Test {
 protected:
  Sandbox();
  void SetUp() override;
  void TearDown() override;

  // Host path of a name in the target directory or in the sandbox.
  std::string InTarget(const std::string& relative) const { return target_ + "/" + relative; }
  std::string InSandbox(const std::string& relative) const { return dir_ + "/" + relative; }

  // Writes the archive (plan or raw bytes), opens it, extracts every
  // package of its catalogue (unless `extract` is false) and closes it,
  // with the checks above.
  Result Run(const zpwriter::ArchivePlan& plan, bool extract = true);
  Result RunBytes(const std::string& bytes, bool extract = true);

  // Everything below the target directory: relative path -> "f:" and the
  // content, "d", or "l:" and the link's text.
  std::map<std::string, std::string> TargetTree() const;
  void ClearTarget();

  zptest::ScratchDir scratch_{"zphostile"};
  posixhost::HostFiles host_;
  MeasuringFiles files_;
  platform::Platform platform_;
  platform::Platform* previous_ = nullptr;
  std::string dir_, target_;
};

// Text-like bytes.
std::string Bytes(size_t size, unsigned seed);
// Entries are stored unless a case asks otherwise: the hostile cases are
// about names, sizes and positions.
inline zpwriter::EntryPlan Entry(const std::string& name, const std::string& content,
                                 int16_t method = METHOD_STORED) {
  return zptest::Entry(name, content, method);
}
using zptest::Package;
// The archive's bytes.
inline std::string Write(const zpwriter::ArchivePlan& plan,
                         zpwriter::ArchiveLayout* layout = nullptr) {
  return zptest::ArchiveBytes(plan, layout);
}

}  // namespace zphostile
