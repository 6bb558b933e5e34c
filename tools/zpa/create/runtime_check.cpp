// The self-extractor checks. The stub is recognised by the description
// that its own module carries where its kind keeps it (stub_description.h); TESMOR.EXE is probed with the stub's
// ProbeExeVersion through the platform, exactly as the stub will probe it
// after unpacking package 30000 into its private directory.
#include "tools/zpa/create/runtime_check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "archive/archive.h"
#include "common/result_codes.h"
#include "stub/probe.h"
#include "tools/zpa/archive_file.h"
#include "tools/zpa/create/stub_description.h"
#include "tools/zpa/messages.h"

namespace zpa {
namespace {

// Decides whether a stub and the files of package 30000 can make a working self-extractor.
// CheckSelfExtractor first asks StubProblem, which matches the file's module description and then
// tries to open the file as an archive. With a runtime list it next sorts the files by name and
// depth and has ProgramProblem probe the installer program. The two problem helpers return words
// that are printed after a path, and an empty string when they find nothing. A refusal clears the
// result but does not end the checks, so one run can report several.
constexpr const char* STUB_TEXT = "#@ Tesmor self-extracting archive EXE stub";

// The installer's five runtime files; the stub needs the first two to start.
const char* const PROGRAM = "TESMOR.EXE";
const char* const LIBRARY = "ZPARTL.DLL";
const char* const OTHERS[] = {"TESMOR.HLP", "TESMOR.TMF", "TESMOR.INI"};

// Only `a` is converted to capitals, so `b` must already be in capitals: "tesmor.exe" matches
// "TESMOR.EXE", but a small letter in `b` would match nothing. The casts keep bytes above 127 from
// reaching toupper as negative values, for which it is undefined.
bool SameName(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(b[i]))
      return false;
  return true;
}

// The stored name's last component.
std::string LastComponent(const std::string& name) {
  size_t sep = name.find_last_of("\\/");
  return sep == std::string::npos ? name : name.substr(sep + 1);
}

// A stub's description: "@#VENDOR:VERSION#@ Tesmor self-extracting archive
// EXE stub", with a vendor and a version.
bool IsStubDescription(const std::string& d) {
  // The smallest head that passes is "@#V:1#@": the colon is at 3 and the end at 5, so 3 > 2 and 4
  // < 5 hold. "@#:1#@" has no vendor (colon at 2) and "@#V:#@" no version (4 < 4 fails). The npos
  // tests must stay ahead of the last compare, which throws for a start beyond the string.
  size_t end = d.find("#@");
  size_t colon = d.find(':');
  return d.compare(0, 2, "@#") == 0 && end != std::string::npos && colon != std::string::npos &&
         colon > 2 && colon + 1 < end && d.compare(end, std::string::npos, STUB_TEXT) == 0;
}

std::string VersionText(const ModuleVersion& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
         std::to_string(v.revision);
}

// Why the stub cannot start the installer program at `hostPath`.
std::string ProgramProblem(const std::string& hostPath) {
  // The case for STUBERR_INSTALLED_TOO_OLD prints this version, so its words depend on what the
  // probe stored here, with 0.0.0 as the starting value.
  ModuleVersion version = {0, 0, 0};
  char text[VERSION_TEXT_SIZE];
  std::string platformPath = PlatformPath(hostPath);
  APIRET rc = ProbeExeVersion(platformPath.c_str(), &version, text, sizeof text);
  const std::string fix = "; put the installer program TESMOR.EXE, version 0.9.14 or later, there";
  switch (rc) {
    case NO_ERROR:
      // A successful probe is not enough: the version it gave is compared again, and anything
      // below 0.9.14 is refused here too.
      if (VersionBelow(version, 0, 9, 14))
        return "carries no version in its module description (it needs \"@#VENDOR:X.Y.Z#@\"), "
               "so the stub would take it for 0.0.0" + fix;
      return "";
    case STUBERR_INSTALLED_TOO_OLD:
      return "is version " + VersionText(version) +
             ", older than 0.9.14, the oldest that the stub starts" + fix;
    case ERROR_INVALID_EXE_SIGNATURE:
      return "is not an LX module, so the stub cannot read its version or start it" + fix;
    case ERROR_INVALID_DATA:
      return "is an LX module without a usable module description" + fix;
    default:
      return "cannot be probed (error " + std::to_string(rc) + ")" + fix;
  }
}

}  // namespace

std::string StubProblem(const std::string& hostPath) {
  int err = 0;
  std::string description;
  bool found = ReadModuleDescription(hostPath, &description, &err);
  // This test has to come before the description test, or a file that could not be opened or read
  // would be reported as not being a stub.
  if (!found && err != 0) return std::string("the stub cannot be read (") + std::strerror(err) + ")";
  if (!found || !IsStubDescription(description))
    return "is not a Tesmor stub: it does not carry the stub's module description "
           "(\"@#VENDOR:VERSION#@ Tesmor self-extracting archive EXE stub\") where an "
           "executable keeps it (the ELF note .note.tesmor, or an LX module's description); "
           "give the tesmor-stub that is built or installed with zpa, or use --sfx";
  // A finished self-extractor given as the stub would hide its own archive
  // behind the new one.
  QVArchive* archive = new (std::nothrow) QVArchive;
  bool carries = false;
  if (archive != nullptr) {
    // For a bare stub this open is expected to fail; only NO_ERROR counts as carrying an archive.
    carries = archive->openArchive(PlatformPath(hostPath).c_str()) == NO_ERROR;
    // The handle, not the result of the open, tells whether there is something to close.
    if (archive->archiveHandle() != -1) archive->closeArchive();
    delete archive;
  }
  if (carries)
    return "already carries an archive (it is a self-extractor, not a bare stub); give the "
           "bare tesmor-stub, or use --sfx";
  return "";
}

bool CheckSelfExtractor(const std::string& stubPath, const std::vector<InputFile>* runtime,
                        const std::string& prefix, bool quiet) {
  bool ok = true;
  std::string why = StubProblem(stubPath);
  if (!why.empty()) {
    ReportError(stubPath, why);
    ok = false;
  }
  // Null and empty differ. Null means that the archive has no package 30000, which costs only a
  // warning; an empty list goes on and is refused below for lack of the program and the library.
  if (runtime == nullptr) {
    if (!quiet)
      ReportProblem("warning: the archive has no package 30000 with the installer's runtime "
                    "files, so it installs only where Tesmor 0.9.14 or later is already "
                    "installed");
    return ok;
  }
  if (!prefix.empty()) {
    ReportProblem("package 30000: the path prefix " + prefix +
                  " would put the runtime files into " + prefix +
                  ", but the stub looks for them in its own directory; leave out --prefix (it "
                  "applies to every package), or pack the other packages' files in a directory "
                  "of that name instead");
    ok = false;
  }
  // These point into *runtime, which must stay unchanged while they are in use. The deep ones
  // serve only the wording of a refusal: a file below the top does not count as present.
  const InputFile* program = nullptr;
  const InputFile* library = nullptr;
  const InputFile* deepProgram = nullptr;
  const InputFile* deepLibrary = nullptr;
  bool others[3] = {};
  for (const InputFile& f : *runtime) {
    // Stored names are separated by backslashes, so a name without one lies at the top of the
    // package: "BIN\TESMOR.EXE" goes to deepProgram, "TESMOR.EXE" to program. If several names
    // match, the last one wins.
    bool top = f.name.find('\\') == std::string::npos;
    std::string last = LastComponent(f.name);
    if (SameName(last, PROGRAM)) (top ? program : deepProgram) = &f;
    if (SameName(last, LIBRARY)) (top ? library : deepLibrary) = &f;
    for (int i = 0; i < 3; ++i)
      if (top && SameName(last, OTHERS[i])) others[i] = true;
  }
  auto missing = [&](const char* file, const InputFile* deep) {
    if (deep != nullptr)
      return std::string("package 30000 holds ") + file + " as " + deep->name +
             ", but the stub needs it at the top of the package; give the directory that holds "
             "it (-p 30000 DIR): files named one by one keep their paths";
    return std::string("package 30000 has no ") + file +
           ", which the stub needs to install; add it to the package (-p 30000 DIR with the "
           "runtime files)";
  };
  if (program == nullptr) {
    ReportProblem(missing(PROGRAM, deepProgram));
    ok = false;
  } else {
    // The probe reads the host file that the package takes its data from, so the check needs no
    // finished archive.
    std::string problem = ProgramProblem(program->hostPath);
    if (!problem.empty()) {
      ReportError(program->hostPath, "package 30000's " + std::string(PROGRAM) + " " + problem);
      ok = false;
    }
  }
  if (library == nullptr) {
    ReportProblem(missing(LIBRARY, deepLibrary));
    ok = false;
  }
  // Collects the missing names in the order of OTHERS: without the help and profile files it
  // becomes "TESMOR.HLP, TESMOR.INI". It leads to a warning only and leaves `ok` as it is.
  std::string absent;
  for (int i = 0; i < 3; ++i)
    if (!others[i]) absent += (absent.empty() ? "" : ", ") + std::string(OTHERS[i]);
  if (!absent.empty() && !quiet)
    ReportProblem("warning: package 30000 lacks " + absent +
                  " of the installer's five runtime files; the installer may need them");
  return ok;
}

}  // namespace zpa
