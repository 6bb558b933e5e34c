// Reading the version of an installer executable from the description in
// its LX module, without loading or running it.
#pragma once

#include "platform/os2types.h"

// Major, minor, revision; ordered in that sequence, each unsigned.
struct ModuleVersion {
  ULONG major;
  ULONG minor;
  ULONG revision;
};

// True when `v` is below major.minor.revision.
bool VersionBelow(const ModuleVersion& v, ULONG major, ULONG minor, ULONG revision);

constexpr ULONG EXE_KIND_LX = 4;
constexpr ULONG LX_HEADER_SIZE = 196;

// The probe's working record while the executable is open.
struct ExeProbe {
  HFILE file;                     // 0 when none is open
  BYTE lxHeader[LX_HEADER_SIZE];  // from the "LX" signature on
  ULONG kind;                     // EXE_KIND_LX, or 0 for a plain DOS program
};

// Room for the longest version text a description can hold.
constexpr ULONG VERSION_TEXT_SIZE = 256;

// Opens `path` read-only and finds its new-format header. 0 with the file
// open and either kind EXE_KIND_LX (header copied) or kind 0 (a plain DOS
// program); otherwise an error code with the file closed:
// ERROR_INVALID_EXE_SIGNATURE for a header other than LX or one that the
// file holds only in part, or the platform's code of an open, seek or read.
APIRET OpenExeHeader(const char* path, ExeProbe* probe);

// Closes the record's file when one is open; `probe` may be null.
void CloseExeProbe(ExeProbe* probe);

// Reads the version from the module description of `path` into `version`,
// which the caller has cleared (it stays cleared without a complete
// version). When `versionText` is given (`textSize` bytes) it receives the
// version as it stands in the description. 0, STUBERR_INSTALLED_TOO_OLD
// (below 0.9.14), ERROR_INVALID_EXE_SIGNATURE, ERROR_INVALID_DATA (empty
// description, or one the file holds only in part), or the platform's code.
// The file is closed again in every case.
APIRET ProbeExeVersion(const char* path, ModuleVersion* version, char* versionText,
                       ULONG textSize);
