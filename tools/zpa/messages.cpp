// The words behind zpa's error lines. Every line goes through here, so the
// progress line is cleared first and the format stays the same everywhere.
#include "tools/zpa/messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/zpa/output_names.h"
#include "tools/zpa/progress.h"

namespace zpa {
namespace {

// The whole line is escaped, words included, so a newline inside it is printed as \n and each call
// gives one line. The real line end must therefore be added afterwards.
void WriteLine(const std::string& line) {
  ClearProgressLine();
  // Control characters of a name (a carriage return from a CR LF list, an
  // escape sequence) would act on the terminal.
  std::fputs(Printable(line, HighControls::KEPT).c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// Always eight digits with leading zeros, the form of the checksum column in the listing: 255
// becomes 000000ff.
std::string Hex32(uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", value);
  return buf;
}

// The default words are general, but nothing is lost: DescribeEntryFailure adds the number of the
// code behind them.
std::string Bzip2Words(int code) {
  switch (code) {
    case -1:  // BZ_SEQUENCE_ERROR
      return "bytes follow the end of its bzip2 stream";
    case -3:  // BZ_MEM_ERROR
      return "bzip2 ran out of memory";
    case -4:  // BZ_DATA_ERROR
      return "its compressed data are damaged";
    case -5:  // BZ_DATA_ERROR_MAGIC
      return "its data are not a bzip2 stream";
    default:
      return "bzip2 cannot decode its data";
  }
}

// Which of the reader's reasons refused an output path.
std::string UnsafePathWords(const std::string& path) {
  // Call this only for a path that was already refused. The two forms that show at the start are
  // tested first, and whatever remains is put down to "..", without looking for it.
  if (!path.empty() && (path[0] == '\\' || path[0] == '/'))
    return "its path is absolute (it begins with a separator)";
  if (path.size() > 1 && path[1] == ':')
    return "its path begins with \"" + path.substr(0, 2) + "\", a drive on the target system";
  return "its path leads out of the target directory with \"..\"";
}

int stdoutError = 0;  // the first failure of standard output

// Only the first failure is kept, since later ones often just follow from it. Zero means "no
// failure yet", so a failure that left errno at 0 is stored as EIO. Callers clear errno before the
// operation, or a stale value would be named as the cause.
void NoteOutputResult(bool ok) {
  if (!ok && stdoutError == 0) stdoutError = errno != 0 ? errno : EIO;
}

}  // namespace

void ReportError(const std::string& file, const std::string& words, ResultCode code) {
  WriteLine("zpa: " + file + ": " + words + " (error " + std::to_string(code) + ")");
}

void ReportError(const std::string& file, const std::string& words) {
  WriteLine("zpa: " + file + ": " + words);
}

// The error number is a parameter, so the caller can save errno before other calls change it.
void ReportSystemError(const std::string& file, const std::string& words, int err) {
  WriteLine("zpa: " + file + ": " + words + " (" + std::strerror(err) + ")");
}

void ReportProblem(const std::string& words) { WriteLine("zpa: " + words); }

// Same form as ReportError without a code; the separate name only marks that the run has not
// failed.
void ReportNote(const std::string& file, const std::string& words) {
  WriteLine("zpa: " + file + ": " + words);
}

void WriteOutputLine(const std::string& line) {
  ClearProgressLine();
  errno = 0;
  // The newline is tried only when the text went through. The line is written as given, without
  // Printable, so a caller with a stored name must escape it first.
  bool ok = std::fputs(line.c_str(), stdout) >= 0 && std::fputc('\n', stdout) != EOF;
  NoteOutputResult(ok);
  // Cleared again because the flush is judged on its own: text can fit into the buffer and fail
  // only when it is written out. Nothing is reported here; FinishStandardOutput does that at the
  // end.
  errno = 0;
  NoteOutputResult(std::fflush(stdout) == 0);
}

bool FinishStandardOutput() {
  errno = 0;
  // The error flag also catches earlier writes whose results nobody tested, such as the printf
  // calls of the list command. Their errno is gone by now, so such a failure may be reported as
  // EIO.
  NoteOutputResult(std::fflush(stdout) == 0 && !std::ferror(stdout));
  // The stored failure is never cleared, so every later call reports it again and returns false.
  // main therefore calls this only after a command that ended with EXIT_OK.
  if (stdoutError == 0) return true;
  int err = stdoutError;
  ReportSystemError("standard output", "cannot be written", err);
  return false;
}

// The index appears only in the words for an unknown method and for a package that was not found;
// the other codes ignore it.
std::string DescribeResult(ResultCode code, int index) {
  switch (code) {
    case ARCERR_READ:
      return "a package or file header cannot be read; the archive is cut short or unreadable";
    case ARCERR_SEEK:
      return "a position named in the archive cannot be reached; the archive is damaged";
    case ARCERR_INVALID_DATA:
      return "the archive is inconsistent: a negative package count, a package without files, "
             "a file name without its end, or a damaged file header";
    case ARCERR_REVISION_TOO_OLD:
      return "the archive's revision is too old to be read (revisions 3 and 4 can be)";
    case ARCERR_HEADER_NOT_FOUND:
      return "no archive found: the file is neither a .zpa archive nor a self-extracting "
             "executable, or the blocks behind its header cannot be read";
    case ARCERR_SCRIPT_DECOMPRESS:
      return "the installation script is damaged and cannot be decompressed";
    case ARCERR_OPEN:
      return "the archive cannot be opened";
    case ARCERR_REVISION_UNKNOWN:
      return "the archive's revision is unknown (revisions 3 and 4 can be read)";
    case ARCERR_UNKNOWN_METHOD:
      return "package " + std::to_string(index) +
             " holds a file stored with an unknown method (0 is stored, 1 is bzip2)";
    case ARCERR_PACKAGE_NOT_FOUND:
      return "the archive has no package with index " + std::to_string(index);
    case ARCERR_OUT_OF_MEMORY:
      return "out of memory while loading the archive";
    case ARCERR_CUT_SHORT:
      return "the file ends early: the archive in it is incomplete";
    default: {
      // The name is added only when there is one: a null result leaves out the parentheses.
      const char* name = ResultCodeName(code);
      return std::string("the archive cannot be read") + (name ? std::string(" (") + name + ")" : "");
    }
  }
}

std::string DescribeWalkResult(ResultCode code, int index) {
  std::string package = "package " + std::to_string(index) + ": ";
  // During a walk the package is known, so these three codes get narrower words than in
  // DescribeResult: ARCERR_READ with index 2 begins "package 2: a file header cannot be read".
  // Other codes fall through to the general words, without the package prefix.
  switch (code) {
    case ARCERR_INVALID_DATA:
      return package + "a file header is damaged (it does not begin with the file header magic)";
    case ARCERR_READ:
      return package + "a file header cannot be read; the archive is cut short or unreadable";
    case ARCERR_SEEK:
      return package + "a position in the archive cannot be reached; the archive is damaged";
    default:
      return DescribeResult(code, index);
  }
}

std::string DescribeEntryFailure(const QVFileHeader& header, const EntryOutcome& outcome,
                                 int64_t realSize, bool atLeast) {
  // There is no default case, so a compiler can warn when a new reason has no words. The return
  // behind the switch serves values outside the list.
  switch (outcome.reason) {
    case EntryFailure::NONE:
      return "intact";
    case EntryFailure::UNSAFE_NAME:
      // The outcome's path is the one examined here, not the name in the header, because the
      // refusal concerns the output path.
      return "not written: " + UnsafePathWords(outcome.path);
    case EntryFailure::NAME_TOO_LONG:
      return "not written: the path prefix and the name together are longer than 255 characters";
    case EntryFailure::CANNOT_CREATE:
      return "the file cannot be created (it is read-only, not writable, or its path leads "
             "through a symbolic link)";
    case EntryFailure::READ_FAILED:
      return "its data cannot be read from the archive; the archive is cut short or damaged";
    case EntryFailure::WRITE_FAILED:
      return "the file did not take all of its data (is the disk full?)";
    case EntryFailure::DECODE_FAILED:
      return Bzip2Words(outcome.bzip2Code) + " (bzip2 error " + std::to_string(outcome.bzip2Code) +
             ")";
    case EntryFailure::SIZE_MISMATCH:
      // A known real length is preferred to the number of bytes put out, and 0 counts as known.
      // With realSize 5000, atLeast set and a header size of 4096, the words are "more than 5000
      // bytes instead of 4096".
      if (realSize >= 0)
        return "its data give " + std::string(atLeast ? "more than " : "") +
               std::to_string(realSize) + " bytes instead of " +
               std::to_string(GetU32(header.fileSize)) + "; the data are damaged";
      return "its data give " + std::to_string(outcome.outputSize) + " bytes instead of " +
             std::to_string(GetU32(header.fileSize)) + "; the data are damaged";
    case EntryFailure::CHECKSUM_MISMATCH:
      // Both values have the same eight-digit form, so they can be compared by eye and with the
      // listing.
      return "the checksum of its data is " + Hex32(outcome.checksum) + " instead of " +
             Hex32(GetU32(header.checksum)) + "; the data are damaged";
    case EntryFailure::UNKNOWN_METHOD:
      return "it is stored with the unknown method " + std::to_string(GetI16(header.method)) +
             " (0 is stored, 1 is bzip2)";
    case EntryFailure::NO_MEMORY:
      return "out of memory while decoding it";
    case EntryFailure::INTERRUPTED:
      return "not finished: the run was asked to end";
  }
  return "it cannot be extracted";
}

}  // namespace zpa
