// The built tesmor-stub on a desktop: an X server of the test's own
// (Xvfb), the stub's windows found, measured, photographed and answered
// with xdotool and import, as a user would meet them. The same runs
// without a display server use the terminal.
//
// The screenshots stay in the build tree as artefacts (see
// ZP_ARTIFACTS_DIR): progress-window.png and message-box.png.
#include <gtest/gtest.h>

#include <bzlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "archive/writer/writer.h"
#include "tests/desktop/screenshot.h"
#include "tests/desktop/virtual_display.h"
#include "tests/desktop/x_window.h"
#include "tests/support/scratch.h"
#include "tests/support/stub_scratch.h"
#include "tests/stub/fixtures.h"

namespace {

using zpdesk::Geometry;
using zpint::Os2;

// Odd differences to the window's size, so that a position counted from
// the top instead of the bottom shows: the progress window belongs at
// x = (1025 - 600) / 2 = 212 and y = (769 - 80) / 2 = 344 from the bottom,
// that is 769 - 344 - 80 = 345 from the top.
constexpr int SCREEN_WIDTH = 1025;
constexpr int SCREEN_HEIGHT = 769;
constexpr int PROGRESS_LEFT = 212, PROGRESS_TOP = 345;

const std::string PROGRESS_TEXT = "Please wait while Tesmor unpacks itself...";
const std::string TITLE = "Tesmor: Error";

std::string NeedInstallText() {
  return "To install this archive, you need to install Tesmor 0.9.14 or higher first. " +
         stubtest::DownloadHint();
}

// A help file that takes a while to unpack: a few megabytes that barely
// compress, written this many times over (each entry replaces the last).
constexpr size_t HELP_BYTES = 4u << 20;
constexpr int HELP_COPIES = 6;

std::string NoiseCompressed(std::string* plain) {
  plain->resize(HELP_BYTES);
  unsigned long long s = 0x9E3779B97F4A7C15ull;
  for (char& c : *plain) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    c = static_cast<char>(s >> 32);
  }
  std::string packed(plain->size() + plain->size() / 50 + 1024, '\0');
  unsigned int size = static_cast<unsigned int>(packed.size());
  int rc = BZ2_bzBuffToBuffCompress(&packed[0], &size, &(*plain)[0],
                                    static_cast<unsigned int>(plain->size()), 9, 0, 0);
  if (rc != BZ_OK) throw std::runtime_error("bzip2 failed");
  packed.resize(size);
  return packed;
}

class DesktopStub : public ::testing::Test, protected zpint::StubScratch {
 protected:
  DesktopStub() : StubScratch("desktop") {}

  void SetUp() override {
    std::string missing = zpdesk::MissingDesktopParts();
    if (!missing.empty()) GTEST_SKIP() << missing;
    x_ = std::make_unique<zpdesk::VirtualDisplay>(SCREEN_WIDTH, SCREEN_HEIGHT, s_.Path("xvfb.log"));
    ASSERT_FALSE(x_->name().empty()) << "Xvfb did not start:\n" << zpint::ReadFile(s_.Path("xvfb.log"));
    zpint::MakeDirs(ZP_ARTIFACTS_DIR);
  }

  // Nothing installed; `display` empty: no display server named.
  std::map<std::string, std::string> Env(const std::string& display, bool echo = false) {
    std::map<std::string, std::string> env = StubEnv();
    // No accessibility bus in the test's session: keep the toolkit from
    // looking for one.
    env["NO_AT_BRIDGE"] = "1";
    if (!display.empty()) env["DISPLAY"] = display;
    if (echo) env["OS2_PM_ECHO"] = "1";
#ifdef ZP_SANITIZED
    // What the toolkit's libraries keep to the end is theirs.
    env["LSAN_OPTIONS"] = "suppressions=" ZP_LSAN_SUPPRESSIONS ":print_suppressions=0";
#endif
    return env;
  }

  // The stub with an archive that carries the runtime package, whose help
  // file keeps the worker busy for a few seconds.
  std::string SlowSetup() {
    std::string plain;
    std::string packed = NoiseCompressed(&plain);
    zpwriter::ArchivePlan plan;
    plan.script = "install script";
    zpwriter::PackagePlan runtime;
    runtime.index = 30000;
    auto add = [&](const std::string& name, const std::string& bytes) {
      zpwriter::EntryPlan e;
      e.name = name;
      e.source = zpwriter::SourceOf(bytes);
      runtime.entries.push_back(e);
      return &runtime.entries.back();
    };
    add("TESMOR.EXE", stubtest::InstallerModule("1.0.8"));
    add("ZPARTL.DLL", "runtime library");
    for (int i = 0; i < HELP_COPIES; ++i) add("TESMOR.HLP", plain)->rawData = zpwriter::SourceOf(packed);
    add("TESMOR.TMF", "messages");
    add("TESMOR.INI", "[Tesmor]\n");
    plan.packages.push_back(runtime);
    plan.stub = zpwriter::SourceOf(zpint::ReadFile(STUB_PATH));
    std::string path = start + "/setup.exe";
    zpwriter::FileSink sink(path);
    std::string error;
    if (!zpwriter::WriteArchive(plan, sink, nullptr, &error) || !sink.close())
      throw std::runtime_error("archive writer: " + error);
    chmod(path.c_str(), 0755);
    return path;
  }

  // The stub with an archive that lacks the runtime package: with nothing
  // installed, its run ends in the need-install message.
  std::string NeedInstallSetup() {
    stubtest::ArchiveContents c;
    c.runtimePackage = false;
    c.stub = zpint::ReadFile(STUB_PATH);
    std::string path = start + "/setup.exe";
    zpint::WriteFile(path, stubtest::RuntimeArchive(c), 0755);
    return path;
  }

  // The stub's visible windows named `name`, once there are any; empty when
  // the stub ended first or nothing came within 60 seconds.
  std::vector<std::string> WaitForWindows(const zpint::Child& child, const std::string& name = "") {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      std::vector<std::string> found = x_->StubWindows(name);
      if (!found.empty() || zpdesk::HasEnded(child)) return found;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
  }

  // Takes the window's picture twice: as a PNG artefact for people, and
  // as a PPM to measure.
  zpdesk::Image Screenshot(const std::string& window, const std::string& artefact) {
    std::string ppm = s_.Path(artefact + ".ppm");
    zpint::RunResult shot = x_->Tool("import", {"-window", window, "-depth", "8", "ppm:" + ppm});
    EXPECT_EQ(shot.exitCode, 0) << shot.err;
    x_->Tool("import", {"-window", window, std::string(ZP_ARTIFACTS_DIR) + "/" + artefact + ".png"});
    return zpdesk::ReadPpm(ppm);
  }

  std::string StartedModule() {
    std::string record = zpint::ReadFile(s_.Path("record.txt"));
    size_t at = record.find("module=");
    if (at == std::string::npos) return "";
    return record.substr(at + 7, record.find('\n', at) - at - 7);
  }

  std::unique_ptr<zpdesk::VirtualDisplay> x_;
};

// The toolkit complains on standard error when it is misused.
void ExpectNoToolkitComplaints(const std::string& err) {
  for (const char* word : {"CRITICAL", "WARNING **", "Gtk-", "Gdk-", "GLib-"})
    EXPECT_EQ(err.find(word), std::string::npos) << err;
}

TEST_F(DesktopStub, ProgressWindowStandsCentredAndPaintedWhileTheWorkerUnpacks) {
  std::string exe = SlowSetup();
  zpint::Child child = zpint::Start(exe, {}, start, Env(x_->name(), true), s_.Path("stub"));
  std::vector<std::string> found = WaitForWindows(child);
  ASSERT_EQ(found.size(), 1u) << "no progress window while unpacking\n"
                              << zpint::ReadFile(child.errPath);
  const std::string window = found[0];
  Geometry g = zpdesk::WindowGeometry(*x_, window);
  zpdesk::Image shot = Screenshot(window, "progress-window");
  bool stillThere = !x_->StubWindows().empty() && !zpdesk::HasEnded(child);
  std::string focus = x_->Tool("xdotool", {"getwindowfocus"}).out;

  EXPECT_EQ(g.width, 600);
  EXPECT_EQ(g.height, 80);
  EXPECT_EQ(g.x, PROGRESS_LEFT);
  EXPECT_EQ(g.y, PROGRESS_TOP);
  EXPECT_EQ(focus, window + "\n") << "the window was not activated";

  if (zpdesk::XWindow::Available()) {
    zpdesk::XWindow w(x_->name(), window);
    EXPECT_EQ(w.Text("WM_CLASS"), std::string("tesmor\0Tesmor\0", 14));
    std::vector<std::string> state = w.Atoms("_NET_WM_STATE");
    for (const char* hint : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
      EXPECT_NE(std::find(state.begin(), state.end(), hint), state.end()) << hint;
    // Motif hints: flags (2: decorations given), functions, decorations.
    std::vector<long> motif = w.Values("_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 3u) << "no decoration hints: a title bar would be drawn";
    EXPECT_TRUE(motif[0] & 2);
    EXPECT_EQ(motif[2], 0) << "decorated by the window manager";
  }

  // Black text on white, centred both ways inside a dialog border.
  ASSERT_EQ(shot.width, 600);
  ASSERT_EQ(shot.height, 80);
  EXPECT_TRUE(stillThere) << "the unpacking ended before the picture was taken";
  const int border = 3;
  int inside = (600 - 2 * border) * (80 - 2 * border);
  int white = zpdesk::CountColour(shot, border, border, 600 - border, 80 - border, 255, 255, 255);
  EXPECT_GT(white, inside * 9 / 10) << "not white";
  EXPECT_LT(shot.Luma(0, 0), 128) << "no dark outline";
  EXPECT_LT(shot.Luma(0, 40), 128);
  zpdesk::Box text = zpdesk::DarkPixels(shot, border, border, 600 - border, 80 - border, 80);
  ASSERT_FALSE(text.empty()) << "no text painted";
  EXPECT_NEAR((text.left + text.right) / 2.0, 300.0, 3.0) << "not centred across";
  EXPECT_NEAR((text.top + text.bottom) / 2.0, 40.0, 3.0) << "not centred up and down";
  // A 9-point face at 96 dots per inch: about 12 pixels from ascender to
  // descender; the line runs a few hundred pixels.
  EXPECT_GE(text.bottom - text.top, 8);
  EXPECT_LE(text.bottom - text.top, 16);
  EXPECT_GT(text.right - text.left, 200);
  EXPECT_LT(text.right - text.left, 400);

  // The worker's result reaches the loop as on the terminal: the window
  // goes, the carried copy is started from the private directory and
  // removed again.
  zpint::RunResult r = zpint::Wait(child, 120);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find(PROGRESS_TEXT + "\n"), 0u) << r.err;  // the echo, once
  EXPECT_EQ(r.err.find(PROGRESS_TEXT, 1), std::string::npos) << r.err;
  ExpectNoToolkitComplaints(r.err);
  std::string module = StartedModule();
  EXPECT_EQ(module.compare(0, tmp.size() + 8, tmp + "/tesmor-"), 0) << module;
  EXPECT_TRUE(zpint::Entries(tmp).empty()) << "left in the temporary directory";
  EXPECT_TRUE(x_->StubWindows().empty());
}

// Each way out of the message box counts as its OK button: the exit code
// is MBID_OK, 1.
TEST_F(DesktopStub, MessageBoxShowsTheErrorUntilTheUserAnswersIt) {
  std::string exe = NeedInstallSetup();
  struct Way {
    const char* name;
    bool echo;
  };
  for (const Way& way : {Way{"Return", true}, Way{"Escape", false}, Way{"close", false}}) {
    SCOPED_TRACE(way.name);
    if (std::string(way.name) == "close" && !zpdesk::XWindow::Available()) continue;
    zpint::Child child = zpint::Start(exe, {}, start, Env(x_->name(), way.echo),
                                      s_.Path(std::string("box-") + way.name));
    std::vector<std::string> found = WaitForWindows(child, "^" + TITLE + "$");
    ASSERT_EQ(found.size(), 1u) << "no message box titled \"" << TITLE << "\"\n"
                                << zpint::ReadFile(child.errPath);
    const std::string box = found[0];
    // It waits for the user.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(zpdesk::HasEnded(child)) << "the box did not wait";
    Geometry g = zpdesk::WindowGeometry(*x_, box);
    EXPECT_NEAR(g.x + g.width / 2.0, SCREEN_WIDTH / 2.0, 2.0) << "not centred";
    EXPECT_NEAR(g.y + g.height / 2.0, SCREEN_HEIGHT / 2.0, 2.0) << "not centred";
    // Wrapped: wider than an icon and a button, narrower than one long line.
    EXPECT_GT(g.width, 300);
    EXPECT_LT(g.width, 800);

    if (way.echo && zpdesk::XWindow::Available()) {
      zpdesk::XWindow w(x_->name(), box);
      std::vector<std::string> state = w.Atoms("_NET_WM_STATE");
      EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_MODAL"), state.end());
      EXPECT_EQ(w.Atoms("_NET_WM_WINDOW_TYPE"),
                std::vector<std::string>{"_NET_WM_WINDOW_TYPE_DIALOG"});
    }
    if (way.echo) {
      zpdesk::Image shot = Screenshot(box, "message-box");
      EXPECT_GT(zpdesk::CountRed(shot), 100) << "no error icon";
      EXPECT_FALSE(zpdesk::DarkPixels(shot, 0, 0, shot.width, shot.height, 80).empty())
          << "no text";
    }
    if (std::string(way.name) == "close") {
      EXPECT_TRUE(zpdesk::XWindow(x_->name(), box).RequestClose());
    } else {
      x_->Tool("xdotool", {"windowfocus", box});
      x_->Tool("xdotool", {"key", way.name});
    }
    zpint::RunResult r = zpint::Wait(child, 60);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    ExpectNoToolkitComplaints(r.err);
    // The texts shown (the box's alone: with nothing to unpack there is
    // no progress window), as the echo wrote them; without the echo the
    // desktop writes nothing, where the terminal would.
    if (way.echo) EXPECT_EQ(r.err, TITLE + "\n" + NeedInstallText() + "\n");
    else EXPECT_EQ(r.err.find(TITLE), std::string::npos) << r.err;
    EXPECT_TRUE(x_->StubWindows().empty());
  }
}

// With no display server named, or none answering, the same run writes
// the message to standard error and ends without waiting.
TEST_F(DesktopStub, WithoutADisplayServerTheTerminalShowsTheMessage) {
  std::string exe = NeedInstallSetup();
  for (const char* display : {"", ":65000"}) {
    SCOPED_TRACE(std::string("DISPLAY=") + display);
    zpint::RunResult r = zpint::Run(exe, {}, start, Env(display));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(TITLE + "\n" + NeedInstallText() + "\n"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(x_->StubWindows().empty());
}

}  // namespace
