// PLACEHOLDER: the descriptor calls and the allocator are being written.
#include <cstdlib>

#include "platform/posix/host_files.h"

namespace posixhost {

// The descriptor and file calls here do no work and report failure with -1, while malloc and free
// pass straight to the C library, so a block from one must be released by the other.
int HostFiles::open(const char*, int, int) { return -1; }
int HostFiles::read(int, void*, unsigned) { return -1; }
int HostFiles::write(int, const void*, unsigned) { return -1; }
long HostFiles::lseek(int, long, int) { return -1; }
long HostFiles::tell(int) { return -1; }
long HostFiles::filelength(int) { return -1; }
int HostFiles::close(int) { return -1; }
int HostFiles::unlink(const char*) { return -1; }
void* HostFiles::malloc(size_t size) { return std::malloc(size); }
void HostFiles::free(void* block) { std::free(block); }

}  // namespace posixhost
