// lxmake: writes a small LX module with a given module description.
//
//   lxmake OUT --version 1.0.8 [--vendor NAME] [--text TEXT]
//   lxmake OUT --description TEXT
// Layout and damage, for tests: --no-dos-header, --dos-program, --ne, --pe,
// --zero-name-table, --length-byte N, --truncate N.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/lxmake/lx_module.h"

namespace {

int Usage() {
  std::fputs(
      "usage: lxmake OUT (--version X.Y.Z [--vendor NAME] [--text TEXT] | --description TEXT)\n"
      "              [--no-dos-header | --dos-program | --ne | --pe] [--zero-name-table]\n"
      "              [--length-byte N] [--truncate N]\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const char* out = argv[1];
  lxmake::ModulePlan plan;
  std::string version, vendor = "Tesmor Project", text = " Tesmor installer";
  bool haveDescription = false;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--version" && (v = value())) version = v;
    else if (a == "--vendor" && (v = value())) vendor = v;
    else if (a == "--text" && (v = value())) text = v;
    else if (a == "--description" && (v = value())) plan.description = v, haveDescription = true;
    else if (a == "--no-dos-header") plan.layout = lxmake::Layout::NO_DOS_HEADER;
    else if (a == "--dos-program") plan.layout = lxmake::Layout::DOS_PROGRAM;
    else if (a == "--ne") plan.layout = lxmake::Layout::NE_HEADER;
    else if (a == "--pe") plan.layout = lxmake::Layout::PE_HEADER;
    else if (a == "--zero-name-table") plan.zeroNameTableOffset = true;
    else if (a == "--length-byte" && (v = value())) plan.lengthByte = static_cast<uint8_t>(std::atoi(v));
    else if (a == "--truncate" && (v = value())) plan.truncateTo = std::strtoul(v, nullptr, 10);
    else return Usage();
  }
  if (!haveDescription) {
    if (version.empty()) return Usage();
    plan.description = lxmake::Description(vendor, version, text);
  }
  std::string bytes;
  try {
    bytes = lxmake::MakeModule(plan);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lxmake: %s\n", e.what());
    return 1;
  }
  std::FILE* f = std::fopen(out, "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
      std::fclose(f) != 0) {
    std::fprintf(stderr, "lxmake: cannot write %s\n", out);
    return 1;
  }
  return 0;
}
