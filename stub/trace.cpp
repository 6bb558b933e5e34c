// The decision trace (see trace.h): a file opened once for appending, one
// write per line, through the runtime's descriptor calls. The two threads never
// trace at the same time: the first one only pumps messages while the
// worker unpacks.
#include "stub/trace.h"

#include <cstring>

#include "platform/os2.h"
#include "stub/decimal.h"

namespace {

const char TRACE_VARIABLE[] = "TESMOR_STUB_LOG";
constexpr size_t TRACE_LINE_SIZE = 1024;

int traceFile = -1;
constexpr int STANDARD_ERROR = 2;

// Appends `text` to `line` (TRACE_LINE_SIZE bytes, `*used` taken), cut to
// what fits before the newline.
void Add(char* line, size_t* used, const char* text) {
  if (text == nullptr) return;
  size_t n = std::strlen(text);
  size_t room = TRACE_LINE_SIZE - 2 - *used;
  if (n > room) n = room;
  std::memcpy(line + *used, text, n);
  *used += n;
}

void Write(char* line, size_t used) {
  line[used++] = '\n';
  rtl::write(traceFile, line, static_cast<unsigned>(used));
}

}  // namespace

void TraceStart() {
  const char* path = nullptr;
  if (DosScanEnv(TRACE_VARIABLE, &path) != NO_ERROR || path == nullptr || path[0] == '\0') return;
  // Appending: another run may be writing to the same file, and each line
  // goes to its end in one step, so that neither overwrites the other's.
  traceFile = rtl::open(path, RTL_O_WRONLY | RTL_O_CREAT | RTL_O_APPEND | RTL_O_BINARY,
                        RTL_S_IREAD | RTL_S_IWRITE);
  // Creating follows no link and makes only plain files; what the user
  // names is written to wherever it leads (a link, a FIFO, a terminal).
  if (traceFile == -1) traceFile = rtl::open(path, RTL_O_WRONLY | RTL_O_APPEND | RTL_O_BINARY, 0);
  if (traceFile != -1) return;
  // Said once, where the user looks: nothing else of the run is traced.
  char number[DECIMAL_TEXT_SIZE];
  const char* parts[] = {TRACE_VARIABLE, ": the trace cannot be written to \"", path,
                         "\": error ", FormatDecimal(rtl::lastError(), number), "\n"};
  for (const char* part : parts) rtl::write(STANDARD_ERROR, part, static_cast<unsigned>(std::strlen(part)));
}

void TraceEnd() {
  if (traceFile == -1) return;
  rtl::close(traceFile);
  traceFile = -1;
}

bool TraceOn() { return traceFile != -1; }

void Trace(const char* step, const char* a, const char* b, const char* c, const char* d,
           const char* e) {
  if (traceFile == -1) return;
  char line[TRACE_LINE_SIZE];
  size_t used = 0;
  Add(line, &used, step);
  Add(line, &used, ": ");
  const char* parts[] = {a, b, c, d, e};
  for (const char* part : parts) Add(line, &used, part);
  Write(line, used);
}

void TraceCode(const char* step, const char* a, APIRET code, const char* b) {
  if (traceFile == -1) return;
  char number[DECIMAL_TEXT_SIZE];
  Trace(step, a, b, " (code ", FormatDecimal(code, number), ")");
}
