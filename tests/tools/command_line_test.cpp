// zpa's command line: usage errors end with exit code 2 and a line that
// says what is wrong, before any file is touched; archive and data problems
// end with 1 and name the file, in plain words, with the result code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "tests/tools/zpa_harness.h"

namespace {

using zpatest::Zpa;

// Runs zpa with many argument lists and checks its exit code, its output and the files it leaves.
// Each test gets a fresh fixture whose scratch tree holds a one-file folder, a short stub, a file
// that is no archive, and good.zpa, which zpa itself makes. Two tests walk tables of arguments and
// expected messages, one for wrong usage and one for archives or files that cannot be processed.
// The others look at the help and version text and at what create reports on a terminal, off it
// and when interrupted. Relative names in the arguments are meant from the scratch root.
class CommandLine : public ::testing::Test {
 protected:
  CommandLine() : s_("cli") {
    zpint::WriteFile(s_.Path("in/a.txt"), "alpha\n");
    zpint::WriteFile(s_.Path("stub.bin"), "MZ stub");
    zpint::WriteFile(s_.Path("noise.bin"), std::string(3000, '\x55'));
    // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor. If this create fails, the tests still run, and the cases that read
    // good.zpa fail after it. The archive's only package has index 1, which the index 7 case below
    // relies on.
    EXPECT_EQ(Zpa({"create", "good.zpa", "-p", "1:Main", "in"}, s_.root()).exitCode, 0);
  }
  zpint::Scratch s_;
};

// The whole table runs in one scratch tree, and no case may change it. Some cases name good.zpa or
// stub.bin, files that exist, so that the arguments are the only thing wrong.
TEST_F(CommandLine, UsageErrorsExitWith2AndTouchNothing) {
  struct Case {
    std::vector<std::string> args;
    // A fragment that may stand anywhere in standard error, unlike the whole lines the next test
    // asks for.
    std::string says;
  };
  // Limits are tried one step past the last accepted value: 32768 where 32767 is the highest
  // index, a name of 32 characters where 31 fit, a prefix of 256 where 255 fit. A case that
  // changes a limit must change the number in its message too.
  const std::vector<Case> cases = {
      {{}, "subcommand is required"},
      {{"pack", "x.zpa"},
       "unknown subcommand \"pack\"; the subcommands are create, list, extract, verify and "
       "script"},
      {{"--bogus", "list", "good.zpa"}, "unknown option --bogus"},
      {{"create"}, "the output archive OUT is missing"},
      {{"create", "-p", "1", "in", "new.zpa"}, "OUT is missing; it comes before the first -p"},
      {{"create", "new.zpa"}, "no package given"},
      {{"create", "new.zpa", "-p", "1"}, "package 1 has no files"},
      {{"create", "new.zpa", "-p", "32768", "in"}, "\"32768\" is not a whole number from -32768 to 32767"},
      {{"create", "new.zpa", "-p", "one:Main", "in"}, "\"one\" is not a whole number"},
      {{"create", "new.zpa", "-p", "1:", "in"}, "package name after \"1:\" is empty"},
      {{"create", "new.zpa", "-p", "1:" + std::string(32, 'n'), "in"}, "32 characters long; at most 31"},
      {{"create", "new.zpa", "-p", "1", "in", "-p", "1", "in"}, "index 1 is given twice"},
      {{"create", "new.zpa", "-p", "1", "in", "--store", "--bzip2"}, "--store excludes --bzip2"},
      {{"create", "new.zpa", "-p", "1", "in", "--store", "-5"}, "--store and -5 contradict each other"},
      {{"create", "new.zpa", "-p", "1", "in", "--revision", "2"}, "--revision"},
      {{"create", "new.zpa", "-p", "1", "in", "--stub", "stub.bin", "--revision", "4"},
       "--revision applies to plain archives"},
      {{"create", "new.zpa", "-p", "1", "in", "--sfx", "--revision", "3"},
       "--revision applies to plain archives"},
      {{"create", "new.zpa", "-p", "1", "in", "--sfx", "--stub", "stub.bin"}, "--stub excludes --sfx"},
      {{"create", "new.zpa", "-p", "1", "in", "--prefix", std::string(256, 'p')},
       "path prefix is 256 characters long; at most 255"},
      {{"create", "new.zpa", "-p", "1", "in", "--creator", "caf\xc3\xa9"},
       "creator text holds a character that is not printable ASCII"},
      {{"create", "new.zpa", "-p", "1", "in", "--level"}, "unknown option --level"},
      {{"create", "new.zpa", "-p", "1", "in", "--bogus", "x"}, "create: unknown option --bogus"},
      {{"create", "new.zpa", "-p", "1", "in", "-0", "--bzip2"}, "--bzip2 and -0 contradict"},
      {{"create", "new.zpa", "-p", "1", "in", "--null"}, "--null requires --files-from"},
      {{"create", "new.zpa", "-p", "1", "in", "--clamp-mtime"}, "--clamp-mtime requires --mtime"},
      {{"create", "new.zpa", "-p", "1", "in", "--no-check"},
       "--no-check applies to self-extractors"},
      {{"create", "new.zpa", "-T", "list", "-p", "1", "in"}, "-T list comes before any -p"},
      {{"create", "new.zpa", "-p", "1", "-T", "-", "-p", "2", "-T", "-"},
       "-T - is given twice; standard input can be read once"},
      {{"create", "new.zpa", "-p", "1", "in", "--mtime", "last week"},
       "--mtime \"last week\" is not a date"},
      {{"create", "-", "-p", "1", "in", "--sfx", "--stub", "stub.bin"}, "--stub excludes --sfx"},
      {{"extract", "good.zpa", "-p", "x"}, "\"x\" is not a whole number"},
      {{"extract"}, "ARCHIVE is required"},
      {{"list", "good.zpa", "extra"}, "not expected: extra"},
      {{"verify", "--json", "good.zpa"}, "--json"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += " " + a;
    SCOPED_TRACE("zpa" + shown);
    zpint::RunResult r = Zpa(c.args, s_.root());
    EXPECT_EQ(r.exitCode, 2);
    // Five characters are compared, the space included, so the message has to open standard error
    // with nothing printed before it.
    EXPECT_EQ(r.err.compare(0, 5, "zpa: "), 0) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--help"), std::string::npos) << "points to the help: " << r.err;
    EXPECT_EQ(r.out, "");
    // Checked after every case, not once at the end, so the trace names the arguments that made
    // the file. As the tree is shared, a new.zpa left by one case also fails all the cases after
    // it; the first failure is the one to look at.
    EXPECT_FALSE(zpint::Exists(s_.Path("new.zpa")));
    EXPECT_FALSE(zpint::Exists(s_.Path("x")));
  }
  // Stands outside the table because its arguments are valid and the error comes from the
  // environment, which a Case cannot carry.
  zpint::RunResult epoch = zpatest::ZpaWith({"create", "new.zpa", "-p", "1", "in"}, s_.root(),
                                            {{"SOURCE_DATE_EPOCH", "yesterday"}});
  EXPECT_EQ(epoch.exitCode, 2);
  EXPECT_NE(epoch.err.find("SOURCE_DATE_EPOCH=yesterday is not a number of seconds"),
            std::string::npos)
      << epoch.err;
  EXPECT_FALSE(zpint::Exists(s_.Path("new.zpa")));
}

// Two archives that zpa's own create is not asked for are built with the writer first: one of an
// old revision, one with an unknown method. The table then mixes them with missing files,
// directories in the place of archives, and a package index that good.zpa does not have.
TEST_F(CommandLine, ArchiveAndDataProblemsExitWith1AndNameTheFile) {
  zpwriter::ArchivePlan old = zpatest::DefaultHeaderPlan();
  old.revision = 2;
  old.packages.push_back({});
  old.packages.back().entries.push_back({});
  old.packages.back().entries.back().name = "a.txt";
  zpint::WriteFile(s_.Path("old.zpa"), zpatest::WriteWithWriter(old));
  zpwriter::ArchivePlan odd = zpatest::DefaultHeaderPlan();
  odd.packages.push_back({});
  // The order of the two entries matters: first.txt is readable and comes before the entry with
  // method 7, so extraction has written one file by the time it fails. The check of m/first.txt at
  // the end depends on that.
  odd.packages.back().entries.resize(2);
  odd.packages.back().entries[0].name = "first.txt";
  odd.packages.back().entries[0].source = zpwriter::SourceOf(std::string("first"));
  odd.packages.back().entries[1].name = "odd.txt";
  odd.packages.back().entries[1].method = 7;
  zpint::WriteFile(s_.Path("method7.zpa"), zpatest::WriteWithWriter(odd));

  struct Case {
    std::vector<std::string> args;
    std::string line;  // a whole line of standard error
  };
  const std::vector<Case> cases = {
      {{"extract", "good.zpa", "-p", "7", "-C", "x"},
       "zpa: good.zpa: the archive has no package with index 7; its packages are 1 (error "
       "15019)"},
      {{"list", "missing.zpa"},
       "zpa: missing.zpa: the archive cannot be opened: No such file or directory (error 15015)"},
      {{"verify", "in"}, "zpa: in: is a directory, not an archive"},
      {{"list", "noise.bin"},
       "zpa: noise.bin: no archive found: the file is neither a .zpa archive nor a "
       "self-extracting executable, or the blocks behind its header cannot be read (error 15013)"},
      {{"list", "old.zpa"},
       "zpa: old.zpa: the archive's revision is too old to be read (revisions 3 and 4 can be); "
       "this one has revision 2 (error 15012)"},
      {{"script", "good.zpa"}, "zpa: good.zpa: the archive has no installation script"},
      {{"extract", "method7.zpa", "-C", "m"},
       "zpa: method7.zpa: package 1 holds a file stored with an unknown method (0 is stored, 1 "
       "is bzip2) (error 15018)"},
      {{"create", "new.zpa", "-p", "1", "in", "absent"},
       "zpa: absent: cannot be found or examined (No such file or directory)"},
      {{"create", "new.zpa", "-p", "1", "in", "--script", "absent.txt"},
       "zpa: absent.txt: the installation script cannot be read (No such file or directory)"},
      {{"create", "new.zpa", "-p", "1", "in", "--stub", "absent.exe"},
       "zpa: absent.exe: the stub cannot be read (No such file or directory)"},
      {{"create", "in", "-p", "1", "stub.bin"},
       "zpa: in: is a directory; the archive needs a file name"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += " " + a;
    SCOPED_TRACE("zpa" + shown);
    zpint::RunResult r = Zpa(c.args, s_.root());
    EXPECT_EQ(r.exitCode, 1);
    // The newline put in front lets the first line of standard error match like any other, and the
    // ones around c.line stop a longer line from matching. Other lines may stand before or after
    // it.
    EXPECT_NE(("\n" + r.err).find("\n" + c.line + "\n"), std::string::npos) << r.err;
    EXPECT_FALSE(zpint::Exists(s_.Path("new.zpa")));
  }
  // These last checks look at what single cases of the table left behind: x is the target of the
  // index 7 case, m that of the method7.zpa case. Changing a -C there means changing it here.
  EXPECT_FALSE(zpint::Exists(s_.Path("x"))) << "a missing package is found before writing";
  EXPECT_EQ(zpint::ReadFile(s_.Path("m/first.txt")), "first")
      << "files before the unknown method stay";
}

TEST_F(CommandLine, HelpAndVersion) {
  zpint::RunResult version = Zpa({"--version"}, s_.root());
  EXPECT_EQ(version.exitCode, 0);
  // Compared whole, so the version is the only thing printed, ending in one newline.
  EXPECT_EQ(version.out, std::string("zpa ") + ZPA_VERSION + "\n");
  for (const char* sub : {"create", "list", "extract", "verify", "script"}) {
    SCOPED_TRACE(sub);
    zpint::RunResult help = Zpa({sub, "--help"}, s_.root());
    EXPECT_EQ(help.exitCode, 0);
    // Help that was asked for goes to standard output with exit code 0, whereas usage errors write
    // to standard error and exit with 2.
    EXPECT_NE(help.out.find(std::string("zpa ") + sub), std::string::npos) << help.out;
  }
  zpint::RunResult help = Zpa({"create", "--help"}, s_.root());
  EXPECT_NE(help.out.find("Usage: zpa create OUT -p INDEX[:NAME] [PATH...] [-T LIST]"),
            std::string::npos)
      << help.out;
  // Spelled as the help prints them, with short and long forms joined as in "-q, --quiet"; a
  // change to the help's layout can fail this even when the option still works.
  for (const char* option : {"--package", "--revision", "--stub", "--sfx", "--no-check",
                             "--prefix", "--script", "--extended-data", "--store", "--bzip2",
                             "-0, -1 ... -9", "--creator", "--exclude", "-T, --files-from",
                             "--null", "-h, --dereference", "--mtime", "--clamp-mtime",
                             "SOURCE_DATE_EPOCH", "-q, --quiet", "-C, --directory"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

// Help as a tool's: one column of options, no parser markers, lines that
// fit 80 columns off a terminal and the terminal's width on one, examples
// for every subcommand, and --help-all the whole help wherever it is given.
TEST_F(CommandLine, HelpIsWrappedAndFreeOfParserMarkers) {
  for (const char* sub : {"create", "list", "extract", "verify", "script"}) {
    SCOPED_TRACE(sub);
    zpint::RunResult help = Zpa({sub, "--help"}, s_.root());
    ASSERT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("\nExamples:\n"), std::string::npos) << help.out;
    // Searched for in the entire help, in this exact case, so a description that happens to use
    // one of these words in capitals fails as well.
    for (const char* marker : {"REQUIRED", "Excludes:", "Needs:", " TEXT REQUIRED", "OUT TEXT",
                               "ARCHIVE TEXT", "PATH... ...", " INT", "in {", "[Option"})
      EXPECT_EQ(help.out.find(marker), std::string::npos) << marker << "\n" << help.out;
    std::istringstream lines(help.out);
    // getline drops the newline, so a line may have up to 79 characters.
    for (std::string line; std::getline(lines, line);)
      EXPECT_LT(line.size(), 80u) << line;
  }
  // Given after a subcommand, --help-all must still show the usage of zpa itself and of all five
  // subcommands.
  zpint::RunResult all = Zpa({"create", "--help-all"}, s_.root());
  EXPECT_EQ(all.exitCode, 0);
  for (const char* usage :
       {"Usage: zpa SUBCOMMAND", "Usage: zpa create OUT", "Usage: zpa list ARCHIVE",
        "Usage: zpa extract ARCHIVE", "Usage: zpa verify ARCHIVE", "Usage: zpa script ARCHIVE"})
    EXPECT_NE(all.out.find(usage), std::string::npos) << usage;

  // The skip comes only here, so everything above has been checked even on a machine without
  // script(1).
  if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no script(1) for a terminal";
  // script gives the command a pseudo-terminal, and stty narrows it to 60 columns before zpa
  // starts. The single quotes leave $ZPA to the inner shell.
  zpint::RunResult narrow = zpatest::ZpaShell(
      "script -qec 'stty cols 60; \"$ZPA\" extract --help' /dev/null", s_.root());
  ASSERT_NE(narrow.out.find("Usage: zpa extract"), std::string::npos) << narrow.out;
  // Only the text before the examples is measured, so an example command may be wider than the
  // terminal. Without an "Examples:" heading, find returns npos and the whole output is measured.
  std::istringstream lines(narrow.out.substr(0, narrow.out.find("Examples:")));
  for (std::string line; std::getline(lines, line);) {
    // The terminal turns "\n" into "\r\n"; the '\r' left by getline would otherwise count as a
    // column.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    EXPECT_LT(line.size(), 60u) << line;
  }
}

// On a terminal create ends with a summary; an interrupted one says so.
TEST_F(CommandLine, CreateSaysWhatItDidAndWhenItWasInterrupted) {
  zpint::RunResult plain = Zpa({"create", "quiet.zpa", "-p", "1", "in"}, s_.root());
  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_EQ(plain.err, "") << "no summary into a pipe or a log";

  // An if and not GTEST_SKIP, because the interruption below needs no terminal and should still be
  // tested.
  if (access("/usr/bin/script", X_OK) == 0) {
    zpint::RunResult shown = zpatest::ZpaShell(
        "script -qec '\"$ZPA\" create shown.zpa -p 1 in noise.bin' /dev/null", s_.root());
    // Two files: a.txt found inside in, and noise.bin named directly.
    EXPECT_NE(shown.out.find("zpa: shown.zpa: 2 files, "), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find(" MB in, "), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find(" MB out, "), std::string::npos) << shown.out;
  }

  // zpa waits for its -T list on a pipe that nobody writes; SIGTERM comes
  // once its handler is in place (bit 14 of SigCgt). (A background job of
  // sh ignores SIGINT, and zpa leaves an ignored signal ignored.)
  zpint::RunResult stopped = zpatest::ZpaShell(
      "mkfifo list && { \"$ZPA\" create cut.zpa -p 1 -T - < list 2>err.txt & pid=$!; "
      "exec 3>list; "
      "until grep -qE '^SigCgt:.*[4567cdef][0-9a-f]{3}$' /proc/$pid/status; do sleep 0.01; "
      "done; kill -TERM $pid; wait $pid; echo rc=$?; }",
      s_.root());
  // 143 is 128 + 15, the shell's status for a child ended by SIGTERM, so zpa must die of the
  // signal or exit with that code. In the loop above, the fourth hex digit from the right holds
  // bits 12 to 15, and the digits 4-7 and c-f are those with bit 14 set. Descriptor 3 keeps the
  // pipe's write end open; without it the list would never open, or would end at once.
  EXPECT_NE(stopped.out.find("rc=143"), std::string::npos) << stopped.out << stopped.err;
  // The whole of standard error, so no second message may join it.
  EXPECT_EQ(zpint::ReadFile(s_.Path("err.txt")), "zpa: interrupted; cut.zpa was not written\n");
  EXPECT_FALSE(zpint::Exists(s_.Path("cut.zpa")));
}

}  // namespace
