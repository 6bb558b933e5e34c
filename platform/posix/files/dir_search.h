// The open directory searches of DosFindFirst/DosFindNext. A search reads
// its directory once, at DosFindFirst, keeps the names that match in
// case-insensitive order (as HPFS and JFS deliver them, so runs repeat), and
// hands them out on later calls.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os2types.h"

namespace posixhost {

class DirSearches {
 public:
  APIRET First(const char* filePattern, HDIR* dir, ULONG attribute, void* buf, ULONG size, ULONG* count,
               ULONG level);
  APIRET Next(HDIR dir, void* buf, ULONG size, ULONG* count);
  APIRET Close(HDIR dir);

 private:
  struct Entry {
    std::string name;
    FILESTATUS3 status;
  };
  struct Search {
    std::vector<Entry> entries;
    size_t next = 0;
  };
  // Copies as many of the search's next entries as `*count` asks and `size`
  // holds; ERROR_NO_MORE_FILES when none is left.
  static APIRET Deliver(Search* search, void* buf, ULONG size, ULONG* count);

  std::mutex lock_;
  std::map<HDIR, Search> open_;
  HDIR nextHandle_ = HDIR_SYSTEM + 1;
};

}  // namespace posixhost
