// lxmake: writes a small LX module with a given module description, a
// stand-in TESMOR.EXE for trying an installer out and for the probe's
// tests. `lxmake --help` says it all.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "tools/lxmake/lx_module.h"

namespace {

// Turns the command line into a ModulePlan, lets MakeModule build the bytes and puts them at OUT
// in one step. A help flag is looked for first, then OUT is taken from the first argument, and the
// options after it may come in any order. The description is put together from vendor, version and
// text only after the last option is read. The disk is first touched when the bytes are complete,
// so a usage error or an impossible plan leaves nothing to clean up.
const char USAGE[] =
    "usage: lxmake OUT (--version X.Y.Z [--vendor NAME] [--text TEXT] | --description TEXT)\n"
    "              [--no-dos-header | --dos-program | --ne | --pe] [--zero-name-table]\n"
    "              [--length-byte N] [--truncate N]\n";

const char HELP[] =
    "\n"
    "Writes OUT, a minimal OS/2 LX module whose module description (the first\n"
    "entry of its non-resident name table) is \"@#VENDOR:VERSION#@TEXT\", the form\n"
    "in which the stub and zpa create read an installer's version. The module holds\n"
    "nothing that runs: it stands in for TESMOR.EXE when an installer is tried out\n"
    "(zpa create refuses a package 30000 whose TESMOR.EXE is older than 0.9.14).\n"
    "\n"
    "  --version X.Y.Z      the version in the description (required unless\n"
    "                       --description is given)\n"
    "  --vendor NAME        the vendor before the colon (default: Tesmor Project)\n"
    "  --text TEXT          the free text after \"#@\" (default: \" Tesmor installer\")\n"
    "  --description TEXT   the whole description, as it is (at most 255 bytes)\n"
    "  -h, --help           show this help and exit\n"
    "\n"
    "For tests of the probe, modules it must refuse or read with care:\n"
    "  --no-dos-header      the file begins with the LX header\n"
    "  --dos-program        a plain DOS program (no new-format header)\n"
    "  --ne, --pe           the DOS header leads to an NE or PE header instead\n"
    "  --zero-name-table    the LX header says there is no non-resident name table\n"
    "  --length-byte N      the description's length byte is N instead of its length\n"
    "  --truncate N         cut the file to N bytes\n"
    "\n"
    "Examples:\n"
    "  lxmake runtime/TESMOR.EXE --version 1.0.8\n"
    "  lxmake old/TESMOR.EXE --version 0.9.13 --text \" Tesmor installer (old)\"\n"
    "\n"
    "Exit codes: 0 written, 1 OUT cannot be written or the plan cannot be made,\n"
    "2 a usage error.\n";

// Returns the exit code for usage errors, so that main can report and leave in one statement.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "lxmake: %s\n%sRun 'lxmake --help' for more.\n", problem.c_str(), USAGE);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // A separate pass before any other check, so help works without OUT and beside wrong options. It
  // also wins where the flag stands as the value of another option, as in --text --help.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::fputs(USAGE, stdout);
      std::fputs(HELP, stdout);
      // Output is buffered, so a full disk may only show at the flush; without this check help
      // would report success.
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
  // The argc test must come first, as it guards argv[1]. A name that begins with a dash has to be
  // given as ./-name.
  if (argc < 2 || argv[1][0] == '-') return Usage("the output file OUT comes first");
  const char* out = argv[1];
  lxmake::ModulePlan plan;
  std::string version, vendor = "Tesmor Project", text = " Tesmor installer";
  bool haveDescription = false;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    // Steps i onto the value so that the loop does not read it as an option. It may only be called
    // once the option's name has matched, which the && in the chain below ensures.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    bool takesValue = a == "--version" || a == "--vendor" || a == "--text" ||
                      a == "--description" || a == "--length-byte" || a == "--truncate";
    // Checked ahead of the chain, where a last argument such as --version would otherwise fall
    // through to the end and be reported as an unknown option.
    if (takesValue && i + 1 >= argc) return Usage(a + " needs a value");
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
    else return Usage((a[0] == '-' ? "unknown option " : "unexpected argument ") + a);
  }
  // A flag and not a test for emptiness, so that --description "" gives an empty description. When
  // it is set, version, vendor and text are ignored.
  if (!haveDescription) {
    if (version.empty()) return Usage("give --version X.Y.Z or --description TEXT");
    // With --version 1.0.8 alone this gives "@#Tesmor Project:1.0.8#@ Tesmor installer".
    plan.description = lxmake::Description(vendor, version, text);
  }
  std::string bytes;
  try {
    // Throws when the description is longer than 255 bytes and no --length-byte was given.
    bytes = lxmake::MakeModule(plan);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lxmake: %s\n", e.what());
    return 1;
  }
  // Written beside OUT and renamed over it once complete, so that a failure
  // leaves an existing OUT as it was.
  std::string temp = std::string(out) + ".lxmake-XXXXXX";
  // mkstemp fills in the XXXXXX in place, so temp holds the real name from here on. Being in OUT's
  // directory, the file can be renamed without crossing file systems.
  int fd = mkstemp(&temp[0]);
  bool ok = fd != -1;
  if (ok) {
    // The mask can only be read by setting it, hence the two calls. mkstemp creates the file with
    // mode 0600, and this gives it the mode of an ordinary new file: 0644 under a mask of 022.
    mode_t mask = umask(0);
    umask(mask);
    ok = fchmod(fd, 0666 & ~mask) == 0;
  }
  // write may take fewer bytes than offered, so the loop goes on from done. An interrupted call is
  // repeated, and a result of 0 counts as failure, which keeps the loop from running forever.
  for (size_t done = 0; ok && done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n == -1 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // Saved at once because close may overwrite errno before the message is printed.
  int err = errno;
  // The order matters: close stands before the test of ok, so the descriptor is closed after a
  // failed write too. An error from close counts as well, since it may report a write that failed
  // late, but it does not replace an earlier error.
  if (fd != -1 && (close(fd) != 0 || !ok)) {
    if (ok) err = errno;
    ok = false;
  }
  if (ok && std::rename(temp.c_str(), out) != 0) {
    err = errno;
    ok = false;
  }
  if (!ok) {
    // When mkstemp failed there is no temporary file to remove.
    if (fd != -1) unlink(temp.c_str());
    std::fprintf(stderr, "lxmake: cannot write %s (%s)\n", out, std::strerror(err));
    return 1;
  }
  return 0;
}
