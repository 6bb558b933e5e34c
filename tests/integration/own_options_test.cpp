// The self-extractor's own options on the built stub: each says what it
// should, starts nothing, and only --extract writes, and only inside the
// directory it is given. Any other argument is an ordinary run.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "archive/writer/writer.h"
#include "tests/support/scratch.h"
#include "tests/support/stub_scratch.h"
#include "tests/stub/fixtures.h"

namespace {

// Each test calls Setup() to build setup.exe in the start directory, runs it with Run(), then
// judges the exit code, the output and what is on disk. The base class supplies the directories
// and the record, the file whose presence shows that the installer ran.
class OwnOptions : public ::testing::Test, protected zpint::StubScratch {
 protected:
  OwnOptions() : StubScratch("own_options") {}
  std::map<std::string, std::string> Env() const { return StubEnv(); }

  // setup.exe: the built stub with an archive of a sample package and, with
  // `extra`, further entries of package 2 (name, bytes).
  std::string Setup(const std::vector<std::pair<std::string, std::string>>& extra = {},
                    bool damagedLibrary = false) {
    zpwriter::ArchivePlan plan;
    plan.script = "install script";
    plan.creator = "zpa 1.0.8";
    // Appends one package to the plan. The index is an int16_t, so 30000, used below for the
    // runtime files, still fits under the limit of 32767.
    auto package = [&](int16_t index, const std::vector<std::pair<std::string, std::string>>& files) {
      zpwriter::PackagePlan p;
      p.index = index;
      for (const auto& [name, bytes] : files) {
        zpwriter::EntryPlan e;
        e.name = name;
        e.source = zpwriter::SourceOf(bytes);
        p.entries.push_back(e);
      }
      plan.packages.push_back(p);
    };
    package(1, {{"readme.txt", "sample file\n"}, {"docs\\guide.txt", "a guide\n"}});
    // Added before package 30000, so that the runtime package stays last whether or not there are
    // extras; the damage step below relies on that.
    if (!extra.empty()) package(2, extra);
    package(30000, {{"TESMOR.EXE", stubtest::InstallerModule("1.2.3")},
                    {"ZPARTL.DLL", "runtime library"},
                    {"TESMOR.HLP", "help"},
                    {"TESMOR.TMF", "messages"},
                    {"TESMOR.INI", "[Tesmor]\n"}});
    // Entry 1 of the last package is ZPARTL.DLL. Only its recorded checksum is set wrong; its
    // bytes stay as given. Reordering the runtime files would damage another file than the one the
    // check test names.
    if (damagedLibrary) plan.packages.back().entries[1].checksum = 0x0BADC0DE;
    plan.stub = zpwriter::SourceOf(zpint::ReadFile(STUB_PATH));
    zpwriter::MemorySink sink;
    std::string error;
    // An EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
    // After a failed write the test is marked failed but goes on with whatever bytes the sink
    // holds.
    EXPECT_TRUE(zpwriter::WriteArchive(plan, sink, nullptr, &error)) << error;
    std::string path = start + "/setup.exe";
    zpint::WriteFile(path, std::string(sink.bytes.begin(), sink.bytes.end()), 0755);
    return path;
  }

  // Needs Setup() first. The start directory is also the working directory, so a relative argument
  // such as "out" means start/out.
  zpint::RunResult Run(const std::vector<std::string>& args) {
    return zpint::Run(start + "/setup.exe", args, start, Env());
  }

  // Nothing was started, and no file was left in the temporary directory.
  void ExpectNothingStarted() {
    EXPECT_FALSE(zpint::Exists(record)) << "the installer was started";
    EXPECT_TRUE(zpint::Entries(tmp).empty());
  }
};

TEST_F(OwnOptions, EachReportsWhatItShouldAndStartsNothing) {
  Setup();
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> shown;  // each in standard output
  };
  // The numbers follow from Setup() without extras: 2 files in package 1 and 5 in package 30000
  // make 2 packages and 7 files. The script's 15 bytes are one more than the 14 characters of
  // plan.script.
  const Case cases[] = {
      {{"--help"}, {"usage: ", "--extract DIR", "start nothing"}},
      {{"--version"}, {"tesmor-stub 1.0.8\n"}},
      {{"--list"},
       {"package 1 ", "  readme.txt\n", "  docs\\guide.txt\n", "package 30000 ", "  ZPARTL.DLL\n"}},
      {{"--check"}, {"7 files checked: all intact\n"}},
      {{"--info"},
       {"creator: zpa 1.0.8\n", "revision: 4\n", "installation script: present, 15 bytes\n",
        "packages: 2, 7 files\n", "carried Tesmor: 1.2.3\n"}},
  };
  for (const Case& c : cases) {
    zpint::RunResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, 0) << c.args[0] << ": " << r.err;
    for (const std::string& text : c.shown)
      EXPECT_NE(r.out.find(text), std::string::npos) << c.args[0] << " lacks " << text << ":\n" << r.out;
    // The archive must still be the only entry, so no option has written beside it.
    EXPECT_EQ(zpint::Entries(start), std::vector<std::string>{"setup.exe"}) << c.args[0];
    ExpectNothingStarted();
  }
}

TEST_F(OwnOptions, WrongUseIsAUsageError) {
  Setup();
  // A missing directory, an argument too many and an empty directory name. Code 2 sets wrong use
  // apart from the 1 of an operation that failed.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--extract"}, {"--list", "more"}, {"--extract", ""}}) {
    zpint::RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, 2) << args[0];
    EXPECT_NE(r.err.find("usage: "), std::string::npos);
    ExpectNothingStarted();
  }
}

TEST_F(OwnOptions, AnyOtherArgumentIsAnOrdinaryRun) {
  Setup();
  zpint::RunResult r = Run({"--bogus"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(zpint::Exists(record)) << "the installer was not started";
}

TEST_F(OwnOptions, CheckFailsOnADamagedFileAndNamesIt) {
  // No extra entries, and a wrong checksum for ZPARTL.DLL alone, hence "1 file" in the summary.
  Setup({}, true);
  zpint::RunResult r = Run({"--check"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("ZPARTL.DLL: damaged"), std::string::npos) << r.err;
  // One summary line, naming the self-extractor once.
  EXPECT_NE(r.err.find("setup.exe: 1 file is damaged (error "), std::string::npos) << r.err;
  ExpectNothingStarted();
}

TEST_F(OwnOptions, ExtractWritesEveryPackageIntoANewDirectory) {
  Setup();
  zpint::RunResult r = Run({"--extract", "out"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The archive's name is docs\guide.txt; the backslash has become a directory level.
  EXPECT_EQ(zpint::ReadFile(start + "/out/docs/guide.txt"), "a guide\n");
  EXPECT_EQ(zpint::Tree(start + "/out").size(), 8u);  // seven files and docs/
  ExpectNothingStarted();
  // An empty directory takes them too.
  zpint::MakeDirs(start + "/empty");
  EXPECT_EQ(Run({"--extract", start + "/empty"}).exitCode, 0);
  EXPECT_EQ(zpint::ReadFile(start + "/empty/readme.txt"), "sample file\n");
}

TEST_F(OwnOptions, ExtractRefusesADirectoryInUseAndTouchesNothing) {
  Setup();
  zpint::WriteFile(start + "/full/mine.txt", "mine");
  zpint::WriteFile(start + "/file", "a file");
  // A directory with a file in it and a plain file get the same refusal.
  for (const char* dir : {"full", "file"}) {
    zpint::RunResult r = Run({"--extract", dir});
    EXPECT_EQ(r.exitCode, 1) << dir;
    EXPECT_NE(r.err.find("not an empty directory"), std::string::npos) << r.err;
  }
  EXPECT_EQ(zpint::Entries(start + "/full"), std::vector<std::string>{"mine.txt"});
  EXPECT_EQ(zpint::ReadFile(start + "/file"), "a file");
}

TEST_F(OwnOptions, ExtractThatFailsLeavesNothingAndNothingOutside) {
  // A name that would leave the directory is refused, as an ordinary run
  // refuses it; the run fails and removes what it wrote.
  Setup({{"..\\escaped.txt", "outside"}, {"inside.txt", "inside"}});
  // Taken from out, ..\escaped.txt would land in the start directory, which is why that path is
  // looked at below. Package 1 comes earlier in the plan than the refused name.
  zpint::RunResult r = Run({"--extract", "out"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("escaped.txt"), std::string::npos) << r.err;
  EXPECT_FALSE(zpint::Exists(start + "/out"));
  EXPECT_FALSE(zpint::Exists(start + "/escaped.txt"));
  EXPECT_EQ(zpint::Entries(start), std::vector<std::string>{"setup.exe"});
  ExpectNothingStarted();
}

TEST_F(OwnOptions, AReportThatCannotBeWrittenIsAFailure) {
  std::string setup = Setup();
  // Every write to /dev/full fails for lack of space. The shell makes the redirection and passes
  // on the stub's exit code as its own; the single quotes keep a path with spaces in one piece.
  zpint::RunResult r =
      zpint::Run("/bin/sh", {"-c", "'" + setup + "' --list > /dev/full"}, start, Env());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("standard output cannot be written"), std::string::npos) << r.err;
}

}  // namespace
