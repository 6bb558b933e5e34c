// The decision between the installed and the carried installer copy.
#pragma once

// Looks up and probes the installed copy, unpacks the carried copy into
// `tempDir` when the installed one is missing, too old or older than 1.0.8,
// starts the chosen copy, and deletes the unpacked files after a carried
// copy has run. Returns the text for the message box (a heap block from the
// platform's allocator, the caller's to free), or null for nothing to report.
char* DecideAndLaunch(const char* tempDir);
