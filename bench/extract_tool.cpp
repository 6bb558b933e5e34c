// The benchmark's helper: makes test data, wraps a file or a bzip2 stream
// made by the bzip2 program into a one-entry archive, and extracts an
// archive's package 1 into a directory with the archive reader.
//
//   extract_tool gen BYTES FILE
//   extract_tool wrap-stored ARCHIVE FILE
//   extract_tool wrap-bzip2 ARCHIVE FILE STREAM   (STREAM: FILE compressed by bzip2)
//   extract_tool extract ARCHIVE DIR
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/writer.h"
#include "platform/platform.h"
#include "platform/posix/host_files.h"
#include "platform/posix/host_path.h"

namespace {

int Usage() {
  std::fputs("usage: extract_tool gen BYTES FILE | wrap-stored ARCHIVE FILE |\n"
             "       wrap-bzip2 ARCHIVE FILE STREAM | extract ARCHIVE DIR\n", stderr);
  return 2;
}

// Text-like data that bzip2 compresses about as well as program files.
int Generate(unsigned long long size, const char* path) {
  static const char* words[] = {"install ", "package ", "archive ", "runtime ", "module ",
                                "version ", "tesmor ", "library\n", "config ", "0x3f2a ",
                                "stub ", "header ", "entry ", "checksum ", "data ", "file "};
  std::ofstream out(path, std::ios::binary);
  std::string chunk;
  unsigned x = 12345;
  unsigned long long written = 0;
  while (written < size) {
    chunk.clear();
    while (chunk.size() < (1u << 20)) {
      x = x * 1103515245u + 12345u;
      chunk += words[(x >> 16) & 15];
      if (((x >> 8) & 31) == 0) chunk += static_cast<char>(x >> 24);
    }
    size_t n = chunk.size();
    if (n > size - written) n = static_cast<size_t>(size - written);
    out.write(chunk.data(), static_cast<std::streamsize>(n));
    written += n;
  }
  return out.good() ? 0 : 1;
}

int Wrap(const char* archive, const char* file, const char* stream) {
  zpwriter::ArchiveSpec spec;
  zpwriter::PackageSpec package;
  package.index = 1;
  zpwriter::EntrySpec entry;
  entry.name = "payload.bin";
  entry.source = std::make_shared<zpwriter::FileSource>(file);
  if (stream != nullptr) {
    entry.method = METHOD_BZIP2;
    entry.rawData = std::make_shared<zpwriter::FileSource>(stream);
  } else {
    entry.method = METHOD_STORED;
  }
  package.entries.push_back(entry);
  spec.packages.push_back(package);
  zpwriter::FileSink sink(archive);
  std::string error;
  if (!zpwriter::WriteArchive(spec, sink, nullptr, &error) || !sink.close()) {
    std::fprintf(stderr, "extract_tool: %s\n", error.empty() ? "cannot write" : error.c_str());
    return 1;
  }
  return 0;
}

int Extract(const char* archivePath, const char* dir) {
  posixhost::HostFiles files;
  platform::Platform p = {&files, nullptr, nullptr, nullptr, nullptr, nullptr};
  platform::SetCurrent(&p);
  if (posixhost::SetCurrentDirectory(dir) != NO_ERROR) {
    std::fprintf(stderr, "extract_tool: no directory %s\n", dir);
    return 1;
  }
  ResultCode rc;
  {
    QVArchive archive;
    rc = archive.openArchive(archivePath);
    if (rc == NO_ERROR) rc = archive.extractPackage(1);
    archive.closeArchive();
  }
  if (rc != NO_ERROR) std::fprintf(stderr, "extract_tool: error %u\n", rc);
  return rc == NO_ERROR ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "gen") == 0) return Generate(std::strtoull(argv[2], nullptr, 10), argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "wrap-stored") == 0) return Wrap(argv[2], argv[3], nullptr);
  if (argc == 5 && std::strcmp(argv[1], "wrap-bzip2") == 0) return Wrap(argv[2], argv[3], argv[4]);
  if (argc == 4 && std::strcmp(argv[1], "extract") == 0) return Extract(argv[2], argv[3]);
  return Usage();
}
