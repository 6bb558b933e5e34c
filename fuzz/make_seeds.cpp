// Writes the seed corpora of the fuzz targets with the project's archive
// writer and LX module maker: make_seeds DIR writes DIR/<target>/<name>.
// The seeds are kept small (a few kilobytes at most) so that they live in
// the repository; the committed ones under fuzz/corpus/ were made by this
// program.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "archive/writer/writer.h"
#include "common/package_index.h"
#include "tools/lxmake/lx_module.h"

using namespace zpwriter;

namespace {

std::string g_dir;
int g_failures = 0;

void Save(const std::string& target, const std::string& name, const std::string& bytes) {
  std::string dir = g_dir + "/" + target;
  ::mkdir(g_dir.c_str(), 0755);
  ::mkdir(dir.c_str(), 0755);
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ++g_failures;
}

std::string Text(size_t size, unsigned seed) {
  static const char SEED_WORDS[][8] = {"tesmor ", "zpa ", "file\n", "data ", "0123 ", "pack "};
  std::string s;
  unsigned x = seed * 2654435761u + 1;
  while (s.size() < size) {
    x = x * 1103515245u + 12345u;
    s += SEED_WORDS[(x >> 16) % 6];
  }
  s.resize(size);
  return s;
}

EntryPlan Entry(const std::string& name, const std::string& content, int16_t method) {
  EntryPlan e = EntryOf(name, content, method);
  e.level = 1;  // the smallest block: seeds stay quick to decode
  return e;
}

void SaveArchive(const std::string& name, const ArchivePlan& plan) {
  MemorySink sink;
  std::string error;
  if (!WriteArchive(plan, sink, nullptr, &error)) {
    std::fprintf(stderr, "make_seeds: %s: %s\n", name.c_str(), error.c_str());
    ++g_failures;
    return;
  }
  Save("archive", name, std::string(sink.bytes.begin(), sink.bytes.end()));
}

std::string Module(const std::string& version) {
  lxmake::ModulePlan m;
  m.description = lxmake::Description("Tesmor Project", version, " Tesmor installer");
  return lxmake::MakeModule(m);
}

void ArchiveSeeds() {
  // Several packages, both methods, a path below the target.
  ArchivePlan rich;
  rich.revision = 4;
  rich.script = "install script\n";
  rich.extendedData = {1, 2, 3, 4, 5, 6, 7, 8};
  PackagePlan p1;
  p1.index = 1;
  p1.entries = {Entry("readme.txt", Text(300, 1), METHOD_STORED),
                Entry("sub\\data.bin", Text(700, 2), METHOD_BZIP2)};
  PackagePlan p2;
  p2.index = STUB_PACKAGE_INDEX;
  p2.entries = {Entry("TESMOR.EXE", Module("1.0.8"), METHOD_BZIP2),
                Entry("zpartl.dll", Text(100, 3), METHOD_STORED),
                Entry("tesmor.ini", "", METHOD_STORED)};
  rich.packages = {p1, p2};
  SaveArchive("rich_rev4.zpa", rich);

  ArchivePlan plain;
  plain.revision = 3;
  PackagePlan only;
  only.index = 2;
  only.entries = {Entry("a.txt", "abc", METHOD_STORED), Entry("b.txt", Text(64, 4), METHOD_BZIP2)};
  plain.packages = {only};
  SaveArchive("plain_rev3.zpa", plain);

  // Appended to an LX module, with a trailer.
  ArchivePlan appended = plain;
  appended.stub = SourceOf(Module("1.0.8"));
  appended.pathPrefix = "sub\\";
  SaveArchive("appended.exe", appended);

  // Names that try to leave the target or reach what is planted there.
  ArchivePlan hostile;
  hostile.revision = 3;
  PackagePlan h;
  h.index = 7;
  for (const char* n : {"..\\up.txt", "\\rooted.txt", "C:escape.txt", "sub\\..\\..\\x", "link\\in.txt",
                        "planted", "fifo", "kept", "SUB\\case.txt", ".\\dot.txt", "sub\\\\two"})
    h.entries.push_back(Entry(n, "x", METHOD_STORED));
  hostile.packages = {h};
  SaveArchive("hostile_names.zpa", hostile);

  // A small entry that decodes to far more than it declares.
  ArchivePlan bomb;
  bomb.revision = 3;
  PackagePlan b;
  b.index = 3;
  EntryPlan big = Entry("bomb.bin", std::string(200000, 'A'), METHOD_BZIP2);
  big.fileSize = 10;
  b.entries = {big, Entry("after.txt", "after", METHOD_STORED)};
  bomb.packages = {b};
  SaveArchive("bomb.zpa", bomb);

  // Positions into the archive's own headers.
  ArchivePlan loop = plain;
  loop.packages[0].firstFilePosition = 0;
  SaveArchive("position_zero.zpa", loop);

  // Unknown method behind a good entry.
  ArchivePlan method = plain;
  method.packages[0].entries[1].method = 5;
  SaveArchive("method5.zpa", method);
}

void ProbeSeeds() {
  Save("probe", "lx_1.0.8.exe", Module("1.0.8"));
  Save("probe", "lx_0.9.13.exe", Module("0.9.13"));
  Save("probe", "lx_1.0.exe", Module("1.0"));
  lxmake::ModulePlan bare;
  bare.description = lxmake::Description("V", "0.10.0", "");
  bare.layout = lxmake::Layout::NO_DOS_HEADER;
  Save("probe", "lx_no_dos.exe", lxmake::MakeModule(bare));
  lxmake::ModulePlan dos;
  dos.layout = lxmake::Layout::DOS_PROGRAM;
  Save("probe", "dos.exe", lxmake::MakeModule(dos));
  lxmake::ModulePlan ne;
  ne.layout = lxmake::Layout::NE_HEADER;
  Save("probe", "ne.exe", lxmake::MakeModule(ne));
  lxmake::ModulePlan colon;
  colon.description = "@#vendor#@ text: 1.2.3";
  Save("probe", "colon_behind.exe", lxmake::MakeModule(colon));
  lxmake::ModulePlan longest;
  longest.description = lxmake::Description("V", "1.0.8", std::string(240, 't'));
  Save("probe", "lx_long.exe", lxmake::MakeModule(longest));
}

// FuzzedDataProvider's random-length string: a backslash doubles, and a
// backslash followed by another character ends the string.
std::string Field(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return out + "\\ ";
}

void ProfileSeed(const std::string& name, int action, const std::string& app, const std::string& key,
                 const std::string& value, const std::string& text) {
  // The action is taken from the last byte.
  Save("profile", name, Field(app) + Field(key) + Field(value) + text + std::string(1, char(action)));
}

void ProfileSeeds() {
  std::string ini = "; user profile\n[Tesmor]\nPath=D:\\TOOLS\\TESMOR\n\n[Other]\nKey=Value\n";
  ProfileSeed("set_existing", 0, "Tesmor", "Path", "C:\\NEW", ini);
  ProfileSeed("set_new_app", 0, "New", "K", "v", ini);
  ProfileSeed("remove_key", 1, "Tesmor", "Path", "", ini);
  ProfileSeed("remove_app", 2, "Other", "", "", ini);
  ProfileSeed("crlf", 0, "Tesmor", "Added", "1",
              "[Tesmor]\r\nPath=C:\\X\r\n[Tesmor]\r\nPath=second\r\n");
  ProfileSeed("no_final_newline", 0, "A", "B", "C", "before=app\n[A]\nB=old");
}

void CommandLineSeeds() {
  Save("command_line", "installer", "-I -S -dD:\\TOOLS\\INST D:\\DOWNLOAD\\SETUP.EXE");
  Save("command_line", "quoted", "-I \"D:\\MY FILES\\SETUP.EXE\"");
  Save("command_line", "empty_args", "a \"\" b\t\"\"\"\"c\"");
  Save("command_line", "unclosed", "x \"open quote  \\");
}

}  // namespace

// bzip2 streams behind the byte that chooses how the decoder is fed: the
// block sizes, runs long enough for the run-length steps, several blocks
// from data that shrink to a few hundred bytes, an empty stream.
void Bzip2Seeds() {
  struct Seed {
    const char* name;
    std::string data;
    int level;
    char shape;
  } seeds[] = {
      {"text_l1", Text(3000, 7), 1, 0},
      {"text_l9_whole", Text(2000, 8), 9, 16},
      {"runs_l1_small_out", std::string(600, 'a') + std::string(5, 'b') + std::string(300, 'c'), 1, 32 | 64},
      {"two_blocks", [] {
         std::string s;
         while (s.size() < 130000) s += "abc";
         return s + Text(500, 9);
       }(), 1, 3},
      {"all_bytes", [] {
         std::string s;
         for (int i = 0; i < 1024; ++i) s += static_cast<char>(i * 37 % 256);
         return s;
       }(), 5, 5},
      {"empty", "", 9, 0},
  };
  for (const Seed& seed : seeds) {
    std::vector<uint8_t> stream = Bzip2Compress(seed.data.data(), seed.data.size(), seed.level);
    Save("bzip2_differential", seed.name,
         std::string(1, seed.shape) + std::string(stream.begin(), stream.end()));
  }
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds DIR\n");
    return 2;
  }
  g_dir = argv[1];
  ArchiveSeeds();
  ProbeSeeds();
  ProfileSeeds();
  CommandLineSeeds();
  Bzip2Seeds();
  return g_failures == 0 ? 0 : 1;
}
