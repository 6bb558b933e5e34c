// The rules of zpa extract: the packages asked for and no others, below the
// target directory only (also against names that try to leave it and
// symbolic links planted in it), each failed entry named with its reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include "archive/archive.h"
#include "tests/tools/zpa_harness.h"

namespace {

using zpatest::Zpa;

zpwriter::EntryPlan Entry(const std::string& name, const std::string& bytes) {
  return zpwriter::EntryOf(name, bytes, METHOD_BZIP2);
}

class ExtractRules : public ::testing::Test {
 protected:
  ExtractRules() : s_("extract") {}
  zpint::Scratch s_;
};

TEST_F(ExtractRules, OnlyTheChosenPackagesBelowTheTargetDirectory) {
  zpint::WriteFile(s_.Path("a/one.txt"), "one");
  zpint::WriteFile(s_.Path("b/deep/two.txt"), "two");
  zpint::WriteFile(s_.Path("c/three.txt"), "three");
  ASSERT_EQ(Zpa({"create", "abc.zpa", "-p", "1", "a", "-p", "2", "b", "-p", "3", "c"}, s_.root())
                .exitCode,
            0);
  zpint::RunResult r =
      Zpa({"extract", "abc.zpa", "-p", "3", "-p", "2", "-C", "new/target", "-v"}, s_.root());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(zpint::Tree(s_.Path("new/target")),
            (std::vector<std::string>{"deep", "deep/two.txt", "three.txt"}));
  EXPECT_EQ(r.out, "three.txt\ndeep\\two.txt\n") << "in the order asked for";
}

TEST_F(ExtractRules, NothingIsWrittenOutsideTheTargetDirectory) {
  zpwriter::ArchivePlan plan = zpatest::DefaultHeaderPlan();
  plan.packages.resize(1);
  plan.packages[0].entries = {Entry("..\\escaped.txt", "no"),     Entry("\\rooted.txt", "no"),
                              Entry("C:\\drive.txt", "no"),       Entry("link\\through.txt", "no"),
                              Entry("fine\\inside.txt", "inside")};
  zpint::WriteFile(s_.Path("tricky.zpa"), zpatest::WriteWithWriter(plan));
  zpint::MakeDirs(s_.Path("target"));
  zpint::MakeDirs(s_.Path("elsewhere"));
  ASSERT_EQ(symlink(s_.Path("elsewhere").c_str(), s_.Path("target/link").c_str()), 0);

  zpint::RunResult r = Zpa({"extract", "tricky.zpa", "-C", "target"}, s_.root());
  EXPECT_EQ(r.exitCode, 1);
  // Each refusal says which of the three it is.
  for (const char* line :
       {"..\\escaped.txt: not written: its path leads out of the target directory with \"..\"",
        "\\rooted.txt: not written: its path is absolute (it begins with a separator)",
        "C:\\drive.txt: not written: its path begins with \"C:\", a drive on the target system"})
    EXPECT_NE(r.err.find(std::string("zpa: tricky.zpa: ") + line + "\n"), std::string::npos)
        << r.err;
  EXPECT_NE(r.err.find("zpa: target/link: is a symbolic link, which is never followed; the entry "
                       "link\\through.txt is not extracted"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("4 entries were not extracted"), std::string::npos) << r.err;
  EXPECT_EQ(zpint::ReadFile(s_.Path("target/fine/inside.txt")), "inside");
  EXPECT_TRUE(zpint::Entries(s_.Path("elsewhere")).empty());
  EXPECT_EQ(zpint::Entries(s_.root()),
            (std::vector<std::string>{"elsewhere", "target", "tricky.zpa"}));
}

TEST_F(ExtractRules, ThePathPrefixIsPutInFrontOfEveryName) {
  // zpa create refuses a prefix without its final separator; the reader
  // takes what another tool may have written.
  zpwriter::ArchivePlan plan;
  plan.pathPrefix = "opt\\app-";
  plan.packages.push_back(zpwriter::PackageOf(1, {zpwriter::EntryOf("bin\\tool", "tool", METHOD_STORED)}));
  zpint::WriteFile(s_.Path("p.zpa"), zpatest::WriteWithWriter(plan));
  zpint::RunResult r = Zpa({"extract", "p.zpa", "-C", "x"}, s_.root());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(zpint::ReadFile(s_.Path("x/opt/app-bin/tool")), "tool")
      << "no separator is put between prefix and name";
}

// A directory that exists in another case is used, however many names of the
// same directory were matched before.
TEST_F(ExtractRules, DirectoriesInAnotherCaseAreUsedEveryTime) {
  struct Case {
    std::vector<std::string> existing;
    std::vector<std::string> names;
    std::vector<std::string> tree;
  };
  const Case cases[] = {
      {{"lib", "sub"},
       {"Sub\\x", "LIB\\b"},
       {"lib", "lib/b", "sub", "sub/x"}},
      {{}, {"Sub\\x", "SUB\\y", "sub\\Deep\\z", "SUB\\DEEP\\w"},
       {"Sub", "Sub/Deep", "Sub/Deep/w", "Sub/Deep/z", "Sub/x", "Sub/y"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string target = "t" + std::to_string(n++);
    zpwriter::ArchivePlan plan = zpatest::DefaultHeaderPlan();
    plan.packages.resize(1);
    for (const std::string& name : c.names) plan.packages[0].entries.push_back(Entry(name, name));
    zpint::WriteFile(s_.Path(target + ".zpa"), zpatest::WriteWithWriter(plan));
    zpint::MakeDirs(s_.Path(target));
    for (const std::string& dir : c.existing) zpint::MakeDirs(s_.Path(target + "/" + dir));
    zpint::RunResult r = Zpa({"extract", target + ".zpa", "-C", target}, s_.root());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(zpint::Tree(s_.Path(target)), c.tree) << target;
  }
}

}  // namespace

// A bzip2 stream that ends exactly at the end of a read chunk, with a whole
// entry hidden in the padding behind it: list, verify and extract all see
// the two entries the package declares, and the hidden one nowhere.
TEST(HiddenEntry, ListVerifyAndExtractSeeTheSameEntries) {
  zpint::Scratch s("hidden");
  std::vector<uint8_t> hidden = zpwriter::EntryImage(Entry("TESMOR.EXE", "planted"), 1);
  zpwriter::EntryPlan first;
  ASSERT_TRUE(zpwriter::PaddedStreamEntry("first.bin", EXTRACT_BUFFER_SIZE, hidden, &first));
  zpwriter::ArchivePlan plan = zpatest::DefaultHeaderPlan();
  plan.packages.resize(1);
  plan.packages[0].entries = {first, Entry("last.txt", "last")};
  zpint::WriteFile(s.Path("padded.zpa"), zpatest::WriteWithWriter(plan));

  nlohmann::json list = zpatest::ListJson("padded.zpa", s.root());
  std::vector<std::string> listed;
  for (const nlohmann::json& f : list["packages"][0]["files"])
    listed.push_back(f["name"]);
  EXPECT_EQ(listed, (std::vector<std::string>{"first.bin", "last.txt"}));

  zpint::RunResult verify = Zpa({"verify", "padded.zpa"}, s.root());
  EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
  EXPECT_NE(verify.out.find("2 entries in 1 package: all intact"), std::string::npos) << verify.out;

  zpint::RunResult extract = Zpa({"extract", "padded.zpa", "-C", "out", "-v"}, s.root());
  EXPECT_EQ(extract.exitCode, 0) << extract.err;
  EXPECT_EQ(extract.out, "first.bin\nlast.txt\n");
  EXPECT_EQ(zpint::Tree(s.Path("out")), (std::vector<std::string>{"first.bin", "last.txt"}));
}
