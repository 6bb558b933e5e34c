// Stubs started at once against one runtime directory (the built
// tesmor-stub, with the stand-in installer as the loader of LX modules):
// exactly one holds the termination queue and launches; the others report
// the unhandled error with 332 and remove what they unpacked; none hangs,
// and none deletes another's files. Once the first has ended, the next stub
// launches as usual.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch.h"
#include "tests/support/stub_scratch.h"
#include "tests/stub/fixtures.h"

namespace {

using zpint::Os2;

const std::string UNHANDLED =
    "An unhandled error occurred in the self-extracting archive. The following error was "
    "reported: ";

struct Ended {
  bool done = false;
  int exitCode = -1;
};

class ConcurrentStubs : public ::testing::TestWithParam<int>, protected zpint::StubScratch {
 protected:
  ConcurrentStubs() : StubScratch("concurrent"), release_(s_.Path("release")) {
    stubtest::ArchiveContents c;
    c.tesmorExe = stubtest::InstallerModule("1.0.8");
    exe_ = start + "/setup.exe";
    zpint::WriteFile(exe_, stubtest::RuntimeArchive([&] {
                       c.stub = zpint::ReadFile(STUB_PATH);
                       return c;
                     }()),
                     0755);
  }

  std::map<std::string, std::string> Env() const {
    std::map<std::string, std::string> env = StubEnv();
    env["STANDIN_WAIT_FOR"] = release_;
    return env;
  }

  // The "module=" lines of the record: one per installer started.
  std::vector<std::string> Started() const {
    std::vector<std::string> modules;
    std::string text = zpint::ReadFile(record);
    for (size_t pos = 0; (pos = text.find("module=", pos)) != std::string::npos;) {
      size_t nl = text.find('\n', pos);
      modules.push_back(text.substr(pos + 7, nl - pos - 7));
      pos = nl;
    }
    return modules;
  }

  // Polls the children without blocking until `count` of them have ended
  // or `seconds` have passed.
  static void WaitForEnded(const std::vector<zpint::Child>& children, std::vector<Ended>& ended,
                           size_t count, int seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      size_t n = 0;
      for (size_t i = 0; i < children.size(); ++i) {
        int status = 0;
        if (!ended[i].done && waitpid(children[i].pid, &status, WNOHANG) == children[i].pid) {
          ended[i].done = true;
          ended[i].exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        n += ended[i].done;
      }
      if (n >= count || std::chrono::steady_clock::now() > until) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::string release_, exe_;
};

TEST_P(ConcurrentStubs, ExactlyOneLaunchesTheOthersReport332) {
  const int n = GetParam();
  std::vector<zpint::Child> children;
  for (int i = 0; i < n; ++i)
    children.push_back(zpint::Start(exe_, {}, start, Env(), s_.Path("stub" + std::to_string(i))));
  std::vector<Ended> ended(children.size());

  // All but the one whose installer waits for the release end by themselves;
  // that installer has said what it was started with (or soon will).
  WaitForEnded(children, ended, children.size() - 1, 120);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (zpint::ReadFile(record).find("end=") == std::string::npos &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::vector<std::string> started = Started();
  zpint::WriteFile(release_, "");
  WaitForEnded(children, ended, children.size(), 60);
  for (size_t i = 0; i < children.size(); ++i) {
    if (!ended[i].done) {
      kill(children[i].pid, SIGKILL);
      waitpid(children[i].pid, nullptr, 0);
    }
  }

  ASSERT_EQ(started.size(), 1u) << "installers started while the first one ran";
  int launched = 0;
  for (size_t i = 0; i < children.size(); ++i) {
    SCOPED_TRACE("stub " + std::to_string(i));
    std::string err = zpint::ReadFile(children[i].errPath);
    EXPECT_TRUE(ended[i].done) << "hangs";
    if (ended[i].exitCode == 0) {
      ++launched;
    } else {
      EXPECT_EQ(ended[i].exitCode, 1) << err;
      EXPECT_NE(err.find(UNHANDLED + "332"), std::string::npos) << err;
    }
  }
  EXPECT_EQ(launched, 1);
  EXPECT_EQ(Started().size(), 1u);

  // The installer that ran had its own five files beside it, whatever the
  // others removed meanwhile; afterwards nothing of any stub is left.
  std::string text = zpint::ReadFile(record);
  for (const char* name : {"TESMOR.EXE", "TESMOR.HLP", "TESMOR.INI", "TESMOR.TMF", "ZPARTL.DLL"})
    EXPECT_NE(text.find(std::string("beside=") + name + " "), std::string::npos) << name;
  EXPECT_NE(text.find("beside=ZPARTL.DLL " + std::to_string(std::string("runtime library").size())),
            std::string::npos)
      << text;
  EXPECT_TRUE(zpint::Entries(tmp).empty());

  // The queue is free again: the next stub launches.
  unlink(record.c_str());
  zpint::RunResult next = zpint::Run(exe_, {}, start, Env(), 60);
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_EQ(Started().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(AtOnce, ConcurrentStubs, ::testing::Values(2, 10),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return std::to_string(i.param) + "Stubs";
                         });

}  // namespace
