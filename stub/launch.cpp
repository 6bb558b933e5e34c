// The installer launch (see launch.h): argument string, start request, and
// the wait on the termination queue. The installer's exit code is not
// looked at; its end is what matters, so that the unpacked files can go.
#include "stub/launch.h"

#include <cstring>

#include "common/join_path.h"
#include "platform/os2.h"
#include "stub/installed_path.h"
#include "stub/process_values.h"
#include "stub/trace.h"

const char TERMINATION_QUEUE[] = "\\queues\\tesmor_stub.que";

bool AppendArg(char* buf, size_t size, ULONG* length, const char* text) {
  size_t n = std::strlen(text);
  if (*length + n + 1 > size) return false;
  std::memcpy(buf + *length, text, n + 1);
  *length += static_cast<ULONG>(n);
  return true;
}

namespace {

bool HoldsBlank(const char* text) { return std::strpbrk(text, " \t") != nullptr; }

// Appends `option` directly followed by `path` as one argument: between
// double quotes when the path holds a blank, as the OS/2 C runtimes group
// an argument. A quoted directory's trailing backslashes are left out:
// before the closing quote the runtimes read a backslash as escaping it,
// and the directory is the same without them.
bool AppendPathArg(char* buf, size_t size, ULONG* length, const char* option, const char* path) {
  if (!HoldsBlank(path))
    return AppendArg(buf, size, length, option) && AppendArg(buf, size, length, path);
  char unslashed[CCHMAXPATH];
  size_t n = std::strlen(path);
  if (n >= sizeof unslashed) return false;
  std::memcpy(unslashed, path, n + 1);
  while (n > 1 && unslashed[n - 1] == '\\' && unslashed[n - 2] != ':') unslashed[--n] = '\0';
  return AppendArg(buf, size, length, "\"") && AppendArg(buf, size, length, option) &&
         AppendArg(buf, size, length, unslashed) && AppendArg(buf, size, length, "\"");
}

}  // namespace

APIRET LaunchInstaller(const char* launchDir, bool carried) {
  char arguments[ARGUMENT_STRING_SIZE] = "-I ";
  ULONG length = 3;

  char programPath[PROGRAM_PATH_SIZE];
  if (!JoinPath(programPath, sizeof programPath, launchDir, "TESMOR.EXE"))
    return ERROR_FILENAME_EXCED_RANGE;

  // The session inherits the extended library path, so the runtime library
  // next to the installer is found.
  DosSetExtLIBPATH(launchDir, BEGIN_LIBPATH);

  bool fits = true;
  if (carried) fits = AppendArg(arguments, sizeof arguments, &length, "-S ");

  char installedDir[CCHMAXPATH] = {};
  if (QueryInstalledPath(installedDir, sizeof installedDir) == NO_ERROR) {
    fits = fits && AppendPathArg(arguments, sizeof arguments, &length, "-d", installedDir) &&
           AppendArg(arguments, sizeof arguments, &length, " ");
  }
  fits = fits && AppendPathArg(arguments, sizeof arguments, &length, "", ownExePath);
  if (!fits) return ERROR_BUFFER_OVERFLOW;

  return StartSessionAndWait(programPath, arguments);
}

APIRET StartSessionAndWait(const char* programPath, const char* arguments) {
  HQUEUE queue = 0;
  APIRET rc = DosCreateQueue(&queue, QUE_FIFO | QUE_CONVERT_ADDRESS, TERMINATION_QUEUE);
  if (rc != NO_ERROR) return rc;

  PID owner = 0;
  HQUEUE opened = 0;
  rc = DosOpenQueue(&owner, &opened, TERMINATION_QUEUE);
  if (rc != NO_ERROR) {
    // Frees the system-wide name again.
    DosCloseQueue(queue);
    return rc;
  }

  char objectBuffer[CCHMAXPATH] = {};
  STARTDATA start;
  std::memset(&start, 0, sizeof start);
  start.Length = STARTDATA_FULL_LENGTH;
  start.Related = SSF_RELATED_CHILD;
  start.FgBg = SSF_FGBG_BACK;
  start.TraceOpt = SSF_TRACEOPT_NONE;
  start.PgmTitle = programPath;
  start.PgmName = programPath;
  start.PgmInputs = arguments;
  start.TermQ = TERMINATION_QUEUE;
  start.Environment = nullptr;
  start.InheritOpt = SSF_INHERTOPT_PARENT;
  start.SessionType = SSF_TYPE_DEFAULT;
  start.IconFile = nullptr;
  start.PgmHandle = 0;
  start.PgmControl = SSF_CONTROL_VISIBLE;
  start.ObjectBuffer = objectBuffer;
  start.ObjectBuffLen = sizeof objectBuffer;

  ULONG session = 0;
  PID pid = 0;
  rc = DosStartSession(&start, &session, &pid);
  Trace("command line", programPath, " ", arguments);
  // A failed start names what could not be started, as the platform said.
  TraceCode("session", objectBuffer[0] != '\0' ? "start of " : "start", rc, objectBuffer);
  if (rc == NO_ERROR) {
    REQUESTDATA request = {};
    ULONG dataLength = 0;
    void* data = nullptr;
    BYTE priority = 0;
    // Any answer, the termination notice or an error, ends the wait.
    (void)DosReadQueue(queue, &request, &dataLength, &data, 0, DCWW_WAIT, &priority, 0);
    Trace("session", "ended");
  }
  DosCloseQueue(queue);
  return rc;
}
