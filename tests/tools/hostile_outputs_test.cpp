// zpa where its surroundings are unkind: an OUT that is a device, a FIFO, a
// socket or a link; standard descriptors closed or full; an address space
// too small for the threads or for the run at all. Whatever happens, no
// device or link is replaced, a failure is never reported as success, and
// no temporary file stays.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "tests/tools/zpa_harness.h"

namespace {

using zpatest::Zpa;
using zpatest::ZpaShell;

class HostileOutputs : public ::testing::Test {
 protected:
  HostileOutputs() : s_("hostile-out") {
    zpint::WriteFile(s_.Path("in/notes.txt"), "notes\n");
    zpint::MakeDirs(s_.Path("tmp"));
  }

  // Names in the scratch root and its tmp that a run may have left.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> left;
    for (const std::string& dir : {s_.root(), s_.Path("tmp")})
      for (const std::string& e : zpint::Entries(dir))
        if (e.rfind(".zpa-", 0) == 0) left.push_back(e);
    return left;
  }

  zpint::RunResult Shell(const std::string& command) {
    return ZpaShell("TMPDIR=" + s_.Path("tmp") + "; export TMPDIR; " + command, s_.root());
  }

  zpint::Scratch s_;
};

// The devices full (takes nothing) and null (takes everything): as root,
// nodes of their own in the scratch directory, which root could replace,
// so that a fault never costs the machine its /dev/null; else the system's,
// which nobody else can replace.
std::string Device(const zpint::Scratch& s, const char* name, unsigned minor) {
  std::string system = std::string("/dev/") + name;
  if (geteuid() != 0) return system;
  std::string own = s.Path(name);
  if (mknod(own.c_str(), S_IFCHR | 0666, makedev(1, minor)) != 0) return "";
  return own;
}

TEST_F(HostileOutputs, ADeviceOrFifoIsWrittenIntoAndNeverReplaced) {
  const std::string full = Device(s_, "full", 7), null = Device(s_, "null", 3);
  ASSERT_FALSE(full.empty() || null.empty());
  struct Case {
    std::string out;
    int exitCode;
  };
  for (const Case& c : {Case{full, 1}, Case{null, 0}}) {
    SCOPED_TRACE(c.out);
    zpint::RunResult r = Shell("\"$ZPA\" create " + c.out + " -p 1 in");
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    struct stat st;
    ASSERT_EQ(stat(c.out.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    if (c.exitCode != 0) {
      EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    }
  }
  // A link to the full device stays a link to it.
  ASSERT_EQ(symlink(full.c_str(), s_.Path("to-full").c_str()), 0);
  zpint::RunResult r = Zpa({"create", "to-full", "-p", "1", "in"}, s_.root());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  char target[4096] = {};
  ASSERT_GT(readlink(s_.Path("to-full").c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(target, full);
  struct stat device;
  ASSERT_EQ(stat(full.c_str(), &device), 0);
  EXPECT_TRUE(S_ISCHR(device.st_mode));

  // A FIFO with a reader gets the whole archive and stays a FIFO.
  ASSERT_EQ(mkfifo(s_.Path("pipe").c_str(), 0600), 0);
  r = Shell("cat pipe > got.zpa & \"$ZPA\" create pipe -p 1 in && wait");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  struct stat st;
  ASSERT_EQ(lstat(s_.Path("pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  r = Zpa({"create", "direct.zpa", "-p", "1", "in"}, s_.root());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(zpint::ReadFile(s_.Path("got.zpa")), zpint::ReadFile(s_.Path("direct.zpa")));
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(HostileOutputs, ALinkStaysAndWhatCannotTakeAnArchiveIsRefused) {
  zpint::WriteFile(s_.Path("real.zpa"), "old");
  ASSERT_EQ(symlink("real.zpa", s_.Path("link.zpa").c_str()), 0);
  zpint::RunResult r = Zpa({"create", "link.zpa", "-p", "1", "in"}, s_.root());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  struct stat st;
  ASSERT_EQ(lstat(s_.Path("link.zpa").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(zpatest::ListJson("real.zpa", s_.root())["packages"].size(), 1u);

  // A link that leads nowhere and a socket: refused, and left as they are.
  ASSERT_EQ(symlink("nowhere.zpa", s_.Path("dangling.zpa").c_str()), 0);
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sockPath = s_.Path("sock");
  ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, sockPath.c_str(), sockPath.size() + 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  struct Case {
    const char* out;
    const char* words;
    mode_t type;
  };
  for (const Case& c : {Case{"dangling.zpa", "symbolic link", S_IFLNK}, Case{"sock", "socket", S_IFSOCK}}) {
    SCOPED_TRACE(c.out);
    r = Zpa({"create", c.out, "-p", "1", "in"}, s_.root());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
    ASSERT_EQ(lstat(s_.Path(c.out).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.type);
  }
  close(sock);
  EXPECT_FALSE(zpint::Exists(s_.Path("nowhere.zpa")));
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(HostileOutputs, ClosedOrFullStandardOutputIsAFailure) {
  ASSERT_EQ(Zpa({"create", "a.zpa", "-p", "1", "in"}, s_.root()).exitCode, 0);
  struct Case {
    const char* command;
  };
  const Case cases[] = {
      {"\"$ZPA\" create - -p 1 in >&-"},
      {"\"$ZPA\" create - -p 1 in > /dev/full"},
      {"\"$ZPA\" --help > /dev/full"},
      {"\"$ZPA\" --version > /dev/full"},
      {"\"$ZPA\" create --help > /dev/full"},
      {"\"$ZPA\" list a.zpa >&-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    zpint::RunResult r = Shell(c.command);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.err.empty());
    EXPECT_TRUE(Leftovers().empty());
  }
  // With standard input and error closed too, the archive still goes where
  // it should and nothing takes the place of a closed descriptor.
  zpint::RunResult r = Shell("\"$ZPA\" create b.zpa -p 1 in <&- 2>&-");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(zpint::ReadFile(s_.Path("b.zpa")), zpint::ReadFile(s_.Path("a.zpa")));
  r = Shell("\"$ZPA\" create - -p 1 in <&- 2>&- > c.zpa");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(zpint::ReadFile(s_.Path("c.zpa")), zpint::ReadFile(s_.Path("a.zpa")));
}

#ifndef ZP_SANITIZED
TEST_F(HostileOutputs, ShortMemoryTakesFewerThreadsOrSaysOutOfMemory) {
  // Data that bzip2 cannot shrink, a dozen blocks: every thread has work.
  std::mt19937 random(11);
  std::string data(12 * 900000, '\0');
  for (char& c : data) c = static_cast<char>(random());
  zpint::WriteFile(s_.Path("big/data.bin"), data);
  ASSERT_EQ(Zpa({"create", "one.zpa", "-j", "1", "-p", "1", "big"}, s_.root()).exitCode, 0);
  const std::string expected = zpint::ReadFile(s_.Path("one.zpa"));

  // Sixteen threads need some 200 MB; a run that has less does with fewer,
  // and makes the same archive. Below what one thread needs: out of memory.
  struct Case {
    const char* limit;
    bool made;
  };
  for (const Case& c : {Case{"250000000", true}, Case{"100000000", true}, Case{"60000000", true},
                        Case{"20000000", false}, Case{"12000000", false}}) {
    SCOPED_TRACE(c.limit);
    std::remove(s_.Path("out.zpa").c_str());
    zpint::RunResult r =
        Shell("prlimit --as=" + std::string(c.limit) + " \"$ZPA\" create out.zpa -j 16 -p 1 big");
    if (c.made) {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(zpint::ReadFile(s_.Path("out.zpa")), expected);
    } else {
      EXPECT_EQ(r.exitCode, 1) << r.err;
      EXPECT_NE(r.err.find("out of memory"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
      EXPECT_FALSE(zpint::Exists(s_.Path("out.zpa")));
    }
    EXPECT_TRUE(Leftovers().empty());
  }
  // To standard output likewise: nothing but the message, no scratch file.
  zpint::RunResult r = Shell("prlimit --as=12000000 \"$ZPA\" create - -j 16 -p 1 big > piped.zpa");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("out of memory"), std::string::npos) << r.err;
  EXPECT_TRUE(Leftovers().empty());
}

// An intact archive read with too little memory is never called damaged:
// it cannot be loaded, or an entry is left unchecked, and the run fails.
TEST_F(HostileOutputs, ShortMemoryInTheReaderIsNoDamage) {
  std::string text;
  for (int i = 0; text.size() < 3000000; ++i) text += std::to_string(i * 7919) + "\n";
  zpint::WriteFile(s_.Path("big/text.txt"), text);
  zpint::WriteFile(s_.Path("install.scr"), "copy * to target\n");
  ASSERT_EQ(Zpa({"create", "a.zpa", "--script", "install.scr", "-p", "1", "big"}, s_.root()).exitCode, 0);
  bool sawLack = false;
  for (long limit = 6000000; limit <= 24000000; limit += 1000000) {
    SCOPED_TRACE(limit);
    for (const char* command : {"verify", "list", "script"}) {
      SCOPED_TRACE(command);
      zpint::RunResult r =
          Shell("prlimit --as=" + std::to_string(limit) + " \"$ZPA\" " + command + " a.zpa");
      // The loader could not start zpa at all (its libraries or its first
      // thread's storage did not fit): nothing was read.
      if (r.exitCode == 127 && (r.err.find("shared libraries") != std::string::npos ||
                                r.err.find("TLS data structures") != std::string::npos))
        continue;
      EXPECT_EQ(r.out.find("DAMAGED"), std::string::npos) << r.out;
      EXPECT_EQ(r.err.find("damaged"), std::string::npos) << r.err;
      if (r.exitCode != 0) {
        EXPECT_EQ(r.exitCode, 1);
        bool lack = r.err.find("out of memory") != std::string::npos ||
                    r.out.find("UNCHECKED") != std::string::npos;
        EXPECT_TRUE(lack) << r.out << r.err;
        sawLack = true;
      }
    }
  }
  EXPECT_TRUE(sawLack) << "no limit was short enough to matter";
  EXPECT_EQ(Zpa({"verify", "a.zpa"}, s_.root()).exitCode, 0);
}
#endif

}  // namespace
