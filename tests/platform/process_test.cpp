// Process information, the own module name in OS/2 form, the environment,
// and threads with the asked stack size.
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/posix/process/end_of_run.h"
#include "platform/posix/files/host_path.h"
#include "platform/posix/process/host_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scratch.h"

namespace {

std::string ownExecutable() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

TEST(ProcessTest, NamesTheOwnModuleInOs2Form) {
  posixhost::HostProcess process;
  TIB* tib = nullptr;
  PIB* pib = nullptr;
  ASSERT_EQ(process.DosGetInfoBlocks(&tib, &pib), NO_ERROR);
  EXPECT_EQ(pib->pib_ulpid, static_cast<PID>(getpid()));
  EXPECT_EQ(tib->tib_ordinal, 1u);  // gtest runs cases on the first thread
  char name[CCHMAXPATH];
  ASSERT_EQ(process.DosQueryModuleName(pib->pib_hmte, sizeof name, name), NO_ERROR);
  EXPECT_EQ(std::string(name), zpint::Os2(ownExecutable()));
  EXPECT_EQ(process.DosQueryModuleName(pib->pib_hmte, 4, name), ERROR_BAD_LENGTH);
  EXPECT_EQ(process.DosQueryModuleName(pib->pib_hmte + 1, sizeof name, name),
            ERROR_INVALID_HANDLE);

  // On a drive whose root holds it, it is named on that drive.
  std::string exe = ownExecutable();
  std::string dir = exe.substr(0, exe.rfind('/'));
  zptest::ScopedEnv drive("OS2_DRIVE_P", dir);
  posixhost::ReloadDriveTable();
  ASSERT_EQ(process.DosQueryModuleName(pib->pib_hmte, sizeof name, name), NO_ERROR);
  EXPECT_EQ(std::string(name), "P:\\" + exe.substr(dir.size() + 1));
  unsetenv("OS2_DRIVE_P");
  posixhost::ReloadDriveTable();
}

TEST(ProcessTest, ScansTheEnvironment) {
  posixhost::HostProcess process;
  zptest::ScopedEnv tmp("TMP", "/var/tmp/x");
  zptest::ScopedEnv none("TEMP", nullptr);
  const char* value = nullptr;
  ASSERT_EQ(process.DosScanEnv("TMP", &value), NO_ERROR);
  EXPECT_STREQ(value, "/var/tmp/x");
  EXPECT_EQ(process.DosScanEnv("TEMP", &value), ERROR_ENVVAR_NOT_FOUND);
  ULONG ms = 0;
  EXPECT_EQ(process.DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &ms, sizeof ms), NO_ERROR);
  EXPECT_EQ(process.DosQuerySysInfo(1, 1, &ms, sizeof ms), ERROR_INVALID_PARAMETER);
}

struct ThreadSeen {
  std::atomic<bool> done{false};
  size_t stack = 0;
  TID ordinal = 0;
  uintptr_t param = 0;
};

ThreadSeen seen;

void recordThread(uintptr_t param) {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &seen.stack);
    pthread_attr_destroy(&attr);
  }
  TIB* tib = nullptr;
  posixhost::HostProcess().DosGetInfoBlocks(&tib, nullptr);
  seen.ordinal = tib->tib_ordinal;
  seen.param = param;
  seen.done = true;
}

TEST(ProcessTest, StartsAThreadWithTheAskedStack) {
  posixhost::HostProcess process;
  TID tid = 0;
  ASSERT_EQ(process.DosCreateThread(&tid, recordThread, 0x5EED, CREATE_READY, 288000), NO_ERROR);
  for (int i = 0; i < 2000 && !seen.done; ++i) usleep(5000);
  ASSERT_TRUE(seen.done) << "the thread did not run";
  EXPECT_GE(seen.stack, 288000u);
  EXPECT_LT(seen.stack, 288000u + 64 * 1024);
  EXPECT_EQ(seen.ordinal, tid);
  EXPECT_NE(tid, 1u);
  EXPECT_EQ(seen.param, 0x5EEDu);
  EXPECT_EQ(process.DosCreateThread(&tid, nullptr, 0, CREATE_READY, 4096),
            ERROR_INVALID_PARAMETER);
}

// Released by the test, so that the order in which threads end is known.
std::atomic<bool> releaseFirst{false}, releaseSecond{false};
void heldThread(uintptr_t param) {
  std::atomic<bool>* release = reinterpret_cast<std::atomic<bool>*>(param);
  while (!*release) usleep(1000);
}

// The wait for any thread returns when the first one ends, with its
// ordinal, while the other still runs; one that ended before the call is
// reported at once; with none left to end it says so instead of waiting.
TEST(ProcessTest, WaitingForAnyThreadReturnsWithTheFirstToEnd) {
  posixhost::HostProcess process;
  TID any = 0;
  while (process.DosWaitThread(&any, DCWW_WAIT) == NO_ERROR) any = 0;  // earlier tests' threads
  TID first = 0, second = 0;
  ASSERT_EQ(process.DosCreateThread(&first, heldThread, reinterpret_cast<uintptr_t>(&releaseFirst),
                                    CREATE_READY, 65536),
            NO_ERROR);
  ASSERT_EQ(process.DosCreateThread(&second, heldThread, reinterpret_cast<uintptr_t>(&releaseSecond),
                                    CREATE_READY, 65536),
            NO_ERROR);
  // Should the wait wrongly wait for both, the first is let go after a while.
  std::atomic<bool> firstLetGo{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 500 && !releaseFirst; ++i) usleep(10000);
    firstLetGo = true;
    releaseFirst = true;
  });
  releaseSecond = true;
  any = 0;
  EXPECT_EQ(process.DosWaitThread(&any, DCWW_WAIT), NO_ERROR);
  EXPECT_EQ(any, second);
  EXPECT_FALSE(firstLetGo) << "the wait waited for the other thread too";
  releaseFirst = true;
  watchdog.join();
  TID joined = first;
  APIRET rc = process.DosWaitThread(&joined, DCWW_WAIT);
  EXPECT_TRUE(rc == NO_ERROR || rc == ERROR_INVALID_THREADID) << rc;
  any = 0;
  EXPECT_EQ(process.DosWaitThread(&any, DCWW_WAIT), NO_ERROR) << "an end before the call";
  EXPECT_EQ(any, first);
  any = 0;
  EXPECT_EQ(process.DosWaitThread(&any, DCWW_WAIT), ERROR_INVALID_THREADID);
}

// Random bytes differ from one call to the next.
TEST(ProcessTest, RandomBytesAreNotRepeated) {
  posixhost::HostProcess process;
  unsigned char a[16] = {}, b[16] = {};
  ASSERT_EQ(process.DosQueryRandomBytes(a, sizeof a), NO_ERROR);
  ASSERT_EQ(process.DosQueryRandomBytes(b, sizeof b), NO_ERROR);
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
}

// In a child of its own, as the handlers stay for the process: a signal
// becomes the request, with 128 + the signal as the result, and wakes the
// layer's waiters; one the process was started with ignored stays ignored.
TEST(ProcessTest, EndSignalsBecomeTheEndOfRunRequest) {
  pid_t child = fork();
  if (child == 0) {
    signal(SIGHUP, SIG_IGN);
    posixhost::CatchEndOfRun();
    posixhost::HostProcess process;
    BOOL32 asked = TRUE32;
    ULONG code = 1;
    if (process.DosQueryEndOfRun(&asked, &code) != NO_ERROR || asked || code != 0) _exit(10);
    raise(SIGHUP);
    if (process.DosQueryEndOfRun(&asked, &code) != NO_ERROR || asked) _exit(11);
    struct pollfd wake = {posixhost::EndOfRunDescriptor(), POLLIN, 0};
    if (wake.fd < 0 || poll(&wake, 1, 0) != 0) _exit(12);
    raise(SIGTERM);
    raise(SIGINT);  // the first one counts
    if (process.DosQueryEndOfRun(&asked, &code) != NO_ERROR || !asked || code != 128 + SIGTERM)
      _exit(13);
    if (poll(&wake, 1, 0) != 1) _exit(14);
    _exit(0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
