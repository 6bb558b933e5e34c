// The options of zpa extract, list and verify, and their output: members
// by name or pattern, -O, -q, "--", refused combinations and unknown
// options, archives only from seekable files, standard output that cannot
// be written, and names that are safe to print.
#include <gtest/gtest.h>

#include "tests/tools/zpa_harness.h"

namespace {

using zpatest::Zpa;

// Runs zpa with standard output sent to `out` (a device, for example).
zpint::RunResult ZpaTo(const std::string& out, const std::vector<std::string>& args,
                       const std::string& dir) {
  // The arguments reach zpa through "$@", so the shell never splits or expands them. Only `out` is
  // pasted into the command text, unquoted, so it must hold no blanks or shell characters. With
  // exec zpa takes the shell's place, and the exit code is zpa's own.
  std::vector<std::string> sh = {"-c", "exec \"$0\" \"$@\" >" + out, ZPA_PATH};
  sh.insert(sh.end(), args.begin(), args.end());
  return zpint::Run("/bin/sh", sh, dir, {{"PATH", "/usr/bin:/bin"}, {"HOME", dir}});
}

// For trace messages only: the words are joined by blanks without quoting, so {"list", "a.zpa"}
// reads "zpa list a.zpa".
std::string Shown(const std::vector<std::string>& args) {
  std::string s = "zpa";
  for (const std::string& a : args) s += " " + a;
  return s;
}

// Every test starts with a scratch directory of its own holding a.zpa: a script and package 1 with
// four files, whose names are relative to `in`. The expected trees and outputs below rest on these
// names and contents, so a file added here changes several of them.
class ExtractOptions : public ::testing::Test {
 protected:
  ExtractOptions() : s_("options") {
    zpint::WriteFile(s_.Path("in/docs/guide.txt"), "guide");
    zpint::WriteFile(s_.Path("in/docs/notes.md"), "notes");
    zpint::WriteFile(s_.Path("in/bin/tool"), "tool");
    // A leading dash makes this name look like an option, so as a member it has to follow "--".
    zpint::WriteFile(s_.Path("in/-v.txt"), "dash");
    zpint::WriteFile(s_.Path("script.txt"), "script text");
    // An EXPECT, since googletest's fatal assertions cannot be used in a constructor; if create
    // fails, the test body still runs.
    EXPECT_EQ(Zpa({"create", "a.zpa", "--script", "script.txt", "-p", "1", "in"}, s_.root())
                  .exitCode,
              0);
  }
  zpint::Scratch s_;
};

TEST_F(ExtractOptions, MembersByNameOrPattern) {
  struct Case {
    std::vector<std::string> members;
    std::vector<std::string> tree;
  };
  // Members match in either case and with either separator, and a directory brings what is below
  // it. The star in "*.txt" also reaches into docs. An exclusion wins over a member: "docs" alone
  // gives guide.txt and notes.md, and with "docs/g*" excluded only notes.md is left. Directories
  // that end up with no file are not made.
  const std::vector<Case> cases = {
      {{"bin\\tool"}, {"bin", "bin/tool"}},
      {{"BIN/TOOL"}, {"bin", "bin/tool"}},
      {{"docs"}, {"docs", "docs/guide.txt", "docs/notes.md"}},
      {{"*.txt"}, {"-v.txt", "docs", "docs/guide.txt"}},
      {{"docs/*.md", "bin\\*"}, {"bin", "bin/tool", "docs", "docs/notes.md"}},
      {{"--", "-v.txt"}, {"-v.txt"}},
      // --exclude with create's patterns: a name at any depth, or a path.
      {{"--exclude", "*.md"}, {"-v.txt", "bin", "bin/tool", "docs", "docs/guide.txt"}},
      {{"--exclude", "DOCS"}, {"-v.txt", "bin", "bin/tool"}},
      {{"--exclude", "docs/g*", "docs"}, {"docs", "docs/notes.md"}},
      {{"--exclude", "bin/*", "--exclude", "*.txt"}, {"docs", "docs/notes.md"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"extract", "a.zpa", "-C", "T"};
    args.insert(args.end(), c.members.begin(), c.members.end());
    SCOPED_TRACE(Shown(args));
    // Files left by the case before would show up in the tree. With -f, rm also succeeds in the
    // first round, when there is no T yet.
    ASSERT_EQ(zpint::Run("/bin/rm", {"-rf", s_.Path("T")}, s_.root(), {}).exitCode, 0);
    zpint::RunResult r = Zpa(args, s_.root());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(zpint::Tree(s_.Path("T")), c.tree);
  }
  // One member without a match fails the whole run, even though "docs" beside it does match.
  zpint::RunResult none = Zpa({"extract", "a.zpa", "-C", "N", "docs", "missing*"}, s_.root());
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.err.find("zpa: a.zpa: missing*: no entry of that name in the packages to extract"),
            std::string::npos)
      << none.err;
  EXPECT_FALSE(zpint::Exists(s_.Path("N"))) << "found before anything is written";
}

TEST_F(ExtractOptions, ToStdoutQuietAndVerbose) {
  // The contents follow each other with nothing between them: "guide" and "notes" give
  // "guidenotes".
  zpint::RunResult o = Zpa({"extract", "a.zpa", "-O", "docs"}, s_.root());
  EXPECT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(o.out, "guidenotes");
  EXPECT_EQ(zpint::Entries(s_.Path("in/docs")), (std::vector<std::string>{"guide.txt", "notes.md"}));

  // This run also fills V for the two --skip-old-files runs below, which need the files to be
  // there already.
  zpint::RunResult v = Zpa({"extract", "a.zpa", "-v", "-C", "V"}, s_.root());
  EXPECT_EQ(v.exitCode, 0) << v.err;
  EXPECT_EQ(v.out, "-v.txt\nbin\\tool\ndocs\\guide.txt\ndocs\\notes.md\n");
  zpint::RunResult ov = Zpa({"extract", "a.zpa", "-O", "-v", "bin"}, s_.root());
  EXPECT_EQ(ov.out, "tool") << "with -O the names go to standard error";
  EXPECT_NE(ov.err.find("bin\\tool"), std::string::npos) << ov.err;

  zpint::RunResult skip = Zpa({"extract", "a.zpa", "-C", "V", "--skip-old-files"}, s_.root());
  EXPECT_NE(skip.err.find("left as they are"), std::string::npos) << skip.err;
  zpint::RunResult quiet = Zpa({"extract", "a.zpa", "-C", "V", "--skip-old-files", "-q"}, s_.root());
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.err, "");
  zpint::RunResult verify = Zpa({"verify", "a.zpa", "-q"}, s_.root());
  EXPECT_EQ(verify.exitCode, 0);
  EXPECT_EQ(verify.out + verify.err, "");
  zpint::RunResult each = Zpa({"verify", "a.zpa", "-v"}, s_.root());
  EXPECT_EQ(each.exitCode, 0);
  EXPECT_NE(each.out.find("ok       package 1  bin\\tool\n"), std::string::npos) << each.out;
}

// A stored file large enough for the writer thread (STORED_OVERLAP_FROM,
// 4 MiB) reaches a file, standard output on a file and standard output on a
// pipe alike.
TEST_F(ExtractOptions, LargeStoredFilesReachFilesAndStandardOutputExactly) {
  // 5242880 + 4321 = 5247201 bytes: above the 4194304 of the threshold, and no multiple of 4 KiB,
  // so the end does not fall on a round block boundary.
  std::string big(5 * 1024 * 1024 + 4321, '\0');
  // A fixed seed gives the same bytes in every run. The unsigned product wraps at 32 bits and the
  // top byte is kept, as the low bits of such a generator repeat quickly. The first state is
  // 1222621274, which gives byte 72.
  uint32_t x = 5;
  for (char& c : big) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  zpint::WriteFile(s_.Path("large/big.bin"), big);
  ASSERT_EQ(Zpa({"create", "l.zpa", "--store", "-p", "1", "large"}, s_.root()).exitCode, 0);

  zpint::RunResult toDir = Zpa({"extract", "l.zpa", "-C", "L"}, s_.root());
  EXPECT_EQ(toDir.exitCode, 0) << toDir.err;
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of binary data.
  EXPECT_TRUE(zpint::ReadFile(s_.Path("L/big.bin")) == big);
  zpint::RunResult toFile = ZpaTo(s_.Path("out.bin"), {"extract", "l.zpa", "-O"}, s_.root());
  EXPECT_EQ(toFile.exitCode, 0) << toFile.err;
  EXPECT_TRUE(zpint::ReadFile(s_.Path("out.bin")) == big);
  zpint::RunResult toPipe = Zpa({"extract", "l.zpa", "-O"}, s_.root());
  EXPECT_EQ(toPipe.exitCode, 0) << toPipe.err;
  EXPECT_TRUE(toPipe.out == big);
}

TEST_F(ExtractOptions, UsageErrorsNameTheOptionAndTouchNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  // The messages give the long names even where the short options were used, as with -k, -q and
  // -O.
  const std::vector<Case> cases = {
      {{"extract", "a.zpa", "--bogus"}, "extract: unknown option --bogus"},
      {{"list", "-x", "a.zpa"}, "list: unknown option -x"},
      {{"verify", "a.zpa", "--fast"}, "verify: unknown option --fast"},
      {{"extract", "a.zpa", "-k", "--skip-old-files", "-C", "x"},
       "extract: --keep-old-files excludes --skip-old-files"},
      {{"extract", "a.zpa", "-q", "-v", "-C", "x"}, "extract: --verbose excludes --quiet"},
      {{"extract", "a.zpa", "-O", "-k"}, "extract: --to-stdout excludes --keep-old-files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.args));
    zpint::RunResult r = Zpa(c.args, s_.root());
    // Usage errors exit with 2, which sets them apart from runs that fail with 1.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("zpa: " + c.says), std::string::npos) << r.err;
    EXPECT_FALSE(zpint::Exists(s_.Path("x")));
  }
  zpint::RunResult help = Zpa({"extract", "--help"}, s_.root());
  EXPECT_EQ(help.exitCode, 0);
  for (const char* shown : {"Usage: zpa extract ARCHIVE [MEMBER...] [OPTIONS]", "--to-stdout",
                            "--keep-old-files", "--skip-old-files", "--quiet", "--verbose"})
    EXPECT_NE(help.out.find(shown), std::string::npos) << shown << "\n" << help.out;
}

TEST_F(ExtractOptions, ArchivesAreReadFromSeekableFilesOnly) {
  // A pipeline returns the status of its last command, so the exit code checked is zpa's and not
  // cat's.
  for (const char* command : {"cat a.zpa | \"$0\" list -", "cat a.zpa | \"$0\" verify /dev/stdin"}) {
    SCOPED_TRACE(command);
    zpint::RunResult r = zpint::Run("/bin/sh", {"-c", command, ZPA_PATH}, s_.root(),
                                    {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("archives are read from seekable files only"), std::string::npos) << r.err;
  }
}

TEST_F(ExtractOptions, StandardOutputThatCannotBeWrittenFailsEveryCommand) {
  // /dev/full opens normally and refuses the data with ENOSPC. Output short enough to wait in a
  // buffer would meet that error only when flushed, and it has to fail the run all the same.
  const std::vector<std::vector<std::string>> cases = {
      {"list", "a.zpa"},   {"list", "--json", "a.zpa"},         {"verify", "a.zpa"},
      {"script", "a.zpa"}, {"extract", "a.zpa", "-O"},          {"extract", "a.zpa", "-v", "-C", "F"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(Shown(args));
    zpint::RunResult r = ZpaTo("/dev/full", args, s_.root());
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("standard output"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
  }
}

TEST_F(ExtractOptions, NamesAreSafeToPrintAndHostPathsPassAsTheyAre) {
  zpwriter::ArchivePlan plan = zpatest::DefaultHeaderPlan();
  plan.packages.resize(1);
  // The literal is split after \x9b because a hex escape takes in every hex digit that follows,
  // here the 2 of "2J".
  plan.packages[0].entries = {zpwriter::EntryOf("evil\x1b]0;owned\a\x9b" "2J.txt", "x", METHOD_STORED),
                              zpwriter::EntryOf("line\nbreak.txt", "y", METHOD_STORED)};
  const std::string archive = "caf\xc3\xa9.zpa";
  zpint::WriteFile(s_.Path(archive), zpatest::WriteWithWriter(plan));

  zpint::RunResult list = Zpa({"list", archive}, s_.root());
  EXPECT_EQ(list.exitCode, 0) << list.err;
  // Bytes without a short escape appear as three octal digits: 0x1b is \033 and 0x9b is \233, so
  // "\2332J" is \233 followed by "2J".
  EXPECT_NE(list.out.find("evil\\033]0;owned\\a\\2332J.txt"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("line\\nbreak.txt"), std::string::npos) << list.out;
  zpint::RunResult extract = Zpa({"extract", archive, "-C", "E", "-v"}, s_.root());
  zpint::RunResult verify = Zpa({"verify", archive}, s_.root());
  for (const zpint::RunResult* r : {&list, &extract, &verify})
    for (char control : {'\x1b', '\a', '\x9b'})
      EXPECT_EQ((r->out + r->err).find(control), std::string::npos) << r->out << r->err;
  // Listing escapes such a name, while extraction refuses the entry.
  EXPECT_NE(extract.err.find("line\\nbreak.txt: not extracted: the name holds a control character"),
            std::string::npos)
      << extract.err;

  nlohmann::json doc = zpatest::ListJson(archive, s_.root());
  EXPECT_EQ(doc["archive"], archive) << "the host's own bytes, not re-encoded";
  // Parsing undoes JSON's own escaping, so the name comes back with its real newline and not the
  // printed form "\n" of the plain listing.
  EXPECT_EQ(doc["packages"][0]["files"][1]["name"], "line\nbreak.txt");
}

}  // namespace
