// zpa and the real bzip2 program agree: the data of a bzip2 entry that zpa
// wrote decompress with bzip2 -d (and Python's bz2), also when zpa spliced
// them from pieces compressed on several threads, and entries compressed by
// the bzip2 program list, verify and extract with zpa.
#include <gtest/gtest.h>

#include "archive/checksum.h"
#include "tests/tools/zpa_harness.h"

namespace {

using zpatest::TreeFile;
using zpatest::Zpa;

zpint::RunResult Bzip2(const std::vector<std::string>& args, const std::string& dir) {
  return zpint::Run(ZP_BZIP2_PROGRAM, args, dir, {{"PATH", "/usr/bin:/bin"}}, 60);
}

TEST(Bzip2Interop, EntryDataThatZpaWroteDecompressWithBzip2) {
  zpint::Scratch s("bz-out");
  std::vector<TreeFile> files = zpatest::GenerateFiles(42, 8);
  files.push_back({"empty.txt", "", 1500000000u});
  files.push_back({"exact.bin", std::string(3 * 24576, 'z'), 1500000000u});
  zpatest::WriteTree(s.Path("in"), files);
  for (const char* level : {"-1", "-9"}) {
    SCOPED_TRACE(level);
    ASSERT_EQ(Zpa({"create", "out.zpa", level, "-p", "1", "in"}, s.root()).exitCode, 0);
    std::string archive = zpint::ReadFile(s.Path("out.zpa"));
    nlohmann::json list = zpatest::ListJson("out.zpa", s.root());
    int compressed = 0;
    for (const nlohmann::json& entry : list["packages"][0]["files"]) {
      std::string name = entry["name"];
      SCOPED_TRACE(name);
      size_t offset = entry["dataOffset"], length = entry["compressedSize"];
      const TreeFile* original = nullptr;
      for (const TreeFile& f : files)
        if (zpatest::StoredName(f.path) == name) original = &f;
      ASSERT_NE(original, nullptr);
      if (entry["method"] == 0) {  // bzip2 could not shrink it
        EXPECT_TRUE(archive.substr(offset, length) == original->bytes);
        continue;
      }
      ++compressed;
      zpint::WriteFile(s.Path("entry.bz2"), archive.substr(offset, length));
      zpint::RunResult d = Bzip2({"-d", "-c", "entry.bz2"}, s.root());
      EXPECT_EQ(d.exitCode, 0) << d.err;
      EXPECT_TRUE(d.out == original->bytes) << "bzip2 -d gives the file back";
    }
    EXPECT_GE(compressed, 2) << "the text files and exact.bin shrink";
  }
}

// Large files compressed on several threads are ONE standard stream each:
// bzip2 -d, Python's bz2 and zpa's own one-threaded reader give them back,
// and they are within 2% of what bzip2 makes of the same file.
TEST(Bzip2Interop, StreamsSplicedFromManyThreadsReadEverywhere) {
  zpint::Scratch s("bz-splice");
  std::string text;
  for (const TreeFile& f : zpatest::GenerateFiles(44, 40)) text += f.bytes;
  while (text.size() < 2500000) text += text;
  std::string fours;  // runs of four grow by a quarter in bzip2's first stage
  for (int i = 0; fours.size() < 1500000; ++i) fours += std::string(4, static_cast<char>('a' + i % 7)) + "b";
  std::vector<TreeFile> files = {{"text.txt", text, 1500000000u},
                                 {"fours.txt", fours, 1500000000u},
                                 {"zeros.bin", std::string(20 * 1000 * 1000, '\0'), 1500000000u}};
  zpatest::WriteTree(s.Path("in"), files);
  for (const char* level : {"-1", "-9"}) {
    SCOPED_TRACE(level);
    ASSERT_EQ(Zpa({"create", "-j", "4", "out.zpa", level, "-p", "1", "in"}, s.root()).exitCode, 0);
    std::string archive = zpint::ReadFile(s.Path("out.zpa"));
    nlohmann::json list = zpatest::ListJson("out.zpa", s.root());
    for (const nlohmann::json& entry : list["packages"][0]["files"]) {
      std::string name = entry["name"];
      SCOPED_TRACE(name);
      ASSERT_EQ(entry["method"], 1);
      size_t offset = entry["dataOffset"], length = entry["compressedSize"];
      zpint::WriteFile(s.Path("entry.bz2"), archive.substr(offset, length));
      zpint::RunResult d = Bzip2({"-d", "-c", "entry.bz2"}, s.root());
      EXPECT_EQ(d.exitCode, 0) << d.err;
      EXPECT_TRUE(d.out == zpint::ReadFile(s.Path("in/" + name))) << "bzip2 -d gives the file back";
      zpint::RunResult py = zpint::Run(
          "/usr/bin/python3",
          {"-c", "import bz2,sys; sys.exit(bz2.decompress(open(sys.argv[1],'rb').read()) != "
                 "open(sys.argv[2],'rb').read())",
           "entry.bz2", "in/" + name},
          s.root(), {{"PATH", "/usr/bin:/bin"}}, 60);
      EXPECT_EQ(py.exitCode, 0) << "Python's bz2 gives the file back " << py.err;
      zpint::RunResult c = Bzip2({"-c", level, "in/" + name}, s.root());
      ASSERT_EQ(c.exitCode, 0);
      // (A block's few bytes of overhead more, for zeros: bzip2 -9 holds 45 MB
      // of them in one block, zpa's pieces stop at 16 MB.)
      EXPECT_LE(static_cast<double>(length), 1.02 * static_cast<double>(c.out.size()) + 64)
          << "bzip2 " << level << " makes " << c.out.size();
    }
    // The one-threaded reader.
    zpint::RunResult x = Zpa({"extract", "-j", "1", "out.zpa", "-C", "x"}, s.root());
    EXPECT_EQ(x.exitCode, 0) << x.err;
    for (const TreeFile& f : files) EXPECT_TRUE(zpint::ReadFile(s.Path("x/" + f.path)) == f.bytes) << f.path;
    zpint::Run("/bin/rm", {"-rf", "x"}, s.root(), {}, 60);
  }
}

TEST(Bzip2Interop, EntriesCompressedByBzip2ListVerifyAndExtract) {
  zpint::Scratch s("bz-in");
  std::vector<TreeFile> files = zpatest::GenerateFiles(43, 6);
  files.push_back({"empty.txt", "", 1500000000u});
  zpatest::WriteTree(s.Path("in"), files);

  zpwriter::ArchivePlan plan = zpatest::DefaultHeaderPlan();
  plan.packages.resize(1);
  plan.packages[0].index = 9;
  int level = 1;
  for (const TreeFile& f : files) {
    zpint::RunResult c = Bzip2({"-c", "-" + std::to_string(level), "in/" + f.path}, s.root());
    ASSERT_EQ(c.exitCode, 0) << c.err;
    level = level % 9 + 1;
    zpwriter::EntryPlan e;
    e.name = zpatest::StoredName(f.path);
    e.rawData = zpwriter::SourceOf(c.out);
    e.source = zpwriter::SourceOf(f.bytes);  // for the size and the checksum
    plan.packages[0].entries.push_back(e);
  }
  zpint::WriteFile(s.Path("foreign.zpa"), zpatest::WriteWithWriter(plan));

  nlohmann::json list = zpatest::ListJson("foreign.zpa", s.root());
  const nlohmann::json& listed = list["packages"][0]["files"];
  ASSERT_EQ(listed.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(listed[i]["methodName"], "bzip2");
    EXPECT_EQ(listed[i]["size"], files[i].bytes.size());
    EXPECT_EQ(listed[i]["checksum"], Checksum(files[i].bytes.data(), files[i].bytes.size()));
  }
  zpint::RunResult v = Zpa({"verify", "foreign.zpa"}, s.root());
  EXPECT_EQ(v.exitCode, 0) << v.out;
  zpint::RunResult x = Zpa({"extract", "foreign.zpa", "-C", "x"}, s.root());
  EXPECT_EQ(x.exitCode, 0) << x.err;
  for (const TreeFile& f : files) EXPECT_TRUE(zpint::ReadFile(s.Path("x/" + f.path)) == f.bytes) << f.path;
}

}  // namespace
