// The host's files and directories behind the Files interface: descriptor
// calls and allocator (rtl_files.cpp), DOSCALLS file operations
// (dos_files.cpp), the identity and deletion of mapped paths
// (path_identity.cpp), the removal of a tree by directory handles
// (tree_removal.cpp) and the directory search (dir_search.cpp, with the
// case-folded name index of name_index.cpp and the wildcards of
// os2_wildcard.cpp). Paths go through host_path.h; file status through
// file_status.h.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace posixhost {

class FileHandles;  // open DosOpen handles (dos_files.cpp)
class DirSearches;  // open directory searches (dir_search.h)

class HostFiles final : public platform::Files {
 public:
  HostFiles();
  ~HostFiles() override;
  HostFiles(const HostFiles&) = delete;
  HostFiles& operator=(const HostFiles&) = delete;

  // Every operation of the facility, from its list in platform.h.
  ZP_FILES_OPERATIONS(ZP_DECLARE_OVERRIDE)

 private:
  std::unique_ptr<FileHandles> handles_;
  std::unique_ptr<DirSearches> searches_;
};

}  // namespace posixhost
