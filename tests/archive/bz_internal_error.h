// libbz2's callback for an internal inconsistency, for the suites that
// decode with libbz2 as the reference (the reader has its own decoder and
// links no libbz2). A library built without standard I/O calls it; the
// stdio build's own handler, which prints and ends the process, is
// replaced by one that forwards here. It counts the error for the calling
// thread and returns: the decompressor then leaves the call with an error,
// and the comparison fails instead of the test program.
#pragma once

extern "C" void bz_internal_error(int errcode);
extern "C" void BZ2_bz__AssertH__fail(int errcode);
// The internal errors libbz2 reported on this thread so far.
unsigned Bzip2InternalErrors();
