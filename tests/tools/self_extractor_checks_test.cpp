// zpa create --stub and --sfx refuse a self-extractor that cannot work on
// the user's machine, with the stub's own version probe: a file that is no
// Tesmor stub (judged by the description it carries, never by its name), a
// runtime package without a usable TESMOR.EXE or ZPARTL.DLL at its top, a
// path prefix that moves them. Each refusal names the fault and its fix and
// writes nothing; --no-check writes it all the same. Warnings stay
// warnings: they name the missing runtime files, or say once that an
// archive without package 30000 needs an installed copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "tests/stub/fixtures.h"
#include "tests/tools/zpa_harness.h"
#include "tools/lxmake/lx_module.h"

#ifdef ZPA_WITH_STUB

namespace {

using zpatest::Zpa;

// Builds self-extractors with the real zpa in a scratch directory and checks its exit code, its
// messages and the files it leaves. The fixture lays out a small application folder and a complete
// runtime, and the tests add runtimes and stubs that differ from these in a chosen way. Tables of
// cases then go through Zpa, which runs in the scratch root, so the relative names in them resolve
// there. A refusal case runs twice, first plain and then with --no-check, and must remove its
// setup.exe at the end, because Outputs() looks at the same root for the next case.
std::string Module(const std::string& description, lxmake::Layout layout = lxmake::Layout::DOS_STUB) {
  lxmake::ModulePlan plan;
  plan.description = description;
  plan.layout = layout;
  return lxmake::MakeModule(plan);
}

// GoogleTest constructs the fixture anew for each TEST_F, so runtimes and outputs of one test are
// not seen by another.
class SelfExtractorChecks : public ::testing::Test {
 protected:
  SelfExtractorChecks() : s_("sfx-checks") {
    zpint::WriteFile(s_.Path("app/readme.txt"), "read me\n");
    WriteRuntime("rt", stubtest::InstallerModule("1.0.8"));
  }

  // Writes the full set of five files, of which only TESMOR.EXE varies. Callers make a fault by
  // passing another program or by removing or renaming files afterwards, so a runtime differs from
  // a good one only where the test says.
  void WriteRuntime(const std::string& dir, const std::string& program) {
    zpint::WriteFile(s_.Path(dir + "/TESMOR.EXE"), program);
    zpint::WriteFile(s_.Path(dir + "/ZPARTL.DLL"), "runtime library");
    zpint::WriteFile(s_.Path(dir + "/TESMOR.HLP"), "help");
    zpint::WriteFile(s_.Path(dir + "/TESMOR.TMF"), "messages");
    zpint::WriteFile(s_.Path(dir + "/TESMOR.INI"), "[Tesmor]\n");
  }

  // What the scratch root holds besides the inputs.
  std::vector<std::string> Outputs() {
    std::vector<std::string> out;
    // The .zpa- prefix is counted along with setup.exe, so a leftover under such a name fails the
    // checks too. Other entries, finished.exe among them, are passed over and need no cleaning up.
    for (const std::string& e : zpint::Entries(s_.root()))
      if (e == "setup.exe" || e.compare(0, 5, ".zpa-") == 0) out.push_back(e);
    return out;
  }

  zpint::Scratch s_;
};

TEST_F(SelfExtractorChecks, RefusesWhatCannotWorkAndNoCheckWritesItAnyway) {
  // Runtimes with one fault each.
  WriteRuntime("rt-old", stubtest::InstallerModule("0.9.13"));
  // Vendor and version are in order here, so the NE header alone must cause the refusal.
  WriteRuntime("rt-ne", Module(lxmake::Description("Tesmor Project", "1.0.8", " x"),
                               lxmake::Layout::NE_HEADER));
  WriteRuntime("rt-script", "#!/bin/sh\necho installer\n");
  // The text between @# and #@ has no colon and no version, while the module itself is a proper LX
  // one.
  WriteRuntime("rt-noversion", Module("@#Tesmor Project#@ Tesmor installer"));
  WriteRuntime("rt-nodll", stubtest::InstallerModule("1.0.8"));
  std::remove(s_.Path("rt-nodll/ZPARTL.DLL").c_str());
  WriteRuntime("rt-noexe", stubtest::InstallerModule("1.0.8"));
  std::remove(s_.Path("rt-noexe/TESMOR.EXE").c_str());
  // The case passes the parent, deep, as the package directory, which is how the program comes to
  // be stored as bin\TESMOR.EXE.
  WriteRuntime("deep/bin", stubtest::InstallerModule("1.0.8"));
  // Stubs that are none, whatever their names say.
  zpint::WriteFile(s_.Path("script-stub"), "#!/bin/sh\necho setup\n", 0755);
  zpint::WriteFile(s_.Path("tesmor-stub"), zpint::ReadFile("/bin/ls"), 0755);
  // Starts with MZ and has the words that follow #@, but lacks the @#vendor:version part before
  // them.
  zpint::WriteFile(s_.Path("marker-only"),
                   "MZ text #@ Tesmor self-extracting archive EXE stub and more", 0755);
  // The whole description, but not where an executable keeps one.
  const std::string description =
      std::string("@#") + ZP_VENDOR + ":1.0.8#@ Tesmor self-extracting archive EXE stub";
  zpint::WriteFile(s_.Path("described-script"), "#!/bin/sh\n# " + description + "\n", 0755);
  // Appending leaves the real program as it was and puts the description behind its end, so a
  // plain search of the bytes would find it there.
  zpint::WriteFile(s_.Path("described-program"),
                   zpint::ReadFile("/bin/true") + description + '\0', 0755);
  zpint::WriteFile(s_.Path("installer-as-stub"), stubtest::InstallerModule("1.0.8"), 0755);
  // An ASSERT, since a case below needs this file as its stub. Its name is not setup.exe, so
  // Outputs() does not count it.
  ASSERT_EQ(Zpa({"create", "finished.exe", "--stub", STUB_PATH, "-p", "1", "app", "-p", "30000",
                 "rt"},
                s_.root())
                .exitCode,
            0);

  // The options follow a fixed start of the command line, and says is the text expected right
  // after "zpa: " on standard error.
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::string says;
  };
  const std::string stub = STUB_PATH;
  // Each row has a single fault: a bad stub is paired with the complete runtime rt, and a bad
  // runtime with the built stub or --sfx. A refusal for some other reason would therefore show up
  // as a wrong message.
  const std::vector<Case> cases = {
      {"a shell script as stub", {"--stub", "script-stub", "-p", "30000", "rt"},
       "script-stub: is not a Tesmor stub"},
      {"a program named like the stub", {"--stub", "tesmor-stub", "-p", "30000", "rt"},
       "tesmor-stub: is not a Tesmor stub: it does not carry the stub's module description"},
      {"the marker without vendor and version", {"--stub", "marker-only", "-p", "30000", "rt"},
       "marker-only: is not a Tesmor stub"},
      {"a script that holds the description", {"--stub", "described-script", "-p", "30000", "rt"},
       "described-script: is not a Tesmor stub"},
      {"a program that holds the description outside its note",
       {"--stub", "described-program", "-p", "30000", "rt"}, "described-program: is not a Tesmor stub"},
      {"zpa itself, which holds the description's words", {"--stub", ZPA_PATH, "-p", "30000", "rt"},
       "is not a Tesmor stub"},
      {"an LX module with another description", {"--stub", "installer-as-stub", "-p", "30000", "rt"},
       "installer-as-stub: is not a Tesmor stub"},
      {"a finished self-extractor as stub", {"--stub", "finished.exe", "-p", "30000", "rt"},
       "finished.exe: already carries an archive"},
      {"TESMOR.EXE too old", {"--stub", stub, "-p", "30000", "rt-old"},
       "rt-old/TESMOR.EXE: package 30000's TESMOR.EXE is version 0.9.13, older than 0.9.14"},
      {"TESMOR.EXE not LX", {"--stub", stub, "-p", "30000", "rt-ne"},
       "rt-ne/TESMOR.EXE: package 30000's TESMOR.EXE is not an LX module"},
      {"TESMOR.EXE a script", {"--sfx", "-p", "30000", "rt-script"},
       "rt-script/TESMOR.EXE: package 30000's TESMOR.EXE is not an LX module"},
      {"TESMOR.EXE without a version", {"--stub", stub, "-p", "30000", "rt-noversion"},
       "rt-noversion/TESMOR.EXE: package 30000's TESMOR.EXE carries no version in its module "
       "description"},
      {"no ZPARTL.DLL", {"--stub", stub, "-p", "30000", "rt-nodll"},
       "package 30000 has no ZPARTL.DLL, which the stub needs"},
      {"no TESMOR.EXE", {"--sfx", "-p", "30000", "rt-noexe"},
       "package 30000 has no TESMOR.EXE, which the stub needs"},
      {"the runtime one level down", {"--stub", stub, "-p", "30000", "deep"},
       "package 30000 holds TESMOR.EXE as bin\\TESMOR.EXE, but the stub needs it at the top"},
      {"a path prefix", {"--stub", stub, "--prefix", "APP\\", "-p", "30000", "rt"},
       "package 30000: the path prefix APP\\ would put the runtime files into APP\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first row, for example, becomes: create setup.exe -p 1 app --stub script-stub -p 30000
    // rt.
    std::vector<std::string> args = {"create", "setup.exe", "-p", "1", "app"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    zpint::RunResult r = Zpa(args, s_.root());
    EXPECT_EQ(r.exitCode, 1) << r.err;
    // A search, not a comparison, because several rows give only the start of the message. The row
    // for zpa itself leaves out the path: it looks for "zpa: is not a Tesmor stub", which also
    // matches the end of a path to zpa followed by the colon.
    EXPECT_NE(r.err.find("zpa: " + c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was written to setup.exe; --no-check writes"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(Outputs().empty()) << "output not written";

    // The command is otherwise unchanged, so the different outcome can only come from --no-check.
    args.push_back("--no-check");
    zpint::RunResult anyway = Zpa(args, s_.root());
    EXPECT_EQ(anyway.exitCode, 0) << anyway.err;
    // Comparing the whole list also shows that no .zpa- entry stays behind after a successful run.
    EXPECT_EQ(Outputs(), std::vector<std::string>{"setup.exe"});
    // Without this the next row would find setup.exe after its refusal and fail the check for an
    // empty list.
    std::remove(s_.Path("setup.exe").c_str());
  }
}

// An OS/2 stub is an LX module whose description is the stub's.
TEST_F(SelfExtractorChecks, TakesAnLxStubByItsModuleDescription) {
  // Module() uses its default layout, a DOS header leading to an LX header, so this differs from
  // installer-as-stub above in the description and not in the kind of file.
  zpint::WriteFile(s_.Path("os2-stub.exe"),
                   Module(std::string("@#") + ZP_VENDOR +
                          ":1.0.8#@ Tesmor self-extracting archive EXE stub"),
                   0755);
  zpint::RunResult r = Zpa({"create", "setup.exe", "--stub", "os2-stub.exe", "-p", "1", "app",
                            "-p", "30000", "rt"},
                           s_.root());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST_F(SelfExtractorChecks, WarnsOfWhatTheInstallerMayMissAndBuildsIt) {
  // 0.9.14 is the lowest version accepted; rt-old in the test above has 0.9.13, so the two tests
  // cover both sides of the limit.
  WriteRuntime("rt-lower", stubtest::InstallerModule("0.9.14"));
  for (const char* name : {"TESMOR.EXE", "ZPARTL.DLL"}) {
    std::string lower = name;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::rename(s_.Path(std::string("rt-lower/") + name).c_str(),
                s_.Path("rt-lower/" + lower).c_str());
  }
  // Only these two may appear in the warning. If the lower-case names were not recognized,
  // TESMOR.EXE and ZPARTL.DLL would be missed as well.
  std::remove(s_.Path("rt-lower/TESMOR.HLP").c_str());
  std::remove(s_.Path("rt-lower/TESMOR.INI").c_str());
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::string warning;  // empty: none
  };
  const std::vector<Case> cases = {
      {"a complete runtime", {"-p", "30000", "rt"}, ""},
      {"lower-case names, 0.9.14, two files missing", {"-p", "30000", "rt-lower"},
       "zpa: warning: package 30000 lacks TESMOR.HLP, TESMOR.INI of the installer's five "
       "runtime files"},
      {"no runtime package", {},
       "zpa: warning: the archive has no package 30000 with the installer's runtime files, so "
       "it installs only where Tesmor 0.9.14 or later is already installed"},
      {"no runtime package, quiet", {"-q"}, ""},
  };
  // setup.exe is not removed between rows, so from the second row on create must also replace an
  // existing output.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"create", "setup.exe", "--sfx", "-p", "1", "app"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    zpint::RunResult r = Zpa(args, s_.root());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    if (c.warning.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      // rfind with position 0 matches only at the start, so nothing may come before the warning,
      // though more text may follow it on the line.
      EXPECT_EQ(r.err.rfind(c.warning, 0), 0u) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
    }
    // A warning must not cost the archive anything: the finished file still has to verify.
    EXPECT_EQ(Zpa({"verify", "setup.exe"}, s_.root()).exitCode, 0);
  }
}

}  // namespace

#endif  // ZPA_WITH_STUB
