// Choosing and creating the private unpacking directory (see temp_dir.h).
// The name comes from the process id and the millisecond counter; a name
// that is taken already is never used, whoever took it.
#include "stub/temp_dir.h"

#include <cstring>

#include "common/join_path.h"
#include "platform/os2.h"
#include "stub/decimal.h"

namespace {

constexpr int NAME_ATTEMPTS = 16;

}  // namespace

const char* ChooseTempBase(const char* platformDefault) {
  static const char* const VARIABLES[] = {"TMP", "TEMP", "TMPDIR"};
  for (const char* name : VARIABLES) {
    const char* value = nullptr;
    if (DosScanEnv(name, &value) == NO_ERROR && value != nullptr && value[0] != '\0') return value;
  }
  return platformDefault;
}

APIRET CreatePrivateTempDir(const char* base, char* out, size_t size) {
  out[0] = '\0';
  TIB* tib = nullptr;
  PIB* pib = nullptr;
  ULONG pid = 0;
  if (DosGetInfoBlocks(&tib, &pib) == NO_ERROR && pib != nullptr) pid = pib->pib_ulpid;
  ULONG count = 0;
  DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &count, sizeof count);

  APIRET rc = ERROR_ACCESS_DENIED;
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    char name[CCHMAXPATHCOMP];
    char number[DECIMAL_TEXT_SIZE];
    std::strcpy(name, "tesmor-");
    std::strcat(name, FormatDecimal(pid, number));
    std::strcat(name, "-");
    std::strcat(name, FormatDecimal(count + static_cast<ULONG>(attempt), number));

    if (!JoinPath(out, size, base, name) || std::strlen(out) > TEMP_DIR_MAX_LENGTH) {
      out[0] = '\0';
      return ERROR_FILENAME_EXCED_RANGE;
    }
    rc = DosCreateDir(out, nullptr);
    if (rc == NO_ERROR) return NO_ERROR;
    // Its directory is missing, so nothing of that name can be in use: go
    // on with it, and the unpacking reports the missing path. Any other
    // failure may mean that something is in the way, perhaps a link that
    // leads elsewhere and does not show as existing: try the next name.
    if (rc == ERROR_PATH_NOT_FOUND || rc == ERROR_FILE_NOT_FOUND) return rc;
  }
  out[0] = '\0';
  return rc;
}
