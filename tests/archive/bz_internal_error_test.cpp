// libbz2's internal consistency tests, as the suites that decode with
// libbz2 see them: counted for the thread, and the call returns.
#include <bzlib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>

#include "tests/archive/bz_internal_error.h"

namespace zptest {
namespace {

// libbz2's internal errors are counted for the thread and the call
// returns, also from the stdio build's own handler, which is replaced.
TEST(BzInternalError, IsCountedForTheThreadAndReturns) {
  unsigned before = Bzip2InternalErrors();
  bz_internal_error(4001);
  BZ2_bz__AssertH__fail(4002);
  EXPECT_EQ(Bzip2InternalErrors(), before + 2);
  unsigned elsewhere = 0;
  std::thread([&] { elsewhere = Bzip2InternalErrors(); }).join();
  EXPECT_EQ(elsewhere, 0u);
}

// The library's own consistency test, reached for real: a decompressor
// whose state word is garbage takes the switch's default and reports 4001
// and 4002. The handler returns, the call returns, and the stream can
// still be ended. (The state word follows the stream pointer in libbz2's
// decompressor record.)
TEST(BzInternalError, TheLibrarysOwnTestReturnsThroughTheHandler) {
  bz_stream s;
  std::memset(&s, 0, sizeof s);
  ASSERT_EQ(BZ2_bzDecompressInit(&s, 0, 0), BZ_OK);
  char in[16] = "BZh9";
  char out[64];
  s.next_in = in;
  s.avail_in = 4;
  s.next_out = out;
  s.avail_out = sizeof out;
  int32_t garbage = 9999;
  std::memcpy(static_cast<char*>(s.state) + sizeof(void*), &garbage, sizeof garbage);
  unsigned before = Bzip2InternalErrors();
  BZ2_bzDecompress(&s);
  EXPECT_GT(Bzip2InternalErrors(), before);
  EXPECT_EQ(BZ2_bzDecompressEnd(&s), BZ_OK);
}

}  // namespace
}  // namespace zptest
