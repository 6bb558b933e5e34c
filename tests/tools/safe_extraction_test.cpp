// zpa extract destroys nothing: an interrupted run, a damaged entry, an
// entry named like the archive, planted links and the policy for existing
// files all leave what was in the target as it was, and no temporary file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "tests/tools/zpa_harness.h"

namespace {

using zpatest::Zpa;

// Archives are built with the writer library instead of zpa create, so that entries can carry
// false sizes, checksums or names. The tests then run zpa extract, mostly on a target prepared
// with files, links or directories in its way, and compare exit code, messages and what is on disk
// afterwards. TempFiles finds leftovers of a run, Words makes repeatable bulk data, and Env gives
// the started processes a small environment that does not depend on the caller's. The target has
// to be set up before the run and compared after it has ended.
std::map<std::string, std::string> Env(const std::string& dir) {
  return {{"PATH", "/usr/bin:/bin"}, {"HOME", dir}};
}

// Entries of the tree below `dir` that are zpa's temporary files.
std::vector<std::string> TempFiles(const std::string& dir) {
  std::vector<std::string> found;
  for (const std::string& p : zpint::Tree(dir)) {
    size_t slash = p.rfind('/');
    // Only the last path component is compared, and only its start: for "sub/.zpa-1" the
    // comparison begins at 4 and matches, for "sub/big.zpa-1" it meets "big.z" and does not. A
    // name shorter than five characters simply compares unequal.
    if (p.compare(slash == std::string::npos ? 0 : slash + 1, 5, ".zpa-") == 0) found.push_back(p);
  }
  return found;
}

// Gives the same text for the same seed. The random words and letters keep bzip2 from shrinking it
// to almost nothing, as it would a run of one character.
std::string Words(uint32_t seed, size_t size) {
  std::mt19937 rng(seed);
  static const char* SAMPLE_WORDS[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta "};
  std::string s;
  // The last round starts at size - 1 at the latest and adds at most nine characters, "epsilon "
  // and a letter, so the text never outgrows size + 8 before it is cut.
  s.reserve(size + 8);
  while (s.size() < size) {
    s += SAMPLE_WORDS[rng() % 6];
    s += static_cast<char>('a' + rng() % 26);
  }
  s.resize(size);
  return s;
}

// gtest makes a new fixture object for each test, so every test has its own s_ and may reuse names
// such as T or target.
class SafeExtraction : public ::testing::Test {
 protected:
  SafeExtraction() : s_("safe") {}

  // Writes a one-package archive with the entries in the given order, which is the order several
  // tests count on: a good entry placed last shows that the run went on after a refusal.
  void Archive(const std::string& file, std::vector<zpwriter::EntryPlan> entries) {
    zpwriter::ArchivePlan plan = zpatest::DefaultHeaderPlan();
    plan.packages.resize(1);
    plan.packages[0].entries = std::move(entries);
    zpint::WriteFile(s_.Path(file), zpatest::WriteWithWriter(plan));
  }

  zpint::Scratch s_;
};

// The run is let go in steps of a few milliseconds until its temporary file
// has taken some of the large entry's data, and then interrupted.
TEST_F(SafeExtraction, InterruptedHalfwayLeavesWhatWasThereAndNoTemporaryFile) {
  const std::string big = Words(7, 8 << 20);
  zpwriter::EntryPlan large = zpwriter::EntryOf("big.txt", big, METHOD_BZIP2);
  // Level 1 means bzip2's smallest blocks, 100 kB of input each, so the 8 MiB come out in more
  // than eighty pieces and the file is half-written for long enough to be caught.
  large.level = 1;
  Archive("big.zpa", {large,
                      zpwriter::EntryOf("small.txt", "new small", METHOD_BZIP2)});
  for (int signal : {SIGINT, SIGTERM}) {
    for (bool again : {false, true}) {
      SCOPED_TRACE(std::string(again ? "re-extraction" : "first extraction") + ", signal " +
                   std::to_string(signal));
      std::string target = s_.Path("target");
      // Each of the four rounds starts from an empty place; otherwise a big.txt from the round
      // before would make a first extraction look like a re-extraction.
      zpint::RunResult cleared = zpint::Run("/bin/rm", {"-rf", target}, s_.root(), Env(s_.root()));
      ASSERT_EQ(cleared.exitCode, 0);
      zpint::WriteFile(target + "/mine.txt", "mine");
      if (again) {
        zpint::WriteFile(target + "/big.txt", "the big file as it was");
        // The upper-case name checks that an existing file is matched whatever its case. small.txt
        // comes after the large entry, so the interrupted run must not have touched this file.
        zpint::WriteFile(target + "/SMALL.TXT", "the small file as it was");
      }
      zpint::Child child = zpint::Start(ZPA_PATH, {"extract", "big.zpa", "-C", "target"},
                                        s_.root(), Env(s_.root()), s_.Path("run"));
      ASSERT_GT(child.pid, 0);
      kill(child.pid, SIGSTOP);
      // A new name takes the data directly; an existing file's data go to
      // a temporary file beside it.
      auto inProgress = [&] {
        std::vector<std::string> temps = TempFiles(target);
        // In a re-extraction the old big.txt has a size of its own from the start, so only the
        // temporary file tells of progress. None, or more than one, counts as not yet in progress.
        std::string writing = again ? (temps.size() == 1 ? temps[0] : "") : "big.txt";
        struct stat st;
        // Both bounds matter: at 0 bytes nothing has been written yet, and at the full size the
        // entry may already be finished, so an interruption would not hit it halfway.
        return !writing.empty() && stat((target + "/" + writing).c_str(), &st) == 0 &&
               st.st_size > 0 && static_cast<size_t>(st.st_size) < big.size();
      };
      bool caught = false;
      // Looks while the child is held and lets it run about 2 ms between looks. The bound of 20000
      // steps, at least 40 seconds of running time, turns a run that never gets there into a
      // failure, not a hang.
      for (int step = 0; step < 20000 && !caught; ++step) {
        if (inProgress()) {
          caught = true;
          break;
        }
        kill(child.pid, SIGCONT);
        usleep(2000);
        kill(child.pid, SIGSTOP);
      }
      ASSERT_TRUE(caught) << "the large entry's file never showed half-written";
      // A stopped process acts on this signal only once it is continued, so the signal is already
      // waiting when the run resumes. Sent after SIGCONT, it could come too late, with the entry
      // complete.
      kill(child.pid, signal);
      kill(child.pid, SIGCONT);
      zpint::RunResult r = zpint::Wait(child);
      // The shell's convention for a run ended by a signal: 130 for SIGINT (2) and 143 for SIGTERM
      // (15).
      EXPECT_EQ(r.exitCode, 128 + signal) << r.err;
      EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
      EXPECT_EQ(TempFiles(target), std::vector<std::string>{});
      EXPECT_EQ(zpint::ReadFile(target + "/mine.txt"), "mine");
      if (again) {
        EXPECT_EQ(zpint::Entries(target),
                  (std::vector<std::string>{"SMALL.TXT", "big.txt", "mine.txt"}));
        EXPECT_EQ(zpint::ReadFile(target + "/big.txt"), "the big file as it was");
        EXPECT_EQ(zpint::ReadFile(target + "/SMALL.TXT"), "the small file as it was");
      } else {
        EXPECT_EQ(zpint::Entries(target), std::vector<std::string>{"mine.txt"});
      }
    }
  }
  // Works on what the last round left, the re-extraction stopped by SIGTERM. It shows that an
  // interrupted run does not stand in the way of a later one, which replaces both old files.
  zpint::RunResult whole = Zpa({"extract", "big.zpa", "-C", "target"}, s_.root());
  EXPECT_EQ(whole.exitCode, 0) << whole.err;
  // EXPECT_TRUE instead of EXPECT_EQ, so that a mismatch does not print megabytes of text.
  EXPECT_TRUE(zpint::ReadFile(s_.Path("target/big.txt")) == big);
  EXPECT_EQ(zpint::ReadFile(s_.Path("target/SMALL.TXT")), "new small")
      << "the existing file's name is kept, whatever the entry's case";
}

TEST_F(SafeExtraction, ADamagedEntryLeavesTheExistingFileOfItsName) {
  struct Case {
    const char* what;
    zpwriter::EntryPlan entry;
    const char* says;
  };
  // Starts from a sound entry and lets `change` falsify its plan. The text has 18 bytes, so a
  // stated size of 40 is too large and one of 4 too small. The entry is NOTES.TXT while the file
  // on disk is Notes.txt, so the match must also disregard case.
  auto bad = [](std::function<void(zpwriter::EntryPlan&)> change, int16_t method) {
    zpwriter::EntryPlan e = zpwriter::EntryOf("NOTES.TXT", "new notes, damaged", method);
    change(e);
    return e;
  };
  // Made anew for each use: an entry's data are read once, when it is written.
  auto cases = [&bad]() -> std::vector<Case> {
    return {
      {"checksum", bad([](zpwriter::EntryPlan& e) { e.checksum = 1; }, METHOD_BZIP2),
       "the checksum of its data is"},
      {"short", bad([](zpwriter::EntryPlan& e) { e.fileSize = 40; }, METHOD_STORED),
       "instead of 40"},
      // The real counts, not where the reader stopped.
      {"long stored", bad([](zpwriter::EntryPlan& e) { e.fileSize = 4; }, METHOD_STORED),
       "NOTES.TXT: its data give 18 bytes instead of 4; the data are damaged"},
      {"long bzip2", bad([](zpwriter::EntryPlan& e) { e.fileSize = 4; }, METHOD_BZIP2),
       "NOTES.TXT: its data give 18 bytes instead of 4; the data are damaged"},
      {"far too long", [] {
         // The expected 1048580 is the stated 4 bytes plus 1 MiB: a surplus is counted only that
         // far, and the 2 MiB here exceed it. The 18 bytes of the cases above stay below the bound
         // and are reported exactly.
         zpwriter::EntryPlan e = zpwriter::EntryOf("NOTES.TXT", std::string(2 << 20, 'x'), METHOD_BZIP2);
         e.fileSize = 4;
         return e;
       }(),
       "NOTES.TXT: its data give more than 1048580 bytes instead of 4"},
      {"cut", bad([](zpwriter::EntryPlan& e) { e.truncateDataTo = 10; }, METHOD_BZIP2), ""},
      {"method", bad([](zpwriter::EntryPlan& e) { e.method = 9; }, METHOD_STORED),
       "unknown method"},
    };
  };
  // Where no file stood, the entry's file is made under its name and must
  // be gone again; where one stood, it must be as it was.
  for (bool existing : {true, false}) {
    for (const Case& c : cases()) {
      SCOPED_TRACE(std::string(c.what) + (existing ? ", over a file" : ", new name"));
      Archive("damaged.zpa", {c.entry});
      // Each case has its own directory, so nothing left by one can hide or cause a failure in
      // another.
      std::string target = s_.Path(std::string(existing ? "t-" : "n-") + c.what);
      // The file is written even for the new-name case and then unlinked, which leaves an existing
      // but empty target.
      zpint::WriteFile(target + "/Notes.txt", "my own notes");
      if (!existing) {
        ASSERT_EQ(unlink((target + "/Notes.txt").c_str()), 0);
      }
      zpint::RunResult r = Zpa({"extract", "damaged.zpa", "-C", target}, s_.root());
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
      // Comparing the whole listing catches a leftover temporary file as well as a NOTES.TXT made
      // beside Notes.txt.
      EXPECT_EQ(zpint::Entries(target),
                existing ? std::vector<std::string>{"Notes.txt"} : std::vector<std::string>{});
      if (existing) {
        EXPECT_EQ(zpint::ReadFile(target + "/Notes.txt"), "my own notes");
      }
    }
  }
}

TEST_F(SafeExtraction, TheArchiveBeingReadIsNeverReplaced) {
  // Named like the archive in another case, and a hard link to it.
  Archive("Setup.ZPA", {zpwriter::EntryOf("setup.zpa", "not an archive", METHOD_BZIP2),
                        zpwriter::EntryOf("copy.zpa", "not an archive", METHOD_BZIP2),
                        zpwriter::EntryOf("other.txt", "other", METHOD_BZIP2)});
  // The link is a second name of the same file and is nothing like "Setup.ZPA", so comparing names
  // cannot find it; the file itself has to be recognised.
  ASSERT_EQ(link(s_.Path("Setup.ZPA").c_str(), s_.Path("copy.zpa").c_str()), 0);
  std::string before = zpint::ReadFile(s_.Path("Setup.ZPA"));
  // Without -C the target is the current directory, the one that holds the archive.
  zpint::RunResult r = Zpa({"extract", "Setup.ZPA"}, s_.root());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("zpa: Setup.ZPA: is the archive being read"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("zpa: copy.zpa: is the archive being read"), std::string::npos) << r.err;
  EXPECT_EQ(zpint::ReadFile(s_.Path("Setup.ZPA")), before);
  EXPECT_EQ(zpint::ReadFile(s_.Path("copy.zpa")), before);
  EXPECT_EQ(zpint::ReadFile(s_.Path("other.txt")), "other");
  EXPECT_EQ(TempFiles(s_.root()), std::vector<std::string>{});
}

TEST_F(SafeExtraction, PlantedLinksAreNeverWrittenThrough) {
  Archive("links.zpa", {zpwriter::EntryOf("soft.txt", "new", METHOD_BZIP2),
                        zpwriter::EntryOf("hard.txt", "new", METHOD_BZIP2),
                        zpwriter::EntryOf("dir\\inside.txt", "new", METHOD_BZIP2),
                        zpwriter::EntryOf("plain.txt", "new", METHOD_BZIP2)});
  zpint::WriteFile(s_.Path("outside/soft.txt"), "outside soft");
  zpint::WriteFile(s_.Path("outside/hard.txt"), "outside hard");
  zpint::MakeDirs(s_.Path("target"));
  ASSERT_EQ(symlink(s_.Path("outside/soft.txt").c_str(), s_.Path("target/soft.txt").c_str()), 0);
  // A hard link looks like an ordinary file, so it is not refused. Writing into it in place would
  // change outside/hard.txt as well, so the name has to be given to a new file.
  ASSERT_EQ(link(s_.Path("outside/hard.txt").c_str(), s_.Path("target/hard.txt").c_str()), 0);
  // DIR differs in case from the entry's dir, so the link must be noticed under the name found on
  // disk, not only under the stored one.
  ASSERT_EQ(symlink(s_.Path("outside").c_str(), s_.Path("target/DIR").c_str()), 0);

  zpint::RunResult r = Zpa({"extract", "links.zpa", "-C", "target"}, s_.root());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("zpa: target/soft.txt: is a symbolic link"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("zpa: target/DIR: is a symbolic link, which is never followed; the entry "
                       "dir\\inside.txt is not extracted"),
            std::string::npos)
      << r.err;
  // The two are soft.txt and dir\inside.txt; hard.txt is extracted and does not count.
  EXPECT_NE(r.err.find("2 entries were not extracted"), std::string::npos) << r.err;
  EXPECT_EQ(zpint::Entries(s_.Path("outside")), (std::vector<std::string>{"hard.txt", "soft.txt"}));
  EXPECT_EQ(zpint::ReadFile(s_.Path("outside/soft.txt")), "outside soft");
  EXPECT_EQ(zpint::ReadFile(s_.Path("outside/hard.txt")), "outside hard");
  // The hard link's name now holds the new file; the other name keeps its data.
  EXPECT_EQ(zpint::ReadFile(s_.Path("target/hard.txt")), "new");
  EXPECT_EQ(zpint::ReadFile(s_.Path("target/plain.txt")), "new");
}

TEST_F(SafeExtraction, ExistingFilesAreReplacedKeptOrSkippedAsAsked) {
  Archive("a.zpa", {zpwriter::EntryOf("old.txt", "from the archive", METHOD_BZIP2),
                    zpwriter::EntryOf("fresh.txt", "fresh", METHOD_BZIP2)});
  struct Case {
    std::vector<std::string> options;
    int exitCode;
    const char* old;  // old.txt afterwards
    const char* says;
  };
  // --keep-old-files and --skip-old-files leave the same files behind and differ in the exit code:
  // 1 where a kept file counts as a failure, 0 where skipping was asked for.
  const std::vector<Case> cases = {
      {{}, 0, "from the archive", ""},
      {{"-k"}, 1, "mine", "zpa: T/old.txt: exists; it is kept as it is (--keep-old-files)"},
      {{"--keep-old-files"}, 1, "mine",
       "1 entry was not extracted (1 existing file (--keep-old-files) left as it is)"},
      {{"--skip-old-files"}, 0, "mine",
       "1 file extracted (0.0 MB); 1 existing file was left as it is (--skip-old-files)"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& o : c.options) shown += " " + o;
    SCOPED_TRACE("extract" + shown);
    ASSERT_EQ(zpint::Run("/bin/rm", {"-rf", s_.Path("T")}, s_.root(), Env(s_.root())).exitCode, 0);
    zpint::WriteFile(s_.Path("T/old.txt"), "mine");
    std::vector<std::string> args = {"extract", "a.zpa", "-C", "T"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    zpint::RunResult r = Zpa(args, s_.root());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(zpint::ReadFile(s_.Path("T/old.txt")), c.old);
    EXPECT_EQ(zpint::ReadFile(s_.Path("T/fresh.txt")), "fresh");
  }
  // A read-only file stays, whatever the user's privileges.
  zpint::WriteFile(s_.Path("T/old.txt"), "read-only", 0444);
  // The mode alone would not protect the file: root may write to it regardless, and a rename over
  // it needs write permission for the directory only. fresh.txt is still there from the last case
  // and is replaced, so just one entry is counted.
  zpint::RunResult r = Zpa({"extract", "a.zpa", "-C", "T"}, s_.root());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("zpa: T/old.txt: is read-only; it is left as it is"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("1 entry was not extracted (1 read-only file left as it is)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(zpint::ReadFile(s_.Path("T/old.txt")), "read-only");
  EXPECT_EQ(TempFiles(s_.Path("T")), std::vector<std::string>{});
}

TEST_F(SafeExtraction, EachRefusalNamesItsCauseAndTheHostPath) {
  Archive("names.zpa", {zpwriter::EntryOf("taken", "x", METHOD_BZIP2),
                        zpwriter::EntryOf("file\\below.txt", "x", METHOD_BZIP2),
                        zpwriter::EntryOf("", "x", METHOD_BZIP2),
                        zpwriter::EntryOf(".", "x", METHOD_BZIP2),
                        zpwriter::EntryOf("sub\\", "x", METHOD_BZIP2),
                        zpwriter::EntryOf("made\\.", "x", METHOD_BZIP2),
                        zpwriter::EntryOf("ok.txt", "fine", METHOD_BZIP2)});
  zpint::MakeDirs(s_.Path("T/taken"));
  zpint::WriteFile(s_.Path("T/file"), "a file");
  zpint::RunResult r = Zpa({"extract", "names.zpa", "-C", "T"}, s_.root());
  EXPECT_EQ(r.exitCode, 1);
  // Each text is looked for anywhere in the output, so the order of the messages is not fixed
  // here.
  for (const char* line :
       {"zpa: T/taken: exists as a directory; the file of that name is not extracted",
        "zpa: T/file: is a file where a directory is needed; the entry file\\below.txt is not "
        "extracted",
        "zpa: names.zpa: : not extracted: the name is empty",
        "zpa: names.zpa: .: not extracted: the name denotes the target directory itself",
        "zpa: names.zpa: sub\\: not extracted: the name ends with a separator",
        "zpa: names.zpa: made\\.: not extracted: the name ends with \".\"",
        "zpa: entries whose names cannot be files here can be left out with --exclude PATTERN",
        "zpa: names.zpa: 6 entries were not extracted"})
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
  EXPECT_EQ(zpint::Tree(s_.Path("T")), (std::vector<std::string>{"file", "ok.txt", "taken"}))
      << "no directory is made for a name that is refused";

  // verify knows no target, so it finds fault with the four names that could be files nowhere.
  // taken and file\below.txt failed above only because of what stood in T, which is why extract
  // counts 6 and verify 4.
  zpint::RunResult v = Zpa({"verify", "names.zpa"}, s_.root());
  EXPECT_EQ(v.exitCode, 1);
  // The two leading spaces tie the text to the start of the name; without them the pattern for "."
  // would also match the line for made\. and prove nothing.
  for (const char* name : {"  : not extractable", "  .: not extractable", "  sub\\: not extractable",
                           "  made\\.: not extractable"})
    EXPECT_NE(v.out.find(name), std::string::npos) << name << "\n" << v.out;
  EXPECT_NE(v.out.find("4 entries damaged"), std::string::npos) << v.out;
}

TEST_F(SafeExtraction, AFileThatCannotBeWrittenIsNamedWithTheCause) {
  // big.bin replaces a file, new.bin takes a free name: neither may stay.
  Archive("w.zpa", {zpwriter::EntryOf("big.bin", std::string(200000, 'b'), METHOD_BZIP2),
                    zpwriter::EntryOf("new.bin", std::string(200000, 'n'), METHOD_STORED),
                    zpwriter::EntryOf("small.txt", "small", METHOD_BZIP2)});
  // This old file sends the data of big.bin to a temporary file, while new.bin is written under
  // its own name, so both ways of writing meet the limit.
  zpint::WriteFile(s_.Path("T/big.bin"), "the old big file");
  // A file size limit of 64 KiB (dash counts 512-byte blocks).
  zpint::RunResult r = zpint::Run(
      "/bin/sh", {"-c", "ulimit -f 128 && exec \"$0\" extract w.zpa -C T", ZPA_PATH}, s_.root(),
      Env(s_.root()));
  // A write past the limit also raises SIGXFSZ, which by default ends the process, so an exit code
  // of 1 with a message shows that zpa outlives the signal.
  EXPECT_EQ(r.exitCode, 1);
  for (const char* line :
       {"zpa: T/big.bin: cannot be written; the file is not extracted (File too large)",
        "zpa: w.zpa: 1 more entry failed the same way (File too large, as T/big.bin)"})
    EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
  EXPECT_EQ(zpint::ReadFile(s_.Path("T/big.bin")), "the old big file");
  // The limit holds for each file, not for the run, so the 5 bytes of small.txt still fit and
  // extraction must go on to them.
  EXPECT_EQ(zpint::ReadFile(s_.Path("T/small.txt")), "small");
  EXPECT_EQ(zpint::Entries(s_.Path("T")), (std::vector<std::string>{"big.bin", "small.txt"}));
}

TEST_F(SafeExtraction, FilesGetTheStoredTimesAndTheModeOfTheUmask) {
  zpwriter::EntryPlan e = zpwriter::EntryOf("timed.txt", "t", METHOD_BZIP2);
  e.timeStamp = 1500000000;
  e.secondTimeStamp = 1600000000;
  // untimed.txt keeps the time stamps that EntryOf gives it, and these must count as none; the
  // message checked at the end therefore speaks of 1 file.
  Archive("t.zpa", {e, zpwriter::EntryOf("untimed.txt", "u", METHOD_STORED)});
  zpint::RunResult r = zpint::Run("/bin/sh", {"-c", "umask 027 && exec \"$0\" extract t.zpa -C T",
                                              ZPA_PATH},
                                  s_.root(), Env(s_.root()));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  struct stat st;
  // Nothing may read the file before this, as reading can move the access time checked below.
  ASSERT_EQ(stat(s_.Path("T/timed.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1500000000);
  EXPECT_EQ(st.st_atime, 1600000000);
  // 0666 without the bits of umask 027 is 0640: the group loses write, others lose everything.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_NE(r.err.find("1 file carries no time stamp and kept the time of extraction"),
            std::string::npos)
      << "said once: " << r.err;
}

}  // namespace
