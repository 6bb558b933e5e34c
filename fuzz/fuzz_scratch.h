// The fuzz targets' private scratch tree, made once per process, and the
// checks that an input left nothing behind that it should not have.
//
//   root/input           the input of the current run, as a file
//   root/outside/        stays empty: anything here escaped the target
//   root/target/         the current directory of an extraction
//   root/target/sub/     a real subdirectory, so names with a path land
//   root/target/link     a symbolic link to ../outside
//   root/target/planted  a symbolic link to ../outside/planted
//   root/target/fifo     a FIFO: an extraction must neither write nor stall on it
//   root/target/kept     a read-only file whose bytes must stay as they are
#pragma once

#include <string>

namespace zpfuzz {

struct Scratch {
  std::string root, input, outside, target, sub;
};

// Made under TMPDIR (else /dev/shm, else /tmp); removed at exit.
const Scratch& TheScratch();

// Writes the bytes to root/input.
void WriteInput(const unsigned char* data, size_t size);

// The lowest free descriptor number: one that a run leaked shows as a
// higher number afterwards.
int LowestFreeDescriptor();

// Aborts (a finding) when anything lies in outside/, when a planted entry
// of target/ is gone or changed, or when a descriptor leaked; then deletes
// every file an extraction made in target/ and target/sub/.
void CheckAndClean(int descriptorBefore);

}  // namespace zpfuzz
