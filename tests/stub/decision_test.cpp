// The decision table case by case: what is probed, unpacked, started and
// deleted, what happens to the profile entry, and which text comes back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "stub/decision.h"
#include "stub/messages.h"
#include "stub/process_values.h"
#include "stub/trace.h"
#include "tests/stub/fixtures.h"
#include "tests/support/recording_platform.h"
#include "tools/lxmake/lx_module.h"

namespace {

const char TEMP[] = "C:\\TMP\\PRIV";
const char OWN[] = "D:\\DOWNLOAD\\SETUP.EXE";
const char INST[] = "D:\\TOOLS\\INST";

enum class Expect { NONE, TOO_OLD, NEED_INSTALL, INVALID_ENTRY, UNHANDLED, UNTRUSTED };

// Who may change the installed copy, as the platform describes the file
// and its directory.
enum class Access { PRIVATE, FILE_THEIRS, FILE_A_LINK, DIR_SHARED, DIR_STICKY, DIR_STICKY_ROOTS_FILE };

// One case of the table. Built by name with the setters below, so each case
// says only what differs from the plain one: nothing installed or carried,
// nothing unpacked, probed or started, the profile entry kept, no text.
struct Row {
  Row(const char* caseName, DecisionRow expected) : name(caseName), row(expected) {}

  const char* name;
  DecisionRow row = DecisionRow::NONE;  // the row the trace names
  // Installed copy: null for no profile entry; "short" for a value of two
  // characters; "missing" for a directory without TESMOR.EXE; "dos" for a
  // DOS program; "noversion" for a description without version; else the
  // version of an LX module.
  const char* installed = nullptr;
  // Carried copy in the own archive: null for no own archive at all; "" for
  // an archive without the runtime package; else the carried version.
  const char* carried = nullptr;
  APIRET start = NO_ERROR;  // what DosStartSession returns
  bool unpacks = false;
  std::vector<std::string> probed;
  const char* program = nullptr;  // null: nothing started
  const char* arguments = nullptr;
  bool deletes = false;  // the five files are deleted from the temporary directory
  bool keyStays = true;
  Expect text = Expect::NONE;
  APIRET code = 0;  // for UNHANDLED
  Access access = Access::PRIVATE;
  InstalledTrust trust = InstalledTrust::TRUSTED;  // for UNTRUSTED

  Row& Installed(const char* what) { installed = what; return *this; }
  Row& Carried(const char* what) { carried = what; return *this; }
  Row& StartGives(APIRET rc) { start = rc; return *this; }
  Row& Unpacks() { unpacks = true; return *this; }
  Row& Probes(std::vector<std::string> paths) { probed = std::move(paths); return *this; }
  Row& Starts(const std::string& exe, const std::string& args) {
    program = exe.c_str();
    arguments = args.c_str();
    return *this;
  }
  Row& DeletesTheFiles() { deletes = true; return *this; }
  Row& RemovesTheKey() { keyStays = false; return *this; }
  Row& Says(Expect what, APIRET rc = 0) { text = what; code = rc; return *this; }
  Row& Reach(Access a) { access = a; return *this; }
  Row& Refuses(InstalledTrust why) { text = Expect::UNTRUSTED; trust = why; return *this; }
};

const std::string INSTALLED_EXE = std::string(INST) + "\\TESMOR.EXE";
const std::string TEMP_EXE = std::string(TEMP) + "\\TESMOR.EXE";
const std::string WITH_D = std::string("-I -d") + INST + " " + OWN;
const std::string CARRIED_WITH_D = std::string("-I -S -d") + INST + " " + OWN;
const std::string CARRIED = std::string("-I -S ") + OWN;

const std::vector<Row>& Rows() {
  const std::vector<std::string> both = {INSTALLED_EXE, "TESMOR.EXE"};
  static const std::vector<Row> rows = {
      // A new enough installed copy is started directly.
      Row{"installed_1_0_8_is_started_directly", DecisionRow::INSTALLED_CURRENT}.Installed("1.0.8").Carried("1.0.8")
          .Probes({INSTALLED_EXE}).Starts(INSTALLED_EXE, WITH_D),
      Row{"installed_newer_one_is_started_directly", DecisionRow::INSTALLED_CURRENT}.Installed("2.0.0").Carried("1.0.8")
          .Probes({INSTALLED_EXE}).Starts(INSTALLED_EXE, WITH_D),
      Row{"installed_copy_that_fails_to_start_is_reported", DecisionRow::INSTALLED_CURRENT}.Installed("1.0.8").Carried("1.0.8")
          .StartGives(ERROR_BAD_EXE_FORMAT).Probes({INSTALLED_EXE})
          .Starts(INSTALLED_EXE, WITH_D).Says(Expect::UNHANDLED, ERROR_BAD_EXE_FORMAT),
      // An older installed copy gives way to a newer carried one.
      Row{"installed_1_0_7_gives_way_to_the_carried_copy", DecisionRow::CARRIED_OVER_OLDER}.Installed("1.0.7").Carried("1.0.8")
          .Unpacks().Probes(both).Starts(TEMP_EXE, CARRIED_WITH_D).DeletesTheFiles(),
      Row{"installed_0_9_20_gives_way_to_the_carried_copy", DecisionRow::CARRIED_OVER_OLDER}.Installed("0.9.20").Carried("1.0.8")
          .Unpacks().Probes(both).Starts(TEMP_EXE, CARRIED_WITH_D).DeletesTheFiles(),
      Row{"carried_copy_that_fails_to_start_keeps_its_files", DecisionRow::CARRIED_OVER_OLDER}.Installed("1.0.7").Carried("1.0.8")
          .StartGives(ERROR_BAD_EXE_FORMAT).Unpacks().Probes(both)
          .Starts(TEMP_EXE, CARRIED_WITH_D).Says(Expect::UNHANDLED, ERROR_BAD_EXE_FORMAT),
      // Nothing usable carried: a usable installed copy is started silently.
      Row{"failed_unpacking_starts_the_installed_copy_silently", DecisionRow::OLDER_AFTER_FAILED_UNPACKING}.Installed("0.9.20").Unpacks()
          .Probes({INSTALLED_EXE}).Starts(INSTALLED_EXE, WITH_D),
      Row{"installed_copy_without_version_counts_as_0_0_0", DecisionRow::OLDER_AFTER_FAILED_UNPACKING}.Installed("noversion").Carried("")
          .Unpacks().Probes({INSTALLED_EXE}).Starts(INSTALLED_EXE, WITH_D),
      // An installed copy too old to install an archive.
      Row{"installed_too_old_gives_way_to_the_carried_copy", DecisionRow::CARRIED_OVER_TOO_OLD}.Installed("0.9.13").Carried("1.0.8")
          .Unpacks().Probes(both).Starts(TEMP_EXE, CARRIED_WITH_D).DeletesTheFiles(),
      Row{"installed_too_old_and_nothing_carried", DecisionRow::TOO_OLD_NONE_CARRIED}.Installed("0.9.13").Carried("").Unpacks()
          .Probes({INSTALLED_EXE}).Says(Expect::TOO_OLD),
      Row{"installed_too_old_and_no_own_archive", DecisionRow::TOO_OLD_UNPACKING_FAILED}.Installed("0.9.13").Unpacks()
          .Probes({INSTALLED_EXE}).Says(Expect::UNHANDLED, ARCERR_OPEN),
      // Nothing installed.
      Row{"nothing_installed_starts_the_carried_copy", DecisionRow::CARRIED_NONE_INSTALLED}.Carried("1.0.8").Unpacks()
          .Probes({"TESMOR.EXE"}).Starts(TEMP_EXE, CARRIED).DeletesTheFiles(),
      Row{"entry_too_short_counts_as_nothing_installed", DecisionRow::CARRIED_NONE_INSTALLED}.Installed("short").Carried("1.0.8")
          .Unpacks().Probes({"TESMOR.EXE"}).Starts(TEMP_EXE, CARRIED).DeletesTheFiles(),
      Row{"carried_copy_that_fails_to_start_without_an_installed_one_keeps_its_files",
          DecisionRow::CARRIED_NONE_INSTALLED}.Carried("1.0.8").StartGives(ERROR_QUE_DUPLICATE).Unpacks().Probes({"TESMOR.EXE"})
          .Starts(TEMP_EXE, CARRIED).Says(Expect::UNHANDLED, ERROR_QUE_DUPLICATE),
      Row{"nothing_installed_and_nothing_carried_asks_for_an_installation", DecisionRow::NONE_INSTALLED_NONE_CARRIED}.Carried("").Unpacks()
          .Says(Expect::NEED_INSTALL),
      Row{"nothing_installed_and_no_own_archive_is_reported", DecisionRow::NONE_INSTALLED_UNPACKING_FAILED}.Unpacks()
          .Says(Expect::UNHANDLED, ARCERR_OPEN),
      Row{"nothing_installed_and_the_carried_copy_too_old", DecisionRow::NONE_INSTALLED_UNPACKING_FAILED}.Carried("0.9.13").Unpacks()
          .Probes({"TESMOR.EXE"}).Says(Expect::UNHANDLED, STUBERR_INSTALLED_TOO_OLD),
      // An entry that names no usable installation is removed.
      Row{"entry_naming_a_directory_without_the_installer_is_removed", DecisionRow::ENTRY_UNUSABLE}.Installed("missing")
          .Carried("1.0.8").RemovesTheKey().Says(Expect::INVALID_ENTRY),
      Row{"entry_naming_a_dos_program_is_removed", DecisionRow::ENTRY_UNUSABLE}.Installed("dos").Carried("1.0.8")
          .Probes({INSTALLED_EXE}).RemovesTheKey().Says(Expect::INVALID_ENTRY),
      // An installed copy that others may change is not started, nor
      // probed; the entry stays and the message names the file and why.
      Row{"installed_copy_of_another_user_is_not_started", DecisionRow::INSTALLED_UNTRUSTED}
          .Installed("1.0.8").Carried("1.0.8").Reach(Access::FILE_THEIRS)
          .Refuses(InstalledTrust::FILE_OPEN),
      Row{"installed_copy_that_is_a_link_is_not_started", DecisionRow::INSTALLED_UNTRUSTED}
          .Installed("1.0.7").Carried("1.0.8").Reach(Access::FILE_A_LINK)
          .Refuses(InstalledTrust::LINK),
      Row{"installed_copy_in_a_shared_directory_is_not_started", DecisionRow::INSTALLED_UNTRUSTED}
          .Installed("0.9.13").Carried("1.0.8").Reach(Access::DIR_SHARED)
          .Refuses(InstalledTrust::DIRECTORY_OPEN),
      Row{"installed_copy_of_root_in_a_sticky_directory_is_not_started",
          DecisionRow::INSTALLED_UNTRUSTED}
          .Installed("1.0.8").Carried("1.0.8").Reach(Access::DIR_STICKY_ROOTS_FILE)
          .Refuses(InstalledTrust::DIRECTORY_OPEN),
      Row{"own_installed_copy_in_a_sticky_directory_is_started", DecisionRow::INSTALLED_CURRENT}
          .Installed("1.0.8").Carried("1.0.8").Reach(Access::DIR_STICKY)
          .Probes({INSTALLED_EXE}).Starts(INSTALLED_EXE, WITH_D),
  };
  return rows;
}

class DecisionTable : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    std::strcpy(ownExePath, OWN);
    p.SetCurrentDirectory("D:\\DOWNLOAD");
    p.AddDir(TEMP);
  }
  void TearDown() override { ownExePath[0] = '\0'; }

  void Arrange(const Row& r) {
    if (r.installed != nullptr) {
      std::string what = r.installed;
      p.SetProfile("Tesmor", "Path", what == "short" ? "D:" : INST);
      if (what == "missing" || what == "short") {
        p.AddDir(INST);
      } else if (what == "dos") {
        lxmake::ModulePlan dos;
        dos.layout = lxmake::Layout::DOS_PROGRAM;
        p.AddFile(INSTALLED_EXE, lxmake::MakeModule(dos));
      } else if (what == "noversion") {
        lxmake::ModulePlan none;
        none.description = "@#Tesmor Project#@ Tesmor installer";
        p.AddFile(INSTALLED_EXE, lxmake::MakeModule(none));
      } else {
        p.AddFile(INSTALLED_EXE, stubtest::InstallerModule(what));
      }
    }
    if (r.carried != nullptr) p.AddFile(OWN, stubtest::SelfExtractor(r.carried));
    p.startSessionResult = r.start;
    PATHIDENTITY file = {}, dir = {};
    file.ownedByUser = dir.ownedByUser = TRUE32;
    dir.isDirectory = TRUE32;
    switch (r.access) {
      case Access::PRIVATE: return;
      case Access::FILE_THEIRS: file.ownedByUser = FALSE32; file.othersMayWrite = TRUE32; break;
      case Access::FILE_A_LINK: file.isLink = TRUE32; break;
      case Access::DIR_SHARED: dir.othersMayWrite = TRUE32; break;
      case Access::DIR_STICKY: dir.othersMayWrite = dir.restrictedDeletion = TRUE32; break;
      case Access::DIR_STICKY_ROOTS_FILE:
        // The administrator's file, not the user's: in a sticky directory
        // only the user's own names are safe from others.
        file.ownedByUser = FALSE32;
        dir.othersMayWrite = dir.restrictedDeletion = TRUE32;
        break;
    }
    p.SetIdentity(INSTALLED_EXE, file);
    p.SetIdentity(INST, dir);
  }

  std::string ExpectedText(const Row& r) {
    char* text = nullptr;
    switch (r.text) {
      case Expect::NONE: return "<none>";
      case Expect::TOO_OLD: AppendTooOldMessage(text, INST, r.installed); break;
      case Expect::NEED_INSTALL: AppendNeedInstallMessage(text); break;
      case Expect::INVALID_ENTRY: AppendInvalidEntryMessage(text, INST); break;
      case Expect::UNHANDLED: AppendUnhandledError(text, r.code); break;
      case Expect::UNTRUSTED: AppendUntrustedInstalledMessage(text, INSTALLED_EXE.c_str(), r.trust); break;
    }
    std::string s = text;
    p.free(text);
    return s;
  }

  std::vector<std::string> Probed() {
    std::vector<std::string> out;
    for (const std::string& c : p.CallsOf("DosOpen")) {
      size_t q = c.find('"');
      out.push_back(c.substr(q + 1, c.find('"', q + 1) - q - 1));
    }
    return out;
  }

  zptest::RecordingPlatform p;
};

// The row's line of the trace: "row: N (name)".
std::string TracedRow(const std::string& trace) {
  size_t at = trace.find("\nrow: ");
  if (at == std::string::npos) return "<none>";
  return trace.substr(at + 1, trace.find('\n', at + 1) - at - 1);
}

TEST_P(DecisionTable, ProbesUnpacksStartsAndReportsAsTheCaseSays) {
  const Row& r = GetParam();
  Arrange(r);
  p.SetEnv("TESMOR_STUB_LOG", "C:\\TRACE.LOG");
  p.AddFile("C:\\TRACE.LOG", "run: start\n");
  TraceStart();
  char* text = DecideAndLaunch(TEMP);
  TraceEnd();
  std::string got = text ? text : "<none>";
  p.free(text);

  std::string row = TracedRow(p.FileContents("C:\\TRACE.LOG"));
  std::string number = "row: " + std::to_string(static_cast<int>(r.row)) + " (";
  EXPECT_EQ(row.substr(0, number.size()), number) << row;
  EXPECT_EQ(row.back(), ')') << row;

  EXPECT_EQ(got, ExpectedText(r));
  EXPECT_EQ(Probed(), r.probed);
  EXPECT_EQ(p.CountOf("DosCreateThread"), r.unpacks ? 1u : 0u);

  auto starts = p.Starts();
  if (r.program == nullptr) {
    EXPECT_TRUE(starts.empty());
  } else {
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].PgmName, r.program);
    EXPECT_EQ(starts[0].PgmInputs, r.arguments);
  }

  std::vector<std::string> deletes = p.CallsOf("DosDelete");
  if (r.deletes) {
    EXPECT_EQ(deletes, (std::vector<std::string>{
                           "DosDelete(\"C:\\TMP\\PRIV\\tesmor.exe\")",
                           "DosDelete(\"C:\\TMP\\PRIV\\zpartl.dll\")",
                           "DosDelete(\"C:\\TMP\\PRIV\\tesmor.hlp\")",
                           "DosDelete(\"C:\\TMP\\PRIV\\tesmor.tmf\")",
                           "DosDelete(\"C:\\TMP\\PRIV\\tesmor.ini\")",
                       }));
    EXPECT_TRUE(p.FilesIn(TEMP).empty());
  } else if (r.program != nullptr && std::string(r.program) == TEMP_EXE) {
    EXPECT_TRUE(deletes.empty());
    EXPECT_EQ(p.FilesIn(TEMP).size(), 5u);  // a failed launch leaves them
  }

  EXPECT_EQ(p.HasProfile("Tesmor", "Path"), r.installed != nullptr && r.keyStays);
  EXPECT_EQ(p.CountOf("PrfWriteProfileString"), r.keyStays ? 0u : 1u);
  EXPECT_EQ(p.OpenFileCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DecisionTable, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& i) { return i.param.name; });

TEST(Decision, RemovesTheKeyBeforeComposingTheMessage) {
  zptest::RecordingPlatform p;
  p.SetProfile("Tesmor", "Path", INST);
  p.AddDir(INST);
  char* text = DecideAndLaunch(TEMP);
  p.free(text);
  auto calls = p.Calls();
  size_t write = 0, firstMalloc = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].rfind("PrfWriteProfileString(", 0) == 0)
      write = i;
    else if (calls[i].rfind("malloc(", 0) == 0 && firstMalloc == 0)
      firstMalloc = i;
  }
  EXPECT_EQ(calls[write], "PrfWriteProfileString(0xFFFFFFFF, \"Tesmor\", \"Path\", null)");
  EXPECT_LT(write, firstMalloc);
}

// When the last append of a message cannot be allocated, there is no text
// at all (and so no message box).
TEST(Decision, LostLastAppendLeavesNoText) {
  auto arrange = [](zptest::RecordingPlatform& p) {
    std::strcpy(ownExePath, OWN);
    p.AddDir(TEMP);
    p.AddFile(OWN, stubtest::SelfExtractor(""));
  };
  size_t allocations = 0;
  {
    zptest::RecordingPlatform p;
    arrange(p);
    char* text = DecideAndLaunch(TEMP);
    ASSERT_NE(text, nullptr);
    p.free(text);
    allocations = p.CountOf("malloc");
  }
  zptest::RecordingPlatform p;
  arrange(p);
  p.FailNth("malloc", static_cast<int>(allocations));
  EXPECT_EQ(DecideAndLaunch(TEMP), nullptr);
  EXPECT_EQ(p.LiveAllocations(), 0u);
  ownExePath[0] = '\0';
}

}  // namespace
