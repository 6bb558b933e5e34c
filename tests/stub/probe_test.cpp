// The version probe on a table of crafted modules, its open mode, and the
// file being closed after every call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stub/probe.h"
#include "tests/support/recording_platform.h"
#include "tools/lxmake/lx_module.h"

namespace {

using lxmake::Layout;
using lxmake::ModulePlan;

// One crafted module and what ProbeExeVersion must give for it. A result of 0 does not mean that a
// version was found: a description without its markers gives 0 as well, with 0.0.0 and an empty
// text.
struct ProbeCase {
  const char* name;
  ModulePlan module;
  APIRET result;
  ModuleVersion version;
  const char* text;
};

// Takes the description as it stands, so a case can leave out a marker or the colon; the other
// parts of the plan keep their defaults.
ModulePlan Desc(const std::string& description) {
  ModulePlan s;
  s.description = description;
  return s;
}

// The well-formed description, in which only the version text varies from case to case.
ModulePlan Version(const std::string& version) {
  return Desc(lxmake::Description("Tesmor Project", version, " Tesmor installer"));
}

// This helper and the ones after it take the plan by value and return the changed copy, so they
// can be nested around Version or Desc in a table row.
ModulePlan With(ModulePlan s, Layout layout) {
  s.layout = layout;
  return s;
}

ModulePlan Cut(ModulePlan s, size_t size) {
  s.truncateTo = size;
  return s;
}

// Sets the stored length apart from the text, so the two can disagree. A length that ends too
// early must hide the rest of the description, even though its bytes are still in the file.
ModulePlan LengthByte(ModulePlan s, uint8_t length) {
  s.lengthByte = length;
  return s;
}

ModulePlan NoNameTable(ModulePlan s) {
  s.zeroNameTableOffset = true;
  return s;
}

// 255 characters whose version stands at the very end.
std::string Longest() {
  // The vendor part has 10 characters and the version part with its colon 6, so 255 - 10 - 6 = 239
  // fillers bring the whole to 255, the most that one length byte can state. With the version
  // last, losing a single character at the end would change the revision.
  std::string d = "@#Vendor#@";
  d += std::string(255 - d.size() - 6, 'x');
  return d + ":1.2.3";
}

// File offset at which the name table begins. A module cut to this size has its complete header
// but no byte of the table, and 12 bytes more leave only a piece of the description; both must
// give ERROR_INVALID_DATA, not a signature error.
const size_t NAME_TABLE =
    lxmake::NEW_HEADER_OFFSET + lxmake::LX_HEADER_SIZE + lxmake::NAME_TABLE_GAP;

// Parts are compared as numbers, so 0.10.0 passes although 0.9.13 is too old. "1.0" lacks the
// second full stop: its text is returned, the version stays 0.0.0 and the result is 0. "a.b.c" has
// both full stops, so it counts as a real 0.0.0 and is too old. Both markers must be present, but
// the colon may stand behind the end marker, and the version then runs to the end of the
// description. The names become test names, so they must be unique and made of letters, digits and
// underscores.
const std::vector<ProbeCase>& Cases() {
  static const std::vector<ProbeCase> cases = {
      {"version_1_0_8", Version("1.0.8"), 0, {1, 0, 8}, "1.0.8"},
      {"version_0_9_13", Version("0.9.13"), STUBERR_INSTALLED_TOO_OLD, {0, 9, 13}, "0.9.13"},
      {"version_0_8_20", Version("0.8.20"), STUBERR_INSTALLED_TOO_OLD, {0, 8, 20}, "0.8.20"},
      {"version_0_9_14", Version("0.9.14"), 0, {0, 9, 14}, "0.9.14"},
      {"version_0_10_0", Version("0.10.0"), 0, {0, 10, 0}, "0.10.0"},
      {"version_1_0_0", Version("1.0.0"), 0, {1, 0, 0}, "1.0.0"},
      {"one_full_stop", Version("1.0"), 0, {0, 0, 0}, "1.0"},
      {"letters_after_revision", Version("1.0.8beta"), 0, {1, 0, 8}, "1.0.8beta"},
      {"words_without_digits", Version("a.b.c"), STUBERR_INSTALLED_TOO_OLD, {0, 0, 0}, "a.b.c"},
      {"blanks_and_sign", Version(" 2.+3. 4"), 0, {2, 3, 4}, " 2.+3. 4"},
      {"no_start_marker", Desc("Vendor:1.0.8#@ text"), 0, {0, 0, 0}, ""},
      {"no_end_marker", Desc("@#Vendor:1.0.8 text"), 0, {0, 0, 0}, ""},
      {"no_colon", Desc("@#Vendor 1.0.8#@ text"), 0, {0, 0, 0}, ""},
      {"colon_after_end_marker", Desc("@#Vendor#@ text:2.3.4"), 0, {2, 3, 4}, "2.3.4"},
      {"exactly_255_characters", Desc(Longest()), 0, {1, 2, 3}, "1.2.3"},
      {"length_byte_ends_description", LengthByte(Version("1.0.8"), 20), 0, {0, 0, 0}, ""},
      {"empty_description", Desc(""), ERROR_INVALID_DATA, {0, 0, 0}, ""},
      {"no_dos_header", With(Version("1.0.8"), Layout::NO_DOS_HEADER), 0, {1, 0, 8}, "1.0.8"},
      {"dos_program", With(Version("1.0.8"), Layout::DOS_PROGRAM), ERROR_INVALID_EXE_SIGNATURE,
       {0, 0, 0}, ""},
      {"ne_header", With(Version("1.0.8"), Layout::NE_HEADER), ERROR_INVALID_EXE_SIGNATURE,
       {0, 0, 0}, ""},
      {"pe_header", With(Version("1.0.8"), Layout::PE_HEADER), ERROR_INVALID_EXE_SIGNATURE,
       {0, 0, 0}, ""},
      {"no_name_table", NoNameTable(Version("1.0.8")), ERROR_INVALID_EXE_SIGNATURE, {0, 0, 0}, ""},
      {"empty_file", Cut(Version("1.0.8"), 0), ERROR_INVALID_EXE_SIGNATURE, {0, 0, 0}, ""},
      {"cut_in_dos_header", Cut(Version("1.0.8"), 40), ERROR_INVALID_EXE_SIGNATURE, {0, 0, 0}, ""},
      {"cut_in_signature", Cut(Version("1.0.8"), lxmake::NEW_HEADER_OFFSET + 1),
       ERROR_INVALID_EXE_SIGNATURE, {0, 0, 0}, ""},
      {"cut_in_lx_header", Cut(Version("1.0.8"), lxmake::NEW_HEADER_OFFSET + 100),
       ERROR_INVALID_EXE_SIGNATURE, {0, 0, 0}, ""},
      {"name_table_beyond_end", Cut(Version("1.0.8"), NAME_TABLE), ERROR_INVALID_DATA, {0, 0, 0},
       ""},
      {"cut_in_description", Cut(Version("1.0.8"), NAME_TABLE + 12), ERROR_INVALID_DATA,
       {0, 0, 0}, ""},
  };
  return cases;
}

class ProbeTable : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeTable, ReadsTheDescription) {
  const ProbeCase& c = GetParam();
  zptest::RecordingPlatform p;
  p.AddFile("C:\\INST\\TESMOR.EXE", lxmake::MakeModule(c.module));
  ModuleVersion v = {0, 0, 0};
  // Filled beforehand so that the cases expecting "" prove that the probe clears the buffer, also
  // when it fails.
  char text[VERSION_TEXT_SIZE] = "stale";
  EXPECT_EQ(ProbeExeVersion("C:\\INST\\TESMOR.EXE", &v, text, sizeof text), c.result);
  EXPECT_EQ(v.major, c.version.major);
  EXPECT_EQ(v.minor, c.version.minor);
  EXPECT_EQ(v.revision, c.version.revision);
  EXPECT_STREQ(text, c.text);
  // Holds for the refused modules too: no error path may leave the handle open.
  EXPECT_EQ(p.OpenFileCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modules, ProbeTable, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ProbeCase>& i) { return i.param.name; });

TEST(Probe, OpensReadOnlySharedAndWithoutPopUps) {
  zptest::RecordingPlatform p;
  p.AddFile("C:\\INST\\TESMOR.EXE", lxmake::MakeModule(Version("1.0.8")));
  ModuleVersion v = {0, 0, 0};
  // A null buffer of size 0 is allowed for a caller that wants the version alone.
  ASSERT_EQ(ProbeExeVersion("C:\\INST\\TESMOR.EXE", &v, nullptr, 0), 0u);
  EXPECT_EQ(p.CallsOf("DosOpen"),
            std::vector<std::string>{"DosOpen(\"C:\\INST\\TESMOR.EXE\", 0, 0x0, 0x1, 0x21C0)"});
  EXPECT_EQ(p.CountOf("DosClose"), 1u);
}

// The directory exists in the first call and not in the second, and the two codes must stay
// distinct.
TEST(Probe, MissingFileGivesTheOpenError) {
  zptest::RecordingPlatform p;
  p.AddDir("C:\\INST");
  ModuleVersion v = {0, 0, 0};
  EXPECT_EQ(ProbeExeVersion("C:\\INST\\TESMOR.EXE", &v, nullptr, 0), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ProbeExeVersion("C:\\NONE\\TESMOR.EXE", &v, nullptr, 0), ERROR_PATH_NOT_FOUND);
}

// Every seek and read of the probe that is tested, failing in turn, passes
// its code on and leaves the file closed. (The third seek, back behind the
// signature, is not tested.)
TEST(Probe, FailingSeeksAndReadsCloseTheFile) {
  const std::string module = lxmake::MakeModule(Version("1.0.8"));
  // The number is the call's place among the calls of that one function, counted from 1, so seeks
  // and reads are counted separately.
  const std::vector<std::pair<const char*, int>> faults = {
      {"DosSetFilePtr", 1}, {"DosSetFilePtr", 2}, {"DosSetFilePtr", 4},
      {"DosRead", 1},       {"DosRead", 2},       {"DosRead", 3},       {"DosRead", 4}};
  for (const auto& f : faults) {
    SCOPED_TRACE(std::string(f.first) + " #" + std::to_string(f.second));
    zptest::RecordingPlatform p;
    p.AddFile("C:\\INST\\TESMOR.EXE", module);
    // No row of the module table expects this code, so getting it back shows that it was passed on
    // and not replaced by a verdict about the file.
    p.FailNth(f.first, f.second, ERROR_NEGATIVE_SEEK);
    ModuleVersion v = {0, 0, 0};
    EXPECT_EQ(ProbeExeVersion("C:\\INST\\TESMOR.EXE", &v, nullptr, 0), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(p.OpenFileCount(), 0);
  }
}

// ProbeExeVersion refuses this same layout with ERROR_INVALID_EXE_SIGNATURE. OpenExeHeader accepts
// it, reports kind 0 and leaves the open file to the caller, who must close it.
TEST(Probe, OpenExeHeaderKeepsADosProgramOpenForTheCaller) {
  zptest::RecordingPlatform p;
  p.AddFile("C:\\DOS.EXE", lxmake::MakeModule(With(Version("1.0.8"), Layout::DOS_PROGRAM)));
  ExeProbe probe;
  ASSERT_EQ(OpenExeHeader("C:\\DOS.EXE", &probe), 0u);
  EXPECT_EQ(probe.kind, 0u);
  EXPECT_EQ(p.OpenFileCount(), 1);
  CloseExeProbe(&probe);
  EXPECT_EQ(probe.file, 0u);
  // Closing has set the handle to 0, so a second close does nothing, and neither does one on null;
  // the count of DosClose stays at 1.
  CloseExeProbe(&probe);
  CloseExeProbe(nullptr);
  EXPECT_EQ(p.CountOf("DosClose"), 1u);
}

// The first part that differs decides: 0.99.99 is below 1.0.8 despite its larger minor and
// revision, and 1.1.0 is not below it despite revision 0. Equal versions are not below each other.
TEST(Probe, VersionOrder) {
  EXPECT_TRUE(VersionBelow({1, 0, 7}, 1, 0, 8));
  EXPECT_FALSE(VersionBelow({1, 0, 8}, 1, 0, 8));
  EXPECT_TRUE(VersionBelow({0, 99, 99}, 1, 0, 8));
  EXPECT_FALSE(VersionBelow({1, 1, 0}, 1, 0, 8));
  EXPECT_FALSE(VersionBelow({0xFFFFFFFFu, 0, 0}, 1, 0, 8));  // unsigned, not negative
}

}  // namespace
