// `zpa create --sfx` takes the stub found relative to zpa's own executable:
// the private program directory of an install (libexec/tesmor/ beside bin/)
// or zpa's own directory (the build tree), never PATH or the working
// directory, and it says where it looked when neither holds one.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/tools/zpa_harness.h"

#ifdef ZPA_WITH_STUB

namespace {

class DefaultStub : public ::testing::Test {
 protected:
  DefaultStub() : s_("default-stub") {
    zpint::WriteFile(s_.Path("in/a.txt"), "alpha\n");
    env_ = {{"PATH", "/usr/bin:/bin"}, {"HOME", s_.root()}};
  }

  // Runs the zpa at `program` (a copy or a link) to make `out` with --sfx.
  zpint::RunResult Sfx(const std::string& program, const std::string& out) {
    return zpint::Run(program, {"create", out, "--sfx", "-p", "1", "in"}, s_.root(), env_);
  }

  zpint::Scratch s_;
  std::map<std::string, std::string> env_;
};

TEST_F(DefaultStub, IsTheBuiltStubBesideZpaWhereverZpaIsCalledFrom) {
  ASSERT_EQ(zpatest::Zpa({"create", "by-stub.exe", "--stub", STUB_PATH, "-p", "1", "in"},
                         s_.root()).exitCode, 0);
  zpint::RunResult direct = zpatest::Zpa({"create", "by-sfx.exe", "--sfx", "-p", "1", "in"},
                                         s_.root());
  ASSERT_EQ(direct.exitCode, 0) << direct.err;
  EXPECT_EQ(zpint::ReadFile(s_.Path("by-sfx.exe")), zpint::ReadFile(s_.Path("by-stub.exe")));
  EXPECT_EQ(access(s_.Path("by-sfx.exe").c_str(), X_OK), 0);

  // A link elsewhere, and a tesmor-stub in the working directory and on
  // PATH that must not be taken.
  zpint::WriteFile(s_.Path("tesmor-stub"), "not the stub", 0755);
  zpint::MakeDirs(s_.Path("links"));
  ASSERT_EQ(symlink(ZPA_PATH, s_.Path("links/zpa").c_str()), 0);
  env_["PATH"] = s_.root() + ":/usr/bin:/bin";
  zpint::RunResult linked = Sfx(s_.Path("links/zpa"), "by-link.exe");
  ASSERT_EQ(linked.exitCode, 0) << linked.err;
  EXPECT_EQ(zpint::ReadFile(s_.Path("by-link.exe")), zpint::ReadFile(s_.Path("by-stub.exe")));
}

TEST_F(DefaultStub, FollowsACopiedZpaToTheInstalledOrTheBuildLayout) {
  std::string zpa = s_.Path("prefix/bin/zpa");
  zpint::WriteFile(zpa, zpint::ReadFile(ZPA_PATH), 0755);
  std::string stub = zpint::ReadFile(STUB_PATH);

  zpint::RunResult none = Sfx(zpa, "none.exe");
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.err.find("looked for " + s_.Path("prefix/libexec/tesmor/tesmor-stub") +
                          " and " + s_.Path("prefix/bin/tesmor-stub")),
            std::string::npos)
      << none.err;
  EXPECT_NE(none.err.find("--stub FILE"), std::string::npos) << none.err;
  EXPECT_FALSE(zpint::Exists(s_.Path("none.exe")));

  struct Layout {
    const char* stubAt;
    const char* name;
  };
  for (const Layout& layout : {Layout{"prefix/libexec/tesmor/tesmor-stub", "installed"},
                               Layout{"prefix/bin/tesmor-stub", "build tree"}}) {
    SCOPED_TRACE(layout.name);
    zpint::WriteFile(s_.Path(layout.stubAt), stub, 0755);
    std::string out = std::string(layout.name) + ".exe";
    zpint::RunResult made = Sfx(zpa, out);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(zpint::ReadFile(s_.Path(out)).compare(0, stub.size(), stub), 0);
    ASSERT_EQ(unlink(s_.Path(layout.stubAt).c_str()), 0);
  }
}

}  // namespace

#endif  // ZPA_WITH_STUB
