// Fault loops over the stub's whole run (start-up, decision sequence,
// unpacking, launch, clean-up) on the recording platform: every platform
// call that a scenario makes fails in turn, the n-th time it is made, and
// from then on. Each run must end with a message box or an exit code, never
// a crash or a hang; release every block and close every file; start
// nothing but an intact installer; and leave the runtime files complete or
// absent, never cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "stub/process_values.h"
#include "stub/start_up.h"
#include "tests/stub/fixtures.h"
#include "tests/support/recording_platform.h"

namespace {

using zptest::RecordingPlatform;

const char OWN[] = "D:\\DOWNLOAD\\SETUP.EXE";
const char INST[] = "D:\\TOOLS\\INST";
const char TEMP[] = "C:\\TMP\\tesmor-4242-1000";
const APIRET FAULT = 5;  // ERROR_ACCESS_DENIED

const std::vector<std::string>& RuntimeNames() {
  static const std::vector<std::string> names = {"TESMOR.EXE", "ZPARTL.DLL", "TESMOR.HLP",
                                                 "TESMOR.TMF", "TESMOR.INI"};
  return names;
}

// The runtime files as the carried package holds them.
std::map<std::string, std::string> CarriedFiles() {
  return {{"TESMOR.EXE", stubtest::InstallerModule("1.0.8")},
          {"ZPARTL.DLL", "runtime library"},
          {"TESMOR.HLP", "help"},
          {"TESMOR.TMF", "messages"},
          {"TESMOR.INI", "[Tesmor]\n"}};
}

struct Scenario {
  const char* name;
  const char* installed;  // version in INST, "missing" for no TESMOR.EXE there, null: no profile
  bool ownCarries;        // the stub's own archive holds the runtime package
  bool besideCarries;     // an archive next to the stub holds it
  const char* row;        // the row of the decision, as the trace names it
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

const Scenario SCENARIOS[] = {
    {"installed_1_0_8_started_directly", "1.0.8", true, false, "1 (installed-current)"},
    {"installed_1_0_7_carried_copy_preferred", "1.0.7", true, false, "2 (carried-over-older)"},
    {"nothing_installed_copy_from_an_archive_beside", nullptr, false, true,
     "7 (carried-none-installed)"},
    {"profile_names_a_directory_without_the_installer", "missing", true, false,
     "10 (entry-unusable)"},
    {"nothing_installed_and_nothing_carried", nullptr, false, false,
     "8 (none-installed-none-carried)"},
};

void Arrange(RecordingPlatform& p, const Scenario& s) {
  p.moduleName = OWN;
  p.SetCurrentDirectory("D:\\DOWNLOAD");
  p.AddDir("C:\\TMP");
  p.SetEnv("TMP", "C:\\TMP");
  p.AddFile(OWN, stubtest::SelfExtractor(s.ownCarries ? "1.0.8" : ""));
  if (s.besideCarries) p.AddFile("D:\\DOWNLOAD\\other.zpa", stubtest::SelfExtractor("1.0.8"));
  if (s.installed != nullptr) {
    p.SetProfile("Tesmor", "Path", INST);
    p.AddDir(INST);
    if (std::string(s.installed) != "missing")
      p.AddFile(std::string(INST) + "\\TESMOR.EXE", stubtest::InstallerModule(s.installed));
  }
}

// The name of each call in the record, as often as it was made.
std::map<std::string, int> CallCounts(const std::vector<std::string>& calls) {
  std::map<std::string, int> counts;
  for (const std::string& c : calls) {
    size_t paren = c.find('(');
    if (paren != std::string::npos && c.find(':') > paren) ++counts[c.substr(0, paren)];
  }
  return counts;
}

// A whole message, or, after a failed allocation, its end: an append whose
// block cannot be had drops what was composed so far, and the appends after
// it start a new text. Every message ends in the download hint or a code.
bool KnownText(const std::string& text, bool allocationFailed) {
  if (allocationFailed) {
    std::string hint = stubtest::DownloadHint();
    bool hintAtEnd = text.size() >= hint.size() && text.compare(text.size() - hint.size(), hint.size(), hint) == 0;
    bool codeAtEnd = !text.empty() && text.back() >= '0' && text.back() <= '9';
    if (hintAtEnd || codeAtEnd) return true;
  }
  static const char* const starts[] = {
      "An unhandled error occurred in the self-extracting archive. The following error was reported: ",
      "The Tesmor OS2.INI entry points to the directory \"",
      "The Tesmor that is currently installed on your system is too old to support this archive.",
      "To install this archive, you need to install Tesmor 0.9.14 or higher first. "};
  for (const char* s : starts)
    if (text.rfind(s, 0) == 0) return true;
  return false;
}

struct Outcome {
  int result = -1;
  std::vector<std::string> calls;
  std::string trace;  // C:\TRACE.LOG, when the plan asked for it
};

class DecisionFaults : public ::testing::TestWithParam<Scenario> {
 protected:
  void TearDown() override { ownExePath[0] = '\0'; }

  // One run of the whole stub with `plan` applied before it starts.
  template <class Plan>
  Outcome RunStub(Plan plan, const std::string& what) {
    SCOPED_TRACE(what);
    RecordingPlatform p;
    Arrange(p, GetParam());
    plan(p);
    bool startedIntact = true;
    std::string launchDir;
    p.onStartSession = [&](const zptest::StartRequest& r) {
      launchDir = r.PgmName.substr(0, r.PgmName.rfind('\\'));
      std::string expected = launchDir == INST ? stubtest::InstallerModule(GetParam().installed)
                                               : CarriedFiles()["TESMOR.EXE"];
      startedIntact = p.FileExists(r.PgmName) && p.FileContents(r.PgmName) == expected;
      if (launchDir == TEMP) CheckRuntimeFiles(p, "at the start of the session");
    };

    Outcome o;
    o.result = StubMain("C:\\DEFAULT");
    o.calls = p.Calls();
    if (p.FileExists("C:\\TRACE.LOG")) o.trace = p.FileContents("C:\\TRACE.LOG");

    std::vector<std::string> boxes = p.MessageBoxTexts();
    EXPECT_LE(boxes.size(), 1u);
    bool allocationFailed = what.rfind("malloc", 0) == 0;
    for (const std::string& t : boxes) EXPECT_TRUE(KnownText(t, allocationFailed)) << t;
    if (o.result != 0) {
      EXPECT_EQ(boxes.size(), 1u) << "an exit code without a message";
    }
    // The box's own failure is the only way for its result to be other than
    // OK, but for a text that found no memory: that run ends with the lack's
    // code.
    EXPECT_TRUE(o.result == 0 || o.result == static_cast<int>(MBID_OK) ||
                (o.result == static_cast<int>(MBID_ERROR) && what.rfind("WinMessageBox", 0) == 0) ||
                (o.result == static_cast<int>(ERROR_NOT_ENOUGH_MEMORY) && allocationFailed))
        << o.result;
    // A failed DosSetDefaultDisk is ignored by design: the drive whose
    // directory is then made current can always be made current as well, on
    // OS/2 as on the host. Failing it alone leaves another drive current, and
    // the package lands in that drive's current directory; the double starts
    // any program name, so only this check would notice.
    if (what.rfind("DosSetDefaultDisk", 0) != 0) {
      EXPECT_TRUE(startedIntact) << "started an installer that is not intact";
    }
    EXPECT_EQ(p.LiveAllocations(), 0u) << "blocks not released";
    EXPECT_EQ(p.OpenFileCount(), 0) << "files left open";
    CheckRuntimeFiles(p, "after the run");
    return o;
  }

  // Each runtime file in the unpacking directory is the carried one or absent.
  static void CheckRuntimeFiles(RecordingPlatform& p, const char* when) {
    std::map<std::string, std::string> carried = CarriedFiles();
    for (const std::string& name : RuntimeNames()) {
      std::string path = std::string(TEMP) + "\\" + name;
      if (p.FileExists(path)) {
        EXPECT_EQ(p.FileContents(path), carried[name]) << name << " cut short " << when;
      }
    }
  }
};

TEST_P(DecisionFaults, EveryPlatformCallFailingInTurnEndsWithAMessageOrACode) {
  Outcome baseline = RunStub([](RecordingPlatform&) {}, "no fault");
  std::map<std::string, int> counts = CallCounts(baseline.calls);
  ASSERT_GT(counts.size(), 10u);
  int runs = 0;
  for (const auto& c : counts) {
    for (int n = 1; n <= c.second; ++n) {
      RunStub([&](RecordingPlatform& p) { p.FailNth(c.first, n, FAULT); },
              c.first + " call " + std::to_string(n));
      ++runs;
      if (HasFailure()) return;
    }
    RunStub([&](RecordingPlatform& p) { p.FailFrom(c.first, 1, FAULT); }, c.first + " every call");
    if (HasFailure()) return;
  }
  EXPECT_GT(runs, 20);
}

// Without a fault, the trace names the row the scenario is an example of.
TEST_P(DecisionFaults, TraceNamesTheRow) {
  Outcome o = RunStub([](RecordingPlatform& p) { p.SetEnv("TESMOR_STUB_LOG", "C:\\TRACE.LOG"); },
                      "no fault, traced");
  EXPECT_NE(o.trace.find(std::string("\nrow: ") + GetParam().row + "\n"), std::string::npos)
      << o.trace;
}

// The same for the calls between the two threads, with the worker on a
// thread of its own: the message loop always gets the result it waits for.
// The double's WinGetMsg gives up after getMsgTimeoutMs, as a WM_QUIT would
// end the loop, and notes that it did; a run that needed it would hang on
// OS/2.
TEST_P(DecisionFaults, WorkerOnItsOwnThreadNeverLeavesTheLoopWaiting) {
  for (const char* call : {"DosCreateThread", "WinCreateWindow", "WinPostMsg", "WinCreateStdWindow", "DosSetCurrentDir", "DosOpen", "open"}) {
    // The worker's own post of its result is not checked: when that post
    // fails, nothing else can end the loop, and only the double's time-out
    // (kept short for it) ends this run. For the others the time-out is
    // long, so that only a loop really left waiting reaches it.
    bool resultPostFails = std::string(call) == "WinPostMsg";
    Outcome o = RunStub(
        [&](RecordingPlatform& p) {
          p.threadMode = zptest::ThreadMode::Real;
          if (resultPostFails) p.getMsgTimeoutMs = 300;
          p.FailFrom(call, 1, FAULT);
        },
        std::string(call) + " every call, worker thread");
    if (!resultPostFails) {
      EXPECT_EQ(std::count(o.calls.begin(), o.calls.end(), "WinGetMsg: empty queue, as WM_QUIT"), 0)
          << call << ": the message loop was left waiting for the worker's result";
    }
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, DecisionFaults, ::testing::ValuesIn(SCENARIOS),
                         [](const ::testing::TestParamInfo<Scenario>& i) { return i.param.name; });

}  // namespace
