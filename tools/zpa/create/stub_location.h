// Where `zpa create --sfx` finds the stub: relative to zpa's own executable,
// never through PATH or the working directory, so that the build tree, an
// install under any prefix and a DESTDIR staging moved into place all work
// without a setting.
#pragma once

#include <string>
#include <vector>

namespace zpa {

// The places a zpa whose own file is `self` looks at, in order: the private
// program directory of an install (libexec/tesmor/ beside bin/), then the
// directory of zpa itself (the build tree's bin/).
std::vector<std::string> StubCandidates(const std::string& self);

// The host path of the running zpa, with links resolved; empty when the
// system does not tell.
std::string OwnExecutable();

// The first of the candidates for the running zpa that is a regular file,
// else empty. `looked` receives every place looked at, for the message.
std::string FindDefaultStub(std::vector<std::string>* looked);

}  // namespace zpa
