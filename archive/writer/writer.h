// The archive writer (host tooling and tests; never linked into the stub).
//
// Writes plain archives (revision 3 or 4) and appended archives (stub bytes,
// revision-3 copy of the header, extension, blocks, zero padding to a
// multiple of 512, revision-4 trailer) with stored and bzip2 entries, an
// installation script, extended data and correct checksums. Entries stream
// from a ByteSource into a ByteSink in chunks, so memory stays bounded
// whatever the input's size; the headers whose sizes and checksums are known
// only afterwards are patched in place.
//
// The knobs marked "test knob" write what a real writer never would, so
// that tests can build damaged or unusual archives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/records.h"
#include "archive/writer/byte_streams.h"

namespace zpwriter {

// The longest entry data kept in memory while they are compressed, for
// storing them instead without reading them again.
constexpr size_t STORED_COPY_LIMIT = 4 * 1024 * 1024;

// One file entry.
struct EntryPlan {
  std::string name;                    // backslash-separated, at most 255 characters
                                       // (256 fills the field without terminator: test knob)
  int16_t method = METHOD_BZIP2;       // METHOD_STORED, METHOD_BZIP2, or any value (test knob)
  int level = 9;                       // bzip2 block size 1-9
  // bzip2 compression threads. The data are cut into pieces of one block
  // each and spliced into one standard stream, the same bytes for any
  // count; above 1 the pieces are compressed at once on the platform's
  // threads (a platform must be installed).
  int threads = 1;
  // A bzip2 entry whose stream would not be smaller than its data is
  // written stored instead; the sink must then be able to truncate. Data
  // up to STORED_COPY_LIMIT bytes are kept while they are compressed and
  // read once; longer ones are read again, when their source can rewind
  // (otherwise the stream stays).
  bool storeUnlessSmaller = false;
  std::shared_ptr<ByteSource> source;  // the file's bytes (null: empty file)
  uint32_t timeStamp = 0;
  uint32_t secondTimeStamp = 0;

  // Test knobs.
  // Data written as they are instead of encoding `source` (for example a
  // stream made by the bzip2 program). File size and checksum are then taken
  // from `source` when given, else from fileSize / checksum below.
  std::shared_ptr<ByteSource> rawData;
  std::optional<uint16_t> magic;            // instead of FILE_HEADER_MAGIC
  std::optional<int16_t> packageField;      // instead of the package's index
  std::optional<uint32_t> fileSize;         // stored instead of the real size
  std::optional<uint32_t> checksum;         // stored instead of the real checksum
  std::optional<uint32_t> compressedSize;   // stored instead of the real data length
  std::optional<uint32_t> truncateDataTo;   // write at most this many data bytes
};

struct PackagePlan {
  int16_t index = 1;
  std::string name;  // up to 31 characters; empty: "Pck" and a number
  std::vector<EntryPlan> entries;

  // Test knobs.
  std::optional<int16_t> fileCount;          // instead of entries.size()
  std::optional<int32_t> firstFilePosition;  // instead of the real offset
};

struct ArchivePlan {
  // Plain archive: 3 (no extension) or 4 (extension with archive start 0).
  // Any other value is written as it is (test knob). Appended archives
  // always carry 3 at their start and 4 in the trailer.
  int16_t revision = 3;
  std::string pathPrefix;      // up to 255 characters
  std::string creator;         // up to 63
  std::string creatorVendor;   // up to 63
  std::string creatorAddress;  // up to 127

  // The installation script's text, without its terminating zero (the
  // writer adds it and counts it in the script size); compressed with bzip2.
  std::optional<std::string> script;
  int scriptLevel = 9;
  std::vector<uint8_t> extendedData;

  std::vector<PackagePlan> packages;

  // Appended archive: the stub's bytes come first (null: plain archive).
  std::shared_ptr<ByteSource> stub;

  // Test knobs.
  std::optional<std::vector<uint8_t>> rawScript;  // written as the script stream as it is
  std::optional<uint16_t> scriptSize;             // instead of the text's size + 1
  std::optional<int32_t> extendedDataSize;        // instead of extendedData.size()
  std::optional<int16_t> packageCount;            // instead of packages.size()
  bool omitTrailer = false;                       // appended: no padding, no trailer
  std::vector<uint8_t> trailingBytes;             // appended after everything
};

// Where things landed, for tests that damage or inspect an archive.
struct EntryLayout {
  uint64_t headerOffset;
  uint64_t dataOffset;
  uint64_t dataLength;  // bytes written behind the header
  uint32_t fileSize;
  uint32_t checksum;
};
struct PackageLayout {
  uint64_t headerOffset;
  std::vector<EntryLayout> entries;
};
struct ArchiveLayout {
  uint64_t archiveStart = 0;  // the stub's size
  uint64_t scriptOffset = 0;
  uint64_t scriptLength = 0;
  std::vector<PackageLayout> packages;
  uint64_t trailerOffset = 0;  // 0 when there is none
  uint64_t end = 0;
};

// The plainest entry (these bytes under this name) and package, which
// tests and tools adjust from there.
EntryPlan EntryOf(const std::string& name, const std::string& bytes, int16_t method);
PackagePlan PackageOf(int16_t index, std::vector<EntryPlan> entries);

// Writes the archive into `sink`. false with a message in *error on a bad
// plan, a failed source or sink, or a compression failure. `layout` may be
// null.
bool WriteArchive(const ArchivePlan& plan, ByteSink& sink, ArchiveLayout* layout,
                  std::string* error);

// Test helpers for the walk over entries (padded_entry.cpp).
// An entry named `name` whose bzip2 stream is exactly `streamLength` bytes
// long (at least 1024), followed inside the entry's data by `padding`,
// which its compressed size counts; size and checksum are the content's.
// false when no content of that stream length was found.
bool PaddedStreamEntry(const std::string& name, size_t streamLength,
                       const std::vector<uint8_t>& padding, EntryPlan* entry);
// The bytes of `entry` as a package `packageIndex` would hold them: its
// header directly followed by its data. Empty on a writer error.
std::vector<uint8_t> EntryImage(const EntryPlan& entry, int16_t packageIndex);

// Compresses `data` into one bzip2 stream (level 1-9); for scripts and tests.
std::vector<uint8_t> Bzip2Compress(const void* data, size_t size, int level = 9);

}  // namespace zpwriter
