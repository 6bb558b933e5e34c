// Where a stub keeps its module description: the host's ELF stub in a note
// of its own section (.note.tesmor, owner "Tesmor"), an OS/2 stub as an LX
// module's description (the first entry of its non-resident name table).
// Only that place counts: the text elsewhere in a file (a script, a
// program that mentions it) makes no stub.
#pragma once

#include <string>

namespace zpa {

// The description that the executable at `hostPath` carries where its kind
// keeps one: true with it in *description; false when the file is neither
// kind or carries none there (*err: the errno of a failed open or read, or
// 0).
bool ReadModuleDescription(const std::string& hostPath, std::string* description, int* err);

}  // namespace zpa
