// The texts of the message box and their composition. The error text is a
// heap block from the platform's allocator, or null for no text; every
// append replaces it by a new block of exactly the size needed.
#pragma once

#include <cstdint>

#include "stub/installed_path.h"

// Appends `text` to `errorText`. When the new block cannot be allocated,
// `errorText` becomes null: what was composed so far is dropped.
void AppendMessage(char*& errorText, const char* text);

// "The latest Tesmor can be obtained from ", the download address, " ".
void AppendDownloadHint(char*& errorText);

// The four texts, composed fragment by fragment.
void AppendInvalidEntryMessage(char*& errorText, const char* installedDir);
// The invalid-entry message for an entry whose removal failed with `code`.
void AppendInvalidEntryNotRemovedMessage(char*& errorText, const char* installedDir,
                                         uint32_t code);
void AppendTooOldMessage(char*& errorText, const char* installedDir, const char* versionText);
void AppendNeedInstallMessage(char*& errorText);
// The unhandled-error message with `code`; for ARCERR_CUT_SHORT, the text
// that the download is incomplete, with the lengths of ownArchiveCut.
void AppendUnhandledError(char*& errorText, uint32_t code);
// The unhandled-error message with `code` (never the cut-short text) in a
// buffer of its own, for an end that can allocate nothing; valid until the
// next call.
const char* UnhandledErrorWithoutAllocation(uint32_t code);

// How long the own executable is and how long its archive says it should
// be (exactly, or at least), when opening it gave ARCERR_CUT_SHORT. Written
// by the worker before it posts its result, read by the first thread after.
struct ArchiveCut {
  uint32_t have;
  uint32_t need;
  bool exact;
};
extern ArchiveCut ownArchiveCut;
// Why nothing was unpacked into the temporary directory `base`, for a
// refusal `code` (STUBERR_UNSAFE_TEMP_DIR or STUBERR_UNSAFE_TEMP_LINK);
// false, with nothing appended, for any other code.
bool AppendUnsafeTempDirMessage(char*& errorText, const char* base, uint32_t code);
// Why the installed copy at `exe` is not started, and what to do.
void AppendUntrustedInstalledMessage(char*& errorText, const char* exe, InstalledTrust trust);
// The reason of that message, for the trace as well.
const char* InstalledDoubtText(InstalledTrust trust);
// The user profile is too large to be read: names it.
void AppendProfileTooLargeMessage(char*& errorText);
