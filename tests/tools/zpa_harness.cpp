// The harness of the zpa tests (see zpa_harness.h).
#include "tests/tools/zpa_harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

namespace zpatest {

namespace {

// Starts zpa as a child process in a given directory and makes the data that tests compare its
// work with. The runners build on one environment and one time limit, so they differ only in extra
// variables or in going through the shell. A generated list of files can go two ways: WriteTree
// puts it on disk for zpa to pack, and SortedEntries turns it into entries of a plan that
// WriteWithWriter makes into archive bytes. Both start from the same names, contents and times.
// Helpers that cannot do their work throw, while ListJson records a test failure and goes on.
std::map<std::string, std::string> ZpaEnvironment(const std::string& dir) {
  std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}, {"HOME", dir}};
  // A sanitizer's report must not pass for zpa's own exit code 1.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    const char* inherited = std::getenv(name);
    // Put last because the sanitizers let a later option override an earlier one: an inherited
    // "halt_on_error=1" becomes "halt_on_error=1:exitcode=86". An unset variable gives
    // ":exitcode=86".
    env[name] = std::string(inherited != nullptr ? inherited : "") + ":exitcode=86";
  }
  return env;
}

}  // namespace

zpint::RunResult Zpa(const std::vector<std::string>& args, const std::string& dir) {
  return zpint::Run(ZPA_PATH, args, dir, ZpaEnvironment(dir), 60);
}

zpint::RunResult ZpaWith(const std::vector<std::string>& args, const std::string& dir,
                         const std::map<std::string, std::string>& extraEnv) {
  std::map<std::string, std::string> env = ZpaEnvironment(dir);
  // Assignment, not insert, so a caller can also replace PATH, HOME or the sanitizer options.
  for (const auto& [key, value] : extraEnv) env[key] = value;
  return zpint::Run(ZPA_PATH, args, dir, env, 60);
}

// The exit code is the shell's, which for a plain pipe is that of its last command.
zpint::RunResult ZpaShell(const std::string& command, const std::string& dir) {
  std::map<std::string, std::string> env = ZpaEnvironment(dir);
  env["ZPA"] = ZPA_PATH;
  return zpint::Run("/bin/sh", {"-c", command}, dir, env, 60);
}

std::vector<TreeFile> GenerateFiles(uint32_t seed, int count, const std::string& namePrefix) {
  // The standard fixes the output of mt19937, and plain remainders are used instead of library
  // distributions, whose results may differ between implementations. A seed therefore gives the
  // same tree everywhere, but one more or one fewer rng() call changes what follows it.
  std::mt19937 rng(seed);
  static const uint32_t SIZES[] = {0, 1, 24575, 24576, 24577, 49152, 73728};
  static const char* SAMPLE_WORDS[] = {"archive ", "package ", "entry ", "stub ", "tesmor ", "data\n"};
  std::vector<TreeFile> files;
  for (int i = 0; i < count; ++i) {
    TreeFile f;
    // Directories of depth 0 to 2, so that names get separators.
    int depth = static_cast<int>(rng() % 3);
    for (int d = 0; d < depth; ++d) f.path += "d" + std::to_string(rng() % 3) + "/";
    // The index i keeps paths distinct even when files land in the same directory, for example
    // d1/d0/f4.txt.
    f.path += namePrefix + "f" + std::to_string(i) + (rng() % 2 ? ".txt" : ".bin");
    // About one file in three gets a random size from 0 to 59999, the others one from the table.
    uint32_t size = rng() % 3 == 0 ? rng() % 60000 : SIZES[rng() % 7];
    bool compressible = rng() % 2 == 0;
    f.bytes.reserve(size);
    while (f.bytes.size() < size) {
      if (compressible)
        f.bytes += SAMPLE_WORDS[rng() % 6];
      else
        f.bytes += static_cast<char>(rng() & 0xFF);
    }
    // Whole words can overshoot: for size 1 the loop may add the eight bytes of "archive ", and
    // this cuts them to one.
    f.bytes.resize(size);
    f.modified = 1000000000u + rng() % 700000000u;
    files.push_back(f);
  }
  return files;
}

void WriteTree(const std::string& root, const std::vector<TreeFile>& files) {
  for (const TreeFile& f : files) {
    std::string path = root + "/" + f.path;
    zpint::WriteFile(path, f.bytes);
    struct timespec times[2];
    // Set after the file is written, since writing would change the time again. Both access and
    // modification time get whole seconds, all that TreeFile holds.
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(f.modified);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
      throw std::runtime_error("cannot set the time of " + path);
  }
}

std::string StoredName(const std::string& path) {
  std::string name = path;
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

nlohmann::json ListJson(const std::string& archive, const std::string& dir) {
  zpint::RunResult r = Zpa({"list", archive, "--json"}, dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  try {
    return nlohmann::json::parse(r.out);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "list --json gave no JSON: " << e.what() << "\n" << r.out;
    // An empty object lets the caller continue with the failure already recorded.
    return nlohmann::json::object();
  }
}

void FlipByte(const std::string& path, uint64_t offset) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(static_cast<std::streamoff>(offset));
  char c = 0;
  f.get(c);
  // Reading moved the position on by one, and a file stream has one position for reading and
  // writing, so it must go back first. An offset past the end fails the read, nothing is written
  // and the function throws.
  f.seekp(static_cast<std::streamoff>(offset));
  f.put(static_cast<char>(c ^ 0xFF));
  if (!f) throw std::runtime_error("cannot damage " + path);
}

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }
std::vector<uint8_t> Vec(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

zpwriter::ArchivePlan DefaultHeaderPlan() {
  zpwriter::ArchivePlan plan;
  plan.revision = 4;
  plan.creator = std::string("zpa ") + ZPA_VERSION;
  plan.creatorVendor = ZP_VENDOR;
  plan.creatorAddress = ZP_DOWNLOAD_URL;
  return plan;
}

std::vector<zpwriter::EntryPlan> SortedEntries(const std::vector<TreeFile>& files,
                                               int16_t method, int level) {
  std::vector<zpwriter::EntryPlan> entries;
  for (const TreeFile& f : files) {
    zpwriter::EntryPlan e;
    e.name = StoredName(f.path);
    e.method = method;
    e.level = level;
    e.storeUnlessSmaller = true;
    e.source = zpwriter::SourceOf(f.bytes);
    e.timeStamp = e.secondTimeStamp = f.modified;
    entries.push_back(e);
  }
  // Sorts the stored names, not the host paths, as the order can differ: '/' comes before 'B' but
  // '\' after it, so a/x precedes aB while a\x follows it.
  std::sort(entries.begin(), entries.end(),
            [](const zpwriter::EntryPlan& a, const zpwriter::EntryPlan& b) { return a.name < b.name; });
  return entries;
}

std::string WriteWithWriter(const zpwriter::ArchivePlan& plan) {
  zpwriter::MemorySink sink;
  std::string error;
  if (!zpwriter::WriteArchive(plan, sink, nullptr, &error))
    throw std::runtime_error("archive writer: " + error);
  return Bytes(sink.bytes);
}

}  // namespace zpatest
