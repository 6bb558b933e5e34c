// The self-extractor's own options (see own_options.h). Each reads the
// archive appended to the stub's own executable with the same reader and
// the same name rules as an ordinary run; none starts a program, and only
// --extract (into the directory it is given) and --info (into a private
// directory it removes again, to read the carried installer's version)
// write anything.
#include "stub/own_options.h"

#include <cstring>

#include "archive/archive.h"
#include "archive/entry_path.h"
#include "common/package_index.h"
#include "platform/os2.h"
#include "stub/current_dir.h"
#include "stub/decimal.h"
#include "stub/dir_walk.h"
#include "stub/end_of_run.h"
#include "stub/private_dir.h"
#include "stub/probe.h"
#include "stub/process_values.h"
#include "stub/start_up.h"
#include "stub/worker.h"

#ifndef ZP_STUB_VERSION
#define ZP_STUB_VERSION "0"
#endif

namespace {

constexpr int STDOUT = 1;
constexpr int STDERR = 2;

const char HELP_TEXT[] =
    "usage: SETUP [--help | --version | --list | --check | --info | --extract DIR]\n"
    "\n"
    "Without an option this self-extracting archive installs: it starts the\n"
    "Tesmor installer on the archive it carries. These options start nothing:\n"
    "\n"
    "  --help         show this help\n"
    "  --version      show the version of the self-extractor's stub\n"
    "  --list         list the packages and the files in them\n"
    "  --check        decode every file and check its size and checksum;\n"
    "                 writes nothing\n"
    "  --info         show the archive's creator, revision, installation script\n"
    "                 and the version of the Tesmor it carries\n"
    "  --extract DIR  write the files of every package into DIR, which must be\n"
    "                 new or empty\n";

// Why something meant for standard output did not reach it (0: all did):
// a report that went nowhere (a full disk, a closed pipe) is a failure.
APIRET outputError = NO_ERROR;

void Put(int fd, const char* a, const char* b = nullptr, const char* c = nullptr,
         const char* d = nullptr) {
  const char* const texts[] = {a, b, c, d};
  for (const char* text : texts) {
    if (text == nullptr || *text == '\0') continue;
    unsigned length = static_cast<unsigned>(std::strlen(text));
    if (rtl::write(fd, text, length) != static_cast<int>(length) && fd == STDOUT &&
        outputError == NO_ERROR)
      outputError = rtl::lastError();
  }
}

// "SETUP: what: text (error N)" on standard error; FAILED.
int Fail(const char* what, const char* text, APIRET code) {
  char number[DECIMAL_TEXT_SIZE];
  Put(STDERR, ownExePath, ": ", what, text);
  Put(STDERR, " (error ", FormatDecimal(code, number), ")\n");
  return OWN_OPTION_FAILED;
}

// What a code that opening the archive gave means to the user.
const char* OpenFailureText(APIRET rc) {
  switch (rc) {
    case ARCERR_OPEN: return "cannot open the self-extractor's own file";
    case ARCERR_HEADER_NOT_FOUND: return "no archive found: the file is the stub alone, or cut short";
    case ARCERR_REVISION_TOO_OLD:
    case ARCERR_REVISION_UNKNOWN: return "the archive is of a revision this stub cannot read";
    case ARCERR_OUT_OF_MEMORY: return "not enough memory to read the archive";
    case ARCERR_CUT_SHORT: return "the file ends early, the archive in it is incomplete: download it again";
    default: return "the archive is damaged: download it again";
  }
}

// The archive of the own executable, opened; on failure said on standard
// error, and *exitCode set.
bool OpenOwnArchive(QVArchive* archive, int* exitCode) {
  APIRET rc = archive->openArchive(ownExePath);
  if (rc == NO_ERROR) return true;
  *exitCode = Fail("", OpenFailureText(rc), rc);
  return false;
}

int16_t PackageIndex(const QVPackHeaderLI* p) { return GetI16(p->packageHeader->index); }

// A text field of a record, which may fill its field without terminator.
void PutField(const char* label, const char* field, size_t size) {
  char text[257];
  size_t n = strnlen(field, size < sizeof text ? size : sizeof text - 1);
  std::memcpy(text, field, n);
  text[n] = '\0';
  Put(STDOUT, label, text, "\n");
}

int List(const QVArchive& archive) {
  char number[DECIMAL_TEXT_SIZE];
  for (const QVPackHeaderLI* p : archive.packageList()) {
    int16_t index = PackageIndex(p);
    Put(STDOUT, "package ", FormatDecimal(static_cast<uint16_t>(index), number));
    PutField(" ", p->packageHeader->name, sizeof p->packageHeader->name);
    for (const QVFileLI* f : archive.fileList())
      if (f->fileEntry->packageIndex == index) Put(STDOUT, "  ", f->fileEntry->name, "\n");
  }
  return OWN_OPTION_DONE;
}

// Counts the entries a walk reaches and says each one that fails.
class EntryReport final : public EntryObserver {
 public:
  explicit EntryReport(bool writing) : writing_(writing) {}
  void entryDone(const QVFileHeader&, const EntryOutcome& outcome) override {
    ++entries;
    if (outcome.extracted) return;
    ++failed;
    char number[DECIMAL_TEXT_SIZE];
    Put(STDERR, ownExePath, ": ", outcome.path);
    Put(STDERR, writing_ ? ": not extracted" : ": damaged", " (error ",
        FormatDecimal(outcome.code, number));
    Put(STDERR, ")\n");
  }
  bool continueWalk() override { return !EndOfRunAsked(); }
  uint32_t entries = 0;
  uint32_t failed = 0;

 private:
  bool writing_;
};

// Runs the walk of every package, checking or writing; the first failure's
// code, or 0.
APIRET WalkEveryPackage(QVArchive* archive, EntryReport* report, bool writing) {
  archive->setEntryObserver(report);
  APIRET first = NO_ERROR;
  for (const QVPackHeaderLI* p : archive->packageList()) {
    int16_t index = PackageIndex(p);
    APIRET rc = writing ? archive->extractPackage(index) : archive->verifyPackage(index);
    if (first == NO_ERROR) first = rc;
    if (rc == ERROR_INTERRUPT) break;
  }
  archive->setEntryObserver(nullptr);
  return first;
}

void PutCount(uint32_t entries, const char* tail) {
  char number[DECIMAL_TEXT_SIZE];
  Put(STDOUT, FormatDecimal(entries, number), entries == 1 ? " file" : " files", tail);
}

int Check(QVArchive* archive) {
  EntryReport report(false);
  APIRET rc = WalkEveryPackage(archive, &report, false);
  if (rc != NO_ERROR && report.failed == 0)
    return Fail("", "the archive cannot be read to its end", rc);
  if (rc != NO_ERROR) {
    char number[DECIMAL_TEXT_SIZE];
    return Fail(FormatDecimal(report.failed, number),
                report.failed == 1 ? " file is damaged" : " files are damaged", rc);
  }
  PutCount(report.entries, " checked: all intact\n");
  return OWN_OPTION_DONE;
}

// Reads the carried installer's version: the runtime package is unpacked
// into a private directory as an ordinary run does, its TESMOR.EXE probed,
// and the directory removed again.
void PutCarriedVersion(const char* platformDefaultTempDir, const char* userPrivateDir) {
  char tempDir[CCHMAXPATH] = "";
  PreparePrivateDir(platformDefaultTempDir, userPrivateDir, tempDir, sizeof tempDir);
  char versionText[VERSION_TEXT_SIZE] = "";
  APIRET rc = CheckPrivateDir(tempDir);
  if (rc == NO_ERROR && UnpackFromArchive(ownExePath, tempDir, &rc) == ArchiveOutcome::UNPACKED) {
    ModuleVersion version = {0, 0, 0};
    rc = ProbeExeVersion("TESMOR.EXE", &version, versionText, sizeof versionText);
  }
  RemovePrivateDir();
  if (rc == NO_ERROR) {
    Put(STDOUT, "carried Tesmor: ", versionText, "\n");
  } else {
    char number[DECIMAL_TEXT_SIZE];
    Put(STDOUT, "carried Tesmor: unreadable (error ", FormatDecimal(rc, number), ")\n");
  }
}

int Info(const QVArchive& archive, const char* platformDefaultTempDir,
         const char* userPrivateDir) {
  const QVArcHeader& h = archive.header();
  char number[DECIMAL_TEXT_SIZE];
  PutField("creator: ", h.creator, sizeof h.creator);
  PutField("creator vendor: ", h.creatorVendor, sizeof h.creatorVendor);
  PutField("creator address: ", h.creatorAddress, sizeof h.creatorAddress);
  Put(STDOUT, "revision: ", FormatDecimal(static_cast<uint16_t>(GetI16(h.revision)), number), "\n");
  PutField("path prefix: ", h.pathPrefix, sizeof h.pathPrefix);
  uint16_t scriptSize = GetU16(h.scriptCompressedSize);
  Put(STDOUT, "installation script: ", scriptSize == 0 ? "none" : "present, ");
  if (scriptSize != 0) Put(STDOUT, FormatDecimal(GetU16(h.scriptSize), number), " bytes");
  Put(STDOUT, "\npackages: ", FormatDecimal(static_cast<uint32_t>(archive.packageList().count()), number),
      ", ");
  PutCount(static_cast<uint32_t>(archive.fileList().count()), "\n");
  bool carried = false;
  for (const QVPackHeaderLI* p : archive.packageList())
    carried = carried || PackageIndex(p) == STUB_PACKAGE_INDEX;
  if (carried)
    PutCarriedVersion(platformDefaultTempDir, userPrivateDir);
  else
    Put(STDOUT, "carried Tesmor: none\n");
  return OWN_OPTION_DONE;
}

// Whether `dir` holds nothing but its own "." and "..". Its own search,
// not ForEachFound's: that one passes over a name whose joined path would
// not fit a path buffer, and such a name must count too, or a failed
// extraction would remove it with what the run wrote.
bool IsEmptyDir(const char* dir) {
  char pattern[CCHMAXPATH];
  size_t n = std::strlen(dir);
  if (n + 3 > sizeof pattern) return false;
  std::memcpy(pattern, dir, n);
  std::memcpy(pattern + n, "\\*", 3);
  HDIR search = HDIR_CREATE;
  FILEFINDBUF3 found;
  ULONG count = 1;
  const ULONG every = FILE_DIRECTORY | FILE_HIDDEN | FILE_SYSTEM | FILE_READONLY | FILE_ARCHIVED;
  APIRET rc = DosFindFirst(pattern, &search, every, &found, sizeof found, &count, FIL_STANDARD);
  bool empty = rc == ERROR_NO_MORE_FILES;
  while (rc == NO_ERROR) {
    if (std::strcmp(found.achName, ".") != 0 && std::strcmp(found.achName, "..") != 0) break;
    count = 1;
    rc = DosFindNext(search, &found, sizeof found, &count);
    empty = rc == ERROR_NO_MORE_FILES;
  }
  if (rc != ERROR_NO_MORE_FILES || search != HDIR_CREATE) DosFindClose(search);
  return empty;
}

// Makes the directories that the entries' paths need below the current
// directory; the reader writes files only. Paths that could leave it are
// left to the reader, which refuses them.
void MakeEntryDirs(const QVArchive& archive) {
  const QVArcHeader& h = archive.header();
  for (const QVFileLI* f : archive.fileList()) {
    char path[OUTPUT_PATH_SIZE];
    if (!BuildOutputPath(h.pathPrefix, sizeof h.pathPrefix, f->fileEntry->name, CCHMAXPATHCOMP,
                         path) ||
        IsUnsafeOutputPath(path))
      continue;
    for (char* c = path; *c != '\0'; ++c) {
      if (*c != '\\' && *c != '/') continue;
      char separator = *c;
      *c = '\0';
      (void)DosCreateDir(path, nullptr);  // one that exists is fine; a failure shows at the file
      *c = separator;
    }
  }
}

int Extract(QVArchive* archive, const char* dir) {
  FILESTATUS3 status;
  bool made = false;
  APIRET rc = DosQueryPathInfo(dir, FIL_STANDARD, &status, sizeof status);
  if (rc == NO_ERROR) {
    if ((status.attrFile & FILE_DIRECTORY) == 0 || !IsEmptyDir(dir))
      return Fail(dir, ": exists and is not an empty directory", ERROR_ACCESS_DENIED);
  } else {
    rc = DosCreateDir(dir, nullptr);
    if (rc != NO_ERROR) return Fail(dir, ": cannot be made", rc);
    made = true;
  }
  // The full path, for the removal after a failure, when the directory is
  // current and `dir` may be relative.
  char full[CURRENT_DIR_SIZE];
  rc = ChangeToDir(dir);
  if (rc == NO_ERROR) rc = QueryCurrentDir(full, sizeof full);
  if (rc != NO_ERROR) return Fail(dir, ": cannot be entered", rc);
  MakeEntryDirs(*archive);
  EntryReport report(true);
  rc = WalkEveryPackage(archive, &report, true);
  if (rc == NO_ERROR) {
    PutCount(report.entries, " extracted into ");
    Put(STDOUT, dir, "\n");
    return OWN_OPTION_DONE;
  }
  // The directory was new or empty: all in it is this run's, and a run
  // that failed leaves nothing of it behind.
  RemoveDirContents(full, nullptr);
  if (made) DosDeleteDir(full);
  return Fail(dir, rc == ERROR_INTERRUPT ? ": interrupted, removed again" : ": not extracted, removed again", rc);
}

}  // namespace

int RunOwnOption(int count, const char* const* args, const char* platformDefaultTempDir,
                 const char* userPrivateDir) {
  if (count < 1) return NOT_AN_OWN_OPTION;
  static const char* const OPTIONS[] = {"--help", "--version", "--list", "--check", "--info",
                                        "--extract"};
  int option = 0;
  while (option < 6 && std::strcmp(args[0], OPTIONS[option]) != 0) ++option;
  if (option == 6) return NOT_AN_OWN_OPTION;
  if (count != (option == 5 ? 2 : 1) || (option == 5 && args[1][0] == '\0')) {
    Put(STDERR, HELP_TEXT);
    return OWN_OPTION_USAGE;
  }
  FindOwnExePath();
  int exitCode = OWN_OPTION_DONE;
  if (option == 0) {
    Put(STDOUT, HELP_TEXT);
  } else if (option == 1) {
    Put(STDOUT, "tesmor-stub " ZP_STUB_VERSION "\n");
  } else {
    QVArchive archive;
    if (OpenOwnArchive(&archive, &exitCode)) {
      if (option == 2) exitCode = List(archive);
      if (option == 3) exitCode = Check(&archive);
      if (option == 4) exitCode = Info(archive, platformDefaultTempDir, userPrivateDir);
      if (option == 5) exitCode = Extract(&archive, args[1]);
    }
    if (archive.archiveHandle() != -1) archive.closeArchive();
  }
  if (outputError != NO_ERROR && exitCode == OWN_OPTION_DONE)
    exitCode = Fail("", "standard output cannot be written", outputError);
  return exitCode;
}
