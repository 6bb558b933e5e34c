// What zpa says when one cause strikes many entries or a run cannot work:
// a failure that every further entry would meet (no space left, a
// read-only file system) ends extract at its first entry with one line
// that counts the rest; a directory that stops many entries, or a target
// the user may not write, is named once and the others counted; -O never
// writes into a terminal; refusals say what is wrong with a name.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/tools/zpa_harness.h"

namespace {

using zpatest::Zpa;

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class OneMessagePerCause : public ::testing::Test {
 protected:
  OneMessagePerCause() : s_("causes") {
    for (int i = 0; i < 60; ++i)
      zpint::WriteFile(s_.Path("in/sub/f" + std::to_string(i) + ".txt"), std::string(8192, 'x'));
    EXPECT_EQ(Zpa({"create", "many.zpa", "-p", "1", "in"}, s_.root()).exitCode, 0);
  }
  zpint::Scratch s_;
};

// A small or read-only file system, mounted for this run alone.
TEST_F(OneMessagePerCause, AFailureThatWouldRepeatEndsTheRunAtItsFirstEntry) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system of its own";
  struct Case {
    std::string mountOptions;
    std::string error;  // strerror's words
  };
  const std::vector<Case> cases = {{"size=64k", "No space left on device"},
                                   {"ro", "Read-only file system"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mountOptions);
    zpint::MakeDirs(s_.Path("T"));
    zpint::RunResult r = zpatest::ZpaShell(
        "unshare -m sh -c 'mount -t tmpfs -o " + c.mountOptions +
            " tmpfs T || exit 99; \"$0\" extract many.zpa -C T' \"$ZPA\"",
        s_.root());
    if (r.exitCode == 99) GTEST_SKIP() << "cannot mount here: " << r.err;
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(Occurrences(r.err, "zpa: T/"), 1u) << "one line for the target: " << r.err;
    EXPECT_NE(r.err.find("further entries were not tried: each would fail the same way (" +
                         c.error + ")"),
              std::string::npos)
        << r.err;
    EXPECT_LT(Occurrences(r.err, "\n"), 6u) << r.err;
  }
}

TEST_F(OneMessagePerCause, ADirectoryThatStopsManyEntriesIsNamedOnce) {
  zpint::WriteFile(s_.Path("T/sub"), "a file where the directory should be");
  zpint::RunResult r = Zpa({"extract", "many.zpa", "-C", "T"}, s_.root());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Occurrences(r.err, "T/sub: is a file where a directory is needed"), 1u) << r.err;
  EXPECT_NE(r.err.find("zpa: many.zpa: 59 more entries failed the same way (as T/sub)"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("60 entries were not extracted"), std::string::npos) << r.err;
  EXPECT_EQ(zpint::ReadFile(s_.Path("T/sub")), "a file where the directory should be");
}

// A target the user may not write: every file fails alike, said once.
TEST_F(OneMessagePerCause, AnUnwritableTargetIsSaidOnceAndTheRestCounted) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run zpa as another user";
  struct passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no nobody";
  // nobody must reach the scratch tree and read the archive.
  for (std::string dir = s_.root(); dir.size() > 1; dir = dir.substr(0, dir.find_last_of('/'))) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) chmod(dir.c_str(), st.st_mode | 0011);
  }
  chmod(s_.Path("many.zpa").c_str(), 0644);
  zpint::MakeDirs(s_.Path("T/sub"));
  chmod(s_.Path("T/sub").c_str(), 0555);
  chmod(s_.Path("T").c_str(), 0555);
  zpint::RunResult r = zpint::Run(
      "/usr/bin/setpriv",
      {"--reuid=" + std::to_string(nobody->pw_uid), "--regid=" + std::to_string(nobody->pw_gid),
       "--clear-groups", ZPA_PATH, "extract", "many.zpa", "-C", "T"},
      s_.root(), {{"PATH", "/usr/bin:/bin"}});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(Occurrences(r.err, "(Permission denied)\n"), 1u) << r.err;
  EXPECT_NE(r.err.find("59 more entries failed the same way (Permission denied, as T/sub/"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("60 entries were not extracted"), std::string::npos) << r.err;
  chmod(s_.Path("T/sub").c_str(), 0755);
  chmod(s_.Path("T").c_str(), 0755);
  EXPECT_TRUE(zpint::Entries(s_.Path("T/sub")).empty());
}

// `script` gives zpa a pseudo-terminal as its standard output.
TEST_F(OneMessagePerCause, DataAreNeverWrittenIntoATerminal) {
  if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no script(1)";
  zpint::RunResult r = zpatest::ZpaShell(
      "script -qec \"$ZPA extract many.zpa -O; echo rc=\\$?\" /dev/null", s_.root());
  EXPECT_NE(r.out.find("standard output is a terminal"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("rc=2"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("xxxx"), std::string::npos) << "no data reached the terminal";
  // Into a pipe it goes, as before.
  zpint::RunResult piped = zpatest::ZpaShell("$ZPA extract many.zpa -O | wc -c", s_.root());
  EXPECT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_NE(piped.out.find(std::to_string(60 * 8192)), std::string::npos) << piped.out;
}

// A drive-like name is not "absolute", and a -T list of CR LF lines or a
// directory is read as the user meant it; a list that cannot be read says
// why.
TEST_F(OneMessagePerCause, RefusalsSayWhatIsWrong) {
  zpint::WriteFile(s_.Path("d/a:b"), "colon");
  zpint::WriteFile(s_.Path("d2/c:d"), "colon");
  zpint::WriteFile(s_.Path("crlf.txt"), "in/sub/f1.txt\r\nnot\rthere.txt\r\n");
  struct Case {
    std::vector<std::string> args;  // after "create out.zpa -p 1"
    std::string line;               // a whole line of standard error
  };
  const std::vector<Case> cases = {
      {{"d/a:b"},
       "zpa: d/a:b: the name holds the character ':', which file names on the target system "
       "cannot hold (its stored name would be d\\a:b)"},
      {{"d2"},
       "zpa: d2/c:d: the name begins with \"c:\", which the target system reads as a drive; "
       "':' cannot be part of a file name there (its stored name would be c:d)"},
      {{"-T", "in"},
       "zpa: in: is a directory; -T takes a file that names paths, one a line (to add the "
       "files below a directory, give it as a PATH)"},
      {{"-T", "crlf.txt"},
       "zpa: not\\rthere.txt: cannot be found or examined (No such file or directory)"},
      {{"in", "-C", "crlf.txt"},
       "zpa: crlf.txt: is not a directory; -C takes the directory that the paths are relative "
       "to"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"create", "out.zpa", "-p", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.line);
    zpint::RunResult r = Zpa(args, s_.root());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(("\n" + r.err).find("\n" + c.line + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << "no raw carriage return";
    EXPECT_FALSE(zpint::Exists(s_.Path("out.zpa")));
  }
  // -T - whose standard input cannot be read names the read's error; it is
  // no empty list.
  for (const char* input : {"<&-", "< in"}) {
    SCOPED_TRACE(input);
    zpint::RunResult r =
        zpatest::ZpaShell(std::string("$ZPA create out.zpa -p 1 -T - ") + input, s_.root());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind("zpa: standard input: the list of files (-T -) cannot be read (", 0), 0u)
        << r.err;
    EXPECT_EQ(r.err.find("gets no files"), std::string::npos) << r.err;
    EXPECT_FALSE(zpint::Exists(s_.Path("out.zpa")));
  }
}

}  // namespace
