// Sessions and termination queues: an LX module run through a recording
// loader (its argv, working directory and LD_LIBRARY_PATH), the wait for its
// end, 193 without a loader, and the queue name held against a second
// holder in another process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/files/host_path.h"
#include "platform/posix/process/host_sessions.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scratch.h"
#include "tests/support/scratch_dir.h"

namespace {

using zpint::Os2;

const char TEST_QUEUE[] = "\\queues\\platform_test.que";

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zpint::MakeDirs(dir_ / "run");
    chmod((dir_ / "run").c_str(), 0700);
    zpint::MakeDirs(dir_ / "work");
    zpint::MakeDirs(dir_ / "Lib");
    zpint::MakeDirs(dir_ / "inst");
    zpint::WriteFile(dir_ / "inst/TESMOR.EXE", std::string("MZ") + std::string(62, '\0'));
    posixhost::ReloadDriveTable();
    ASSERT_EQ(posixhost::SetCurrentDirectory(Os2(dir_ / "work").c_str()), NO_ERROR);
  }
  void TearDown() override { posixhost::ReloadDriveTable(); }

  // A start request as the stub fills it.
  STARTDATA request(const std::string& program, const char* inputs, const char* termQ = TEST_QUEUE) {
    program_ = program;
    STARTDATA s;
    std::memset(&s, 0, sizeof s);
    s.Length = STARTDATA_FULL_LENGTH;
    s.Related = SSF_RELATED_CHILD;
    s.FgBg = SSF_FGBG_BACK;
    s.PgmTitle = program_.c_str();
    s.PgmName = program_.c_str();
    s.PgmInputs = inputs;
    s.TermQ = termQ;
    s.InheritOpt = SSF_INHERTOPT_PARENT;
    s.ObjectBuffer = object_;
    s.ObjectBuffLen = sizeof object_;
    return s;
  }

  // Blocks until an element arrives, so call it only after a session that names this queue has
  // started.
  APIRET waitForEnd(HQUEUE q, REQUESTDATA* req, ULONG* length, void** data) {
    BYTE priority = 0;
    return sessions_.DosReadQueue(q, req, length, data, 0, DCWW_WAIT, &priority, 0);
  }

  // Starts the queue probe as a session whose termination queue is `termQ`
  // (open here as `q`): it tries to create the test's queue and writes down
  // the result, which this returns once it has ended.
  std::string ProbeCreatesTheTestQueue(HQUEUE q, const char* termQ) {
    std::string result = dir_ / "probe.txt";
    std::string inputs = std::string(TEST_QUEUE) + " " + result;
    STARTDATA s = request(Os2(QUEUE_PROBE), inputs.c_str(), termQ);
    ULONG session = 0;
    PID pid = 0;
    REQUESTDATA req{};
    ULONG length = 0;
    void* data = nullptr;
    if (sessions_.DosStartSession(&s, &session, &pid) != NO_ERROR ||
        waitForEnd(q, &req, &length, &data) != NO_ERROR)
      return "not started";
    return zpint::ReadFile(result);
  }

  zptest::ScratchDir dir_;
  zptest::ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_ / "run"};
  zptest::ScopedEnv loader_{"OS2_LX_LOADER", RECORDING_LOADER};
  zptest::ScopedEnv out_{"RECORDING_LOADER_OUT", dir_ / "record.txt"};
  // Gives the child a path to inherit, so a test can see that the extended LIBPATH goes in front
  // of it and does not replace it.
  zptest::ScopedEnv inherited_{"LD_LIBRARY_PATH", "/opt/inherited"};
  posixhost::HostSessions sessions_;
  std::string program_;
  char object_[CCHMAXPATH] = {};
};

// Opens the FIFO for writing once the child has opened it for reading; -1
// when no reader comes within a few seconds.
int openGateWhenReaderIsThere(const std::string& fifo) {
  // Opening a FIFO for writing without blocking fails with ENXIO while nobody reads it; any other
  // error ends the wait. 1000 tries, 10 ms apart, allow about ten seconds.
  for (int i = 0; i < 1000; ++i) {
    int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 || errno != ENXIO) return fd;
    usleep(10000);
  }
  return -1;
}

TEST_F(SessionTest, RunsAnLxModuleThroughTheLoaderAndWaitsForItsEnd) {
  std::string gate = dir_ / "gate";
  ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
  zptest::ScopedEnv gateEnv("RECORDING_LOADER_GATE", gate);
  ASSERT_EQ(sessions_.DosSetExtLIBPATH(Os2(dir_ / "lib").c_str(), BEGIN_LIBPATH), NO_ERROR);

  HQUEUE q = 0, opened = 0;
  PID owner = 0;
  ASSERT_EQ(sessions_.DosCreateQueue(&q, QUE_FIFO | QUE_CONVERT_ADDRESS, TEST_QUEUE), NO_ERROR);
  ASSERT_EQ(sessions_.DosOpenQueue(&owner, &opened, TEST_QUEUE), NO_ERROR);
  EXPECT_EQ(owner, static_cast<PID>(getpid()));

  STARTDATA s = request(Os2(dir_ / "inst/tesmor.exe"), "-I -S \"C:\\MY FILES\\SETUP.EXE\"");
  ULONG session = 0;
  PID pid = 0;
  ASSERT_EQ(sessions_.DosStartSession(&s, &session, &pid), NO_ERROR);
  ASSERT_GT(pid, 0u);

  // The child is held at the gate: no notice yet.
  int fd = openGateWhenReaderIsThere(gate);
  ASSERT_GE(fd, 0) << "the loader never reached its gate";
  REQUESTDATA req{};
  ULONG length = 0;
  void* data = nullptr;
  BYTE priority = 0;
  EXPECT_EQ(sessions_.DosReadQueue(opened, &req, &length, &data, 0, DCWW_NOWAIT, &priority, 0),
            ERROR_QUE_EMPTY);
  close(fd);

  ASSERT_EQ(waitForEnd(opened, &req, &length, &data), NO_ERROR);
  EXPECT_EQ(req.pid, pid);
  ASSERT_EQ(length, 2u);
  USHORT id = 0;
  std::memcpy(&id, data, sizeof id);
  EXPECT_EQ(id, session);
  // Reaped before the notice was written: no zombie is left.
  int status;
  EXPECT_EQ(waitpid(static_cast<pid_t>(pid), &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  EXPECT_EQ(zpint::ReadFile(dir_ / "record.txt"),
            std::string("arg=") + RECORDING_LOADER + "\n" +  //
                "arg=" + dir_.path() + "/inst/TESMOR.EXE\n"
                "arg=-I\n"
                "arg=-S\n"
                "arg=C:\\MY FILES\\SETUP.EXE\n"
                "cwd=" + dir_.path() + "/work\n"
                "ld=" + dir_.path() + "/Lib:/opt/inherited\n"
                "end\n");

  EXPECT_EQ(sessions_.DosCloseQueue(q), NO_ERROR);
  EXPECT_EQ(zpint::Entries(dir_ / "run"), std::vector<std::string>{});  // no lock file left
}

TEST_F(SessionTest, WithoutALoaderAnOs2ModuleIsABadExeFormat) {
  zptest::ScopedEnv noLoader("OS2_LX_LOADER", nullptr);
  zpint::WriteFile(dir_ / "inst/LX.EXE", "LX" + std::string(200, '\0'));
  for (const char* name : {"inst/TESMOR.EXE", "inst/LX.EXE"}) {
    STARTDATA s = request(Os2(dir_ / name), "-I", nullptr);
    ULONG session = 0;
    PID pid = 0;
    EXPECT_EQ(sessions_.DosStartSession(&s, &session, &pid), ERROR_BAD_EXE_FORMAT) << name;
    EXPECT_EQ(std::string(object_), Os2(dir_ / name) + ", OS2_LX_LOADER not set");
  }
}

TEST_F(SessionTest, RefusesWhatCannotBeStarted) {
  zpint::WriteFile(dir_ / "inst/readme.txt", "just text");
  // A link is judged by what it leads to.
  ASSERT_EQ(symlink((dir_ / "inst").c_str(), (dir_ / "inst/dir.exe").c_str()), 0);
  ASSERT_EQ(symlink((dir_ / "inst/none").c_str(), (dir_ / "inst/dangling.exe").c_str()), 0);
  struct Case {
    std::string program;
    const char* termQ;
    APIRET rc;
  } cases[] = {
      {Os2(dir_ / "inst/readme.txt"), nullptr, ERROR_BAD_EXE_FORMAT},  // neither module nor executable
      {Os2(dir_ / "inst/missing.exe"), nullptr, ERROR_FILE_NOT_FOUND},
      {Os2(dir_ / "gone/TESMOR.EXE"), nullptr, ERROR_PATH_NOT_FOUND},
      {Os2(dir_ / "inst"), nullptr, ERROR_ACCESS_DENIED},
      {Os2(dir_ / "inst/dir.exe"), nullptr, ERROR_ACCESS_DENIED},
      {Os2(dir_ / "inst/dangling.exe"), nullptr, ERROR_FILE_NOT_FOUND},
      {Os2(dir_ / "inst/TESMOR.EXE"), "\\queues\\nobody.que", ERROR_QUE_NAME_NOT_EXIST},
      {"", nullptr, ERROR_INVALID_PARAMETER},  // no program: no shell is started instead
  };
  for (const Case& c : cases) {
    STARTDATA s = request(c.program, "", c.termQ);
    ULONG session = 0;
    PID pid = 0;
    EXPECT_EQ(sessions_.DosStartSession(&s, &session, &pid), c.rc) << c.program;
    EXPECT_EQ(pid, 0u) << c.program;
  }
  EXPECT_FALSE(zpint::Exists(dir_ / "record.txt"));
}

TEST_F(SessionTest, ASecondHolderOfTheQueueNameGetsQueDuplicateWhileTheFirstWaits) {
  HQUEUE q = 0;
  ASSERT_EQ(sessions_.DosCreateQueue(&q, QUE_FIFO | QUE_CONVERT_ADDRESS, TEST_QUEUE), NO_ERROR);
  HQUEUE again = 0;
  EXPECT_EQ(sessions_.DosCreateQueue(&again, QUE_FIFO, "\\QUEUES\\PLATFORM_TEST.QUE"),
            ERROR_QUE_DUPLICATE);  // names ignore case

  // Another process, started as a session (a host executable runs directly),
  // tries to take the name while this one waits for it to end.
  EXPECT_EQ(ProbeCreatesTheTestQueue(q, TEST_QUEUE), "332\n");
  ASSERT_EQ(sessions_.DosCloseQueue(q), NO_ERROR);
  EXPECT_EQ(sessions_.DosCloseQueue(q), ERROR_QUE_INVALID_HANDLE);

  // Once closed, the name is free again, for another process too.
  EXPECT_EQ(zpint::Entries(dir_ / "run"), std::vector<std::string>{});
  HQUEUE wait = 0;
  const char waitQueue[] = "\\queues\\platform_wait.que";
  ASSERT_EQ(sessions_.DosCreateQueue(&wait, QUE_FIFO, waitQueue), NO_ERROR);
  EXPECT_EQ(ProbeCreatesTheTestQueue(wait, waitQueue), "0\n");
  EXPECT_EQ(sessions_.DosCloseQueue(wait), NO_ERROR);
}

TEST_F(SessionTest, QueueNamesMustBeQueueNames) {
  HQUEUE q = 0;
  PID owner = 0;
  EXPECT_EQ(sessions_.DosCreateQueue(&q, QUE_FIFO, "tesmor_stub.que"), ERROR_QUE_INVALID_NAME);
  EXPECT_EQ(sessions_.DosCreateQueue(&q, QUE_FIFO, "\\queues\\"), ERROR_QUE_INVALID_NAME);
  EXPECT_EQ(sessions_.DosOpenQueue(&owner, &q, TEST_QUEUE), ERROR_QUE_NAME_NOT_EXIST);
  // A name cannot reach outside the lock directory.
  ASSERT_EQ(sessions_.DosCreateQueue(&q, QUE_FIFO, "\\queues\\..\\..\\x"), NO_ERROR);
  std::vector<std::string> files = zpint::Entries(dir_ / "run");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].find('/'), std::string::npos);
  EXPECT_EQ(sessions_.DosCloseQueue(q), NO_ERROR);
}

// Without a runtime directory the locks live in the user's cache, in a
// directory of the user's own: no other user can take its name first (as
// one in the shared temporary directory could, stopping every run), and a
// second process of the user finds the first one's name taken.
TEST_F(SessionTest, WithoutARuntimeDirectoryLocksLiveInTheUsersCache) {
  zptest::ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
  zptest::ScopedEnv cache("XDG_CACHE_HOME", dir_ / "cache");
  std::string held = dir_ / "cache/os2-queues";
  HQUEUE q = 0;
  ASSERT_EQ(sessions_.DosCreateQueue(&q, QUE_FIFO, TEST_QUEUE), NO_ERROR);
  struct stat st;
  ASSERT_EQ(lstat(held.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(zpint::Entries(held).size(), 1u);
  EXPECT_EQ(ProbeCreatesTheTestQueue(q, TEST_QUEUE), "332\n");
  ASSERT_EQ(sessions_.DosCloseQueue(q), NO_ERROR);
  EXPECT_EQ(zpint::Entries(held), std::vector<std::string>{});

  // Without XDG_CACHE_HOME, ~/.cache; a directory there that others may
  // enter is not used.
  zptest::ScopedEnv noCache("XDG_CACHE_HOME", nullptr);
  zptest::ScopedEnv home("HOME", dir_.path());
  ASSERT_EQ(mkdir((dir_ / ".cache").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir_ / ".cache/os2-queues").c_str(), 0777), 0);
  chmod((dir_ / ".cache/os2-queues").c_str(), 0777);
  EXPECT_EQ(sessions_.DosCreateQueue(&q, QUE_FIFO, TEST_QUEUE), ERROR_ACCESS_DENIED);
  chmod((dir_ / ".cache/os2-queues").c_str(), 0700);
  ASSERT_EQ(sessions_.DosCreateQueue(&q, QUE_FIFO, TEST_QUEUE), NO_ERROR);
  EXPECT_EQ(zpint::Entries(dir_ / ".cache/os2-queues").size(), 1u);
  EXPECT_EQ(sessions_.DosCloseQueue(q), NO_ERROR);
}

}  // namespace
