// The handler of libbz2's internal consistency tests. A library built
// without standard I/O calls bz_internal_error; the stdio build calls
// BZ2_bz__AssertH__fail, which prints and ends the process with code 3, so
// it is replaced by one that forwards here (the stub's build weakens the
// library's own). Both return: in the decompressor each test is followed
// by a normal return from the call, so the state it leaves is only ever
// ended, never decoded from again, and the entry fails instead of the
// process.
#include "archive/archive.h"

namespace {

thread_local unsigned internalErrors = 0;

}  // namespace

unsigned Bzip2InternalErrors() { return internalErrors; }

extern "C" void bz_internal_error(int) { ++internalErrors; }

extern "C" void BZ2_bz__AssertH__fail(int errcode) { bz_internal_error(errcode); }
