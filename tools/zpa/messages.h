// What zpa tells its user when something goes wrong: the exit codes, the
// one format of every error line ("zpa: FILE: WHAT (error CODE)"), and the
// plain words for the archive reader's result codes and entry outcomes.
#pragma once

#include <string>

#include "archive/archive.h"
#include "common/result_codes.h"

namespace zpa {

constexpr int EXIT_OK = 0;
constexpr int EXIT_DATA_PROBLEM = 1;  // an archive, an input file or the data
constexpr int EXIT_USAGE = 2;        // the command line

// Writes "zpa: FILE: WORDS (error CODE)" to standard error; without the
// code part for problems that carry no result code of the system.
void ReportError(const std::string& file, const std::string& words, ResultCode code);
void ReportError(const std::string& file, const std::string& words);
// "zpa: FILE: WORDS (ERRNO TEXT)" for a failed host operation.
void ReportSystemError(const std::string& file, const std::string& words, int err);
// "zpa: WORDS" for problems that concern no file.
void ReportProblem(const std::string& words);
// A line on standard error that is not an error (for example a file left
// out on purpose).
void ReportNote(const std::string& file, const std::string& words);

// Writes a line to standard output at once (for a reader at the other end
// of a pipe); a failure is kept for FinishStandardOutput.
void WriteOutputLine(const std::string& line);

// Flushes standard output; when it failed (a full disk, a closed pipe),
// says so naming standard output and returns false.
bool FinishStandardOutput();

// Plain words for a result code raised while opening an archive or walking
// one of its packages (`index`; ignored where the code does not concern
// a package).
std::string DescribeResult(ResultCode code, int index = 0);

// Plain words for a result code that stopped the walk over the entries of
// package `index` (extraction or verification).
std::string DescribeWalkResult(ResultCode code, int index);

// Plain words for why an entry was not extracted or did not verify.
// `realSize` is the length its data really give (see DecodedLength), -1
// when unknown; `atLeast`: counting stopped there.
std::string DescribeEntryFailure(const QVFileHeader& header, const EntryOutcome& outcome,
                                 int64_t realSize = -1, bool atLeast = false);

}  // namespace zpa
