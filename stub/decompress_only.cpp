// Linked into tesmor-stub only (never into a program that compresses): the
// stub uses libbz2 for decompression alone, but the library's API object
// refers to its block compressor, which would bring the whole compression
// side (about 29,000 bytes) into the executable. Defining the compressor's
// entry here keeps those objects out of the link. Nothing in the stub ever
// reaches it; if anything did, it is treated as the library's internal
// error. Should a libbz2 ever define this symbol next to its API, the link
// fails loudly, and this file can go.
#include "archive/archive.h"

extern "C" void BZ2_compressBlock(void*, unsigned char) { bz_internal_error(1001); }
