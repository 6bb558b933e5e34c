// zpa and the real bzip2 program agree: the data of a bzip2 entry that zpa
// wrote decompress with bzip2 -d, and entries compressed by the bzip2
// program list, verify and extract with zpa.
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
