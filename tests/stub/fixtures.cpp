// Test fixtures of the stub's unit tests (see fixtures.h).
#include "tests/stub/fixtures.h"

#include <cstdio>
#include <stdexcept>

#include "archive/writer/writer.h"
#include "tools/lxmake/lx_module.h"

namespace stubtest {

// The version reaches the module only through the description string. The rest of the plan keeps
// its defaults, so two modules made here differ in nothing but that text.
std::string InstallerModule(const std::string& version) {
  lxmake::ModulePlan plan;
  plan.description = lxmake::Description("Tesmor Project", version, " Tesmor installer");
  return lxmake::MakeModule(plan);
}

std::string RuntimeArchive(const ArchiveContents& contents) {
  zpwriter::ArchivePlan plan;
  plan.script = "install script";
  zpwriter::PackagePlan sample;
  sample.index = 1;
  sample.entries.push_back({});
  sample.entries.back().name = "readme.txt";
  sample.entries.back().source = zpwriter::SourceOf(std::string("sample file\n"));
  plan.packages.push_back(sample);
  // Without this block the archive still holds package 1, so a test can tell an archive that lacks
  // the runtime from no archive at all.
  if (contents.runtimePackage) {
    zpwriter::PackagePlan runtime;
    runtime.index = 30000;
    auto add = [&](const std::string& name, const std::string& bytes) {
      zpwriter::EntryPlan e;
      e.name = name;
      e.source = zpwriter::SourceOf(bytes);
      runtime.entries.push_back(e);
    };
    // With empty bytes the entry is left out rather than written empty, and the package then has
    // four files instead of five.
    if (!contents.tesmorExe.empty()) add("TESMOR.EXE", contents.tesmorExe);
    add("ZPARTL.DLL", contents.library.empty() ? "runtime library" : contents.library);
    // This changes whichever entry was added last, so it has to stay directly behind the line that
    // adds ZPARTL.DLL.
    if (contents.damagedLibrary) runtime.entries.back().checksum = 0x0BADC0DE;
    add("TESMOR.HLP", "help");
    add("TESMOR.TMF", "messages");
    add("TESMOR.INI", "[Tesmor]\n" + contents.marker);
    plan.packages.push_back(runtime);
  }
  if (!contents.stub.empty()) plan.stub = zpwriter::SourceOf(contents.stub);
  zpwriter::MemorySink sink;
  std::string error;
  // Throwing ends the test with the writer's own message; otherwise it would go on with incomplete
  // bytes and fail somewhere less telling.
  if (!zpwriter::WriteArchive(plan, sink, nullptr, &error))
    throw std::runtime_error("archive writer: " + error);
  return std::string(sink.bytes.begin(), sink.bytes.end());
}

std::string SelfExtractor(const std::string& version) {
  ArchiveContents c;
  c.runtimePackage = !version.empty();
  c.tesmorExe = version.empty() ? std::string() : InstallerModule(version);
  // The stub is 1002 bytes that merely begin like an executable: enough to move the archive away
  // from offset 0.
  c.stub = std::string("MZ") + std::string(1000, 'x');
  return RuntimeArchive(c);
}

std::string DownloadHint() {
  return std::string("The latest Tesmor can be obtained from ") + ZP_DOWNLOAD_URL + " ";
}

std::string PrivateName(int n) {
  // Two digits and the terminator fill this array. The mask keeps the number to two digits, so 1
  // gives "tesmor-" and eight times "01", while 256 gives the same name as 0.
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", n & 0xFF);
  std::string name = "tesmor-";
  for (int i = 0; i < 8; ++i) name += hex;
  return name;
}

std::string RuntimeDir(int n) { return PrivateName(n) + "\\runtime"; }

}  // namespace stubtest
