// The inputs of zpa create's packages, collected and checked: everything
// that keeps a file from being archived, extracted or created on the target
// system is reported here, all at once, before the archive is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/zpa/commands.h"
#include "tools/zpa/create/tree_walk.h"

namespace zpa {

struct Package {
  const PackageArgument* argument;
  std::vector<InputFile> files;  // sorted by stored name
};

// Reads a whole (small) input file; on failure writes the error line, which
// calls it "the WHAT", and returns false.
bool ReadSmallFile(const std::string& path, std::string* bytes, const char* what);

// Collects the files of every package: its PATHs and the paths its -T lists
// name, walked by the options' rules (an existing OUT is left out unless
// `toStdout`). Refuses, with one error line each: a bad path prefix, names
// that the format, the reader or the target cannot hold with the prefix in
// front, names that collide (also in case only), a file given twice, more
// files than a package holds, and a package without files. False when
// anything was refused; what the format cannot keep goes to *losses.
bool CollectPackages(const CreateOptions& options, bool toStdout, std::vector<Package>* packages,
                     WalkLosses* losses);

// 40000 -> "40,000".
std::string Grouped(uint64_t n);

}  // namespace zpa
