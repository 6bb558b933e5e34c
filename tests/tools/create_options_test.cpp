// The choices zpa create offers packagers, each on a small table: how
// entries are encoded (-0 to -9, stored when bzip2 cannot shrink them),
// which files go in (--exclude, -T/--files-from, --null), reproducible
// archives (sorted names, --mtime, SOURCE_DATE_EPOCH), standard output as
// OUT, and how the command line refuses what contradicts itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "tests/tools/zpa_harness.h"

namespace {

using zpatest::Zpa;

// Names stored in package `package`, in archive order.
std::vector<std::string> Names(const std::string& archive, const std::string& dir,
                               size_t package = 0) {
  std::vector<std::string> names;
  nlohmann::json list = zpatest::ListJson(archive, dir);
  for (const nlohmann::json& f : list["packages"][package]["files"]) names.push_back(f["name"]);
  return names;
}

void SetTime(const std::string& path, int64_t seconds) {
  struct timeval tv[2] = {{static_cast<time_t>(seconds), 250000},
                          {static_cast<time_t>(seconds), 250000}};
  ASSERT_EQ(lutimes(path.c_str(), tv), 0) << path;
}

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// name -> the listing's entry, for one package.
std::map<std::string, nlohmann::json> Entries(const nlohmann::json& list, size_t package = 0) {
  std::map<std::string, nlohmann::json> m;
  for (const nlohmann::json& f : list["packages"][package]["files"]) m[f["name"]] = f;
  return m;
}

TEST(CreateOptions, StoresWhatBzip2CannotShrinkAndTakesTheBlockSize) {
  zpint::Scratch s("create-level");
  zpint::WriteFile(s.Path("in/random.bin"), RandomBytes(200000, 5));
  zpint::WriteFile(s.Path("in/text.txt"), std::string(150000, 'a') + "end\n");
  zpint::WriteFile(s.Path("in/empty"), "");
  struct Case {
    std::vector<std::string> options;
    int textMethod;
    char blockSize;  // of the text's bzip2 stream
  };
  const Case cases[] = {{{}, 1, '9'}, {{"-1"}, 1, '1'}, {{"-5", "--bzip2"}, 1, '5'},
                        {{"-0"}, 0, 0},  {{"--store"}, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.empty() ? std::string("default") : c.options[0]);
    std::vector<std::string> args = {"create", "out.zpa", "-p", "1", "in"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    zpint::RunResult r = Zpa(args, s.root());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto e = Entries(zpatest::ListJson("out.zpa", s.root()));
    EXPECT_EQ(e["random.bin"]["method"], 0) << "random data are stored";
    EXPECT_EQ(e["random.bin"]["compressedSize"], 200000);
    EXPECT_EQ(e["empty"]["method"], 0);
    EXPECT_EQ(e["text.txt"]["method"], c.textMethod);
    if (c.textMethod == 1) {
      size_t offset = e["text.txt"]["dataOffset"];
      EXPECT_EQ(zpint::ReadFile(s.Path("out.zpa")).substr(offset, 4),
                std::string("BZh") + c.blockSize);
    }
    EXPECT_EQ(Zpa({"verify", "out.zpa"}, s.root()).exitCode, 0);
  }
}

class CreateChoices : public ::testing::Test {
 protected:
  CreateChoices() : s_("create-choices") {
    zpint::WriteFile(s_.Path("tree/a.txt"), "a");
    zpint::WriteFile(s_.Path("tree/obj/x.o"), "object");
    zpint::WriteFile(s_.Path("tree/sub/b.txt"), "b");
    zpint::WriteFile(s_.Path("tree/sub/c.o"), "c");
    zpint::WriteFile(s_.Path("tree/-dash"), "dash");
  }
  zpint::Scratch s_;
};

// Which files go in: --exclude on names and paths, -T lists by line, on
// standard input and NUL-separated, and paths after "--".
TEST_F(CreateChoices, ExcludeAndFileListsChooseTheFiles) {
  zpint::WriteFile(s_.Path("list.txt"), "tree/a.txt\n\ntree/sub\n");
  zpint::WriteFile(s_.Path("list0"), std::string("tree/sub/b.txt\0tree/-dash\0", 27));
  struct Case {
    std::string command;  // run by /bin/sh; $ZPA is zpa
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"$ZPA create out.zpa -p 1 tree --exclude '*.o'", {"-dash", "a.txt", "sub\\b.txt"}},
      {"$ZPA create out.zpa -p 1 tree --exclude obj --exclude 'sub/*.txt'",
       {"-dash", "a.txt", "sub\\c.o"}},
      {"$ZPA create out.zpa -p 1 tree --exclude 'tree/sub'", {"-dash", "a.txt", "obj\\x.o"}},
      // A listed or named file keeps its path, less "./"; a directory gives
      // names relative to it.
      {"$ZPA create out.zpa -p 1 -T list.txt", {"b.txt", "c.o", "tree\\a.txt"}},
      {"printf 'tree/obj/x.o\\r\\n./tree/a.txt\\r\\n' | $ZPA create out.zpa -p 1 -T -",
       {"tree\\a.txt", "tree\\obj\\x.o"}},
      {"$ZPA create out.zpa -p 1 -T list0 --null", {"tree\\-dash", "tree\\sub\\b.txt"}},
      {"find tree -name '*.o' -print0 | $ZPA create out.zpa -p 1 -T - --null --exclude x.o",
       {"tree\\sub\\c.o"}},
      {"cd tree && find . -name '*.o' | $ZPA create ../out.zpa -p 1 -T - --exclude obj",
       {"sub\\c.o"}},
      {"$ZPA create out.zpa -p 1 tree/a.txt -- tree/-dash", {"tree\\-dash", "tree\\a.txt"}},
      {"cd tree && $ZPA create ../out.zpa -p 1 a.txt -- -dash sub/b.txt",
       {"-dash", "a.txt", "sub\\b.txt"}},
      // -C: paths and listed names below DIR; the list itself from here.
      {"$ZPA create out.zpa -C tree -p 1 a.txt sub", {"a.txt", "b.txt", "c.o"}},
      {"printf 'sub/b.txt\\nobj\\n' > rel.txt && $ZPA create out.zpa -C tree -p 1 -T rel.txt",
       {"sub\\b.txt", "x.o"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    zpint::RunResult r = zpatest::ZpaShell(c.command, s_.root());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Names("out.zpa", s_.root()), c.names);
  }
  // A -T list goes to the package before it.
  zpint::RunResult two = Zpa({"create", "out.zpa", "-p", "1", "tree/a.txt", "-p", "2", "-T",
                              "list0", "--null"},
                             s_.root());
  ASSERT_EQ(two.exitCode, 0) << two.err;
  EXPECT_EQ(Names("out.zpa", s_.root(), 0), std::vector<std::string>{"tree\\a.txt"});
  EXPECT_EQ(Names("out.zpa", s_.root(), 1),
            (std::vector<std::string>{"tree\\-dash", "tree\\sub\\b.txt"}));
}

// The same tree gives the same bytes: whatever order its files were made
// in, wherever it lies, and whenever it was copied, once SOURCE_DATE_EPOCH
// (or --mtime) fixes the times.
TEST_F(CreateChoices, SourceDateEpochMakesCopiesOfATreeGiveIdenticalArchives) {
  std::vector<std::string> names = {"z.txt", "m/n.txt", "a.bin", "m/a.txt", "Q.txt"};
  for (size_t k = 0; k < names.size(); ++k) {
    zpint::WriteFile(s_.Path("one/" + names[k]), "content " + names[k]);
    zpint::WriteFile(s_.Path("other/copy/" + names[names.size() - 1 - k]),
                     "content " + names[names.size() - 1 - k]);
    SetTime(s_.Path("one/" + names[k]), 1700000000 + static_cast<int64_t>(k));
  }
  const std::map<std::string, std::string> epoch = {{"SOURCE_DATE_EPOCH", "1600000000"}};
  zpint::RunResult a = zpatest::ZpaWith({"create", "a.zpa", "-p", "1", "one"}, s_.root(), epoch);
  zpint::RunResult b = zpatest::ZpaWith({"create", "b.zpa", "-p", "1", "other/copy"}, s_.root(),
                                        epoch);
  ASSERT_EQ(a.exitCode, 0) << a.err;
  ASSERT_EQ(b.exitCode, 0) << b.err;
  EXPECT_TRUE(zpint::ReadFile(s_.Path("a.zpa")) == zpint::ReadFile(s_.Path("b.zpa")));
  EXPECT_EQ(Names("a.zpa", s_.root()),
            (std::vector<std::string>{"Q.txt", "a.bin", "m\\a.txt", "m\\n.txt", "z.txt"}));
  for (const auto& [name, entry] : Entries(zpatest::ListJson("a.zpa", s_.root())))
    EXPECT_EQ(entry["timeStamp"], 1600000000u) << name;

  // Times earlier than the epoch stay; --mtime wins over it; --clamp-mtime
  // only lowers.
  struct Case {
    std::vector<std::string> options;
    std::map<std::string, std::string> env;
    uint32_t zTime;  // of z.txt, made at 1700000000
  };
  const std::vector<Case> cases = {
      {{}, {{"SOURCE_DATE_EPOCH", "1800000000"}}, 1700000000u},
      {{"--mtime", "2001-09-09 01:46:40"}, {{"SOURCE_DATE_EPOCH", "1600000000"}}, 1000000000u},
      {{"--mtime", "@1800000000"}, {}, 1800000000u},
      {{"--mtime", "@1800000000", "--clamp-mtime"}, {}, 1700000000u},
      {{"--mtime", "2020-09-13T12:26:40Z", "--clamp-mtime"}, {}, 1600000000u},
      {{"--mtime", "one/a.bin"}, {}, 1700000002u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "later epoch" : c.options[1]);
    std::vector<std::string> args = {"create", "t.zpa", "-p", "1", "one"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    zpint::RunResult r = zpatest::ZpaWith(args, s_.root(), c.env);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Entries(zpatest::ListJson("t.zpa", s_.root()))["z.txt"]["timeStamp"], c.zTime);
  }
}

// An archive does not depend on the machine's processor count: one thread
// and several give the same bytes, for entries of many bzip2 blocks too.
TEST_F(CreateChoices, TheBytesDoNotDependOnTheThreadCount) {
  std::mt19937 rng(11);
  static const char* SAMPLE_WORDS[] = {"alpha ", "beta ", "gamma ", "delta\n", "tesmor ", "archive "};
  std::string text;
  while (text.size() < 700000) text += SAMPLE_WORDS[rng() % 6];
  zpint::WriteFile(s_.Path("many/text.txt"), text);
  std::string first;
  for (const char* threads : {"1", "2", "5"}) {
    SCOPED_TRACE(threads);
    zpint::RunResult r = Zpa({"create", "j.zpa", "-1", "-j", threads, "-p", "1", "many"}, s_.root());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string bytes = zpint::ReadFile(s_.Path("j.zpa"));
    if (first.empty()) first = bytes;
    EXPECT_TRUE(bytes == first) << "-j " << threads << " writes other bytes than -j 1";
  }
  EXPECT_EQ(Entries(zpatest::ListJson("j.zpa", s_.root()))["text.txt"]["method"], 1);
  EXPECT_EQ(Zpa({"verify", "j.zpa"}, s_.root()).exitCode, 0);
}

// "-" as OUT writes to standard output the archive a file would get; a
// failing standard output fails the run and leaves no temporary file.
TEST_F(CreateChoices, DashWritesTheArchiveToStandardOutput) {
  zpint::MakeDirs(s_.Path("tmp"));
  ASSERT_EQ(Zpa({"create", "file.zpa", "-p", "1", "tree"}, s_.root()).exitCode, 0);
  zpint::RunResult piped =
      zpatest::ZpaShell("TMPDIR=tmp $ZPA create - -p 1 tree | cat > piped.zpa", s_.root());
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_TRUE(zpint::ReadFile(s_.Path("piped.zpa")) == zpint::ReadFile(s_.Path("file.zpa")));
  zpint::RunResult full =
      zpatest::ZpaShell("TMPDIR=tmp $ZPA create - -p 1 tree > /dev/full", s_.root());
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_NE(full.err.find("zpa: standard output: the archive cannot be written (No space left"),
            std::string::npos)
      << full.err;
  EXPECT_TRUE(zpint::Entries(s_.Path("tmp")).empty());
}

// What the format cannot keep: a symbolic link is refused unless -h, and
// each kind of loss is said once, with a count, not once per file.
TEST_F(CreateChoices, WhatTheFormatCannotKeepIsRefusedOrSaidOnce) {
  ASSERT_EQ(symlink("a.txt", s_.Path("tree/link").c_str()), 0);
  zpint::RunResult refused = Zpa({"create", "out.zpa", "-p", "1", "tree"}, s_.root());
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("zpa: tree/link: is a symbolic link, which an archive cannot hold; "
                             "give -h (--dereference)"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(zpint::Exists(s_.Path("out.zpa")));

  zpint::MakeDirs(s_.Path("tree/empty1"));
  zpint::MakeDirs(s_.Path("tree/empty2"));
  chmod(s_.Path("tree/a.txt").c_str(), 0755);
  chmod(s_.Path("tree/sub/b.txt").c_str(), 0700);
  SetTime(s_.Path("tree/obj/x.o"), -86400 * 365);
  SetTime(s_.Path("tree/sub/c.o"), -1);
  bool farFuture = true;
  struct timeval late[2] = {{static_cast<time_t>(0x100000000ll + 5), 0},
                            {static_cast<time_t>(0x100000000ll + 5), 0}};
  if (utimes(s_.Path("tree/-dash").c_str(), late) != 0) farFuture = false;
  zpint::RunResult made = Zpa({"create", "out.zpa", "-h", "-p", "1", "tree"}, s_.root());
  ASSERT_EQ(made.exitCode, 0) << made.err;
  auto count = [&](const std::string& words) {
    size_t n = 0;
    for (size_t at = made.err.find(words); at != std::string::npos; at = made.err.find(words, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count("zpa: warning: 2 empty directories are not stored"), 1u) << made.err;
  EXPECT_EQ(count("zpa: warning: 3 executable files lose their executable bit"), 1u) << made.err;
  EXPECT_EQ(count("zpa: warning: 2 files dated before 1970 are stored with the time 1970-01-01"),
            1u)
      << made.err;
  if (farFuture) {
    EXPECT_EQ(count("zpa: warning: 1 files dated after 2106-02-07 06:28:15"), 1u) << made.err;
  }
  auto e = Entries(zpatest::ListJson("out.zpa", s_.root()));
  EXPECT_EQ(e["link"]["size"], 1) << "-h stores what the link points to";
  EXPECT_EQ(e["obj\\x.o"]["timeStamp"], 0u);
  if (farFuture) {
    EXPECT_EQ(e["-dash"]["timeStamp"], 0xFFFFFFFFu);
  }
  EXPECT_EQ(Zpa({"create", "quiet.zpa", "-h", "-q", "-p", "1", "tree"}, s_.root()).err, "");
}

}  // namespace
