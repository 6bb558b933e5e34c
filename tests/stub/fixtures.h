// Fixtures of the stub's unit tests: installer modules made by lxmake and
// archives made by the archive writer, ready to put into the recording
// platform's file system.
#pragma once

#include <string>

namespace stubtest {

// An LX module whose description carries `version`.
std::string InstallerModule(const std::string& version);

// What an archive built by RuntimeArchive carries.
struct ArchiveContents {
  bool runtimePackage = true;       // package 30000 with the five files
  std::string tesmorExe;            // TESMOR.EXE of that package; empty: left out
  std::string stub;                 // bytes in front: an appended archive
  std::string marker;               // a further line of TESMOR.INI, to tell copies apart
  bool damagedLibrary = false;      // ZPARTL.DLL's header holds a wrong checksum
  std::string library;              // ZPARTL.DLL's bytes; empty: a short text
};

// An archive with package 1 (a sample file) and, when asked, package 30000
// with TESMOR.EXE, ZPARTL.DLL, TESMOR.HLP, TESMOR.TMF and TESMOR.INI.
std::string RuntimeArchive(const ArchiveContents& contents);

// A stub-like executable with an archive appended that carries a good
// runtime package of `version` (or none when `version` is empty).
std::string SelfExtractor(const std::string& version);

// The download hint as the build configures it.
std::string DownloadHint();

// The name of the n-th private directory a run tries on the recording
// platform, whose n-th random bytes are all n.
std::string PrivateName(int n);
// That directory's runtime directory, below the temporary directory: the
// private name and "\runtime".
std::string RuntimeDir(int n);

}  // namespace stubtest
