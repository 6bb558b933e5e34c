// The decision table row by row: what is probed, unpacked, started and
// deleted, what happens to the profile entry, and which text comes back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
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

struct Row {
  const char* name;
  // Installed copy: null for no profile entry; "short" for a value of two
  // characters; "missing" for a directory without TESMOR.EXE; "dos" for a
  // DOS program; "noversion" for a description without version; else the
  // version of an LX module.
  const char* installed;
  // Carried copy in the own archive: null for no own archive at all; "" for
  // an archive without the runtime package; else the carried version.
  const char* carried;
  APIRET start;  // what DosStartSession returns
  bool unpacks;
  std::vector<std::string> probed;
  const char* program;  // null: nothing started
  const char* arguments;
  bool deletes;  // the five files are deleted from the temporary directory
  bool keyStays;
  Expect text;
  APIRET code;  // for UNHANDLED
};

const std::string INSTALLED_EXE = std::string(INST) + "\\TESMOR.EXE";
const std::string TEMP_EXE = std::string(TEMP) + "\\TESMOR.EXE";
const std::string WITH_D = std::string("-I -d") + INST + " " + OWN;
const std::string CARRIED_WITH_D = std::string("-I -S -d") + INST + " " + OWN;
const std::string CARRIED = std::string("-I -S ") + OWN;

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {"row1_exactly_1_0_8", "1.0.8", "1.0.8", 0, false, {INSTALLED_EXE}, INSTALLED_EXE.c_str(),
       WITH_D.c_str(), false, true, Expect::NONE, 0},
      {"row1_above", "2.0.0", "1.0.8", 0, false, {INSTALLED_EXE}, INSTALLED_EXE.c_str(), WITH_D.c_str(),
       false, true, Expect::NONE, 0},
      {"row1_start_fails", "1.0.8", "1.0.8", ERROR_BAD_EXE_FORMAT, false, {INSTALLED_EXE},
       INSTALLED_EXE.c_str(), WITH_D.c_str(), false, true, Expect::UNHANDLED,
       ERROR_BAD_EXE_FORMAT},
      {"row2_1_0_7", "1.0.7", "1.0.8", 0, true, {INSTALLED_EXE, "TESMOR.EXE"}, TEMP_EXE.c_str(),
       CARRIED_WITH_D.c_str(), true, true, Expect::NONE, 0},
      {"row2_0_9_20", "0.9.20", "1.0.8", 0, true, {INSTALLED_EXE, "TESMOR.EXE"}, TEMP_EXE.c_str(),
       CARRIED_WITH_D.c_str(), true, true, Expect::NONE, 0},
      {"row2_start_fails_files_stay", "1.0.7", "1.0.8", ERROR_BAD_EXE_FORMAT, true,
       {INSTALLED_EXE, "TESMOR.EXE"}, TEMP_EXE.c_str(), CARRIED_WITH_D.c_str(), false, true,
       Expect::UNHANDLED, ERROR_BAD_EXE_FORMAT},
      {"row3_unpacking_fails_silently", "0.9.20", nullptr, 0, true, {INSTALLED_EXE},
       INSTALLED_EXE.c_str(), WITH_D.c_str(), false, true, Expect::NONE, 0},
      {"row3_no_version_counts_as_0_0_0", "noversion", "", 0, true, {INSTALLED_EXE},
       INSTALLED_EXE.c_str(), WITH_D.c_str(), false, true, Expect::NONE, 0},
      {"row4", "0.9.13", "1.0.8", 0, true, {INSTALLED_EXE, "TESMOR.EXE"}, TEMP_EXE.c_str(),
       CARRIED_WITH_D.c_str(), true, true, Expect::NONE, 0},
      {"row5", "0.9.13", "", 0, true, {INSTALLED_EXE}, nullptr, nullptr, false, true, Expect::TOO_OLD,
       0},
      {"row6", "0.9.13", nullptr, 0, true, {INSTALLED_EXE}, nullptr, nullptr, false, true,
       Expect::UNHANDLED, ARCERR_OPEN},
      {"row7", nullptr, "1.0.8", 0, true, {"TESMOR.EXE"}, TEMP_EXE.c_str(), CARRIED.c_str(), true, true,
       Expect::NONE, 0},
      {"row7_value_too_short", "short", "1.0.8", 0, true, {"TESMOR.EXE"}, TEMP_EXE.c_str(),
       CARRIED.c_str(), true, true, Expect::NONE, 0},
      {"row7_start_fails_files_stay", nullptr, "1.0.8", ERROR_QUE_DUPLICATE, true, {"TESMOR.EXE"},
       TEMP_EXE.c_str(), CARRIED.c_str(), false, true, Expect::UNHANDLED, ERROR_QUE_DUPLICATE},
      {"row8", nullptr, "", 0, true, {}, nullptr, nullptr, false, true, Expect::NEED_INSTALL, 0},
      {"row9", nullptr, nullptr, 0, true, {}, nullptr, nullptr, false, true, Expect::UNHANDLED,
       ARCERR_OPEN},
      {"row9_carried_copy_too_old", nullptr, "0.9.13", 0, true, {"TESMOR.EXE"}, nullptr, nullptr, false,
       true, Expect::UNHANDLED, STUBERR_INSTALLED_TOO_OLD},
      {"row10_directory_without_exe", "missing", "1.0.8", 0, false, {}, nullptr, nullptr, false, false,
       Expect::INVALID_ENTRY, 0},
      {"row10_dos_program", "dos", "1.0.8", 0, false, {INSTALLED_EXE}, nullptr, nullptr, false, false,
       Expect::INVALID_ENTRY, 0},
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

TEST_P(DecisionTable, Row) {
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

INSTANTIATE_TEST_SUITE_P(Rows, DecisionTable, ::testing::ValuesIn(Rows()),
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
