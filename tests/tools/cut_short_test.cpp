// A self-extractor whose file ends early (a download that stopped): zpa and
// the stub itself say so, with the length the archive says the file should
// have, instead of calling its script damaged; list shows what can be read.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "tests/tools/zpa_harness.h"

#ifdef ZPA_WITH_STUB
namespace {

using zpatest::Zpa;

class CutShort : public ::testing::Test {
 protected:
  CutShort() : s_("cut_short") {
    // A stub built with the sanitizers is far larger than the header scan
    // reaches, so its start copy cannot be met there.
    if (zpint::ReadFile(STUB_PATH).size() + 572 > 200000) return;
    zpint::MakeDirs(s_.Path("tmp"));
    zpint::WriteFile(s_.Path("dist/readme.txt"), "read me\n");
    // Bytes bzip2 cannot shrink: stored, so the file is as long as they.
    std::string noise(20000, '\0');
    uint32_t x = 12345;
    for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    zpint::WriteFile(s_.Path("dist/big.bin"), noise);
    zpint::WriteFile(s_.Path("install.scr"), "copy\n");
    zpint::RunResult r =
        Zpa({"create", "setup.exe", "--sfx", "--no-check", "--script", "install.scr", "-p", "1",
             "dist"},
            s_.root());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    whole = zpint::ReadFile(s_.Path("setup.exe"));
  }

  // The self-extractor without its last `cut` bytes, as cut.exe.
  void Cut(size_t cut) {
    zpint::WriteFile(s_.Path("cut.exe"), whole.substr(0, whole.size() - cut), 0755);
  }

  zpint::Scratch s_;
  std::string whole;
};

TEST_F(CutShort, EveryToolSaysTheFileEndsEarlyAndHowLongItShouldBe) {
  if (whole.empty()) GTEST_SKIP() << "the stub is larger than the header scan reaches";
  const std::string should = "should have " + std::to_string(whole.size());
  for (size_t cut : {10u, 100u, 572u}) {
    SCOPED_TRACE(cut);
    Cut(cut);
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"verify", "cut.exe"}, {"extract", "cut.exe", "-C", "out"}}) {
      zpint::RunResult r = Zpa(command, s_.root());
      EXPECT_EQ(r.exitCode, 1) << command[0];
      EXPECT_NE(r.err.find("the file ends early: it has " +
                           std::to_string(whole.size() - cut) + " bytes"),
                std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find(should), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("script"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(zpint::Exists(s_.Path("out/readme.txt")));

    zpint::RunResult list = Zpa({"list", "cut.exe"}, s_.root());
    EXPECT_EQ(list.exitCode, 1);
    EXPECT_NE(list.err.find("warning: the file ends early"), std::string::npos) << list.err;
    EXPECT_NE(list.out.find("readme.txt"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("big.bin"), std::string::npos) << list.out;

    zpint::RunResult run = zpint::Run(s_.Path("cut.exe"), {}, s_.root(),
                                      {{"PATH", "/usr/bin:/bin"}, {"HOME", s_.root()},
                                       {"TMP", s_.Path("tmp")}, {"USER_INI", s_.Path("OS2.INI")}});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("This installer file is incomplete: it ends after " +
                           std::to_string(whole.size() - cut) + " bytes, but the archive in it "
                           "needs " + std::to_string(whole.size()) + " bytes."),
              std::string::npos)
        << run.err;
  }
}

TEST_F(CutShort, ACutInsideTheCatalogueGivesALowerBoundAndWhatCanBeRead) {
  if (whole.empty()) GTEST_SKIP() << "the stub is larger than the header scan reaches";
  // Behind the small file's entry and inside the large one's data: the
  // catalogue is whole, the data are not.
  Cut(10000);
  zpint::RunResult list = Zpa({"list", "cut.exe"}, s_.root());
  EXPECT_EQ(list.exitCode, 1);
  EXPECT_NE(list.out.find("big.bin"), std::string::npos) << list.out;
  // Inside the first file header: no entry can be read, and the length the
  // archive needs is at least what its blocks up to there take.
  size_t stub = whole.size() - 25000;  // before the archive's start
  while (whole.compare(stub, 4, "\x77\x04\x02\xBE", 4) != 0) ++stub;
  Cut(whole.size() - (stub + 572 + 100));
  zpint::RunResult r = Zpa({"verify", "cut.exe"}, s_.root());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("should have at least "), std::string::npos) << r.err;
}

}  // namespace
#endif  // ZPA_WITH_STUB
