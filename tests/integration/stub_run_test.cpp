// The built tesmor-stub in scratch environments: real files, a real profile
// file, a real worker thread, and the stand-in installer as the loader of
// LX modules, which records what it was started with.
#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <pwd.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive.h"
#include "archive/writer/writer.h"
#include "common/result_codes.h"
#include "tests/support/scratch.h"
#include "tests/support/stub_scratch.h"
#include "tests/stub/fixtures.h"

namespace {

using zpint::Os2;

const std::string UNHANDLED =
    "An unhandled error occurred in the self-extracting archive. The following error was "
    "reported: ";
const std::string TITLE = "Tesmor: Error";

// One run of the stub as the stand-in saw it.
struct Seen {
  bool started = false;
  std::string module;
  std::vector<std::string> args;
  std::vector<std::string> beside;  // files next to the module while it ran
  long iniSize = -1;                // the size of the TESMOR.INI beside it
  std::vector<std::string> packages;
};

class StubRun : public ::testing::Test, protected zpint::StubScratch {
 protected:
  StubRun() : StubScratch("stub"), inst(s_.Path("inst")) {}

  std::map<std::string, std::string> Env() {
    std::map<std::string, std::string> env = StubEnv();
    for (const auto& e : extraEnv) env[e.first] = e.second;
    return env;
  }

  // An installed copy of `version` in `inst`, registered in the profile.
  void Install(const std::string& version) {
    zpint::WriteFile(inst + "/TESMOR.EXE", stubtest::InstallerModule(version));
    Register(inst);
  }
  void Register(const std::string& dir) {
    zpint::WriteFile(ini, "[Other]\nKey=kept\n[Tesmor]\nPath=" + Os2(dir) + "\n");
  }

  static std::string StubBytes() { return zpint::ReadFile(STUB_PATH); }

  // The self-extracting executable: the stub and an archive with package 1
  // and, when `carried` is a version, the runtime package of that version.
  // An empty `carried` leaves package 30000 out; a null one appends nothing.
  std::string Setup(const char* carried, const std::string& name = "setup.exe") {
    std::string bytes = StubBytes();
    if (carried != nullptr) bytes = Archive(carried, bytes);
    std::string path = start + "/" + name;
    zpint::WriteFile(path, bytes, 0755);
    return path;
  }

  static std::string Archive(const std::string& carried, const std::string& stub = "",
                             const std::string& marker = "") {
    stubtest::ArchiveContents c;
    c.runtimePackage = !carried.empty();
    c.tesmorExe = carried.empty() ? "" : stubtest::InstallerModule(carried);
    c.stub = stub;
    c.marker = marker;
    return stubtest::RuntimeArchive(c);
  }

  zpint::RunResult RunStub(const std::string& exe) {
    return zpint::Run(exe, {}, start, Env());
  }

  Seen Record() {
    Seen seen;
    for (const auto& [key, value] : zpint::TakeRecord(record)) {
      if (key == "module") seen.started = true, seen.module = value;
      if (key == "arg") seen.args.push_back(value);
      if (key == "beside") {
        size_t blank = value.rfind(' ');
        seen.beside.push_back(value.substr(0, blank));
        if (value.compare(0, 11, "TESMOR.INI ") == 0) seen.iniSize = std::stol(value.substr(11));
      }
      if (key == "package") seen.packages.push_back(value);
    }
    return seen;
  }

  // The runtime directory of a private directory, which the carried copy
  // ran from.
  static bool InPrivateDir(const std::string& module, const std::string& base) {
    std::string prefix = base + "/tesmor-";
    const std::string tail = "/runtime/TESMOR.EXE";
    return module.compare(0, prefix.size(), prefix) == 0 &&
           module.size() > prefix.size() + tail.size() &&
           module.substr(module.size() - tail.size()) == tail &&
           module.find('/', prefix.size()) == module.size() - tail.size();
  }

  // The five runtime files, and nothing of the run's own beside them.
  static std::vector<std::string> RuntimeBeside() {
    return {"TESMOR.EXE", "TESMOR.HLP", "TESMOR.INI", "TESMOR.TMF", "ZPARTL.DLL"};
  }

  // The run of `exe` started the installed copy directly, with the
  // arguments that name its directory and the archive; what it recorded.
  Seen ExpectInstalledCopyStarted(const std::string& exe) {
    zpint::RunResult r = RunStub(exe);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find(TITLE), std::string::npos) << r.err;
    Seen seen = Record();
    EXPECT_EQ(seen.module, inst + "/TESMOR.EXE");
    EXPECT_EQ(seen.args, (std::vector<std::string>{"-I", "-d" + Os2(inst), Os2(exe)}));
    return seen;
  }

  std::string inst;
  std::map<std::string, std::string> extraEnv;
};

// --- The decision table ---------------------------------------------------------

TEST_F(StubRun, NewEnoughInstalledCopyIsStartedDirectly) {
  Install("1.0.8");
  Seen seen = ExpectInstalledCopyStarted(Setup("1.0.8"));
  EXPECT_EQ(seen.packages, (std::vector<std::string>{"1", "30000"}));
  EXPECT_TRUE(zpint::Entries(tmp).empty());
}

TEST_F(StubRun, OlderInstalledCopyGivesWayToTheCarriedOneWhichIsRemovedAfterwards) {
  for (const char* installed : {"1.0.7", "0.9.13"}) {
    SCOPED_TRACE(installed);
    Install(installed);
    std::string exe = Setup("1.0.8");
    zpint::RunResult r = RunStub(exe);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Seen seen = Record();
    EXPECT_TRUE(InPrivateDir(seen.module, tmp)) << seen.module;
    EXPECT_EQ(seen.args, (std::vector<std::string>{"-I", "-S", "-d" + Os2(inst), Os2(exe)}));
    EXPECT_EQ(seen.beside, RuntimeBeside());
    EXPECT_TRUE(zpint::Entries(tmp).empty()) << "left in the temporary directory";
  }
}

TEST_F(StubRun, FailedUnpackingStartsTheInstalledCopySilently) {
  Install("0.9.20");
  ExpectInstalledCopyStarted(Setup(nullptr));  // nothing appended: 15013 inside
}

TEST_F(StubRun, InstalledCopyTooOldAndNothingCarriedIsReported) {
  Install("0.9.13");
  zpint::RunResult r = RunStub(Setup(""));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find(TITLE), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Your version in \"" + Os2(inst) +
                       "\" is 0.9.13., but self-installing executables require at least "
                       "Tesmor version 0.9.14 to install. " + stubtest::DownloadHint()),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(Record().started);
}

TEST_F(StubRun, StubWithNothingAppendedReports15013) {
  for (bool installed : {true, false}) {
    SCOPED_TRACE(installed ? "an old copy installed" : "nothing installed");
    if (installed) Install("0.9.13");
    else unlink(ini.c_str());
    zpint::RunResult r = RunStub(Setup(nullptr));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(UNHANDLED + "15013"), std::string::npos) << r.err;
    EXPECT_FALSE(Record().started);
    EXPECT_TRUE(zpint::Entries(tmp).empty());
  }
}

TEST_F(StubRun, NothingInstalledStartsTheCarriedCopy) {
  std::string exe = Setup("1.0.8");
  zpint::RunResult r = RunStub(exe);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  Seen seen = Record();
  EXPECT_TRUE(InPrivateDir(seen.module, tmp)) << seen.module;
  EXPECT_EQ(seen.args, (std::vector<std::string>{"-I", "-S", Os2(exe)}));
  EXPECT_TRUE(zpint::Entries(tmp).empty()) << "left in the temporary directory";
}

TEST_F(StubRun, NothingInstalledAndNothingCarriedAsksForAnInstallation) {
  zpint::RunResult r = RunStub(Setup(""));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find(TITLE + "\n" +
                       "To install this archive, you need to install Tesmor 0.9.14 or higher "
                       "first. " + stubtest::DownloadHint()),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(zpint::Entries(tmp).empty());
}

// An entry naming a directory without the installer goes, the other
// applications' entries stay, and the next run behaves as if nothing were
// installed.
TEST_F(StubRun, EntryNamingAnInvalidDirectoryIsRemoved) {
  zpint::MakeDirs(inst);
  Register(inst);
  std::string exe = Setup("1.0.8");
  zpint::RunResult r = RunStub(exe);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("The Tesmor OS2.INI entry points to the directory \"" + Os2(inst) +
                       "\", but that directory is invalid."),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(Record().started);
  std::string profile = zpint::ReadFile(ini);
  EXPECT_EQ(profile.find("Path="), std::string::npos) << profile;
  EXPECT_NE(profile.find("Key=kept"), std::string::npos) << profile;

  r = RunStub(exe);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  Seen seen = Record();
  EXPECT_EQ(seen.args, (std::vector<std::string>{"-I", "-S", Os2(exe)}));
}

// --- The user's registration and profile ---------------------------------------------

// `program` run through bash with `limits` (ulimit options) set first. Its
// standard error goes through a pipe, which a file-size limit does not cut.
zpint::RunResult RunLimited(const std::string& limits, const std::string& program,
                            const std::string& dir, const std::map<std::string, std::string>& env) {
  return zpint::Run("/bin/bash",
                    {"-c", "set -o pipefail; (" + limits + " && exec \"$0\") 2>&1 | cat >&2", program},
                    dir, env);
}

// Only a directory that proves the entry wrong loses it: a drive that is
// not there now, or a TESMOR.EXE that cannot be opened, is reported with
// its code, and the user's registration stays for the next run.
// Run as an ordinary user, the stub starts no installed TESMOR.EXE that
// another user could change: nothing is unpacked or started, the entry
// stays, and the message names the file and why. One that only the
// administrator could change is started.
TEST_F(StubRun, InstalledCopyOthersMayChangeIsNotStarted) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the stub as another user";
  struct passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no nobody";
  // The way down to the scratch tree, open to the ordinary user.
  for (std::string dir = s_.root(); dir.size() > 1; dir = dir.substr(0, dir.find_last_of('/'))) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) chmod(dir.c_str(), st.st_mode | 0011);
  }
  std::string records = s_.Path("records");
  zpint::MakeDirs(records);
  for (const std::string& d : {tmp, run, records, start})
    ASSERT_EQ(chown(d.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  record = records + "/record.txt";
  std::string exe = Setup("1.0.8");
  ASSERT_EQ(chown(exe.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  struct Case {
    const char* name;
    mode_t dirMode;
    uid_t fileOwner;  // 0: the administrator; else a user who is not the one running
    const char* says;  // null: started
  };
  const Case cases[] = {
      {"the administrator's, in a directory only it may write", 0755, 0, nullptr},
      {"in a directory anyone may write", 0777, 0, "as they may write to its directory"},
      {"in a sticky directory, not the user's own", 01777, 0,
       "as they may write to its directory"},
      {"another user's file", 0755, 4242, "it belongs to another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Install("1.0.8");
    ASSERT_EQ(chown(ini.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    std::string installed = inst + "/TESMOR.EXE";
    ASSERT_EQ(chown(installed.c_str(), c.fileOwner, 0), 0);
    chmod(installed.c_str(), 0755);
    ASSERT_EQ(chmod(inst.c_str(), c.dirMode), 0);
    std::string uid = "--reuid=" + std::to_string(nobody->pw_uid);
    std::string gid = "--regid=" + std::to_string(nobody->pw_gid);
    zpint::RunResult r =
        zpint::Run("/usr/bin/setpriv", {uid, gid, "--clear-groups", exe}, start, Env());
    Seen seen = Record();
    if (c.says == nullptr) {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(seen.module, installed);
    } else {
      EXPECT_EQ(r.exitCode, 1) << r.err;
      EXPECT_FALSE(seen.started) << "started " << seen.module;
      size_t named = r.err.find("Tesmor does not start the installed \"" + Os2(installed) + "\": ");
      EXPECT_NE(named, std::string::npos) << r.err;
      EXPECT_NE(r.err.find(c.says, named), std::string::npos) << r.err;
      EXPECT_NE(zpint::ReadFile(ini).find("Path=" + Os2(inst)), std::string::npos)
          << "the registration went";
    }
    EXPECT_TRUE(zpint::Entries(tmp).empty());
  }
}

TEST_F(StubRun, APassingErrorKeepsTheRegistration) {
  struct Case {
    const char* path;
    uint32_t code;
  } cases[] = {{"Q:\\TOOLS\\TESMOR", ERROR_INVALID_DRIVE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string profile = "[Tesmor]\nPath=" + std::string(c.path) + "\n";
    zpint::WriteFile(ini, profile);
    zpint::RunResult r = RunStub(Setup("1.0.8"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(UNHANDLED + std::to_string(c.code)), std::string::npos) << r.err;
    EXPECT_EQ(zpint::ReadFile(ini), profile);
    EXPECT_FALSE(Record().started);
  }
}

// When the entry cannot be removed (here: no room to write the profile),
// the box does not claim that it was, and the entry is still there.
TEST_F(StubRun, AnEntryThatCouldNotBeRemovedIsNotSaidToBe) {
#ifdef ZP_THREAD_SANITIZED
  GTEST_SKIP() << "the thread sanitizer's runtime writes a file before main, past any file-size limit";
#endif
  zpint::MakeDirs(inst);
  Register(inst);
  std::string before = zpint::ReadFile(ini);
  zpint::RunResult r = RunLimited("ulimit -f 0", Setup("1.0.8"), start, Env());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("\", but that directory is invalid. The Tesmor OS2.INI entry could not be "
                       "deleted; the following error was reported: 112. If you did have"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("has been deleted"), std::string::npos) << r.err;
  EXPECT_EQ(zpint::ReadFile(ini), before);
  EXPECT_FALSE(Record().started);
}

// A bad Path in a first [Tesmor] section goes; a good one in a second
// section stays and is used by the next run.
TEST_F(StubRun, ABadFirstSectionDoesNotTakeAGoodSecondOne) {
  zpint::WriteFile(inst + "/TESMOR.EXE", stubtest::InstallerModule("1.0.8"));
  std::string empty = s_.Path("empty");
  zpint::MakeDirs(empty);
  zpint::WriteFile(ini, "[Tesmor]\nPath=" + Os2(empty) + "\n[Tesmor]\nPath=" + Os2(inst) + "\n");
  std::string exe = Setup("1.0.8");
  zpint::RunResult r = RunStub(exe);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("has been deleted"), std::string::npos) << r.err;
  EXPECT_EQ(zpint::ReadFile(ini), "[Tesmor]\n[Tesmor]\nPath=" + Os2(inst) + "\n");

  r = RunStub(exe);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Record().args, (std::vector<std::string>{"-I", "-d" + Os2(inst), Os2(exe)}));
}

// A profile that is no regular file is reported with a code, one far too
// large as such; the run neither blocks nor dies, and starts nothing.
TEST_F(StubRun, AProfileThatIsNoProfileIsReported) {
  struct Case {
    const char* what;
    uint32_t code;
  } cases[] = {{"fifo", ERROR_ACCESS_DENIED}, {"device", ERROR_ACCESS_DENIED},
               {"huge", ERROR_BUFFER_OVERFLOW}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(ini.c_str());
    std::string what = c.what;
    if (what == "fifo") {
      ASSERT_EQ(mkfifo(ini.c_str(), 0600), 0);
    } else if (what == "device") {
      ASSERT_EQ(symlink("/dev/zero", ini.c_str()), 0);
    } else {
      // Beyond what is read (sparse, so that the test writes little).
      zpint::WriteFile(ini, "[Tesmor]\nPath=C:\\X\n");
      ASSERT_EQ(truncate(ini.c_str(), (64 << 20) + 1), 0);
    }
    std::string exe = Setup("1.0.8");
#if defined(ZP_SANITIZED) || defined(ZP_THREAD_SANITIZED)
    zpint::RunResult r = RunStub(exe);  // a sanitizer's runtime needs more address space
#else
    // Under a memory limit far below the file's size.
    zpint::RunResult r = RunLimited("ulimit -v 65536", exe, start, Env());
#endif
    EXPECT_EQ(r.exitCode, 1) << r.err;
    // Too large is said as such, with the profile's name.
    std::string says = c.code == ERROR_BUFFER_OVERFLOW
                           ? "The user profile \"" + ini + "\" is too large to be read"
                           : UNHANDLED + std::to_string(c.code);
    EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
    EXPECT_FALSE(Record().started);
    EXPECT_TRUE(zpint::Entries(tmp).empty());
  }
}

#ifdef FAILING_MALLOC_PATH
// A profile too large for the memory at hand is reported as the lack it
// is, and the registration stays: the stub carries its own copy of the C++
// runtime, and its profile code still turns a failed allocation into the
// error code instead of ending the run.
TEST_F(StubRun, AProfileTooLargeForTheMemoryIsReported) {
  std::string profile = "[Tesmor]\nPath=C:\\X\n[Pad]\nKey=" + std::string(900000, 'x') + "\n";
  zpint::WriteFile(ini, profile);
  std::map<std::string, std::string> env = Env();
  env["LD_PRELOAD"] = FAILING_MALLOC_PATH;
  zpint::RunResult r = zpint::Run(Setup("1.0.8"), {}, start, env);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find(UNHANDLED + std::to_string(ERROR_NOT_ENOUGH_MEMORY)), std::string::npos) << r.err;
  EXPECT_EQ(zpint::ReadFile(ini), profile);
  EXPECT_FALSE(Record().started);
  EXPECT_TRUE(zpint::Entries(tmp).empty());
}
#endif

// A file-size limit makes the unpacking fail like a full disk: the run
// reports it in the box instead of being killed by the kernel's signal.
TEST_F(StubRun, AFileSizeLimitIsAnErrorNotASignal) {
#ifdef ZP_THREAD_SANITIZED
  GTEST_SKIP() << "the thread sanitizer's runtime writes a file before main, past any file-size limit";
#endif
  zpint::RunResult r = RunLimited("ulimit -f 0", Setup("1.0.8"), start, Env());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find(TITLE), std::string::npos) << r.err;
  EXPECT_FALSE(Record().started);
}

// --- Where the carried copy comes from ----------------------------------------------

// Copies are told apart by their TESMOR.INI, whose length differs.
TEST_F(StubRun, CarriedCopyFromTheStartDirectory) {
  const long base = static_cast<long>(std::string("[Tesmor]\n").size());
  std::string exe = Setup("");
  zpint::WriteFile(start + "/old.zpa", Archive("0.9.13", "", "z"));
  zpint::WriteFile(start + "/tesmor-1.0.8.exe", Archive("1.0.8", StubBytes(), "ee"), 0755);
  zpint::RunResult r = RunStub(exe);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  Seen seen = Record();
  EXPECT_TRUE(InPrivateDir(seen.module, tmp)) << seen.module;
  EXPECT_EQ(seen.beside, RuntimeBeside());
  EXPECT_EQ(seen.iniSize, base + 2) << "the installer executable's copy";

  // A good ".zpa" archive comes before it.
  zpint::WriteFile(start + "/new.zpa", Archive("1.0.8", "", "zzz"));
  r = RunStub(exe);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  seen = Record();
  EXPECT_EQ(seen.iniSize, base + 3) << "the new zpa archive's copy";
  EXPECT_TRUE(zpint::Entries(tmp).empty());
}

TEST_F(StubRun, TemporaryDirectoryOnAnotherDrive) {
  std::string drive = s_.Path("drive-d");
  zpint::MakeDirs(drive + "/scratch");
  extraEnv["OS2_DRIVE_D"] = drive;
  extraEnv["TMP"] = "D:\\scratch";
  std::string exe = Setup("1.0.8");
  zpint::RunResult r = RunStub(exe);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  Seen seen = Record();
  EXPECT_TRUE(InPrivateDir(seen.module, drive + "/scratch")) << seen.module;
  EXPECT_EQ(seen.beside, RuntimeBeside());
  EXPECT_TRUE(zpint::Entries(drive + "/scratch").empty());
}

TEST_F(StubRun, MissingTemporaryDirectoryGivesThePathError) {
  extraEnv["TMP"] = Os2(s_.Path("no-such-dir"));
  zpint::RunResult r = RunStub(Setup("1.0.8"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find(UNHANDLED + "3"), std::string::npos) << r.err;
  EXPECT_FALSE(Record().started);
}

// --- Launch ---------------------------------------------------------------------------

TEST_F(StubRun, OwnPathWithABlankIsOneArgument) {
  start = s_.Path("my downloads");
  zpint::MakeDirs(start);
  std::string exe = Setup("1.0.8");
  zpint::RunResult r = RunStub(exe);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  Seen seen = Record();
  EXPECT_EQ(seen.args, (std::vector<std::string>{"-I", "-S", Os2(exe)}));
}

// An installed directory with a blank reaches the installer as one
// argument, as does the own path.
TEST_F(StubRun, InstalledDirectoryWithABlankIsOneArgument) {
  inst = s_.Path("my tools");
  start = s_.Path("my downloads");
  zpint::MakeDirs(start);
  Install("1.0.8");
  ExpectInstalledCopyStarted(Setup("1.0.8"));
}

TEST_F(StubRun, InstallersExitCodeIsNotLookedAt) {
  extraEnv["STANDIN_EXIT"] = "3";
  zpint::RunResult r = RunStub(Setup("1.0.8"));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Record().started);
  EXPECT_TRUE(zpint::Entries(tmp).empty());
}

// While one stub waits for its installer, a second one cannot hold the
// termination queue: it reports 332, and removes what it unpacked.
TEST_F(StubRun, TwoStubsAtOnce) {
  std::string exe = Setup("1.0.8");
  std::string release = s_.Path("release");
  extraEnv["STANDIN_WAIT_FOR"] = release;
  zpint::Child first = zpint::Start(exe, {}, start, Env(), s_.Path("first"));
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (zpint::ReadFile(record).find("end=") == std::string::npos &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(Record().started) << "the first stub's installer did not start";

  extraEnv.erase("STANDIN_WAIT_FOR");
  zpint::RunResult second = RunStub(exe);
  zpint::WriteFile(release, "");
  zpint::RunResult r = zpint::Wait(first);

  EXPECT_EQ(second.exitCode, 1);
  EXPECT_NE(second.err.find(UNHANDLED + "332"), std::string::npos) << second.err;
  EXPECT_FALSE(Record().started);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Neither stub left anything, and the second did not touch the first
  // one's files while its installer ran.
  EXPECT_TRUE(zpint::Entries(tmp).empty());
}

// --- The shared temporary directory -------------------------------------------------

// Files planted in the shared directory under the runtime names, also as
// symbolic links, are neither written through nor started.
TEST_F(StubRun, PlantedRuntimeFilesAreLeftAlone) {
  std::string target = s_.Path("victim.txt");
  std::string marker = s_.Path("planted-ran");
  zpint::WriteFile(target, "victim");
  zpint::WriteFile(tmp + "/TESMOR.EXE", "#!/bin/sh\ntouch '" + marker + "'\n", 0755);
  ASSERT_EQ(symlink(target.c_str(), (tmp + "/zpartl.dll").c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), (tmp + "/TESMOR.INI").c_str()), 0);
  std::string before = zpint::ReadFile(tmp + "/TESMOR.EXE");

  zpint::RunResult r = RunStub(Setup("1.0.8"));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  Seen seen = Record();
  EXPECT_TRUE(InPrivateDir(seen.module, tmp)) << seen.module;
  EXPECT_FALSE(zpint::Exists(marker));
  EXPECT_EQ(zpint::ReadFile(target), "victim");
  EXPECT_EQ(zpint::ReadFile(tmp + "/TESMOR.EXE"), before);
  EXPECT_EQ(zpint::Entries(tmp),
            (std::vector<std::string>{"TESMOR.EXE", "TESMOR.INI", "zpartl.dll"}));
}

TEST_F(StubRun, DefaultTemporaryDirectoryWhenNoneIsSet) {
  extraEnv["TMP"] = "";
  std::string exe = Setup("1.0.8");
  std::map<std::string, std::string> env = Env();
  env.erase("TMP");
  env["TEMP"] = "";
  zpint::RunResult r = zpint::Run(exe, {}, start, env);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  Seen seen = Record();
  EXPECT_TRUE(InPrivateDir(seen.module, "/tmp")) << seen.module;
  EXPECT_FALSE(zpint::Exists(seen.module));
}

// --- What is unpacked -------------------------------------------------------------

// A stream that ends exactly where a read chunk ends, with an entry hidden
// in the padding behind it: the stub unpacks the entries the package
// declares, and the hidden TESMOR.INI never replaces the real one.
TEST_F(StubRun, EntryHiddenInPaddingIsNotUnpacked) {
  const std::string realIni = "[Tesmor]\n";
  std::vector<uint8_t> hidden = zpwriter::EntryImage(
      zpwriter::EntryOf("TESMOR.INI", "[Tesmor]\nplanted in the padding\n", METHOD_BZIP2), 30000);
  zpwriter::EntryPlan readme;
  ASSERT_TRUE(zpwriter::PaddedStreamEntry("README.1ST", EXTRACT_BUFFER_SIZE, hidden, &readme));
  zpwriter::ArchivePlan plan;
  plan.stub = zpwriter::SourceOf(StubBytes());
  plan.packages.push_back(zpwriter::PackageOf(
      30000, {readme, zpwriter::EntryOf("TESMOR.EXE", stubtest::InstallerModule("1.0.8"), METHOD_BZIP2),
              zpwriter::EntryOf("ZPARTL.DLL", "runtime library", METHOD_BZIP2),
              zpwriter::EntryOf("TESMOR.HLP", "help", METHOD_BZIP2),
              zpwriter::EntryOf("TESMOR.TMF", "messages", METHOD_BZIP2),
              zpwriter::EntryOf("TESMOR.INI", realIni, METHOD_BZIP2)}));
  zpwriter::MemorySink sink;
  std::string error;
  ASSERT_TRUE(zpwriter::WriteArchive(plan, sink, nullptr, &error)) << error;
  std::string exe = start + "/setup.exe";
  zpint::WriteFile(exe, std::string(sink.bytes.begin(), sink.bytes.end()), 0755);

  zpint::RunResult r = RunStub(exe);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  Seen seen = Record();
  std::vector<std::string> expected = RuntimeBeside();
  expected.insert(expected.begin(), "README.1ST");
  EXPECT_EQ(seen.beside, expected);
  EXPECT_EQ(seen.iniSize, static_cast<long>(realIni.size()));
}

// A runtime whose data fail is never started: with nothing installed the
// box names the failure's code (not the need-install text), the exit code
// is not 0, and no runtime file stays behind. A damaged ZPARTL.DLL fails
// its checksum; a file system that is full (here a file-size limit, whose
// signal is ignored so that the write fails) fails the write.
TEST_F(StubRun, FailedUnpackingStartsNothingAndSaysWhy) {
  struct Case {
    const char* what;
    bool damaged;
    long sizeLimitBlocks;  // of 512 bytes; 0: none
    std::string code;
  } cases[] = {
      {"damaged ZPARTL.DLL", true, 0, "15010"},
      {"full file system", false, 64, "112"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
#ifdef ZP_THREAD_SANITIZED
    // The thread sanitizer's runtime writes a file before main, past the limit.
    if (c.sizeLimitBlocks != 0) continue;
#endif
    stubtest::ArchiveContents contents;
    contents.tesmorExe = stubtest::InstallerModule("1.0.8");
    contents.damagedLibrary = c.damaged;
    contents.library = std::string(200000, 'L');
    contents.stub = StubBytes();
    std::string exe = start + "/setup.exe";
    zpint::WriteFile(exe, stubtest::RuntimeArchive(contents), 0755);
    zpint::RunResult r;
    if (c.sizeLimitBlocks == 0) {
      r = RunStub(exe);
    } else {
      r = zpint::Run("/bin/sh", {"-c", "ulimit -f " + std::to_string(c.sizeLimitBlocks) +
                                           " && trap '' XFSZ && exec \"$0\"", exe},
                     start, Env());
    }
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(TITLE), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(UNHANDLED + c.code), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("you need to install"), std::string::npos) << r.err;
    EXPECT_FALSE(Record().started);
    EXPECT_EQ(zpint::Tree(tmp), std::vector<std::string>{}) << "left in the temporary directory";
  }
}

// --- The decision trace -------------------------------------------------------------

// With TESMOR_STUB_LOG the run appends one line per step to the file; a
// second run appends its own. Without it no file is made.
TEST_F(StubRun, DecisionTraceTellsEachStep) {
  std::string log = s_.Path("trace.log");
  std::string exe = Setup("1.0.8");
  ASSERT_EQ(RunStub(exe).exitCode, 0);
  EXPECT_FALSE(zpint::Exists(log)) << "off by default";

  extraEnv["TESMOR_STUB_LOG"] = log;
  zpint::RunResult r = RunStub(exe);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string text = zpint::ReadFile(log);
  std::vector<std::string> expected = {
      "run: " + Os2(exe) + "\n",
      "profile entry: none (code 15022)\n",
      "entry: TESMOR.EXE, ",
      "entry: ZPARTL.DLL, 15 bytes: extracted\n",
      "archive: " + Os2(exe) + ": unpacked (code 0)\n",
      "unpacking: ",
      "row: 7 (carried-none-installed)\n",
      "command line: ",
      " -I -S " + Os2(exe) + "\n",
      "session: start (code 0)\n",
      "session: ended\n",
      "clean-up: the runtime files (code 0)\n",
      "end: exit code 0\n",
  };
  size_t at = 0;
  for (const std::string& piece : expected) {
    size_t found = text.find(piece, at);
    EXPECT_NE(found, std::string::npos) << "missing or out of order: " << piece << "\n" << text;
    if (found != std::string::npos) at = found + piece.size();
  }

  // A damaged copy: the failed entry and the archive's outcome, with codes.
  stubtest::ArchiveContents damaged;
  damaged.tesmorExe = stubtest::InstallerModule("1.0.8");
  damaged.damagedLibrary = true;
  damaged.stub = StubBytes();
  zpint::WriteFile(exe, stubtest::RuntimeArchive(damaged), 0755);
  r = RunStub(exe);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  std::string second = zpint::ReadFile(log).substr(text.size());
  for (const std::string& piece :
       {std::string("entry: ZPARTL.DLL: failed (code 15010)\n"),
        "archive: " + Os2(exe) + ": failed, removed (code 15010)\n", std::string("row: 9 (none-installed-unpacking-failed)\n"),
        std::string("end: exit code 1\n")})
    EXPECT_NE(second.find(piece), std::string::npos) << piece << "\n" << second;
}

// The trace goes wherever the user points it: through a link of theirs,
// into a FIFO someone reads, to standard error. A place it cannot be
// written to is said once on standard error, and the run goes on.
TEST_F(StubRun, DecisionTraceGoesWhereTheUserPointsIt) {
  std::string exe = Setup("1.0.8");
  std::string target = s_.Path("target.log");
  std::string link = s_.Path("link.log");
  zpint::WriteFile(target, "");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  std::string fifo = s_.Path("trace.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string variable;
    std::function<std::string(const zpint::RunResult&)> written;
  };
  // The FIFO's reader is this test: its end is open before the run (with a
  // writer of its own, so that it sees no end until the run is over), and
  // what the run wrote is read once it has ended.
  int fifoRead = -1, fifoWrite = -1;
  auto readFifo = [&](const zpint::RunResult&) {
    close(fifoWrite);
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = read(fifoRead, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    close(fifoRead);
    return got;
  };
  const std::vector<Case> cases = {
      {"a link the user made", link, [&](const zpint::RunResult&) { return zpint::ReadFile(target); }},
      {"a FIFO with a reader", fifo, readFifo},
      {"standard error", "/dev/stderr", [](const zpint::RunResult& r) { return r.err; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.variable == fifo) {
      fifoRead = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
      fifoWrite = open(fifo.c_str(), O_WRONLY);
      ASSERT_TRUE(fifoRead >= 0 && fifoWrite >= 0);
      ASSERT_EQ(fcntl(fifoRead, F_SETFL, 0), 0);
    }
    extraEnv["TESMOR_STUB_LOG"] = c.variable;
    zpint::RunResult r = RunStub(exe);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string trace = c.written(r);
    EXPECT_NE(trace.find("row: 7 (carried-none-installed)\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("end: exit code 0\n"), std::string::npos) << trace;
  }

  extraEnv["TESMOR_STUB_LOG"] = s_.Path("no-such-directory/trace.log");
  zpint::RunResult r = RunStub(exe);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string said = "TESMOR_STUB_LOG: the trace cannot be written to \"";
  size_t at = r.err.find(said);
  EXPECT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(said, at + 1), std::string::npos) << "said more than once: " << r.err;
}

}  // namespace
