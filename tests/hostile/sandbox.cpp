// The hostile suite's sandbox (see sandbox.h).
#include "tests/hostile/sandbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/posix/files/host_path.h"
#include "tests/faults/descriptors.h"

namespace zphostile {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A root that does not exist gives an empty map, since the error code overloads do not throw.
// Example: outside/victim.txt maps to "f:victim".
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string rel = it->path().lexically_relative(root).string();
    // Links are tested first because is_directory and is_regular_file follow them: a link to a
    // directory would be recorded as "d" and its text lost.
    if (it->is_symlink()) out[rel] = "l:" + fs::read_symlink(it->path(), ec).string();
    else if (it->is_directory()) out[rel] = "d";
    else if (it->is_regular_file()) out[rel] = "f:" + ReadAll(it->path().string());
    else out[rel] = "other";
  }
  return out;
}

// Keeps a pointer to the caller's vector without owning it, so the vector must outlive the
// recorder.
class Recorder final : public EntryObserver {
 public:
  explicit Recorder(std::vector<Outcome>* out) : out_(out) {}
  void entryDone(const QVFileHeader& header, const EntryOutcome& o) override {
    out_->push_back({o.path, o.extracted, o.reason, GetU32(header.fileSize), o.code});
    EXPECT_LE(o.outputSize, GetU32(header.fileSize)) << o.path << ": more than it declared";
  }

 private:
  std::vector<Outcome>* out_;
};

}  // namespace

// Only successful allocations count. With blocks of 100 and 50 bytes live the peak is 150, and it
// stays 150 once the first is freed.
void* MeasuringFiles::malloc(size_t size) {
  void* block = ForwardingFiles::malloc(size);
  if (block != nullptr) {
    sizes_[block] = size;
    live += size;
    ++liveBlocks;
    peak = std::max(peak, live);
  }
  return block;
}

void MeasuringFiles::free(void* block) {
  auto it = sizes_.find(block);
  // Null and blocks not handed out here are passed on without being counted, so live cannot drop
  // below zero. The record is erased because the allocator may give out the same address again.
  if (it != sizes_.end()) {
    live -= it->second;
    --liveBlocks;
    sizes_.erase(it);
  }
  ForwardingFiles::free(block);
}

int MeasuringFiles::write(int fd, const void* buf, unsigned count) {
  // Counts what was asked for, before the call, so a short or failed write counts in full.
  written += count;
  return ForwardingFiles::write(fd, buf, count);
}

Sandbox::Sandbox() : files_(&host_), platform_{&files_, nullptr, nullptr, nullptr, nullptr, nullptr} {}

void Sandbox::SetUp() {
  // The measuring files must be in place before the current directory is set and any archive is
  // opened.
  previous_ = platform::SetCurrent(&platform_);
  dir_ = scratch_.path();
  target_ = dir_ + "/target";
  fs::create_directories(dir_ + "/outside");
  fs::create_directories(target_);
  std::ofstream(dir_ + "/outside/victim.txt") << "victim";
  ASSERT_EQ(posixhost::SetCurrentDirectory(target_.c_str()), NO_ERROR);
}

// platform_ is a member of the fixture and dies with it, so the previous platform has to be put
// back first.
void Sandbox::TearDown() { platform::SetCurrent(previous_); }

void Sandbox::ClearTarget() {
  std::error_code ec;
  // remove_all deletes links themselves and does not follow them, so planted links cannot cost the
  // outside directory its files.
  fs::remove_all(target_, ec);
  fs::create_directories(target_);
}

std::map<std::string, std::string> Sandbox::TargetTree() const { return Tree(target_); }

Result Sandbox::Run(const zpwriter::ArchivePlan& plan, bool extract) {
  return RunBytes(Write(plan), extract);
}

Result Sandbox::RunBytes(const std::string& bytes, bool extract) {
  std::string path = dir_ + "/archive.zpa";
  {
    // The inner scope closes the stream, so the archive is complete on disk before the snapshot
    // and the descriptor count are taken.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // The sandbox without the target: nothing there may change.
  std::map<std::string, std::string> before = Tree(dir_);
  // Keys are relative to the sandbox, so this drops "target" and everything below it. The archive
  // itself stays in the snapshot and must not change either.
  for (auto it = before.begin(); it != before.end();)
    it = it->first.rfind("target", 0) == 0 ? before.erase(it) : std::next(it);
  int descriptors = zpfault::OpenDescriptors();

  Result r;
  // Restarts the peak at what is live now, so each run in a test is measured by itself.
  files_.reset();
  {
    QVArchive archive;
    Recorder recorder(&r.outcomes);
    archive.setEntryObserver(&recorder);
    r.open = archive.openArchive(path.c_str());
    if (r.open == NO_ERROR && extract) {
      // The indices are copied first, so no iterator into the catalogue is held while packages are
      // extracted. A failed package does not stop the next.
      std::vector<int16_t> indices;
      for (auto it = archive.packageList().begin(); it != archive.packageList().end(); ++it)
        indices.push_back(GetI16((*it)->packageHeader->index));
      for (int16_t index : indices) r.extract.push_back(archive.extractPackage(index));
    }
    if (archive.archiveHandle() != -1) archive.closeArchive();
  }
  r.peak = files_.peak;
  r.written = files_.written;

  std::map<std::string, std::string> after = Tree(dir_);
  for (auto it = after.begin(); it != after.end();)
    it = it->first.rfind("target", 0) == 0 ? after.erase(it) : std::next(it);
  EXPECT_EQ(after, before) << "something outside the target directory changed";
  EXPECT_EQ(files_.liveBlocks, 0u) << "blocks not released";
  EXPECT_EQ(zpfault::OpenDescriptors(), descriptors) << "descriptors left open";
  EXPECT_LE(r.peak, PEAK_BOUND) << "the allocator's peak";
  // Refused entries count with their declared size too. For a bomb declaring 1000 bytes and the
  // 9-byte bystander the limit is 1009. The 64-bit sum cannot wrap on a few huge claims.
  uint64_t declared = 0;
  for (const Outcome& o : r.outcomes) declared += o.declared;
  EXPECT_LE(r.written, declared) << "written beyond the declared sizes";
  for (const Outcome& o : r.outcomes) {
    if (!o.extracted) continue;
    posixhost::HostPath hp;
    struct stat st;
    // lstat does not follow links, so a link left at the entry's name would be measured itself and
    // not the file it leads to.
    bool there = posixhost::MapPath(o.path.c_str(), &hp) == NO_ERROR && lstat(hp.path.c_str(), &st) == 0;
    EXPECT_TRUE(there) << o.path << ": extracted, but no file";
    if (!there) continue;
    EXPECT_EQ(static_cast<uint64_t>(st.st_size), o.declared) << o.path;
    // The slash is part of the comparison, so a sibling directory whose name merely begins with
    // the target's does not pass.
    EXPECT_EQ(hp.path.compare(0, target_.size() + 1, target_ + "/"), 0) << o.path;
  }
  return r;
}

// The same seed gives the same bytes, as unsigned arithmetic wraps in a defined way. The upper
// bits choose among the 22 characters because the low bits of such a generator repeat quickly.
// Seed 0 starts with x = 1, then 1103527590; shifted that is 16838, and modulo 22 it is 8, the
// letter a.
std::string Bytes(size_t size, unsigned seed) {
  std::string s(size, '\0');
  unsigned x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = "hostile archive bytes\n"[(x >> 16) % 22];
  }
  return s;
}

}  // namespace zphostile
