// OS/2 file-name wildcards: '*' matches any run of characters, '?' any one
// character, letters match ignoring case. As on OS/2, a name without a full
// stop also matches as if it ended in one, so "*.*" finds every file and
// "readme.*" finds "README".
#pragma once

namespace posixhost {

bool MatchesOs2Wildcard(const char* pattern, const char* name);

}  // namespace posixhost
