// The checks of `zpa create --stub/--sfx`: a self-extractor that cannot
// work on the user's machine is refused while it is being built. The
// installer program is judged by the stub's own version probe, so that zpa
// and the stub never disagree about what they accept.
#pragma once

#include <string>
#include <vector>

#include "tools/zpa/create/tree_walk.h"

namespace zpa {

// Why `hostPath` is not a Tesmor stub, or an empty string: the stub carries
// its module description "@#VENDOR:VERSION#@ Tesmor self-extracting archive
// EXE stub" where its kind keeps one (stub_description.h), and a stub is
// bare (no archive appended yet).
std::string StubProblem(const std::string& hostPath);

// Checks the stub and the runtime package (`runtime`: the files of package
// 30000, or null when the archive has none) under the archive's path
// prefix. Writes one line for each refusal, naming what is wrong and the
// fix, and the warnings (missing help, message or profile file; no runtime
// package at all) unless `quiet`. True when nothing was refused.
bool CheckSelfExtractor(const std::string& stubPath, const std::vector<InputFile>* runtime,
                        const std::string& prefix, bool quiet);

}  // namespace zpa
