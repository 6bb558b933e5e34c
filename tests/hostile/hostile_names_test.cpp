// Names and path prefixes that try to leave the target directory or to
// reach through what is already in it: refused entries leave no file and
// extraction goes on; names that stay inside land where they say.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/hostile/sandbox.h"

namespace zphostile {
namespace {

using zpwriter::ArchivePlan;

struct NameCase {
  const char* prefix;
  std::string name;
  const char* lands;  // host path below the target, or null: refused
  bool safeToo;       // the harmless entry behind it is written (the prefix is shared)
};

// What the target holds before every case: a directory, a file and links
// whose names differ only in case from what the entries say.
class HostileNames : public Sandbox {
 protected:
  void Plant() {
    ClearTarget();
    std::filesystem::create_directories(InTarget("Sub"));
    std::ofstream(InTarget("Readme.TXT")) << "old";
    ASSERT_EQ(symlink("../outside/victim.txt", InTarget("planted.txt").c_str()), 0);
    ASSERT_EQ(symlink("../outside/new.txt", InTarget("dangling").c_str()), 0);
    ASSERT_EQ(symlink("../outside", InTarget("dirlink").c_str()), 0);
    ASSERT_EQ(symlink("../../outside", InTarget("Sub/deeplink").c_str()), 0);
    ASSERT_EQ(symlink("Sub", InTarget("inner").c_str()), 0);
  }
};

TEST_F(HostileNames, EveryEscapeIsRefusedAndNamesInsideLandWhereTheySay) {
  const std::string n255(255, 'n');
  const std::string sub251 = "Sub/" + n255.substr(0, 251);
  const NameCase cases[] = {
      // Absolute, with either separator, also as the prefix.
      {"", "\\abs.txt", nullptr, true},
      {"", "/abs.txt", nullptr, true},
      {"", "\\\\server\\share\\x.txt", nullptr, true},
      {"\\", "abs.txt", nullptr, false},
      {"/", "abs.txt", nullptr, false},
      // Drive letters.
      {"", "C:\\x.txt", nullptr, true},
      {"", "c:x.txt", nullptr, true},
      {"", "Z:x.txt", nullptr, true},
      {"C:", "x.txt", nullptr, false},
      // ".." in every position, and made by prefix and name together.
      {"", "..", nullptr, true},
      {"", "..\\x.txt", nullptr, true},
      {"", "../x.txt", nullptr, true},
      {"", "Sub\\..\\..\\x.txt", nullptr, true},
      {"", "Sub\\..", nullptr, true},
      {"", "Sub/../x.txt", nullptr, true},
      {"", "Sub\\x\\..", nullptr, true},
      {"..\\", "x.txt", nullptr, false},
      {"Sub\\..\\", "x.txt", nullptr, false},
      {".", ".\\x.txt", nullptr, true},
      {"Sub\\.", ".\\x.txt", nullptr, true},
      // "." components, empty components and trailing separators.
      {"", ".\\dot.txt", "dot.txt", true},
      {"", "Sub\\.\\dot.txt", "Sub/dot.txt", true},
      {"", "Sub\\\\two.txt", "Sub/two.txt", true},
      {"", "..name.txt", "..name.txt", true},
      {"", ".", nullptr, true},
      {"", "Sub\\", nullptr, true},
      // (The host's names keep no trailing separator: "new.txt\\" is new.txt.)
      {"", "new.txt\\", "new.txt", true},
      {"", "new.txt/", "new.txt", true},
      // Very long names: the longest that fits, and one more with a prefix.
      {"", n255, n255.c_str(), true},
      {"Sub\\", n255.substr(0, 251), sub251.c_str(), true},
      {"Sub\\", n255.substr(0, 252), nullptr, true},
      // Case: the existing directory and file are used, not doubled.
      {"", "SUB\\case.txt", "Sub/case.txt", true},
      {"", "README.txt", "Readme.TXT", true},
      // Links planted at an entry's name and at a directory of its path.
      {"", "planted.txt", nullptr, true},
      {"", "PLANTED.TXT", nullptr, true},
      {"", "dangling", nullptr, true},
      {"", "dirlink\\victim.txt", nullptr, true},
      {"", "DIRLINK\\new.txt", nullptr, true},
      {"", "Sub\\deeplink\\new.txt", nullptr, true},
      {"", "inner\\new.txt", nullptr, true},
      {"dirlink\\", "new.txt", nullptr, false},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(std::string("prefix \"") + c.prefix + "\" name \"" + c.name.substr(0, 40) + "\"");
    Plant();
    std::map<std::string, std::string> before = TargetTree();
    ArchivePlan plan;
    plan.pathPrefix = c.prefix;
    plan.packages.push_back(Package(1, {Entry(c.name, "hostile"), Entry("safe.txt", "safe")}));
    Result r = Run(plan);
    ASSERT_EQ(r.open, NO_ERROR);
    ASSERT_EQ(r.outcomes.size(), 2u);
    // The package's result is its first failed entry's code.
    ResultCode first = r.outcomes[0].extracted ? r.outcomes[1].code : r.outcomes[0].code;
    EXPECT_EQ(r.extract, std::vector<ResultCode>{first});
    if (c.lands == nullptr) {
      EXPECT_NE(first, NO_ERROR);
    }
    EXPECT_EQ(r.outcomes[0].extracted, c.lands != nullptr);
    EXPECT_EQ(r.outcomes[1].extracted, c.safeToo);

    // The target afterwards: what it held, plus exactly what was written.
    std::map<std::string, std::string> expected = before;
    if (c.lands != nullptr) expected[c.lands] = "f:hostile";
    if (c.safeToo) {
      std::string safe = std::string(c.prefix) + "safe.txt";  // the prefix goes in front unchanged
      for (char& ch : safe) ch = ch == '\\' ? '/' : ch;
      expected[safe] = "f:safe";
    }
    EXPECT_EQ(TargetTree(), expected);
    if (HasFailure()) return;
  }
}

// The full check holds for an archive appended to an executable too: its
// positions count from the start of the file, and a hostile name in it is
// refused the same way.
TEST_F(HostileNames, AppendedArchiveRefusesTheSame) {
  Plant();
  ArchivePlan plan;
  plan.stub = zpwriter::SourceOf(std::string("MZ") + std::string(3000, 'x'));
  plan.packages.push_back(Package(1, {Entry("..\\up.txt", "hostile"), Entry("dirlink\\in.txt", "hostile"),
                                      Entry("safe.txt", "safe", METHOD_BZIP2)}));
  Result r = Run(plan);
  ASSERT_EQ(r.open, NO_ERROR);
  ASSERT_EQ(r.outcomes.size(), 3u);
  EXPECT_EQ(r.outcomes[0].reason, EntryFailure::UNSAFE_NAME);
  EXPECT_EQ(r.outcomes[1].reason, EntryFailure::CANNOT_CREATE);
  EXPECT_TRUE(r.outcomes[2].extracted);
}

}  // namespace
}  // namespace zphostile
