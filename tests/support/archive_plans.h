// Archive plans for the suites that build archives with the writer: an
// entry, a package, text-like sample bytes, and the archive's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/writer/writer.h"

namespace zptest {

// An entry with the given name and content.
zpwriter::EntryPlan Entry(const std::string& name, const std::string& content,
                          int16_t method = METHOD_BZIP2);
// A package of entries.
zpwriter::PackagePlan Package(int16_t index, std::vector<zpwriter::EntryPlan> entries);
// Deterministic bytes that compress somewhat (text-like), `size` long.
std::string SampleBytes(size_t size, unsigned seed = 1);
// The archive's bytes, written in memory; a writer error fails the test.
std::string ArchiveBytes(const zpwriter::ArchivePlan& plan, zpwriter::ArchiveLayout* layout = nullptr);

}  // namespace zptest
