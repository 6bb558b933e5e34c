// Archive plans for the suites (see archive_plans.h).
#include "tests/support/archive_plans.h"

#include <gtest/gtest.h>

namespace zptest {

// Wraps the archive writer for the suites and adds repeatable sample data, with the archive
// collected in a memory sink rather than a file.
zpwriter::EntryPlan Entry(const std::string& name, const std::string& content, int16_t method) {
  return zpwriter::EntryOf(name, content, method);
}

zpwriter::PackagePlan Package(int16_t index, std::vector<zpwriter::EntryPlan> entries) {
  return zpwriter::PackageOf(index, std::move(entries));
}

std::string SampleBytes(size_t size, unsigned seed) {
  static const char* words[] = {"archive ", "stub ", "package ", "entry\n", "0123 ", "tesmor ",
                                "bzip2 ", "header "};
  std::string s;
  s.reserve(size + 16);
  uint32_t x = seed * 2654435761u + 1;
  // The step wraps in 32 bits, so one seed always gives one text; now and then a raw byte breaks
  // up the words.
  while (s.size() < size) {
    x = x * 1103515245u + 12345u;
    s += words[(x >> 16) % 8];
    if ((x >> 8) % 7 == 0) s += static_cast<char>(x >> 24);
  }
  // The last round can overshoot by up to nine bytes, which the reserve covers.
  s.resize(size);
  return s;
}

std::string ArchiveBytes(const zpwriter::ArchivePlan& plan, zpwriter::ArchiveLayout* layout) {
  zpwriter::MemorySink sink;
  std::string error;
  EXPECT_TRUE(zpwriter::WriteArchive(plan, sink, layout, &error)) << error;
  return std::string(sink.bytes.begin(), sink.bytes.end());
}

}  // namespace zptest
