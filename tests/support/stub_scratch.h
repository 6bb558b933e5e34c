// The scratch tree that a run of the built stub gets: the directory it is
// started from, the temporary directory it unpacks below, a runtime
// directory of the user's own (mode 0700), the profile, and the record the
// stand-in installer writes; with the environment such a run gets. Suites
// that run the stub derive their fixtures from it and add their own.
//
// Header-only: STANDIN_PATH is each suite's own definition.
#pragma once

#include <sys/stat.h>

#include <map>
#include <string>

#include "tests/support/scratch.h"

namespace zpint {

class StubScratch {
 protected:
  explicit StubScratch(const std::string& name)
      : s_(name),
        start(s_.Path("start")),
        tmp(s_.Path("tmp")),
        run(s_.Path("run")),
        ini(s_.Path("OS2.INI")),
        record(s_.Path("record.txt")) {
    MakeDirs(start);
    MakeDirs(tmp);
    MakeDirs(run);
    chmod(run.c_str(), 0700);
  }

  // Nothing but what the stub and the stand-in need: a plain PATH, the home
  // directory, the profile, TMP, XDG_RUNTIME_DIR, the loader of LX modules
  // and the stand-in's record.
  std::map<std::string, std::string> StubEnv() const {
    return {{"PATH", "/usr/bin:/bin"},    {"HOME", s_.root()},
            {"USER_INI", ini},            {"TMP", Os2(tmp)},
            {"XDG_RUNTIME_DIR", run},     {"OS2_LX_LOADER", STANDIN_PATH},
            {"STANDIN_RECORD", record}};
  }

  Scratch s_;
  std::string start, tmp, run, ini, record;
};

}  // namespace zpint
