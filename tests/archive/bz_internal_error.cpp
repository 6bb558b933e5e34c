// The handler of libbz2's internal consistency tests in the suites that
// use libbz2 as the reference decoder (bz_internal_error.h). Both entry
// points return: in the decompressor each test is followed by a normal
// return from the call, so the state it leaves is only ever ended, never
// decoded from again. Never linked into the programs: the writer's
// compressor must not go on past a failed test, so there libbz2's own
// handler stays and ends the process.
#include "tests/archive/bz_internal_error.h"

namespace {

thread_local unsigned internalErrors = 0;

}  // namespace

unsigned Bzip2InternalErrors() { return internalErrors; }

extern "C" void bz_internal_error(int) { ++internalErrors; }

extern "C" void BZ2_bz__AssertH__fail(int errcode) { bz_internal_error(errcode); }
