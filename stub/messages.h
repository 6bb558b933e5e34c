// The texts of the message box and their composition. The error text is a
// heap block from the platform's allocator, or null for no text; every
// append replaces it by a new block of exactly the size needed.
#pragma once

#include <cstdint>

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
void AppendUnhandledError(char*& errorText, uint32_t code);
// Why nothing was unpacked into the temporary directory `base`.
void AppendUnsafeTempDirMessage(char*& errorText, const char* base);
