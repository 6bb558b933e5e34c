// The executable version probe: DOS header, LX header, and the first entry
// of the non-resident name table, which holds the module description
// "@#vendor:major.minor.revision#@text". Only bytes that a read delivered
// are looked at; a file that ends early is not a usable module.
#include "stub/probe.h"

#include <cstring>

#include "common/little_endian.h"
#include "platform/os2.h"

namespace {

constexpr ULONG DOS_HEADER_SIZE = 64;
constexpr ULONG DOS_RELOCATION_OFFSET = 0x18;
constexpr ULONG DOS_NEW_HEADER_OFFSET = 0x3C;
constexpr ULONG LX_NONRES_NAME_TABLE = 0x88;
constexpr ULONG NAME_TABLE_READ = 500;

// Read-only, others may do anything with the file, errors as codes.
constexpr ULONG PROBE_OPEN_MODE = OPEN_FLAGS_FAIL_ON_ERROR | OPEN_FLAGS_SEQUENTIAL |
                                  OPEN_FLAGS_NOINHERIT | OPEN_SHARE_DENYNONE |
                                  OPEN_ACCESS_READONLY;

APIRET SeekTo(HFILE file, ULONG offset) {
  ULONG position = 0;
  return DosSetFilePtr(file, static_cast<LONG>(offset), FILE_BEGIN, &position);
}

// Decimal as the C runtime's conversion reads it: leading white space, an
// optional sign, digits up to the first other character; none gives 0.
ULONG ParseNumber(const char* s) {
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  ULONG value = 0;
  for (; *s >= '0' && *s <= '9'; ++s) value = value * 10 + static_cast<ULONG>(*s - '0');
  return negative ? 0u - value : value;
}

}  // namespace

bool VersionBelow(const ModuleVersion& v, ULONG major, ULONG minor, ULONG revision) {
  if (v.major != major) return v.major < major;
  if (v.minor != minor) return v.minor < minor;
  return v.revision < revision;
}

void CloseExeProbe(ExeProbe* probe) {
  if (probe == nullptr || probe->file == 0) return;
  DosClose(probe->file);
  probe->file = 0;
}

APIRET OpenExeHeader(const char* path, ExeProbe* probe) {
  std::memset(probe, 0, sizeof *probe);
  HFILE file = 0;
  ULONG action = 0;
  APIRET rc = DosOpen(path, &file, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                      PROBE_OPEN_MODE, nullptr);
  if (rc != NO_ERROR) return rc;

  BYTE dos[DOS_HEADER_SIZE] = {};
  ULONG got = 0;
  rc = SeekTo(file, 0);
  if (rc == NO_ERROR) rc = DosRead(file, dos, sizeof dos, &got);
  if (rc != NO_ERROR) {
    DosClose(file);
    return rc;
  }

  ULONG newHeader = 0;
  if (got >= 2 && dos[0] == 'M' && dos[1] == 'Z') {
    if (got < DOS_HEADER_SIZE) {
      DosClose(file);
      return ERROR_INVALID_EXE_SIGNATURE;
    }
    if (LittleU16(dos + DOS_RELOCATION_OFFSET) < 0x40) {
      probe->file = file;  // a plain DOS program: kind 0
      return NO_ERROR;
    }
    newHeader = LittleU32(dos + DOS_NEW_HEADER_OFFSET);
  }

  BYTE signature[2] = {};
  rc = SeekTo(file, newHeader);
  if (rc == NO_ERROR) rc = DosRead(file, signature, sizeof signature, &got);
  if (rc != NO_ERROR) {
    DosClose(file);
    return rc;
  }
  SeekTo(file, newHeader);

  if (got == sizeof signature && signature[0] == 'L' && signature[1] == 'X') {
    probe->kind = EXE_KIND_LX;
    rc = DosRead(file, probe->lxHeader, LX_HEADER_SIZE, &got);
    if (rc == NO_ERROR && got != LX_HEADER_SIZE) rc = ERROR_INVALID_EXE_SIGNATURE;
  } else {
    rc = ERROR_INVALID_EXE_SIGNATURE;
  }
  probe->file = file;
  if (rc != NO_ERROR) CloseExeProbe(probe);
  return rc;
}

APIRET ProbeExeVersion(const char* path, ModuleVersion* version, char* versionText,
                       ULONG textSize) {
  if (versionText != nullptr && textSize > 0) versionText[0] = '\0';

  ExeProbe probe;
  APIRET rc = OpenExeHeader(path, &probe);
  if (rc != NO_ERROR) return rc;

  ULONG table = LittleU32(probe.lxHeader + LX_NONRES_NAME_TABLE);
  if (probe.kind != EXE_KIND_LX || table == 0) {
    CloseExeProbe(&probe);
    return ERROR_INVALID_EXE_SIGNATURE;
  }

  BYTE names[NAME_TABLE_READ];
  ULONG got = 0;
  rc = SeekTo(probe.file, table);
  if (rc == NO_ERROR) rc = DosRead(probe.file, names, sizeof names, &got);
  if (rc == NO_ERROR) {
    ULONG length = got > 0 ? names[0] : 0;
    if (length == 0 || length > got - 1) {
      rc = ERROR_INVALID_DATA;
    } else {
      char* description = reinterpret_cast<char*>(names + 1);
      description[length] = '\0';
      char* vendor = std::strstr(description, "@#");
      char* end = vendor != nullptr ? std::strstr(vendor + 2, "#@") : nullptr;
      // The colon is looked for up to the end of the description, also
      // behind the "#@".
      char* colon = end != nullptr ? std::strchr(vendor + 2, ':') : nullptr;
      if (colon != nullptr) {
        *end = '\0';
        char* text = colon + 1;
        if (versionText != nullptr && textSize > 0) {
          size_t n = strnlen(text, textSize - 1);
          std::memcpy(versionText, text, n);
          versionText[n] = '\0';
        }
        char* dot1 = std::strchr(text, '.');
        char* dot2 = dot1 != nullptr ? std::strchr(dot1 + 1, '.') : nullptr;
        if (dot2 != nullptr) {
          *dot1 = '\0';
          *dot2 = '\0';
          version->major = ParseNumber(text);
          version->minor = ParseNumber(dot1 + 1);
          version->revision = ParseNumber(dot2 + 1);
          if (VersionBelow(*version, 0, 9, 14)) rc = STUBERR_INSTALLED_TOO_OLD;
        }
      }
    }
  }
  CloseExeProbe(&probe);
  return rc;
}
