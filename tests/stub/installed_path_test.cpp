// The installed copy named by the profile: the lookup of its directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stub/installed_path.h"
#include "tests/support/recording_platform.h"

namespace {

struct LookupCase {
  const char* name;
  const char* value;  // null: no key
  bool exeThere;
  APIRET result;
};

class InstalledPath : public ::testing::TestWithParam<LookupCase> {};

TEST_P(InstalledPath, Lookup) {
  const LookupCase& c = GetParam();
  zptest::RecordingPlatform p;
  if (c.value != nullptr) p.SetProfile("Tesmor", "Path", c.value);
  if (c.exeThere) p.AddFile(std::string(c.value) + "\\TESMOR.EXE", "x");
  p.AddDir("C:\\EMPTY");
  char dir[CCHMAXPATH] = "stale";
  EXPECT_EQ(QueryInstalledPath(dir, sizeof dir), c.result);
  EXPECT_EQ(std::string(dir), std::string(c.value ? c.value : "").substr(0, CCHMAXPATH - 1));
}

const std::string TOO_LONG = "C:\\" + std::string(257, 'x');  // 260 characters

INSTANTIATE_TEST_SUITE_P(
    Values, InstalledPath,
    ::testing::Values(LookupCase{"no_key", nullptr, false, STUBERR_NOT_INSTALLED},
                      LookupCase{"empty", "", false, STUBERR_NOT_INSTALLED},
                      LookupCase{"drive_letter", "C:", false, STUBERR_NOT_INSTALLED},
                      LookupCase{"drive_root", "C:\\", true, 0},
                      LookupCase{"installed", "D:\\TOOLS", true, 0},
                      LookupCase{"no_exe", "C:\\EMPTY", false, ERROR_FILE_NOT_FOUND},
                      LookupCase{"no_directory", "C:\\GONE", false, ERROR_PATH_NOT_FOUND},
                      LookupCase{"longer_than_a_path", TOO_LONG.c_str(), false,
                                 ERROR_FILENAME_EXCED_RANGE}),
    [](const ::testing::TestParamInfo<LookupCase>& i) { return i.param.name; });

TEST(InstalledPathQuery, ArgumentsAndCheck) {
  zptest::RecordingPlatform p;
  p.SetProfile("Tesmor", "Path", "D:\\TOOLS");
  p.AddFile("D:\\TOOLS\\TESMOR.EXE", "x");
  char dir[CCHMAXPATH];
  ASSERT_EQ(QueryInstalledPath(dir, sizeof dir), 0u);
  EXPECT_EQ(p.SystemCalls(),
            (std::vector<std::string>{
                "PrfQueryProfileString(0xFFFFFFFF, \"Tesmor\", \"Path\", \"\", 261)",
                "DosQueryPathInfo(\"D:\\TOOLS\\TESMOR.EXE\", 1, 24)"}));
}

}  // namespace
