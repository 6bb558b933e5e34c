// The decision between the installed and the carried installer copy: the
// choice (which copy, from which directory, or which message instead) as
// one row of the decision table, and the start of the chosen copy.
#pragma once

#include <cstdint>

#include "platform/os2types.h"

// The rows of the decision table, numbered as the trace and the README
// show them. "Older" is an installed copy of at least 0.9.14 but below
// 1.0.8; "too old" one below 0.9.14; "the unpacking" the carried copy's.
enum class DecisionRow : uint8_t {
  NONE = 0,                          // not settled: the run was asked to end while unpacking
  INSTALLED_CURRENT = 1,             // installed copy 1.0.8 or newer: started, nothing unpacked
  CARRIED_OVER_OLDER = 2,            // older installed copy, unpacking done: the carried one starts
  OLDER_AFTER_FAILED_UNPACKING = 3,  // older installed copy, unpacking failed: it starts, silently
  CARRIED_OVER_TOO_OLD = 4,          // too old installed copy, unpacking done: the carried one starts
  TOO_OLD_NONE_CARRIED = 5,          // too old installed copy, no archive carries one: too-old message
  TOO_OLD_UNPACKING_FAILED = 6,      // too old installed copy, unpacking failed: its code
  CARRIED_NONE_INSTALLED = 7,        // nothing installed, unpacking done: the carried one starts
  NONE_INSTALLED_NONE_CARRIED = 8,   // nothing installed or carried: need-install message
  NONE_INSTALLED_UNPACKING_FAILED = 9,  // nothing installed, unpacking failed: its code
  ENTRY_UNUSABLE = 10,               // the entry names no usable copy: removed when that is proven,
                                     // else kept and the code shown; nothing unpacked or started
  INSTALLED_UNTRUSTED = 11,          // others may change the installed copy: nothing started, the
                                     // entry kept, the message says which file and why
};

// What the choice settled. launchDir points into the record itself or is
// the temporary directory passed in, so the record must outlive the start.
struct ChosenCopy {
  DecisionRow row = DecisionRow::NONE;
  const char* launchDir = nullptr;  // null: nothing is started
  bool carried = false;             // launchDir holds the copy unpacked from an archive
  APIRET code = NO_ERROR;           // the failure to report when no message was composed
  bool composed = false;            // a message was composed (text may still be null after
                                    // a failed allocation: then there is nothing to show)
  char* text = nullptr;             // the composed message, a heap block from the platform
  char installedDir[CCHMAXPATH] = {};  // the profile's value
};

// Looks up and probes the installed copy and unpacks the carried copy into
// `tempDir` when the installed one is missing, too old or older than 1.0.8.
void ChooseCopy(const char* tempDir, ChosenCopy* chosen);

// Starts the chosen copy and waits for its end; after a carried copy has
// run, deletes the unpacked files. 0, or the code of the step that failed.
APIRET StartChosenCopy(const ChosenCopy& chosen, const char* tempDir);

// ChooseCopy, then StartChosenCopy when a copy was chosen. Returns the text
// for the message box (a heap block from the platform's allocator, the
// caller's to free), or null for nothing to report. `textLost`, when not
// null, tells whether there was something to report whose text could not
// be composed (an allocation failed): null is then no success.
char* DecideAndLaunch(const char* tempDir, bool* textLost = nullptr);
