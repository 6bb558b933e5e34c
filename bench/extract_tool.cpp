// The benchmarks' helper: makes payloads from fixed seeds, wraps files or
// streams made by the bzip2 program into archives, extracts an archive's
// package 1 with the archive reader, and measures the reader's opening
// (header search, catalogue load) in isolation.
//
//   extract_tool gen BYTES FILE               text-like data (seed 12345)
//   extract_tool payload KIND DIR [BYTES]     runtime | large | many (BYTES: large file)
//   extract_tool pad-binary FILE BYTES SEED   program-like bytes appended up to BYTES
//   extract_tool wrap-stored ARCHIVE FILE
//   extract_tool wrap-bzip2 ARCHIVE FILE STREAM   (STREAM: FILE compressed by bzip2)
//   extract_tool wrap-tiny ARCHIVE COUNT       COUNT one-byte stored entries
//   extract_tool cut ARCHIVE DIR              copies entry data out: stdin lines
//                                             "OFFSET LENGTH NAME" (name with '/')
//   extract_tool extract ARCHIVE DIR
//   extract_tool open PATH                    the reader's opening, phase by phase,
//                                             between marker calls (see Open)
//   extract_tool load ARCHIVE ROUNDS          openArchive times in ms: median min max
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/writer/writer.h"
#include "platform/os2.h"
#include "platform/platform.h"
#include "platform/posix/files/host_files.h"
#include "platform/posix/files/host_path.h"

namespace {

int Usage() {
  std::fputs("usage: extract_tool gen BYTES FILE | payload runtime|large|many DIR [BYTES] |\n"
             "       pad-binary FILE BYTES SEED | wrap-stored ARCHIVE FILE |\n"
             "       wrap-bzip2 ARCHIVE FILE STREAM | wrap-tiny ARCHIVE COUNT |\n"
             "       cut ARCHIVE DIR | extract ARCHIVE DIR | open PATH | load ARCHIVE ROUNDS\n",
             stderr);
  return 2;
}

// A small fixed generator, so payloads are the same on every machine.
class Rng {
 public:
  explicit Rng(uint32_t seed) : x_(seed * 2654435761u + 1) {}
  uint32_t next() {
    x_ ^= x_ << 13;
    x_ ^= x_ >> 17;
    x_ ^= x_ << 5;
    return x_;
  }
  uint32_t below(uint32_t n) { return next() % n; }

 private:
  uint32_t x_;
};

// Text-like data that bzip2 compresses about as well as program files.
std::string TextChunk(unsigned* x, size_t size) {
  static const char* words[] = {"install ", "package ", "archive ", "runtime ", "module ",
                                "version ", "tesmor ", "library\n", "config ", "0x3f2a ",
                                "stub ", "header ", "entry ", "checksum ", "data ", "file "};
  std::string chunk;
  while (chunk.size() < size) {
    *x = *x * 1103515245u + 12345u;
    chunk += words[(*x >> 16) & 15];
    if (((*x >> 8) & 31) == 0) chunk += static_cast<char>(*x >> 24);
  }
  chunk.resize(size);
  return chunk;
}

bool WriteTextFile(const std::string& path, unsigned long long size, unsigned seed) {
  std::ofstream out(path, std::ios::binary);
  unsigned x = seed;
  for (unsigned long long written = 0; written < size;) {
    size_t n = static_cast<size_t>(std::min<unsigned long long>(size - written, 1u << 20));
    std::string chunk = TextChunk(&x, n);
    out.write(chunk.data(), static_cast<std::streamsize>(n));
    written += n;
  }
  return out.good();
}

int Generate(unsigned long long size, const char* path) { return WriteTextFile(path, size, 12345) ? 0 : 1; }

// Prose for help texts and messages: a vocabulary of made-up words.
std::string Prose(Rng* r, size_t size, bool numbered) {
  std::vector<std::string> vocabulary;
  for (int i = 0; i < 600; ++i) {
    std::string w;
    size_t len = 2 + r->below(9);
    for (size_t j = 0; j < len; ++j) w += static_cast<char>('a' + r->below(26));
    vocabulary.push_back(w);
  }
  std::string out;
  unsigned line = 0;
  while (out.size() < size) {
    if (numbered) {
      char id[32];
      std::snprintf(id, sizeof id, "TMF%04u: ", ++line);
      out += id;
    }
    size_t words = 4 + r->below(12);
    for (size_t i = 0; i < words; ++i) {
      // Common words far more often than rare ones, as in real text.
      uint32_t a = r->below(600), b = r->below(600);
      out += vocabulary[std::min(a, b)];
      out += i + 1 < words ? " " : (numbered ? "%1.\n" : ".\n");
    }
  }
  out.resize(size);
  return out;
}

// Bytes with the texture of compiled code: instructions from a repertoire
// that a program uses over and over, addresses from a pool, zero padding and
// string tables. bzip2 shrinks it to about half, as it does executables.
std::string ProgramLike(Rng* r, size_t size) {
  std::vector<std::string> repertoire;
  for (int i = 0; i < 300; ++i) {
    std::string ins;
    size_t len = 1 + r->below(4);
    for (size_t j = 0; j < len; ++j) ins += static_cast<char>(j == 0 ? 0x40 + r->below(0x90) : r->below(256));
    repertoire.push_back(ins);
  }
  std::vector<uint32_t> addresses;
  for (int i = 0; i < 700; ++i) addresses.push_back(0x10000 + r->below(0x180000));
  std::string out;
  while (out.size() < size) {
    uint32_t pick = r->below(100);
    if (pick < 70) {
      uint32_t a = r->below(300), b = r->below(300);
      out += repertoire[std::min(a, b)];
    } else if (pick < 88) {
      uint32_t v = addresses[r->below(700)];
      for (int k = 0; k < 4; ++k) out += static_cast<char>(v >> (8 * k));
    } else if (pick < 96) {
      for (int k = 0; k < 4; ++k) out += static_cast<char>(r->below(256));
    } else if (pick < 99) {
      out.append(4 + r->below(28), '\0');
    } else {
      out += Prose(r, 8 + r->below(40), false);
    }
  }
  out.resize(size);
  return out;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return out.good();
}

// A 2 KB profile of the installer.
std::string Profile(Rng* r) {
  std::string out = "[Tesmor]\r\nLanguage=EN\r\n";
  int section = 0;
  while (out.size() < 2048) {
    out += "[Section" + std::to_string(++section) + "]\r\n";
    for (int k = 0; k < 4 && out.size() < 2048; ++k)
      out += "Key" + std::to_string(k) + "=" + std::to_string(r->next()) + "\r\n";
  }
  out.resize(2048);
  return out;
}

// The payloads. runtime: four of the installer's five runtime files (the
// fifth, TESMOR.EXE, is an LX module the benchmark makes and pads).
// large: one text-like file of `bigBytes` and 100 files of 1-20 KB.
// many: 5000 files of 0-4 KB in 20 subdirectories.
int Payload(const std::string& kind, const std::string& dir, unsigned long long bigBytes) {
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return 1;
  bool ok = true;
  if (kind == "runtime") {
    Rng r(30000);
    ok = WriteFile(dir + "/ZPARTL.DLL", ProgramLike(&r, 600 * 1024)) &&
         WriteFile(dir + "/TESMOR.HLP", Prose(&r, 300 * 1024, false)) &&
         WriteFile(dir + "/TESMOR.TMF", Prose(&r, 40 * 1024, true)) &&
         WriteFile(dir + "/TESMOR.INI", Profile(&r));
  } else if (kind == "large") {
    Rng r(200);
    ok = WriteTextFile(dir + "/large.txt", bigBytes, 200);
    for (int i = 0; ok && i < 100; ++i) {
      size_t size = 1024 + r.below(19 * 1024 + 1);
      char name[32];
      std::snprintf(name, sizeof name, "/part%03d.%s", i, i % 2 ? "bin" : "txt");
      ok = WriteFile(dir + name, i % 2 ? ProgramLike(&r, size) : Prose(&r, size, false));
    }
  } else if (kind == "many") {
    Rng r(5000);
    for (int d = 0; ok && d < 20; ++d) {
      char sub[16];
      std::snprintf(sub, sizeof sub, "/dir%02d", d);
      ok = mkdir((dir + sub).c_str(), 0777) == 0 || errno == EEXIST;
      for (int i = 0; ok && i < 250; ++i) {
        size_t size = r.below(4097);
        char name[32];
        std::snprintf(name, sizeof name, "/file%04d.%s", d * 250 + i, i % 3 ? "txt" : "dat");
        ok = WriteFile(dir + sub + name, i % 3 ? Prose(&r, size, false) : ProgramLike(&r, size));
      }
    }
  } else {
    return Usage();
  }
  return ok ? 0 : 1;
}

int PadBinary(const char* path, unsigned long long size, unsigned seed) {
  struct stat st;
  if (stat(path, &st) != 0 || static_cast<unsigned long long>(st.st_size) > size) return 1;
  Rng r(seed);
  std::ofstream out(path, std::ios::binary | std::ios::app);
  std::string bytes = ProgramLike(&r, static_cast<size_t>(size - st.st_size));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return out.good() ? 0 : 1;
}

int WritePlan(const zpwriter::ArchivePlan& plan, const char* archive) {
  zpwriter::FileSink sink(archive);
  std::string error;
  if (!zpwriter::WriteArchive(plan, sink, nullptr, &error) || !sink.close()) {
    std::fprintf(stderr, "extract_tool: %s\n", error.empty() ? "cannot write" : error.c_str());
    return 1;
  }
  return 0;
}

int Wrap(const char* archive, const char* file, const char* stream) {
  zpwriter::ArchivePlan plan;
  zpwriter::PackagePlan package;
  package.index = 1;
  zpwriter::EntryPlan entry;
  entry.name = "payload.bin";
  entry.source = std::make_shared<zpwriter::FileSource>(file);
  if (stream != nullptr) {
    entry.method = METHOD_BZIP2;
    entry.rawData = std::make_shared<zpwriter::FileSource>(stream);
  } else {
    entry.method = METHOD_STORED;
  }
  package.entries.push_back(entry);
  plan.packages.push_back(package);
  return WritePlan(plan, archive);
}

// A package holds at most 32767 files, so a big count takes several.
int WrapTiny(const char* archive, unsigned long count) {
  constexpr unsigned long PER_PACKAGE = 25000;
  zpwriter::ArchivePlan plan;
  for (unsigned long first = 0; first < count; first += PER_PACKAGE) {
    zpwriter::PackagePlan package;
    package.index = static_cast<int16_t>(1 + first / PER_PACKAGE);
    for (unsigned long i = first; i < count && i < first + PER_PACKAGE; ++i) {
      zpwriter::EntryPlan entry;
      char name[32];
      std::snprintf(name, sizeof name, "f%06lu.txt", i);
      entry.name = name;
      entry.method = METHOD_STORED;
      entry.source = zpwriter::SourceOf(std::string(1, static_cast<char>('a' + i % 26)));
      package.entries.push_back(entry);
    }
    plan.packages.push_back(package);
  }
  return WritePlan(plan, archive);
}

// Creates the directories that `path` (below `dir`) needs.
bool MakeParents(const std::string& dir, const std::string& path) {
  for (size_t i = path.find('/'); i != std::string::npos; i = path.find('/', i + 1)) {
    std::string parent = dir + "/" + path.substr(0, i);
    if (mkdir(parent.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return true;
}

int Cut(const char* archive, const std::string& dir) {
  std::ifstream in(archive, std::ios::binary);
  unsigned long long offset, length;
  std::string name;
  std::vector<char> buf(1 << 20);
  while (std::cin >> offset >> length >> name) {
    if (!MakeParents(dir, name)) return 1;
    std::ofstream out(dir + "/" + name, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    while (length > 0 && in) {
      size_t n = static_cast<size_t>(std::min<unsigned long long>(length, buf.size()));
      in.read(buf.data(), static_cast<std::streamsize>(n));
      out.write(buf.data(), in.gcount());
      length -= static_cast<unsigned long long>(in.gcount());
    }
    if (length != 0 || !out.good()) {
      std::fprintf(stderr, "extract_tool: cannot copy %s\n", name.c_str());
      return 1;
    }
  }
  return 0;
}

void UseHostFiles(posixhost::HostFiles* files, platform::Platform* p) {
  *p = {files, nullptr, nullptr, nullptr, nullptr, nullptr};
  platform::SetCurrent(p);
}

// The reader's opening in its phases: open, header search (readArcHeader),
// catalogue load (package and file headers). access() calls on names that
// do not exist mark where each phase begins and ends in a system-call trace
// ("/zp-bench-mark-open", "-search", "-catalogue", "-end"), so that the
// program's own start and end can be left out of the counts. Prints the
// result code of the first phase that failed, 0 when none did.
int Open(const char* path) {
  posixhost::HostFiles files;
  platform::Platform p;
  UseHostFiles(&files, &p);
  ResultCode rc = NO_ERROR;
  {
    QVArchive archive;
    access("/zp-bench-mark-open", F_OK);
    archive.adoptArchiveHandle(rtl::open(path, RTL_O_RDONLY | RTL_O_BINARY, 0));
    if (archive.archiveHandle() == -1) rc = ARCERR_OPEN;
    access("/zp-bench-mark-search", F_OK);
    if (rc == NO_ERROR) rc = archive.readArcHeader(archive.archiveHandle());
    access("/zp-bench-mark-catalogue", F_OK);
    if (rc == NO_ERROR) rc = archive.readPackHeaders(archive.archiveHandle());
    if (rc == NO_ERROR) rc = archive.readFileHeaders(archive.archiveHandle());
    access("/zp-bench-mark-end", F_OK);
    archive.closeArchive();
  }
  std::printf("%u\n", rc);
  return 0;
}

int Load(const char* path, int rounds) {
  posixhost::HostFiles files;
  platform::Platform p;
  UseHostFiles(&files, &p);
  std::vector<double> ms;
  size_t entries = 0;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    QVArchive* archive = new (std::nothrow) QVArchive;
    if (archive == nullptr) return 1;
    ResultCode rc = archive->openArchive(path);
    auto loaded = std::chrono::steady_clock::now();
    if (rc != NO_ERROR) {
      std::fprintf(stderr, "extract_tool: error %u\n", rc);
      return 1;
    }
    entries = 0;
    for (auto it = archive->fileList().begin(); it != archive->fileList().end(); ++it) ++entries;
    archive->closeArchive();
    delete archive;
    ms.push_back(std::chrono::duration<double, std::milli>(loaded - start).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%.2f %.2f %.2f %zu\n", ms[ms.size() / 2], ms.front(), ms.back(), entries);
  return 0;
}

int Extract(const char* archivePath, const char* dir) {
  posixhost::HostFiles files;
  platform::Platform p;
  UseHostFiles(&files, &p);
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
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "payload") == 0)
    return Payload(argv[2], argv[3], argc == 5 ? std::strtoull(argv[4], nullptr, 10) : 200000000ull);
  if (argc == 5 && std::strcmp(argv[1], "pad-binary") == 0)
    return PadBinary(argv[2], std::strtoull(argv[3], nullptr, 10), static_cast<unsigned>(std::atoi(argv[4])));
  if (argc == 4 && std::strcmp(argv[1], "wrap-tiny") == 0) return WrapTiny(argv[2], std::strtoul(argv[3], nullptr, 10));
  if (argc == 4 && std::strcmp(argv[1], "cut") == 0) return Cut(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "open") == 0) return Open(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "load") == 0) return Load(argv[2], std::max(1, std::atoi(argv[3])));
  return Usage();
}
