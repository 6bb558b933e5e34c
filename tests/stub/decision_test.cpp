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
#include "tests/stub/fixtures.h"
#include "tests/support/recording_platform.h"
#include "tools/lxmake/lx_module.h"

namespace {

const char TEMP[] = "C:\\TMP\\PRIV";
const char OWN[] = "D:\\DOWNLOAD\\SETUP.EXE";
const char INST[] = "D:\\TOOLS\\INST";

enum class Expect { NONE, TOO_OLD, NEED_INSTALL, INVALID_ENTRY, UNHANDLED };

// One case of the table. Built by name with the setters below, so each case
// says only what differs from the plain one: nothing installed or carried,
// nothing unpacked, probed or started, the profile entry kept, no text.
struct Row {
  explicit Row(const char* caseName) : name(caseName) {}

  const char* name;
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
      Row{"installed_1_0_8_is_started_directly"}.Installed("1.0.8").Carried("1.0.8")
          .Probes({INSTALLED_EXE}).Starts(INSTALLED_EXE, WITH_D),
      Row{"installed_newer_one_is_started_directly"}.Installed("2.0.0").Carried("1.0.8")
          .Probes({INSTALLED_EXE}).Starts(INSTALLED_EXE, WITH_D),
      Row{"installed_copy_that_fails_to_start_is_reported"}.Installed("1.0.8").Carried("1.0.8")
          .StartGives(ERROR_BAD_EXE_FORMAT).Probes({INSTALLED_EXE})
          .Starts(INSTALLED_EXE, WITH_D).Says(Expect::UNHANDLED, ERROR_BAD_EXE_FORMAT),
      // An older installed copy gives way to a newer carried one.
      Row{"installed_1_0_7_gives_way_to_the_carried_copy"}.Installed("1.0.7").Carried("1.0.8")
          .Unpacks().Probes(both).Starts(TEMP_EXE, CARRIED_WITH_D).DeletesTheFiles(),
      Row{"installed_0_9_20_gives_way_to_the_carried_copy"}.Installed("0.9.20").Carried("1.0.8")
          .Unpacks().Probes(both).Starts(TEMP_EXE, CARRIED_WITH_D).DeletesTheFiles(),
      Row{"carried_copy_that_fails_to_start_keeps_its_files"}.Installed("1.0.7").Carried("1.0.8")
          .StartGives(ERROR_BAD_EXE_FORMAT).Unpacks().Probes(both)
          .Starts(TEMP_EXE, CARRIED_WITH_D).Says(Expect::UNHANDLED, ERROR_BAD_EXE_FORMAT),
      // Nothing usable carried: a usable installed copy is started silently.
      Row{"failed_unpacking_starts_the_installed_copy_silently"}.Installed("0.9.20").Unpacks()
          .Probes({INSTALLED_EXE}).Starts(INSTALLED_EXE, WITH_D),
      Row{"installed_copy_without_version_counts_as_0_0_0"}.Installed("noversion").Carried("")
          .Unpacks().Probes({INSTALLED_EXE}).Starts(INSTALLED_EXE, WITH_D),
      // An installed copy too old to install an archive.
      Row{"installed_too_old_gives_way_to_the_carried_copy"}.Installed("0.9.13").Carried("1.0.8")
          .Unpacks().Probes(both).Starts(TEMP_EXE, CARRIED_WITH_D).DeletesTheFiles(),
      Row{"installed_too_old_and_nothing_carried"}.Installed("0.9.13").Carried("").Unpacks()
          .Probes({INSTALLED_EXE}).Says(Expect::TOO_OLD),
      Row{"installed_too_old_and_no_own_archive"}.Installed("0.9.13").Unpacks()
          .Probes({INSTALLED_EXE}).Says(Expect::UNHANDLED, ARCERR_OPEN),
      // Nothing installed.
      Row{"nothing_installed_starts_the_carried_copy"}.Carried("1.0.8").Unpacks()
          .Probes({"TESMOR.EXE"}).Starts(TEMP_EXE, CARRIED).DeletesTheFiles(),
      Row{"entry_too_short_counts_as_nothing_installed"}.Installed("short").Carried("1.0.8")
          .Unpacks().Probes({"TESMOR.EXE"}).Starts(TEMP_EXE, CARRIED).DeletesTheFiles(),
      Row{"carried_copy_that_fails_to_start_without_an_installed_one_keeps_its_files"}
          .Carried("1.0.8").StartGives(ERROR_QUE_DUPLICATE).Unpacks().Probes({"TESMOR.EXE"})
          .Starts(TEMP_EXE, CARRIED).Says(Expect::UNHANDLED, ERROR_QUE_DUPLICATE),
      Row{"nothing_installed_and_nothing_carried_asks_for_an_installation"}.Carried("").Unpacks()
          .Says(Expect::NEED_INSTALL),
      Row{"nothing_installed_and_no_own_archive_is_reported"}.Unpacks()
          .Says(Expect::UNHANDLED, ARCERR_OPEN),
      Row{"nothing_installed_and_the_carried_copy_too_old"}.Carried("0.9.13").Unpacks()
          .Probes({"TESMOR.EXE"}).Says(Expect::UNHANDLED, STUBERR_INSTALLED_TOO_OLD),
      // An entry that names no usable installation is removed.
      Row{"entry_naming_a_directory_without_the_installer_is_removed"}.Installed("missing")
          .Carried("1.0.8").RemovesTheKey().Says(Expect::INVALID_ENTRY),
      Row{"entry_naming_a_dos_program_is_removed"}.Installed("dos").Carried("1.0.8")
          .Probes({INSTALLED_EXE}).RemovesTheKey().Says(Expect::INVALID_ENTRY),
  };
  return rows;
}

class DecisionTable : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    std::strcpy(OwnExePath, OWN);
    p.SetCurrentDirectory("D:\\DOWNLOAD");
    p.AddDir(TEMP);
  }
  void TearDown() override { OwnExePath[0] = '\0'; }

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
  }

  std::string ExpectedText(const Row& r) {
    char* text = nullptr;
    switch (r.text) {
      case Expect::NONE: return "<none>";
      case Expect::TOO_OLD: AppendTooOldMessage(text, INST, r.installed); break;
      case Expect::NEED_INSTALL: AppendNeedInstallMessage(text); break;
      case Expect::INVALID_ENTRY: AppendInvalidEntryMessage(text, INST); break;
      case Expect::UNHANDLED: AppendUnhandledError(text, r.code); break;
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

TEST_P(DecisionTable, ProbesUnpacksStartsAndReportsAsTheCaseSays) {
  const Row& r = GetParam();
  Arrange(r);
  char* text = DecideAndLaunch(TEMP);
  std::string got = text ? text : "<none>";
  p.free(text);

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
    std::strcpy(OwnExePath, OWN);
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
  OwnExePath[0] = '\0';
}

}  // namespace
