// The rules of zpa create: the archive it writes is the one the archive
// writer makes of the same files (sorted names, modification times, header
// fields, appended layout); names the format cannot hold are refused before
// anything is written; OUT is replaced only by a complete archive.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/tools/zpa_harness.h"

namespace {

using zpatest::TreeFile;
using zpatest::Zpa;

// Each test starts with its own scratch directory holding tree/ (generated files) and
// loose/notes.txt. files_ and single_ keep the records these were written from, so a test can work
// out the expected archive from the same data instead of reading the disk back.
class CreateRules : public ::testing::Test {
 protected:
  CreateRules() : s_("create") {
    files_ = zpatest::GenerateFiles(7, 6);
    zpatest::WriteTree(s_.Path("tree"), files_);
    single_ = {{"notes.txt", "single file\n", 1600000000u}};
    zpatest::WriteTree(s_.Path("loose"), single_);
  }

  // The directory entries of the scratch root besides the inputs.
  std::vector<std::string> Outputs() {
    // Inputs are dropped by exact name or by the prefix "in", which covers in, in1 and install.scr
    // alike. What remains is OUT plus whatever a run left behind, so a stray temporary file makes
    // the comparison with {"out.zpa"} fail. A test that adds inputs under other names must list
    // them here before it compares Outputs(), and an output whose name starts with "in" would go
    // unseen.
    std::vector<std::string> out;
    for (const std::string& e : zpint::Entries(s_.root()))
      if (e != "tree" && e != "loose" && e != "cases" && e != "many" && e.compare(0, 2, "in") != 0)
        out.push_back(e);
    return out;
  }

  zpint::Scratch s_;
  std::vector<TreeFile> files_, single_;
};

// Runs zpa on the scratch files and builds a plan for the same files by hand, then compares the
// two archives byte for byte. A change to the layout, the order of entries or a header default on
// one side alone therefore fails here.
TEST_F(CreateRules, WritesWhatTheArchiveWriterWritesForTheSameFiles) {
  zpint::WriteFile(s_.Path("install.scr"), "copy * to target\n");
  // The explicit length 4 is needed: the first byte is zero, so without it the string would be
  // empty.
  zpint::WriteFile(s_.Path("extended.bin"), std::string("\x00\x01\x02\xff", 4));
  zpint::WriteFile(s_.Path("stub.exe"), "MZ" + std::string(777, '\x90'));

  struct Case {
    const char* what;
    std::vector<std::string> options;
    // A plain function pointer accepts only lambdas without captures, so the adjustments below
    // repeat the contents of install.scr, extended.bin and stub.exe as literals. Change a file
    // above and its literal must change too.
    void (*adjust)(zpwriter::ArchivePlan*);
  };
  // The options and the adjustment of a case must describe the same change, one to the command
  // line and the other to the plan. The first case changes neither and so pins the defaults.
  const std::vector<Case> cases = {
      {"revision 4, bzip2 -9", {}, [](zpwriter::ArchivePlan*) {}},
      {"revision 3, stored", {"--revision", "3", "--store"},
       [](zpwriter::ArchivePlan* s) {
         s->revision = 3;
         for (auto& p : s->packages)
           for (auto& e : p.entries) e.method = METHOD_STORED;
       }},
      {"header fields, level 2",
       {"--prefix", "APP\\", "--creator", "Packager 2.0", "--script", "install.scr",
        "--extended-data", "extended.bin", "-2"},
       [](zpwriter::ArchivePlan* s) {
         s->pathPrefix = "APP\\";
         s->creator = "Packager 2.0";
         s->script = "copy * to target\n";
         s->extendedData = {0x00, 0x01, 0x02, 0xff};
         for (auto& p : s->packages)
           for (auto& e : p.entries) e.level = 2;
       }},
      {"self-extracting", {"--stub", "stub.exe", "--script", "install.scr", "--no-check"},
       [](zpwriter::ArchivePlan* s) {
         // Setting the stub also decides the mode check at the end of the loop, which expects
         // executable bits exactly when plan.stub is not null.
         s->stub = zpwriter::SourceOf("MZ" + std::string(777, '\x90'));
         s->script = "copy * to target\n";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // "5:Files" gives a package its index and its name, "30000" an index alone. All cases write
    // the same out.bin, so the self-extracting case, which comes last, replaces a file without
    // executable bits and must set them itself.
    std::vector<std::string> args = {"create", "out.bin", "-p", "5:Files", "tree", "-p", "30000",
                                     "loose/notes.txt"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    zpint::RunResult r = Zpa(args, s_.root());
    ASSERT_EQ(r.exitCode, 0) << r.err;

    zpwriter::ArchivePlan plan = zpatest::DefaultHeaderPlan();
    plan.packages.resize(2);
    plan.packages[0].index = 5;
    plan.packages[0].name = "Files";
    // tree is a directory, so its entries are named relative to it and the records in files_ fit
    // as they are. The second package is given a file, whose name has to be corrected below.
    plan.packages[0].entries = zpatest::SortedEntries(files_, METHOD_BZIP2, 9);
    plan.packages[1].index = 30000;
    plan.packages[1].entries = zpatest::SortedEntries(single_, METHOD_BZIP2, 9);
    plan.packages[1].entries[0].name = "loose\\notes.txt";  // a file keeps its path
    // The adjustment comes after the packages are filled because some cases loop over the entries
    // to change their method or level; run earlier, it would find none to change.
    c.adjust(&plan);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole binary archives, as
    // EXPECT_EQ would.
    EXPECT_TRUE(zpint::ReadFile(s_.Path("out.bin")) == zpatest::WriteWithWriter(plan))
        << "zpa's archive differs from the writer's";

    struct stat st;
    ASSERT_EQ(stat(s_.Path("out.bin").c_str(), &st), 0);
    bool executable = (st.st_mode & 0111) != 0;
    EXPECT_EQ(executable, plan.stub != nullptr) << "executable bits only for --stub";
  }
}

TEST_F(CreateRules, NamesTheFormatCannotHoldAreRefusedBeforeWriting) {
  struct Case {
    std::string file;  // below in/
    std::string says;
  };
  // 130 + 1 + 130 + 1 + 1 gives the 263 characters the message reports. The length is split over
  // two directories because a single component of more than 255 bytes could not be created on
  // common Linux file systems.
  const std::string deep = std::string(130, 'd') + "/" + std::string(130, 'e') + "/f";
  // The device names cover upper, lower and mixed case, a name with an extension, and a directory
  // component: for Lpt1/x the message names Lpt1 alone, spelled as on disk.
  const std::vector<Case> cases = {
      {"caf\xc3\xa9.txt", "outside ASCII; stored names are single-byte"},
      // The error line keeps UTF-8 whole, bytes 0x80-0x9F within it too.
      {"price\xe2\x82\xac.txt", "outside ASCII; stored names are single-byte"},
      {deep, "the name is 263 characters long; at most 255 can be stored"},
      {"back\\slash.txt", "holds a backslash"},
      {"what?.txt", "holds the character '?'"},
      {"tab\there.txt", "holds a control character"},
      {"a<b", "holds the character '<'"},
      {"CON", "the name CON is reserved for a device on the target system"},
      {"sub/nul.txt", "the name nul.txt is reserved for a device"},
      {"Lpt1/x", "the name Lpt1 is reserved for a device"},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // A new directory for each case keeps the bad names of earlier cases out of this run, and the
    // "in" prefix hides it from Outputs().
    std::string in = "in" + std::to_string(++k);
    zpint::WriteFile(s_.Path("out.zpa"), "the old archive");
    zpint::WriteFile(s_.Path(in + "/" + c.file), "x");
    // The bad name sits in the second package, behind a valid first one, so the run must check the
    // names of all packages before it touches OUT.
    zpint::RunResult r = Zpa({"create", "out.zpa", "-p", "1", "tree", "-p", "2", in}, s_.root());
    EXPECT_EQ(r.exitCode, 1);
    std::string shown = c.file;  // a control character is shown escaped
    if (shown.find('\t') != std::string::npos) shown.replace(shown.find('\t'), 1, "\\t");
    EXPECT_NE(r.err.find("zpa: " + in + "/" + shown + ": "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\t'), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("can be left out with --exclude"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was written to out.zpa"), std::string::npos) << r.err;
    EXPECT_EQ(zpint::ReadFile(s_.Path("out.zpa")), "the old archive");
    EXPECT_EQ(Outputs(), std::vector<std::string>{"out.zpa"}) << "no temporary file is left";
  }
}

// Both directories of a case give names relative to themselves, so their files meet at the top of
// package 1: in/README and other/readme become README and readme, a/x.txt and b/x.txt both become
// x.txt.
TEST_F(CreateRules, NamesThatCollideOnTheTargetAreRefused) {
  zpint::WriteFile(s_.Path("in/README"), "one");
  zpint::WriteFile(s_.Path("other/readme"), "two");
  zpint::WriteFile(s_.Path("a/x.txt"), "three");
  zpint::WriteFile(s_.Path("b/x.txt"), "four");
  struct Case {
    std::vector<std::string> paths;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{"in", "other"},
       "other/readme: would be stored as readme, and in/README as README: names that differ "
       "only in case are the same file on the target system; rename one, leave one out with "
       "--exclude, or put them in different packages"},
      {{"a", "b"},
       "b/x.txt: would be stored as x.txt, like a/x.txt; a package holds one file of each "
       "name: rename one, leave one out with --exclude, or put them in different packages"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    std::vector<std::string> args = {"create", "out.zpa", "-p", "1"};
    args.insert(args.end(), c.paths.begin(), c.paths.end());
    zpint::RunResult r = Zpa(args, s_.root());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // OUT did not exist before the run, so here a refusal must leave no file at all rather than an
    // old one.
    EXPECT_FALSE(zpint::Exists(s_.Path("out.zpa")));
  }
  // Files named by their paths keep them, so the same name in two folders
  // no longer collides.
  zpint::RunResult kept = Zpa({"create", "out.zpa", "-p", "1", "a/x.txt", "./b/x.txt"}, s_.root());
  ASSERT_EQ(kept.exitCode, 0) << kept.err;
  nlohmann::json list = zpatest::ListJson("out.zpa", s_.root());
  EXPECT_EQ(list["packages"][0]["files"][0]["name"], "a\\x.txt");
  // The leading "./" is dropped from the stored name, and the remaining separator becomes a
  // backslash.
  EXPECT_EQ(list["packages"][0]["files"][1]["name"], "b\\x.txt");
}

// Settings that would make every entry fail on extraction, packages larger
// than the format counts, and files that would collide: each refused with
// what is wrong, before anything is written.
TEST_F(CreateRules, SettingsThatCannotWorkAreRefusedBeforeWriting) {
  // Sixty characters are fine alone; with the prefix case of 200 letters and a backslash the name
  // comes to 201 + 60 = 261, over the limit of 255.
  zpint::WriteFile(s_.Path("in/" + std::string(60, 'n')), "x");
  // Given cases and cases/sub together, the second file is also named relative to cases/sub, as
  // READ.ME, and collides with Read.me. Under cases alone it would be sub\READ.ME.
  zpint::WriteFile(s_.Path("cases/Read.me"), "one");
  zpint::WriteFile(s_.Path("cases/sub/READ.ME"), "two");
  zpint::MakeDirs(s_.Path("many"));
  // 32,768 files are one more than the 32,767 a package can hold. They stay empty, since the count
  // alone matters.
  for (int i = 0; i < 32768; ++i) {
    int fd = ::open(s_.Path("many/" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_NE(fd, -1);
    ::close(fd);
  }
  struct Case {
    std::vector<std::string> args;  // after "create out.zpa"
    std::string says;
  };
  const std::string fix = "; give a relative directory that ends in a backslash, like APP\\";
  // The path through ".." leaves the scratch directory and comes back by its last component, so it
  // names a file that exists: the refusal is about the name, not about a missing file. Likewise
  // ./loose//notes.txt is another spelling of loose/notes.txt and must be recognised as the same
  // file.
  const std::vector<Case> cases = {
      {{"--prefix", "\\APP\\", "-p", "1", "tree"},
       "--prefix: the path prefix \\APP\\ starts with a separator" + fix},
      {{"--prefix", "/opt/", "-p", "1", "tree"}, "the path prefix /opt/ starts with a separator"},
      {{"--prefix", "C:\\APP\\", "-p", "1", "tree"},
       "the path prefix C:\\APP\\ has a drive letter" + fix},
      {{"--prefix", "..\\APP\\", "-p", "1", "tree"},
       "the path prefix ..\\APP\\: the name has a \"..\" component" + fix},
      {{"--prefix", "APP\\..\\..\\", "-p", "1", "tree"}, "has a \"..\" component"},
      {{"--prefix", "APP", "-p", "1", "tree"},
       "the path prefix APP lacks its final separator, so it would run into every name" + fix},
      {{"--prefix", "NUL\\", "-p", "1", "tree"}, "the name NUL is reserved for a device"},
      {{"--prefix", std::string(200, 'p') + "\\", "-p", "1", "in"},
       "in/" + std::string(60, 'n') +
           ": with the path prefix the name is 261 characters long; at most 255 can be "
           "extracted"},
      {{"-p", "1", "many"},
       "package 1 would hold 32,768 entries; at most 32,767 fit in a package"},
      {{"-p", "1", "cases", "cases/sub"},
       "cases/Read.me: would be stored as Read.me, and cases/sub/READ.ME as READ.ME: names "
       "that differ only in case are the same file on the target system"},
      {{"-p", "1", "tree", "loose/notes.txt", "./loose//notes.txt"},
       "./loose//notes.txt: is given twice for package 1 (also as loose/notes.txt); name each "
       "file once"},
      // A file's name is its path as given: one that leaves the directory
      // cannot be stored so.
      {{"-p", "1", "../" + s_.root().substr(s_.root().rfind('/') + 1) + "/loose/notes.txt"},
       "the name has a \"..\" component, which would lead out of the target; name the file "
       "relative to the current directory, or give -C DIR and name it relative to DIR"},
      {{"-p", "1", s_.Path("loose/notes.txt")},
       "loose/notes.txt: the name is absolute; stored names are relative"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    // Written afresh for each case, so the later check shows that this very run left OUT alone.
    zpint::WriteFile(s_.Path("out.zpa"), "the old archive");
    std::vector<std::string> args = {"create", "out.zpa"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    zpint::RunResult r = Zpa(args, s_.root());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("zpa: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was written to out.zpa"), std::string::npos) << r.err;
    EXPECT_EQ(zpint::ReadFile(s_.Path("out.zpa")), "the old archive");
    EXPECT_EQ(Outputs(), std::vector<std::string>{"out.zpa"}) << "no temporary file is left";
  }
}

TEST_F(CreateRules, AnExistingOutIsReplacedOnlyByACompleteArchive) {
  zpint::WriteFile(s_.Path("out.zpa"), "the old archive");
  // Reading /proc/self/mem at offset 0 fails, halfway through the archive.
  zpint::RunResult failed =
      Zpa({"create", "out.zpa", "-C", "/proc/self", "-p", "1", s_.Path("tree"), "-p", "2", "mem"},
          s_.root());
  // tree is given by its absolute path because -C makes relative inputs start at /proc/self. As a
  // directory it still yields relative names, so the run gets past the name checks and fails on
  // reading mem in package 2.
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_NE(failed.err.find("zpa: /proc/self/mem: cannot be read"), std::string::npos)
      << failed.err;
  EXPECT_EQ(zpint::ReadFile(s_.Path("out.zpa")), "the old archive");
  EXPECT_EQ(Outputs(), std::vector<std::string>{"out.zpa"}) << "the temporary file is removed";

  // The old content is plain text, not an archive, so this also shows that OUT is replaced
  // whatever it held; verify then confirms that the result is complete.
  zpint::RunResult done = Zpa({"create", "out.zpa", "-p", "1", "tree"}, s_.root());
  EXPECT_EQ(done.exitCode, 0) << done.err;
  EXPECT_EQ(Outputs(), std::vector<std::string>{"out.zpa"});
  EXPECT_EQ(Zpa({"verify", "out.zpa"}, s_.root()).exitCode, 0);
}

// The first run creates self.zpa inside its own input directory; the second finds it there as a
// candidate entry. Leaving it out is a notice, not an error, so the exit code stays 0.
TEST_F(CreateRules, TheArchiveBeingWrittenIsNotItsOwnInput) {
  zpint::RunResult first = Zpa({"create", "tree/self.zpa", "-p", "1", "tree"}, s_.root());
  ASSERT_EQ(first.exitCode, 0) << first.err;
  zpint::RunResult again = Zpa({"create", "tree/self.zpa", "-p", "1", "tree"}, s_.root());
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.err.find("tree/self.zpa: is the archive being written; not added"),
            std::string::npos)
      << again.err;
  nlohmann::json list = zpatest::ListJson("tree/self.zpa", s_.root());
  // Adding the old archive to the new one would make this one more than files_.size().
  EXPECT_EQ(list["packages"][0]["files"].size(), files_.size());
}

TEST_F(CreateRules, ScriptPrintsTheInstallationScript) {
  // The text has 5,018 bytes and no final newline, so both a shortened script and an added line
  // end would show in the exact comparison.
  std::string text = "line one\nline two\n" + std::string(5000, 's');
  zpint::WriteFile(s_.Path("install.scr"), text);
  ASSERT_EQ(Zpa({"create", "out.zpa", "--script", "install.scr", "-p", "1", "tree"}, s_.root())
                .exitCode,
            0);
  zpint::RunResult r = Zpa({"script", "out.zpa"}, s_.root());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out == text);

  // The length 3 keeps the zero byte and the "b" behind it; a plain literal would end after "a"
  // and make a valid script.
  zpint::WriteFile(s_.Path("binary.scr"), std::string("a\0b", 3));
  zpint::RunResult refused =
      Zpa({"create", "bad.zpa", "--script", "binary.scr", "-p", "1", "tree"}, s_.root());
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("binary.scr: the installation script holds a zero byte"),
            std::string::npos)
      << refused.err;
}

}  // namespace
