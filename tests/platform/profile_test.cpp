// The user profile on the host: where the file is, queries with defaults
// and truncation, removal, what a rewrite keeps, and writers at once.
#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "platform/posix/profile/host_profile.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scratch.h"
#include "tests/support/scratch_dir.h"

namespace {

// Runs the profile calls against a real file in a scratch directory and compares the returned
// text, the length, the error code and the bytes left on disk. The fixture's members are set up in
// order of declaration: the directory gives the file path, and the path goes into USER_INI, which
// leads the profile object to that file. The query and write helpers wrap the two calls, so a test
// mostly prepares the file, calls one helper and reads the file back. The tests of the default
// location do without the fixture, as they set the path variables themselves.
class ProfileTest : public ::testing::Test {
 protected:
  std::string query(const char* app, const char* key, const char* def = "", ULONG* length = nullptr,
                    ULONG size = 260) {
    char buf[260];
    ULONG n = profile_.PrfQueryProfileString(HINI_USERPROFILE, app, key, def, buf, size);
    if (length != nullptr) *length = n;
    return n > 0 ? std::string(buf) : std::string("<none>");
  }
  // A null value removes the key, and a null key removes the whole application.
  bool write(const char* app, const char* key, const char* value) {
    return profile_.PrfWriteProfileString(HINI_USERPROFILE, app, key, value) == TRUE32;
  }

  zptest::ScratchDir dir_;
  std::string ini_ = dir_ / "OS2.INI";
  zptest::ScopedEnv userIni_{"USER_INI", ini_};
  posixhost::HostProfile profile_;
};

TEST_F(ProfileTest, AMissingOrEmptyFileGivesTheDefault) {
  ULONG length = 0;
  EXPECT_EQ(query("Tesmor", "Path", "", &length), "");
  EXPECT_EQ(length, 1u);  // the terminating zero counts
  EXPECT_EQ(query("Tesmor", "Path", "fallback", &length), "fallback");
  EXPECT_EQ(length, 9u);
  EXPECT_EQ(query("Tesmor", "Path", nullptr, &length), "<none>");
  EXPECT_EQ(length, 0u);
  zpint::WriteFile(ini_, "");
  EXPECT_EQ(query("Tesmor", "Path", "", &length), "");
  EXPECT_EQ(length, 1u);
  // Removing from a profile that does not exist succeeds and makes no file.
  std::remove(ini_.c_str());
  EXPECT_TRUE(write("Tesmor", "Path", nullptr));
  EXPECT_FALSE(zpint::Exists(ini_));
}

TEST_F(ProfileTest, WritesAndReadsBack) {
  ASSERT_TRUE(write("Tesmor", "Path", "D:\\TOOLS\\INST"));
  ULONG length = 0;
  EXPECT_EQ(query("Tesmor", "Path", "", &length), "D:\\TOOLS\\INST");
  EXPECT_EQ(length, 14u);
  EXPECT_EQ(zpint::ReadFile(ini_), "[Tesmor]\nPath=D:\\TOOLS\\INST\n");
  // A value longer than the buffer is cut to fit, terminator included.
  EXPECT_EQ(query("Tesmor", "Path", "", &length, 5), "D:\\T");
  EXPECT_EQ(length, 5u);
  struct stat st;
  ASSERT_EQ(stat(ini_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ProfileTest, RemovalKeepsOtherApplicationsAndLinesItDoesNotUnderstand) {
  const std::string original =
      "# kept\n[Tesmor]\nPath=C:\\OLD\nOther=1\n\n[PM_Colors]\nWindow=1 2 3\n~~ odd ~~\n";
  zpint::WriteFile(ini_, original);
  ASSERT_TRUE(write("Tesmor", "Path", nullptr));
  EXPECT_EQ(zpint::ReadFile(ini_),
            "# kept\n[Tesmor]\nOther=1\n\n[PM_Colors]\nWindow=1 2 3\n~~ odd ~~\n");
  EXPECT_EQ(query("Tesmor", "Path", "none"), "none");
  ASSERT_TRUE(write("Tesmor", nullptr, nullptr));
  EXPECT_EQ(zpint::ReadFile(ini_), "# kept\n\n[PM_Colors]\nWindow=1 2 3\n~~ odd ~~\n");
  EXPECT_EQ(query("PM_Colors", "Window"), "1 2 3");
  // Nothing but the profile is left in its directory: the new file was renamed into place.
  EXPECT_EQ(zpint::Entries(dir_.path()), (std::vector<std::string>{"OS2.INI"}));
}

TEST_F(ProfileTest, RefusesValuesThatWouldAddLinesAndOtherProfiles) {
  zpint::WriteFile(ini_, "[Tesmor]\nPath=C:\\A\n");
  EXPECT_FALSE(write("Tesmor", "Path", "C:\\B\n[Evil]\nx=1"));
  EXPECT_EQ(profile_.PrfWriteProfileString(HINI_SYSTEMPROFILE, "Tesmor", "Path", "x"), FALSE32);
  char buf[8];
  EXPECT_EQ(profile_.PrfQueryProfileString(HINI_SYSTEMPROFILE, "Tesmor", "Path", "", buf, 8), 0u);
  EXPECT_EQ(zpint::ReadFile(ini_), "[Tesmor]\nPath=C:\\A\n");
}

TEST_F(ProfileTest, ARewriteGoesThroughALinkToTheFileItNames) {
  std::string real = dir_ / "real.ini";
  zpint::WriteFile(real, "[A]\nk=1\n");
  ASSERT_EQ(symlink(real.c_str(), ini_.c_str()), 0);
  ASSERT_TRUE(write("A", "k", "2"));
  struct stat st;
  ASSERT_EQ(lstat(ini_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(zpint::ReadFile(real), "[A]\nk=2\n");
}

// Files that are no profile fail the call at once with a reason, instead
// of blocking the run (a FIFO), taking its memory (a huge file, a device
// that never ends) or being read as "nothing installed".
TEST_F(ProfileTest, WhatIsNoRegularFileOfSaneSizeFailsWithItsReason) {
  struct Case {
    const char* what;
    APIRET code;
  } cases[] = {{"fifo", ERROR_ACCESS_DENIED},
               {"device", ERROR_ACCESS_DENIED},
               {"directory", ERROR_ACCESS_DENIED},
               {"huge", ERROR_BUFFER_OVERFLOW}};
  for (const Case& c : cases) {
    std::remove(ini_.c_str());
    std::string what = c.what;
    if (what == "fifo") {
      ASSERT_EQ(mkfifo(ini_.c_str(), 0600), 0);
    }
    if (what == "device") {
      ASSERT_EQ(symlink("/dev/zero", ini_.c_str()), 0);
    }
    if (what == "directory") {
      ASSERT_EQ(mkdir(ini_.c_str(), 0700), 0);
    }
    if (what == "huge") {
      // Sparse, so that the test writes little.
      zpint::WriteFile(ini_, "[Tesmor]\nPath=C:\\A\n");
      ASSERT_EQ(truncate(ini_.c_str(), (64 << 20) + 1), 0);
    }
    ULONG length = 7;
    EXPECT_EQ(query("Tesmor", "Path", "", &length), "<none>") << c.what;
    EXPECT_EQ(length, 0u) << c.what;
    EXPECT_EQ(ERRORIDERROR(profile_.WinGetLastError(0)), c.code) << c.what;
    EXPECT_FALSE(write("Tesmor", "Path", "C:\\B")) << c.what;
    EXPECT_EQ(ERRORIDERROR(profile_.WinGetLastError(0)), c.code) << c.what;
    if (what == "directory") rmdir(ini_.c_str());
  }
  // A profile that grew to megabytes is read; its key at the end is found.
  std::remove(ini_.c_str());
  zpint::WriteFile(ini_, "[Other]\n" + std::string(3 << 20, ';') + "\n[Tesmor]\nPath=C:\\L\n");
  ULONG large = 0;
  EXPECT_EQ(query("Tesmor", "Path", "", &large), "C:\\L");
  // A good file clears the reason again.
  std::remove(ini_.c_str());
  zpint::WriteFile(ini_, "[Tesmor]\nPath=C:\\A\n");
  EXPECT_EQ(query("Tesmor", "Path"), "C:\\A");
  EXPECT_EQ(ERRORIDERROR(profile_.WinGetLastError(0)), NO_ERROR);
}

TEST_F(ProfileTest, ARewriteKeepsTheFilesOwnerAndMode) {
  zpint::WriteFile(ini_, "[Tesmor]\nPath=C:\\A\n");
  ASSERT_EQ(chmod(ini_.c_str(), 0640), 0);
  // As root, rewriting another user's profile must leave it theirs.
  bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(ini_.c_str(), 65534, 65534), 0);
  }
  ASSERT_TRUE(write("Tesmor", "Path", nullptr));
  struct stat st;
  ASSERT_EQ(stat(ini_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }
  EXPECT_EQ(zpint::ReadFile(ini_), "[Tesmor]\n");
}

// A full disk (here a file-size limit) fails the rewrite with its reason;
// the old file stays whole and no new one is left beside it.
TEST_F(ProfileTest, AFailedRewriteSaysWhyAndKeepsTheOldFile) {
  zpint::WriteFile(ini_, "[Tesmor]\nPath=C:\\A\n");
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct sigaction ignore = {}, before = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &before);
  struct rlimit none = {0, old.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
  bool written = write("Tesmor", "Path", nullptr);
  APIRET code = ERRORIDERROR(profile_.WinGetLastError(0));
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &before, nullptr);
  EXPECT_FALSE(written);
  EXPECT_EQ(code, ERROR_DISK_FULL);
  EXPECT_EQ(zpint::ReadFile(ini_), "[Tesmor]\nPath=C:\\A\n");
  EXPECT_EQ(zpint::Entries(dir_.path()), std::vector<std::string>{"OS2.INI"});
}

TEST_F(ProfileTest, WritersAtOnceLoseNothing) {
  // Each writer opens and locks the file on its own, as separate processes do.
  constexpr int WRITERS = 6;
  constexpr int KEYS = 20;
  std::vector<std::thread> writers;
  for (int w = 0; w < WRITERS; ++w) {
    writers.emplace_back([w] {
      posixhost::HostProfile own;
      std::string app = "App" + std::to_string(w % 2);
      for (int k = 0; k < KEYS; ++k) {
        std::string key = "w" + std::to_string(w) + "k" + std::to_string(k);
        EXPECT_EQ(own.PrfWriteProfileString(HINI_USERPROFILE, app.c_str(), key.c_str(),
                                            key.c_str()),
                  TRUE32);
      }
    });
  }
  for (std::thread& t : writers) t.join();
  for (int w = 0; w < WRITERS; ++w) {
    std::string app = "App" + std::to_string(w % 2);
    for (int k = 0; k < KEYS; ++k) {
      std::string key = "w" + std::to_string(w) + "k" + std::to_string(k);
      EXPECT_EQ(query(app.c_str(), key.c_str(), "lost"), key);
    }
  }
  EXPECT_EQ(zpint::Entries(dir_.path()), (std::vector<std::string>{"OS2.INI"}));
}

TEST(UserProfilePathTest, FollowsTheEnvironment) {
  zptest::ScratchDir dir;
  std::string home = dir / "home";
  struct Case {
    const char* userIni;
    const char* config;
    std::string expected;
    bool isDefault;
  } cases[] = {
      {"/etc/os2/USER.INI", "/cfg", "/etc/os2/USER.INI", false},
      {nullptr, "/cfg", "/cfg/os2/OS2.INI", true},
      {"", "relative/cfg", home + "/.config/os2/OS2.INI", true},  // not absolute: ignored
      {nullptr, nullptr, home + "/.config/os2/OS2.INI", true},
  };
  zptest::ScopedEnv setHome("HOME", home);
  for (const Case& c : cases) {
    zptest::ScopedEnv a("USER_INI", c.userIni);
    zptest::ScopedEnv b("XDG_CONFIG_HOME", c.config);
    // Starts as the opposite of what is expected, so the check fails if the function leaves it
    // alone.
    bool isDefault = !c.isDefault;
    EXPECT_EQ(posixhost::UserProfilePath(&isDefault), c.expected);
    EXPECT_EQ(isDefault, c.isDefault);
  }
}

TEST(UserProfilePathTest, TheDefaultLocationIsMadeOnTheFirstWrite) {
  zptest::ScratchDir dir;
  zptest::ScopedEnv noUserIni("USER_INI", nullptr);
  zptest::ScopedEnv config("XDG_CONFIG_HOME", dir / "cfg");
  posixhost::HostProfile profile;
  ASSERT_EQ(profile.PrfWriteProfileString(HINI_USERPROFILE, "Tesmor", "Path", "C:\\X"), TRUE32);
  EXPECT_EQ(zpint::ReadFile(dir / "cfg/os2/OS2.INI"), "[Tesmor]\nPath=C:\\X\n");
  struct stat st;
  ASSERT_EQ(stat((dir / "cfg/os2").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
