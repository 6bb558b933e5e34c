// The archive suites' fixture.
#include "tests/archive/archive_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/posix/files/host_path.h"

namespace zptest {

// Runs each test with a platform whose file calls go through faults_ to host_, and with the
// scratch directory as current directory. SetUp installs that platform and TearDown puts the
// earlier one back. The helpers use the host's own file calls, so faults set in faults_ don't
// touch them.
ArchiveTest::ArchiveTest()
    : faults_(&host_),
      platform_{&faults_, nullptr, nullptr, nullptr, nullptr, nullptr},
      dir_(scratch_.path()) {}

void ArchiveTest::SetUp() {
  previous_ = platform::SetCurrent(&platform_);
  // A failure here skips the test body, but TearDown still runs, so previous_ must already be set.
  ASSERT_EQ(posixhost::SetCurrentDirectory(dir_.c_str()), NO_ERROR);
}

void ArchiveTest::TearDown() { platform::SetCurrent(previous_); }

std::string ArchiveTest::writeArchive(const zpwriter::ArchivePlan& plan, const std::string& name,
                                      zpwriter::ArchiveLayout* layout) {
  zpwriter::MemorySink sink;
  std::string error;
  // ASSERT needs a void function; after a writer error the bytes gathered so far are still
  // written.
  EXPECT_TRUE(zpwriter::WriteArchive(plan, sink, layout, &error)) << error;
  writeFile(name, std::string(sink.bytes.begin(), sink.bytes.end()));
  return pathOf(name);
}

void ArchiveTest::writeFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(pathOf(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << name;
}

std::optional<std::string> ArchiveTest::readFile(const std::string& name) const {
  std::ifstream in(pathOf(name), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  // An empty file sets failbit on s, yet str() still gives "", distinct from nullopt for a file
  // that can't be opened.
  s << in.rdbuf();
  return s.str();
}

bool ArchiveTest::exists(const std::string& name) const {
  struct stat st;
  // lstat doesn't follow links, so a dangling symlink counts as existing.
  return lstat(pathOf(name).c_str(), &st) == 0;
}

void ArchiveTest::makeDir(const std::string& name) {
  ASSERT_EQ(mkdir(pathOf(name).c_str(), 0755), 0) << name;
}

}  // namespace zptest
