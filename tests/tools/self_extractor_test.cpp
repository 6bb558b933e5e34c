// A self-extracting executable made by zpa create --stub from the built
// tesmor-stub runs as one made by the archive writer from the same files:
// the stub unpacks the carried installer, starts it on itself and cleans up
// alike. The stand-in installer records each run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/stub/fixtures.h"
#include "tests/tools/zpa_harness.h"

#ifdef ZPA_WITH_STUB

namespace {

using zpint::Os2;

struct Seen {
  int exitCode = -1;
  std::string module;
  std::vector<std::string> args, beside, packages, files;
};

class SelfExtractor : public ::testing::Test {
 protected:
  SelfExtractor() : s_("sfx") {
    zpint::MakeDirs(s_.Path("tmp"));
    zpint::MakeDirs(s_.Path("run"));
    // The XDG base directory specification wants the runtime directory open to its owner alone, so
    // the mode is set explicitly and does not depend on the umask.
    chmod(s_.Path("run").c_str(), 0700);
  }

  // Runs `exe` from its own start directory, with no installed installer,
  // so that the stub must unpack and start the carried one.
  Seen Run(const std::string& exe) {
    std::string record = s_.Path("record.txt");
    std::map<std::string, std::string> env = {
        {"PATH", "/usr/bin:/bin"},          {"HOME", s_.root()},
        {"USER_INI", s_.Path("OS2.INI")},   {"TMP", Os2(s_.Path("tmp"))},
        {"XDG_RUNTIME_DIR", s_.Path("run")}, {"OS2_LX_LOADER", STANDIN_PATH},
        {"STANDIN_RECORD", record},
    };
    // The start directory is cut from the path of the executable, so `exe` has to contain a slash.
    // The callers pass full paths from s_.Path.
    size_t slash = exe.rfind('/');
    zpint::RunResult r = zpint::Run(exe, {}, exe.substr(0, slash), env);
    Seen seen;
    seen.exitCode = r.exitCode;
    // The record is a list of pairs in which a key may come more than once. Repeated keys are
    // collected in the order they were recorded, so comparing two runs also compares the order.
    for (const auto& [key, value] : zpint::TakeRecord(record)) {
      if (key == "module") seen.module = value;
      // The two executables lie in different directories, so their own path would differ in
      // otherwise equal argument lists. The placeholder makes them comparable and still shows
      // where the path was passed.
      if (key == "arg") seen.args.push_back(value == Os2(exe) ? "<self>" : value);
      if (key == "beside") seen.beside.push_back(value);
      if (key == "package") seen.packages.push_back(value);
      if (key == "file") seen.files.push_back(value);
    }
    return seen;
  }

  zpint::Scratch s_;
};

TEST_F(SelfExtractor, RunsAsOneMadeByTheArchiveWriter) {
  std::string module = stubtest::InstallerModule("1.0.8");
  zpint::WriteFile(s_.Path("runtime/TESMOR.EXE"), module);
  zpint::WriteFile(s_.Path("runtime/ZPARTL.DLL"), "runtime library");
  zpint::WriteFile(s_.Path("runtime/TESMOR.HLP"), "help");
  zpint::WriteFile(s_.Path("runtime/TESMOR.TMF"), "messages");
  zpint::WriteFile(s_.Path("runtime/TESMOR.INI"), "[Tesmor]\n");
  zpint::WriteFile(s_.Path("sample/readme.txt"), "sample file\n");
  zpint::WriteFile(s_.Path("install.scr"), "install script");
  zpint::MakeDirs(s_.Path("by-zpa"));
  // Builds the first executable through the command line, from the files just written. The second
  // comes from the archive writer with the same module and the same stub, so a difference in the
  // runs must come from how the archive was put together.
  zpint::RunResult made = zpatest::Zpa({"create", "by-zpa/setup.exe", "--stub", STUB_PATH,
                                        "--script", "install.scr", "-p", "1", "sample/readme.txt",
                                        "-p", "30000", "runtime"},
                                       s_.root());
  ASSERT_EQ(made.exitCode, 0) << made.err;

  stubtest::ArchiveContents contents;
  contents.tesmorExe = module;
  contents.stub = zpint::ReadFile(STUB_PATH);
  // Written with mode 0755 because Run starts the file directly.
  zpint::WriteFile(s_.Path("by-writer/setup.exe"), stubtest::RuntimeArchive(contents), 0755);

  // The runs follow one another and share the directory tmp and the record file. The check for an
  // empty tmp at the end therefore covers both.
  Seen byZpa = Run(s_.Path("by-zpa/setup.exe"));
  Seen byWriter = Run(s_.Path("by-writer/setup.exe"));
  // The writer's executable is held to 0 first. The comparison after it then demands 0 of zpa's as
  // well, and not merely that both fail alike.
  EXPECT_EQ(byWriter.exitCode, 0);
  EXPECT_EQ(byZpa.exitCode, byWriter.exitCode);
  std::string privateDirs = s_.Path("tmp") + "/tesmor-";
  // Just the beginning of the path is compared: the carried installer must have been unpacked
  // below the directory given as TMP. The rest of the name may differ from run to run.
  EXPECT_EQ(byZpa.module.compare(0, privateDirs.size(), privateDirs), 0) << byZpa.module;
  EXPECT_EQ(byWriter.module.compare(0, privateDirs.size(), privateDirs), 0) << byWriter.module;
  EXPECT_EQ(byZpa.args, byWriter.args);
  EXPECT_EQ(byZpa.beside, byWriter.beside);
  // Compared with a fixed list first, since two runs that both recorded no package would also be
  // equal.
  EXPECT_EQ(byZpa.packages, (std::vector<std::string>{"1", "30000"}));
  EXPECT_EQ(byZpa.packages, byWriter.packages);
  EXPECT_TRUE(zpint::Entries(s_.Path("tmp")).empty()) << "both runs clean up";
}

// The steps of the README's "Making an installer", from nothing to a
// setup.exe that installs: lxmake's stand-in TESMOR.EXE, the runtime
// package, zpa create --sfx (checked), zpa verify, and a run.
TEST_F(SelfExtractor, MakingAnInstallerAsTheReadmeShows) {
  zpint::RunResult help = zpint::Run(LXMAKE_PATH, {"--help"}, s_.root(), {});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("usage: lxmake OUT (--version X.Y.Z", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--vendor NAME"), std::string::npos);
  // The misspelt option is deliberate. A wrong command line gives exit code 2 and, as the check on
  // x.exe shows, must not leave an output file.
  zpint::RunResult wrong = zpint::Run(LXMAKE_PATH, {"x.exe", "--versoin", "1.0.8"}, s_.root(), {});
  EXPECT_EQ(wrong.exitCode, 2);
  EXPECT_NE(wrong.err.find("lxmake: unknown option --versoin"), std::string::npos) << wrong.err;
  EXPECT_FALSE(zpint::Exists(s_.Path("x.exe")));

  zpint::MakeDirs(s_.Path("runtime"));
  // Here the installer module comes from the lxmake program itself, whereas the test above takes
  // it from the fixture. The make step is thus tested along with the packaging.
  ASSERT_EQ(zpint::Run(LXMAKE_PATH, {"runtime/TESMOR.EXE", "--version", "1.0.8"}, s_.root(), {})
                .exitCode,
            0);
  zpint::WriteFile(s_.Path("runtime/ZPARTL.DLL"), "stand-in library\n");
  zpint::WriteFile(s_.Path("runtime/TESMOR.HLP"), "help\n");
  zpint::WriteFile(s_.Path("runtime/TESMOR.TMF"), "messages\n");
  zpint::WriteFile(s_.Path("runtime/TESMOR.INI"), "[Tesmor]\n");
  zpint::WriteFile(s_.Path("dist/readme.txt"), "Thank you for installing.\n");
  zpint::WriteFile(s_.Path("install.scr"), "copy * to target\n");
  zpint::RunResult made = zpatest::Zpa({"create", "setup.exe", "--sfx", "--script", "install.scr",
                                        "-p", "1:Program", "dist", "-p", "30000:Runtime", "runtime"},
                                       s_.root());
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_EQ(made.err, "") << "a complete runtime gives no warning";
  EXPECT_EQ(zpatest::Zpa({"verify", "setup.exe"}, s_.root()).exitCode, 0);
  // The last step is the real proof: the finished file is started, and the installer it carries
  // must see both packages and leave tmp empty.
  Seen run = Run(s_.Path("setup.exe"));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.packages, (std::vector<std::string>{"1", "30000"}));
  EXPECT_TRUE(zpint::Entries(s_.Path("tmp")).empty());
}

}  // namespace

#endif  // ZPA_WITH_STUB
