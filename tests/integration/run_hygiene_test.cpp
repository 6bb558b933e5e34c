// The built tesmor-stub leaves nothing behind and stays in its own
// directory: every path out of a run removes the private directory, a run
// killed outright is swept by the next one, SIGINT, SIGTERM and SIGHUP end
// a run through its clean-up, the terminal's message box says how to close
// it, and a temporary directory that others could use against the run is
// refused. Real files, the stand-in installer as the LX loader.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "archive/writer/writer.h"
#include "tests/support/scratch.h"
#include "tests/support/stub_scratch.h"
#include "tests/stub/fixtures.h"

namespace {

using zpint::Os2;

const std::string UNHANDLED =
    "An unhandled error occurred in the self-extracting archive. The following error was "
    "reported: ";

// Enough bytes that the unpacking is still under way when the test looks.
constexpr uint64_t LARGE_RUNTIME_BYTES = 192ull << 20;

// Bytes that are not all alike, made as they are read.
class PatternSource final : public zpwriter::ByteSource {
 public:
  explicit PatternSource(uint64_t size) : left_(size) {}
  bool read(void* buf, size_t size, size_t* got) override {
    size_t n = size < left_ ? size : static_cast<size_t>(left_);
    auto* out = static_cast<uint8_t*>(buf);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((state_ = state_ * 1103515245u + 12345u) >> 24);
    left_ -= n;
    *got = n;
    return true;
  }

 private:
  uint64_t left_;
  uint32_t state_ = 1;
};

bool WaitUntil(const std::function<bool()>& done, int seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

long SizeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

class Hygiene : public ::testing::Test, protected zpint::StubScratch {
 protected:
  Hygiene() : StubScratch("hygiene") {}

  std::map<std::string, std::string> Env() {
    std::map<std::string, std::string> env = StubEnv();
    for (const auto& e : extraEnv) env[e.first] = e.second;
    for (const std::string& name : removedEnv) env.erase(name);
    return env;
  }

  // setup.exe: the stub with a runtime package of 1.0.8 (or none).
  std::string Setup(bool carried = true, const std::string& name = "setup.exe") {
    stubtest::ArchiveContents c;
    c.runtimePackage = carried;
    c.tesmorExe = carried ? stubtest::InstallerModule("1.0.8") : "";
    c.stub = zpint::ReadFile(STUB_PATH);
    std::string path = start + "/" + name;
    zpint::WriteFile(path, stubtest::RuntimeArchive(c), 0755);
    return path;
  }

  // A self-extractor whose runtime package ends in a large stored file,
  // written straight to disk.
  std::string LargeSetup(const std::string& name = "large.exe") {
    zpwriter::ArchivePlan plan;
    plan.script = "install script";
    zpwriter::PackagePlan runtime;
    runtime.index = 30000;
    auto add = [&](const std::string& entry, std::shared_ptr<zpwriter::ByteSource> source) {
      zpwriter::EntryPlan e;
      e.name = entry;
      e.method = METHOD_STORED;
      e.source = std::move(source);
      runtime.entries.push_back(e);
    };
    add("TESMOR.EXE", zpwriter::SourceOf(stubtest::InstallerModule("1.0.8")));
    add("ZPARTL.DLL", zpwriter::SourceOf(std::string("runtime library")));
    add("TESMOR.HLP", std::make_shared<PatternSource>(LARGE_RUNTIME_BYTES));
    plan.packages.push_back(runtime);
    plan.stub = zpwriter::SourceOf(zpint::ReadFile(STUB_PATH));
    std::string path = start + "/" + name;
    zpwriter::FileSink sink(path);
    std::string error;
    EXPECT_TRUE(sink.ok() && zpwriter::WriteArchive(plan, sink, nullptr, &error)) << error;
    chmod(path.c_str(), 0755);
    return path;
  }

  // The private directories in `dir`.
  static std::vector<std::string> PrivateDirs(const std::string& dir) {
    std::vector<std::string> out;
    for (const std::string& e : zpint::Entries(dir))
      if (e.rfind("tesmor-", 0) == 0) out.push_back(dir + "/" + e);
    return out;
  }

  // Starts `exe` and stops it in the middle of writing the large file:
  // the stopped child, with *partial the file's path. The middle is judged
  // while the child is stopped: on a busy machine the run may write the
  // rest between the look that finds the file begun and the stop. A run
  // stopped too late is let go to its end and a new one started.
  zpint::Child StopInTheMiddle(const std::string& exe, std::string* partial) {
    zpint::Child child;
    for (int attempt = 0; attempt < 10; ++attempt) {
      child = zpint::Start(exe, {}, start, Env(), s_.Path("large"));
      bool seen = WaitUntil(
          [&] {
            for (const std::string& d : PrivateDirs(tmp)) {
              if (SizeOf(d + "/runtime/TESMOR.HLP") > 0) {
                *partial = d + "/runtime/TESMOR.HLP";
                return true;
              }
            }
            return false;
          },
          60);
      if (!seen) {
        ADD_FAILURE() << "the large file never appeared";
        return child;
      }
      kill(child.pid, SIGSTOP);
      // Stopped for sure once its state says so.
      bool stopped = WaitUntil([&] {
        std::string stat = zpint::ReadFile("/proc/" + std::to_string(child.pid) + "/stat");
        size_t close = stat.rfind(')');
        return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'T';
      }, 30);
      EXPECT_TRUE(stopped) << "the run did not stop";
      long size = SizeOf(*partial);
      if (!stopped || (size >= 0 && size < static_cast<long>(LARGE_RUNTIME_BYTES))) return child;
      kill(child.pid, SIGCONT);
      zpint::Wait(child, 120);
      unlink(record.c_str());
    }
    ADD_FAILURE() << "no run was caught in the middle of the large file";
    return child;
  }

  bool Started() { return zpint::ReadFile(record).find("module=") != std::string::npos; }

  // Whether the lock of the private directory `dir` is free (the way a
  // sweeper asks: on a handle of its own).
  static bool LockFree(const std::string& dir) {
    int fd = open((dir + "/tesmor-stub.lck").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return true;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    bool free = fcntl(fd, F_OFD_SETLK, &lock) == 0;
    close(fd);
    return free;
  }

  // The value of the first `key` line of the installer's record.
  std::string Recorded(const std::string& key) {
    std::string text = zpint::ReadFile(record);
    size_t at = text.find(key + "=");
    if (at == std::string::npos) return "";
    size_t end = text.find('\n', at);
    return text.substr(at + key.size() + 1, end - at - key.size() - 1);
  }

  // The arguments that run the stub as an ordinary user: `nobody` through
  // setpriv when this is root (the directories it needs made its own),
  // nothing when this is an ordinary user already. False when there is no
  // way to.
  bool AsOrdinaryUser(std::vector<std::string>* prefix) {
    if (geteuid() != 0) return true;
    struct passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr || access("/usr/bin/setpriv", X_OK) != 0) return false;
    for (std::string dir = tmp; dir.size() > 1; dir = dir.substr(0, dir.find_last_of('/'))) {
      struct stat st;
      if (stat(dir.c_str(), &st) == 0) chmod(dir.c_str(), st.st_mode | 0011);
      if (dir == s_.root()) break;
    }
    std::string records = s_.Path("records");
    zpint::MakeDirs(records);
    for (const std::string& d : {tmp, run, records})
      if (chown(d.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return false;
    record = records + "/record.txt";
    extraEnv["STANDIN_RECORD"] = record;
    *prefix = {"--reuid=" + std::to_string(nobody->pw_uid), "--regid=" + std::to_string(nobody->pw_gid),
               "--clear-groups"};
    return true;
  }

  std::map<std::string, std::string> extraEnv;
  std::vector<std::string> removedEnv;
};

// --- Nothing left behind ---------------------------------------------------------

TEST_F(Hygiene, NothingIsLeftOnAnyWayOut) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::vector<std::string> removed;
    bool carried;
    int exitCode;
    std::string says;
    std::string traced;  // the end of the trace's line of the start
  };
  const std::vector<Case> cases = {
      {"installer ran and left files of its own", {{"STANDIN_LITTER", "1"}}, {}, true, 0, "",
       "\nsession: start (code 0)\n"},
      {"no loader for the installer", {}, {"OS2_LX_LOADER"}, true, 1, UNHANDLED + "193",
       "\\TESMOR.EXE, OS2_LX_LOADER not set (code 193)\n"},
      {"the loader is missing", {{"OS2_LX_LOADER", "/nonexistent/loader"}}, {}, true, 1,
       UNHANDLED + "2", "\nsession: start of /nonexistent/loader, named by OS2_LX_LOADER (code 2)\n"},
      {"nothing to unpack", {}, {}, false, 1, "To install this archive, you need to install", ""},
  };
  std::string log = s_.Path("trace.log");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    extraEnv = c.env;
    extraEnv["TESMOR_STUB_LOG"] = log;
    removedEnv = c.removed;
    zpint::RunResult r = zpint::Run(Setup(c.carried), {}, start, Env());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (!c.says.empty()) {
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    std::string trace = zpint::ReadFile(log);
    if (!c.traced.empty()) {
      EXPECT_NE(trace.find(c.traced), std::string::npos) << trace;
    }
    EXPECT_TRUE(zpint::Tree(tmp).empty()) << "left in the temporary directory";
    // "Please wait" only while something is unpacked.
    EXPECT_EQ(r.err.find("Please wait") != std::string::npos, c.carried) << r.err;
    unlink(record.c_str());
    unlink(log.c_str());
  }
}

// What an installer leaves that is not a plain file goes too, from the
// run's own clean-up and from the sweep after a run that was killed: a
// FIFO, a socket, links (to a directory and a file outside, to nothing),
// nested and read-only directories. A link is removed as a name: what it
// leads to stays.
TEST_F(Hygiene, LeftoversOfEveryKindGo) {
  std::string outside = s_.Path("outside");
  zpint::MakeDirs(outside);
  zpint::WriteFile(outside + "/kept.txt", "kept");
  extraEnv = {{"STANDIN_LITTER", "special"}, {"STANDIN_OUTSIDE", outside}};
  std::string exe = Setup();
  auto outsideKept = [&] {
    EXPECT_EQ(zpint::ReadFile(outside + "/kept.txt"), "kept");
    EXPECT_EQ(zpint::Entries(outside), std::vector<std::string>{"kept.txt"});
  };

  zpint::RunResult r = zpint::Run(exe, {}, start, Env());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(zpint::ReadFile(record).find("end="), std::string::npos);
  EXPECT_TRUE(zpint::Tree(tmp).empty()) << "left in the temporary directory";
  outsideKept();
  unlink(record.c_str());

  // Killed while its installer waits: the next run sweeps the directory.
  std::string release = s_.Path("release");
  extraEnv["STANDIN_WAIT_FOR"] = release;
  zpint::Child killed = zpint::Start(exe, {}, start, Env(), s_.Path("killed"));
  ASSERT_TRUE(WaitUntil([&] { return zpint::ReadFile(record).find("end=") != std::string::npos; }, 60));
  kill(killed.pid, SIGKILL);
  zpint::Wait(killed, 60);
  zpint::WriteFile(release, "");
  ASSERT_EQ(PrivateDirs(tmp).size(), 1u);
  EXPECT_TRUE(zpint::Exists(PrivateDirs(tmp)[0] + "/runtime/pipe"));
  // Its installer holds the lock until it has ended.
  ASSERT_TRUE(WaitUntil([&] { return LockFree(PrivateDirs(tmp)[0]); }, 60));
  extraEnv = {};
  r = zpint::Run(Setup(false), {}, start, Env());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(zpint::Tree(tmp).empty()) << "not swept";
  outsideKept();
}

// For a user without the administrator's rights a read-only directory
// keeps its names: the stub makes each of the installer's directories
// writable (never through a link) before it removes what is in it.
TEST_F(Hygiene, ReadOnlyDirectoriesGoForAnOrdinaryUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the stub as another user";
  struct passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no nobody";
  for (std::string dir = tmp; dir.size() > 1; dir = dir.substr(0, dir.find_last_of('/'))) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) chmod(dir.c_str(), st.st_mode | 0011);
    if (dir == s_.root()) break;
  }
  std::string records = s_.Path("records");
  std::string outside = s_.Path("outside");
  zpint::MakeDirs(records);
  zpint::MakeDirs(outside);
  zpint::WriteFile(outside + "/kept.txt", "kept");
  for (const std::string& d : {tmp, run, records})
    ASSERT_EQ(chown(d.c_str(), nobody->pw_uid, nobody->pw_gid), 0) << d;
  std::string exe = Setup();
  record = records + "/record.txt";
  extraEnv = {{"STANDIN_LITTER", "special"}, {"STANDIN_OUTSIDE", outside}, {"STANDIN_RECORD", record}};
  std::string uid = "--reuid=" + std::to_string(nobody->pw_uid);
  std::string gid = "--regid=" + std::to_string(nobody->pw_gid);
  zpint::RunResult r = zpint::Run("/usr/bin/setpriv", {uid, gid, "--clear-groups", exe}, start, Env());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(zpint::ReadFile(record).find("end="), std::string::npos) << "the installer did not run";
  EXPECT_TRUE(zpint::Tree(tmp).empty()) << "left in the temporary directory";
  EXPECT_EQ(zpint::ReadFile(outside + "/kept.txt"), "kept");
}

// --- A broken output ----------------------------------------------------------------

// Runs `exe` in `dir` with standard error a pipe whose reader has gone:
// its exit code, or -1 when a signal ended it (the signal in *signal).
int RunWithBrokenStandardError(const std::string& exe, const std::string& dir,
                               const std::map<std::string, std::string>& env, int* signal) {
  std::vector<std::string> envStrings;
  for (const auto& e : env) envStrings.push_back(e.first + "=" + e.second);
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return -2;
  close(fds[0]);
  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDWR);
    if (in < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(in, 1);
    dup2(fds[1], 2);
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  close(fds[1]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  *signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The wait message and the message box go to standard error; when no one
// reads it any more, the run goes on all the same: the installer runs, the
// private directory goes, and a wait message or box that could not be
// shown is traced (and the run does not pass for one that showed nothing).
TEST_F(Hygiene, BrokenStandardErrorStopsNothing) {
  std::string log = s_.Path("trace.log");
  extraEnv = {{"TESMOR_STUB_LOG", log}};
  for (bool carried : {true, false}) {
    SCOPED_TRACE(carried ? "carried copy" : "nothing carried");
    int signal = 0;
    int code = RunWithBrokenStandardError(Setup(carried), start, Env(), &signal);
    EXPECT_EQ(signal, 0);
    EXPECT_TRUE(zpint::Tree(tmp).empty()) << "left in the temporary directory";
    std::string trace = zpint::ReadFile(log);
    if (carried) {
      EXPECT_EQ(code, 0);
      EXPECT_TRUE(Started()) << "the installer did not run";
      // The stub ignores SIGPIPE; what it starts does not.
      EXPECT_NE(zpint::ReadFile(record).find("sigpipe=default\n"), std::string::npos);
      EXPECT_NE(trace.find("progress window: not shown: Please wait while Tesmor unpacks itself..."),
                std::string::npos)
          << trace;
    } else {
      EXPECT_NE(code, 0);
      EXPECT_NE(trace.find("message box: not shown: To install this archive"), std::string::npos)
          << trace;
    }
    unlink(record.c_str());
    unlink(log.c_str());
  }
}

// --- Killed runs ---------------------------------------------------------------------

// A run killed in the middle of unpacking leaves its directory; the next
// run, which needs no unpacking of its own, removes it.
TEST_F(Hygiene, RunKilledWhileUnpackingIsSweptByTheNextRun) {
  std::string exe = LargeSetup();
  std::string partial;
  zpint::Child child = StopInTheMiddle(exe, &partial);
  kill(child.pid, SIGKILL);
  zpint::Wait(child, 60);
  std::vector<std::string> left = PrivateDirs(tmp);
  ASSERT_EQ(left.size(), 1u) << "the killed run's directory";
  EXPECT_TRUE(zpint::Exists(left[0] + "/tesmor-stub.lck"));

  zpint::RunResult r = zpint::Run(Setup(), {}, start, Env());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(zpint::Tree(tmp).empty()) << "not swept";
}

// A live run's directory is never swept: while the first run's installer
// waits, a second run sweeps, fails at the queue, and removes only its own.
TEST_F(Hygiene, LiveRunsDirectoryIsNeverSwept) {
  std::string exe = Setup();
  std::string release = s_.Path("release");
  extraEnv["STANDIN_WAIT_FOR"] = release;
  zpint::Child first = zpint::Start(exe, {}, start, Env(), s_.Path("first"));
  ASSERT_TRUE(WaitUntil([&] { return zpint::ReadFile(record).find("end=") != std::string::npos; }, 60));
  std::vector<std::string> mine = PrivateDirs(tmp);
  ASSERT_EQ(mine.size(), 1u);
  std::vector<std::string> before = zpint::Entries(mine[0]);

  extraEnv.erase("STANDIN_WAIT_FOR");
  zpint::RunResult second = zpint::Run(exe, {}, start, Env());
  EXPECT_NE(second.err.find(UNHANDLED + "332"), std::string::npos) << second.err;
  EXPECT_EQ(PrivateDirs(tmp), mine);
  EXPECT_EQ(zpint::Entries(mine[0]), before);

  zpint::WriteFile(release, "");
  zpint::RunResult r = zpint::Wait(first);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(zpint::Tree(tmp).empty());
}

// A stub killed outright while its installer runs leaves the installer
// running from the private directory: the lock lives on in the installer,
// so the next run's sweep leaves every file of it, and the run after the
// installer has ended takes the directory.
TEST_F(Hygiene, KilledStubsInstallerKeepsItsDirectoryUntilItEnds) {
  std::string release = s_.Path("release");
  extraEnv = {{"STANDIN_WAIT_FOR", release}, {"STANDIN_LITTER", "1"}};
  zpint::Child killed = zpint::Start(Setup(), {}, start, Env(), s_.Path("killed"));
  ASSERT_TRUE(WaitUntil([&] { return zpint::ReadFile(record).find("end=") != std::string::npos; }, 60));
  kill(killed.pid, SIGKILL);
  zpint::Wait(killed, 60);
  std::vector<std::string> left = PrivateDirs(tmp);
  ASSERT_EQ(left.size(), 1u);
  std::vector<std::string> inUse = zpint::Tree(left[0]);

  extraEnv = {};
  zpint::RunResult r = zpint::Run(Setup(false, "other.exe"), {}, start, Env());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(PrivateDirs(tmp), left);
  EXPECT_EQ(zpint::Tree(left[0]), inUse) << "the sweep took what the installer still uses";
  EXPECT_TRUE(zpint::Exists(left[0] + "/runtime/TESMOR.EXE"));
  EXPECT_TRUE(zpint::Exists(left[0] + "/runtime/cache/state.bin"));

  zpint::WriteFile(release, "");
  ASSERT_TRUE(WaitUntil([&] { return LockFree(left[0]); }, 60)) << "the installer did not end";
  r = zpint::Run(Setup(false, "other.exe"), {}, start, Env());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(zpint::Tree(tmp).empty()) << "not swept once the installer had ended";
}

// The installer starts in a directory that holds what the archive carried
// and nothing else: the run's lock lies beside it, not in it.
TEST_F(Hygiene, InstallerFindsOnlyWhatTheArchiveCarried) {
  zpint::RunResult r = zpint::Run(Setup(), {}, start, Env());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> beside;
  for (const auto& [key, value] : zpint::TakeRecord(record))
    if (key == "beside") beside.push_back(value.substr(0, value.rfind(' ')));
  EXPECT_EQ(beside, (std::vector<std::string>{"TESMOR.EXE", "TESMOR.HLP", "TESMOR.INI",
                                              "TESMOR.TMF", "ZPARTL.DLL"}));
  EXPECT_TRUE(zpint::Tree(tmp).empty());
}

// Whatever tree the installer leaves goes, for an ordinary user too, from
// the run's own clean-up and from the sweep after a run killed outright:
// 40 levels deep, paths over 4096 characters, directories of mode 000 and
// 300, and all of it made read-only.
TEST_F(Hygiene, HostileTreesGoWhateverTheirDepthLengthOrModes) {
  std::vector<std::string> prefix;
  if (!AsOrdinaryUser(&prefix)) GTEST_SKIP() << "no ordinary user to run the stub as (nobody, setpriv)";
  std::string outside = s_.Path("outside");
  zpint::MakeDirs(outside);
  zpint::WriteFile(outside + "/kept.txt", "kept");
  std::string release = s_.Path("release");
  std::string exe = Setup();
  std::vector<std::string> args = prefix;
  args.push_back(exe);
  std::string program = prefix.empty() ? exe : "/usr/bin/setpriv";
  if (prefix.empty()) args.clear();
  for (bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "swept after the run was killed" : "the run's own clean-up");
    extraEnv["STANDIN_LITTER"] = "hostile";
    extraEnv["STANDIN_OUTSIDE"] = outside;
    extraEnv["TESMOR_STUB_LOG"] = s_.Path("trace.txt");
    if (killed) extraEnv["STANDIN_WAIT_FOR"] = release;
    if (!killed) {
      zpint::RunResult r = zpint::Run(program, args, start, Env());
      EXPECT_EQ(r.exitCode, 0) << r.err;
    } else {
      zpint::Child child = zpint::Start(program, args, start, Env(), s_.Path("killed"));
      ASSERT_TRUE(WaitUntil([&] { return zpint::ReadFile(record).find("end=") != std::string::npos; }, 60));
      kill(child.pid, SIGKILL);
      zpint::Wait(child, 60);
      zpint::WriteFile(release, "");
      ASSERT_EQ(PrivateDirs(tmp).size(), 1u);
      ASSERT_TRUE(WaitUntil([&] { return LockFree(PrivateDirs(tmp)[0]); }, 60));
      extraEnv.erase("STANDIN_WAIT_FOR");
      extraEnv.erase("STANDIN_LITTER");
      zpint::RunResult r = zpint::Run(program, args, start, Env());
      EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    EXPECT_NE(zpint::ReadFile(record).find("end="), std::string::npos) << "the installer did not run";
    EXPECT_TRUE(PrivateDirs(tmp).empty()) << zpint::ReadFile(s_.Path("trace.txt"));
    EXPECT_EQ(zpint::ReadFile(outside + "/kept.txt"), "kept");
    unlink(record.c_str());
    unlink(release.c_str());
  }
}

// A directory mounted inside a private directory (here a bind mount of a
// tree of the user's own, on the same file system) is neither entered nor
// removed, by the run's clean-up or by a sweep; the trace names it.
TEST_F(Hygiene, RemovalStaysOnThePrivateDirectorysOwnMount) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to bind-mount";
  std::string outside = s_.Path("outside");
  zpint::MakeDirs(outside + "/sub");
  zpint::WriteFile(outside + "/kept.txt", "kept");
  zpint::WriteFile(outside + "/sub/deeper.txt", "kept too");
  std::vector<std::string> mounted;
  struct Unmount {
    std::vector<std::string>& points;
    ~Unmount() {
      for (const std::string& p : points) umount2(p.c_str(), MNT_DETACH);
    }
  } unmount{mounted};
  auto bind = [&](const std::string& point) {
    zpint::MakeDirs(point);
    if (mount(outside.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    mounted.push_back(point);
    return true;
  };
  std::string trace = s_.Path("trace.txt");
  extraEnv["TESMOR_STUB_LOG"] = trace;

  // The sweep: a dead run's directory with a mount inside.
  std::string dead = tmp + "/tesmor-0123456789abcdef";
  zpint::MakeDirs(dead + "/runtime");
  chmod(dead.c_str(), 0700);
  zpint::WriteFile(dead + "/tesmor-stub.lck", "");
  zpint::WriteFile(dead + "/runtime/TESMOR.EXE", "left");
  if (!bind(dead + "/runtime/mnt")) GTEST_SKIP() << "bind mounts are not allowed here";
  zpint::RunResult r = zpint::Run(Setup(false), {}, start, Env());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(zpint::ReadFile(outside + "/kept.txt"), "kept");
  EXPECT_EQ(zpint::ReadFile(outside + "/sub/deeper.txt"), "kept too");
  EXPECT_FALSE(zpint::Exists(dead + "/runtime/TESMOR.EXE")) << "the rest goes";
  EXPECT_NE(zpint::ReadFile(trace).find("runtime\\mnt stays"), std::string::npos)
      << zpint::ReadFile(trace);

  // The run's own clean-up: a mount made while its installer runs.
  std::string release = s_.Path("release");
  extraEnv["STANDIN_WAIT_FOR"] = release;
  zpint::Child child = zpint::Start(Setup(), {}, start, Env(), s_.Path("mounting"));
  ASSERT_TRUE(WaitUntil([&] { return zpint::ReadFile(record).find("end=") != std::string::npos; }, 60));
  std::string cwd = Recorded("cwd");
  ASSERT_TRUE(bind(cwd + "/mnt"));
  zpint::WriteFile(release, "");
  r = zpint::Wait(child, 60);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(zpint::ReadFile(outside + "/kept.txt"), "kept");
  EXPECT_EQ(zpint::ReadFile(outside + "/sub/deeper.txt"), "kept too");
  EXPECT_FALSE(zpint::Exists(cwd + "/TESMOR.EXE"));
  EXPECT_NE(zpint::ReadFile(trace).find("\\mnt stays"), std::string::npos) << zpint::ReadFile(trace);
}

// --- Signals -------------------------------------------------------------------------

struct SignalCase {
  const char* name;
  int sig;
};
const SignalCase SIGNALS[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};

// During the unpacking: the worker stops, nothing is started, the
// directory goes, and the exit code says which signal it was.
TEST_F(Hygiene, SignalWhileUnpackingEndsTheRunCleanly) {
  std::string exe = LargeSetup();
  for (const SignalCase& c : SIGNALS) {
    SCOPED_TRACE(c.name);
    std::string partial;
    zpint::Child child = StopInTheMiddle(exe, &partial);
    kill(child.pid, c.sig);
    kill(child.pid, SIGCONT);
    zpint::RunResult r = zpint::Wait(child, 120);
    EXPECT_EQ(r.exitCode, 128 + c.sig) << r.err;
    EXPECT_FALSE(Started()) << "an installer was started";
    EXPECT_EQ(r.err.find("Tesmor: Error"), std::string::npos) << r.err;
    EXPECT_TRUE(zpint::Tree(tmp).empty()) << "left in the temporary directory";
  }
}

// During the wait: the installer's session gets the signal, the stub waits
// for it to end, removes its directory, and the next run launches at once
// (the queue is free).
TEST_F(Hygiene, SignalWhileWaitingReachesTheInstaller) {
  std::string exe = Setup();
  for (const SignalCase& c : SIGNALS) {
    SCOPED_TRACE(c.name);
    extraEnv = {{"STANDIN_WAIT_FOR", s_.Path("never")}, {"STANDIN_SIGNALS", "1"}};
    zpint::Child child = zpint::Start(exe, {}, start, Env(), s_.Path("waiting"));
    ASSERT_TRUE(WaitUntil([&] { return zpint::ReadFile(record).find("end=") != std::string::npos; }, 60));
    kill(child.pid, c.sig);
    zpint::RunResult r = zpint::Wait(child, 120);
    EXPECT_EQ(r.exitCode, 128 + c.sig) << r.err;
    EXPECT_NE(zpint::ReadFile(record).find("signal=" + std::to_string(c.sig)), std::string::npos)
        << "the installer was not told";
    EXPECT_TRUE(zpint::Tree(tmp).empty()) << "left in the temporary directory";
    unlink(record.c_str());

    extraEnv.clear();
    zpint::RunResult next = zpint::Run(exe, {}, start, Env());
    EXPECT_EQ(next.exitCode, 0) << next.err;
    unlink(record.c_str());
  }
}

// Several signals at once: the kernel hands pending ones over lowest number
// first, to the stub and to the installer alike, so the installer may end
// of another signal than the one the stub saw first. The exit code says
// the one that ended the installer (the last one it recorded).
TEST_F(Hygiene, SignalsInARowEndWithTheOneTheInstallerGot) {
  std::string exe = Setup();
  const std::vector<std::vector<int>> orders = {
      {SIGTERM, SIGINT, SIGTERM}, {SIGTERM, SIGHUP, SIGINT}, {SIGINT, SIGTERM}};
  for (const std::vector<int>& order : orders) {
    SCOPED_TRACE(order.size() == 2 ? "INT, TERM" : order[1] == SIGINT ? "TERM, INT, TERM" : "TERM, HUP, INT");
    extraEnv = {{"STANDIN_WAIT_FOR", s_.Path("never")}, {"STANDIN_SIGNALS", "1"}};
    zpint::Child child = zpint::Start(exe, {}, start, Env(), s_.Path("waiting"));
    ASSERT_TRUE(WaitUntil([&] { return zpint::ReadFile(record).find("end=") != std::string::npos; }, 60));
    for (int sig : order) kill(child.pid, sig);
    zpint::RunResult r = zpint::Wait(child, 120);
    std::string recorded = zpint::ReadFile(record);
    size_t last = recorded.rfind("signal=");
    ASSERT_NE(last, std::string::npos) << "the installer was not told";
    int got = std::atoi(recorded.c_str() + last + 7);
    EXPECT_EQ(r.exitCode, 128 + got) << recorded;
    EXPECT_TRUE(zpint::Tree(tmp).empty()) << "left in the temporary directory";
    unlink(record.c_str());
  }
}

// An installer that is stopped (as a background job that read from the
// terminal would be) still gets the signal and ends.
TEST_F(Hygiene, SignalReachesAStoppedInstaller) {
  extraEnv = {{"STANDIN_STOP", "1"}, {"STANDIN_SIGNALS", "1"}};
  zpint::Child child = zpint::Start(Setup(), {}, start, Env(), s_.Path("stopped"));
  ASSERT_TRUE(WaitUntil([&] { return zpint::ReadFile(record).find("end=") != std::string::npos; }, 60));
  // Stopped for sure: the stub's child says so (its state after the name).
  bool stopped = WaitUntil(
      [&] {
        std::string tasks = "/proc/" + std::to_string(child.pid) + "/task/";
        for (const std::string& t : zpint::Entries(tasks)) {
          std::string children = zpint::ReadFile(tasks + t + "/children");
          for (size_t at = 0; at < children.size();) {
            size_t end = children.find(' ', at);
            std::string one = children.substr(at, end - at);
            at = end == std::string::npos ? children.size() : end + 1;
            std::string stat = zpint::ReadFile("/proc/" + one + "/stat");
            size_t close = stat.rfind(')');
            if (close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'T')
              return true;
          }
        }
        return false;
      },
      60);
  EXPECT_TRUE(stopped) << "the installer did not stop";
  kill(child.pid, SIGTERM);
  zpint::RunResult r = zpint::Wait(child, 120);
  EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.err;
  EXPECT_NE(zpint::ReadFile(record).find("signal=" + std::to_string(SIGTERM)), std::string::npos);
  EXPECT_TRUE(zpint::Tree(tmp).empty());
}

// --- The terminal's message box ----------------------------------------------------------

// On a terminal the box says how to close it and waits; Enter closes it
// with OK, and so does the end of the run (a signal, or the terminal
// going away), which gives its own exit code.
TEST_F(Hygiene, TerminalBoxSaysHowToCloseAndClosesOnEnter) {
  struct Case {
    const char* name;
    int signal;         // sent instead of Enter; 0: Enter
    bool closeTerminal;  // the terminal goes away instead
    int exitCode;
  };
  std::string exe = Setup(false);
  std::vector<std::string> envStrings;
  for (const auto& e : Env()) envStrings.push_back(e.first + "=" + e.second);
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  for (const Case& c : {Case{"Enter", 0, false, 1}, Case{"SIGTERM", SIGTERM, false, 128 + SIGTERM},
                        Case{"terminal closed", 0, true, 128 + SIGHUP}}) {
    SCOPED_TRACE(c.name);
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no terminal";
    std::string slaveName = ptsname(master);
    pid_t pid = fork();
    if (pid == 0) {
      // A session of its own, whose controlling terminal is the new one.
      setsid();
      close(master);
      int slave = open(slaveName.c_str(), O_RDWR);
      if (slave < 0 || chdir(start.c_str()) != 0) _exit(126);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
      execve(argv[0], argv, envp.data());
      _exit(127);
    }
    std::string shown;
    bool prompted = WaitUntil(
        [&] {
          struct pollfd p = {master, POLLIN, 0};
          if (poll(&p, 1, 10) > 0) {
            char buf[512];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) shown.append(buf, static_cast<size_t>(n));
          }
          return shown.find("Press Enter to close.") != std::string::npos;
        },
        60);
    EXPECT_TRUE(prompted) << shown;
    EXPECT_NE(shown.find("To install this archive"), std::string::npos) << shown;
    // Still open: it waits for the answer.
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0);
    if (c.signal != 0) {
      kill(pid, c.signal);
    } else if (c.closeTerminal) {
      close(master);
      master = -1;
    } else {
      ASSERT_EQ(write(master, "\n", 1), 1);
    }
    bool ended = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60);
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(ended) << "the box stayed open";
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
    if (master >= 0) close(master);
  }
}

// A console installer that asks a question on the terminal gets the
// answer: while it runs its group has the terminal's foreground, and at its
// end the stub's group has it again, also when the run is ended by a
// signal to the stub or by Ctrl-C typed on the terminal (which reaches the
// installer alone and ends the run as it would have ended the stub).
TEST_F(Hygiene, ConsoleInstallerHasTheTerminalWhileItRuns) {
  struct Case {
    const char* name;
    const char* typed;  // written to the terminal; null: SIGTERM to the stub
    int exitCode;
    const char* recorded;
    bool suspended;  // Ctrl-Z first, then the stub is continued
  };
  // The session leader's own codes: the stub did not exit, or its group
  // did not get the terminal back.
  constexpr int NOT_EXITED = 100, NOT_FOREGROUND = 101;
  std::string exe = Setup();
  extraEnv = {{"STANDIN_READ_LINE", "1"}, {"STANDIN_SIGNALS", "1"}};
  std::vector<std::string> envStrings;
  for (const auto& e : Env()) envStrings.push_back(e.first + "=" + e.second);
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  for (const Case& c : {Case{"an answer typed", "yes\n", 0, "line=yes\n", false},
                        Case{"SIGTERM to the stub", nullptr, 128 + SIGTERM, "signal=15\n", false},
                        Case{"Ctrl-C typed", "\x03", 128 + SIGINT, "signal=2\n", false},
                        Case{"Ctrl-Z, then fg", "yes\n", 0, "line=yes\n", true}}) {
    SCOPED_TRACE(c.name);
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no terminal";
    std::string slaveName = ptsname(master);
    int pidPipe[2];
    ASSERT_EQ(pipe(pidPipe), 0);
    // A session leader with the terminal runs the stub as a shell runs a
    // job: in a group of its own that it gives the foreground, and after
    // the job's end it looks whose the terminal is.
    pid_t leader = fork();
    if (leader == 0) {
      setsid();
      close(master);
      close(pidPipe[0]);
      int slave = open(slaveName.c_str(), O_RDWR);
      if (slave < 0 || chdir(start.c_str()) != 0) _exit(126);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      pid_t stub = fork();
      if (stub == 0) {
        setpgid(0, 0);
        while (tcgetpgrp(0) != getpid()) usleep(1000);
        char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
        execve(argv[0], argv, envp.data());
        _exit(127);
      }
      setpgid(stub, stub);
      if (tcsetpgrp(0, stub) != 0) _exit(126);
      if (write(pidPipe[1], &stub, sizeof stub) != sizeof stub) _exit(126);
      int status = 0;
      while (waitpid(stub, &status, 0) < 0 && errno == EINTR) {
      }
      if (!WIFEXITED(status)) _exit(NOT_EXITED);
      _exit(tcgetpgrp(0) == stub ? WEXITSTATUS(status) : NOT_FOREGROUND);
    }
    close(pidPipe[1]);
    pid_t stub = -1;
    ASSERT_EQ(read(pidPipe[0], &stub, sizeof stub), static_cast<ssize_t>(sizeof stub));
    close(pidPipe[0]);
    std::string shown;
    auto drain = [&] {
      struct pollfd p = {master, POLLIN, 0};
      if (poll(&p, 1, 10) > 0) {
        char buf[512];
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) shown.append(buf, static_cast<size_t>(n));
      }
    };
    bool asked = WaitUntil([&] {
      drain();
      return zpint::ReadFile(record).find("end=") != std::string::npos;
    }, 60);
    EXPECT_TRUE(asked) << shown;
    // Typed only once the installer has the terminal and waits in its read
    // (a Ctrl-Z that came while it was still stopped by the terminal would
    // be lost when it is continued).
    bool reading = WaitUntil([&] {
      drain();
      pid_t fg = tcgetpgrp(master);
      if (fg <= 0 || fg == stub) return false;
      std::string stat = zpint::ReadFile("/proc/" + std::to_string(fg) + "/stat");
      size_t close = stat.rfind(')');
      return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'S';
    }, 30);
    EXPECT_TRUE(reading) << shown;
    if (c.suspended) {
      // The installer stops, and so does the stub, whose group has the
      // terminal meanwhile (as the shell would take it); continued, the
      // stub hands it on again.
      ASSERT_EQ(write(master, "\x1a", 1), 1);
      bool stopped = WaitUntil([&] {
        drain();
        std::string stat = zpint::ReadFile("/proc/" + std::to_string(stub) + "/stat");
        size_t close = stat.rfind(')');
        return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'T';
      }, 30);
      EXPECT_TRUE(stopped) << shown;
      EXPECT_EQ(tcgetpgrp(master), stub);
      kill(stub, SIGCONT);
      EXPECT_TRUE(WaitUntil([&] { return tcgetpgrp(master) != stub; }, 30));
    }
    if (c.typed != nullptr)
      EXPECT_EQ(write(master, c.typed, std::strlen(c.typed)), static_cast<ssize_t>(std::strlen(c.typed)));
    else
      kill(stub, SIGTERM);
    int status = 0;
    bool ended = WaitUntil([&] {
      drain();
      return waitpid(leader, &status, WNOHANG) == leader;
    }, 30);
    if (!ended) {
      // The installer, stopped in a group of its own, is ended by the
      // terminal going away once its parent has gone.
      kill(stub, SIGKILL);
      kill(leader, SIGKILL);
      waitpid(leader, &status, 0);
    }
    close(master);
    EXPECT_TRUE(ended) << "the run hung; the terminal showed:\n" << shown;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exitCode) << status << "\n" << shown;
    EXPECT_NE(zpint::ReadFile(record).find(c.recorded), std::string::npos) << zpint::ReadFile(record);
    EXPECT_TRUE(WaitUntil([&] { return zpint::Tree(tmp).empty(); }, 30)) << "left behind";
    unlink(record.c_str());
  }
}

// --- Others' hands -------------------------------------------------------------------------

// A temporary directory anyone may write to without the sticky bit would
// let another user swap the private directory: it is refused, for the
// user's own runtime directory when there is one, else with a message.
TEST_F(Hygiene, TemporaryDirectoryOthersMayChangeIsRefused) {
  chmod(tmp.c_str(), 0777);
  std::string exe = Setup();

  zpint::RunResult r = zpint::Run(exe, {}, start, Env());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string text = zpint::ReadFile(record);
  EXPECT_NE(text.find("module=" + run + "/tesmor-"), std::string::npos) << text;
  EXPECT_TRUE(PrivateDirs(run).empty());
  EXPECT_TRUE(zpint::Tree(tmp).empty());
  unlink(record.c_str());

  removedEnv = {"XDG_RUNTIME_DIR"};
  r = zpint::Run(exe, {}, start, Env());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Tesmor cannot unpack itself into the temporary directory \"" + Os2(tmp) +
                       "\": other users may change what is in it."),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(Started());
  EXPECT_TRUE(zpint::Tree(tmp).empty());
}

// A temporary directory named through a link is judged by where the link
// leads and by who may change the link: its owner, and whoever may remove
// it from its directory. Each refusal names its own cause.
TEST_F(Hygiene, TemporaryDirectoryLinksAreJudgedByWhereTheyLeadAndWhoMayChangeThem) {
  const std::string OTHERS_WRITE = "\": other users may change what is in it.";
  const std::string OTHERS_LINK = "\": it is a link that other users may change.";
  struct passwd* nobody = getpwnam("nobody");
  struct Case {
    const char* name;
    std::string link, target;
    mode_t targetMode, linkDirMode;
    bool othersOwnTheLink;
    std::string says;  // empty: unpacked there
  };
  const std::vector<Case> cases = {
      {"the user's own link to the user's own private directory", s_.Path("links/own"), tmp, 0700,
       0755, false, ""},
      {"a link another user owns", s_.Path("links/theirs"), tmp, 0700, 0755, true, OTHERS_LINK},
      {"the user's link to a directory others may write", s_.Path("links/shared"), s_.Path("shared"),
       0777, 0755, false, OTHERS_WRITE},
      {"the user's link in a directory others may write", s_.Path("open/link"), tmp, 0700, 0777,
       false, OTHERS_LINK},
  };
  std::string exe = Setup();
  removedEnv = {"XDG_RUNTIME_DIR"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.othersOwnTheLink && (geteuid() != 0 || nobody == nullptr)) {
      std::printf("skipped \"%s\": needs root and the user nobody to give the link away\n", c.name);
      continue;
    }
    std::string linkDir = c.link.substr(0, c.link.find_last_of('/'));
    zpint::MakeDirs(linkDir);
    chmod(linkDir.c_str(), c.linkDirMode);
    zpint::MakeDirs(c.target);
    chmod(c.target.c_str(), c.targetMode);
    ASSERT_EQ(symlink(c.target.c_str(), c.link.c_str()), 0);
    if (c.othersOwnTheLink) {
      ASSERT_EQ(lchown(c.link.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    extraEnv["TMP"] = Os2(c.link);
    zpint::RunResult r = zpint::Run(exe, {}, start, Env());
    if (c.says.empty()) {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(Recorded("module").rfind(c.link + "/tesmor-", 0), 0u) << Recorded("module");
    } else {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_NE(r.err.find("Tesmor cannot unpack itself into the temporary directory \"" +
                           Os2(c.link) + c.says),
                std::string::npos)
          << r.err;
      EXPECT_FALSE(Started());
    }
    EXPECT_TRUE(zpint::Tree(c.target).empty());
    unlink(c.link.c_str());
    unlink(record.c_str());
  }
}

// An archive in the start directory that another user could have put there
// or changed is not tried.
TEST_F(Hygiene, StartDirectoryArchivesOthersMayWriteAreSkipped) {
  std::string exe = Setup(false);
  stubtest::ArchiveContents c;
  c.tesmorExe = stubtest::InstallerModule("1.0.8");
  std::string planted = start + "/runtime.zpa";
  zpint::WriteFile(planted, stubtest::RuntimeArchive(c), 0666);
  chmod(planted.c_str(), 0666);
  zpint::RunResult r = zpint::Run(exe, {}, start, Env());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("To install this archive, you need to install"), std::string::npos) << r.err;
  EXPECT_FALSE(Started());

  chmod(planted.c_str(), 0644);
  r = zpint::Run(exe, {}, start, Env());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Started());
}

// Another user (a child that has become `nobody`) swaps every private
// directory it sees for a link to a directory of its own, with a planted
// TESMOR.EXE and files to lose. On a shared directory without the sticky
// bit the stub does not go there at all; with it (the usual /tmp) the swap
// fails. Either way the planted program never runs and nothing of the
// other user's is deleted.
TEST_F(Hygiene, AnotherUserCannotSwapThePrivateDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  struct passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  // The other user must reach the temporary directory.
  for (std::string dir = tmp; dir.size() > 1; dir = dir.substr(0, dir.find_last_of('/'))) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) chmod(dir.c_str(), st.st_mode | 0011);
    if (dir == s_.root()) break;
  }
  std::string theirs = s_.Path("theirs");
  std::string ran = s_.Path("planted-ran");
  zpint::MakeDirs(theirs);
  zpint::WriteFile(theirs + "/TESMOR.EXE", "#!/bin/sh\ntouch '" + ran + "'\n", 0755);
  zpint::WriteFile(theirs + "/precious.txt", "keep me");
  zpint::WriteFile(theirs + "/tesmor.ini", "keep me too");
  ASSERT_EQ(chown(theirs.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  std::string exe = Setup();
  std::string stop = s_.Path("stop");

  for (mode_t mode : {mode_t(0777), mode_t(01777)}) {
    SCOPED_TRACE(mode == 0777 ? "no sticky bit" : "sticky bit");
    chmod(tmp.c_str(), mode);
    unlink(stop.c_str());
    pid_t attacker = fork();
    if (attacker == 0) {
      if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(1);
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (access(stop.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < until) {
        for (const std::string& d : PrivateDirs(tmp)) {
          struct stat st;
          if (lstat(d.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
          // A link that cannot be made: the stub was quicker; try the next.
          if (rename(d.c_str(), (d + ".moved").c_str()) == 0 && symlink(theirs.c_str(), d.c_str()) != 0)
            continue;
        }
      }
      _exit(0);
    }
    removedEnv = {"XDG_RUNTIME_DIR"};
    zpint::RunResult r = zpint::Run(exe, {}, start, Env());
    zpint::WriteFile(stop, "");
    waitpid(attacker, nullptr, 0);

    EXPECT_FALSE(zpint::Exists(ran)) << "the other user's program was started";
    EXPECT_EQ(zpint::ReadFile(theirs + "/precious.txt"), "keep me");
    EXPECT_EQ(zpint::ReadFile(theirs + "/tesmor.ini"), "keep me too");
    EXPECT_EQ(zpint::ReadFile(theirs + "/TESMOR.EXE"), "#!/bin/sh\ntouch '" + ran + "'\n");
    std::string text = zpint::ReadFile(record);
    if (mode == 0777) {
      EXPECT_EQ(r.exitCode, 1) << r.err;
      EXPECT_FALSE(Started());
    } else {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_NE(text.find("module=" + tmp + "/tesmor-"), std::string::npos) << text;
      EXPECT_TRUE(zpint::Tree(tmp).empty());
    }
    unlink(record.c_str());
  }
}

}  // namespace
