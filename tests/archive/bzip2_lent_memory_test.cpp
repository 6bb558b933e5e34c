// The bzip2 decoder in block memory lent by its caller, as the parallel
// decoder lends it stream after stream: streams decode byte-exact in memory
// that earlier streams left dirty; a stream whose block size fits takes no
// memory of its own, a larger one takes and frees its own; and the lent
// memory is never freed by the decoder, whether the stream ends, fails or is
// left unfinished.
#include <bzlib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "archive/bzip2_block_decoder.h"
#include "platform/forwarding.h"
#include "platform/os2.h"
#include "platform/posix/host_platform.h"
#include "tests/support/archive_plans.h"

namespace zptest {
namespace {

// The host's allocator, with the blocks it handed out and took back.
class CountingFiles final : public platform::ForwardingFiles {
 public:
  explicit CountingFiles(platform::Files* target) : ForwardingFiles(target) {}
  void* malloc(size_t size) override {
    void* p = ForwardingFiles::malloc(size);
    if (p != nullptr) ++made;
    return p;
  }
  void free(void* block) override {
    if (block != nullptr) freed.insert(block);
    ForwardingFiles::free(block);
  }
  int made = 0;
  std::set<void*> freed;
};

std::string Compressed(const std::string& data, int level) {
  std::vector<char> out(data.size() + data.size() / 100 + 600);
  unsigned size = static_cast<unsigned>(out.size());
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()),
                                     static_cast<unsigned>(data.size()), level, 0, 0),
            BZ_OK);
  return std::string(out.data(), size);
}

struct Decoded {
  int result;
  std::string bytes;
};

// Decodes the stream into buffers of `room` bytes, at most `most` of them.
Decoded Decode(bz2dec::StreamDecoder& decoder, const std::string& stream, void* memory,
               size_t size, size_t room = 50000, int most = 1 << 30) {
  const uint8_t* data = reinterpret_cast<const uint8_t*>(stream.data());
  decoder.start({data, data + stream.size(), nullptr, nullptr}, memory, size);
  Decoded d;
  std::vector<uint8_t> out(room);
  for (int i = 0; i < most; ++i) {
    size_t produced = 0;
    d.result = decoder.decode(out.data(), out.size(), &produced);
    d.bytes.append(reinterpret_cast<const char*>(out.data()), produced);
    if (d.result != bz2dec::MORE_OUTPUT) break;
  }
  return d;
}

class Bzip2LentMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_ = posixhost::HostPlatform();
    platform_.files = &files_;
    previous_ = platform::SetCurrent(&platform_);
  }
  void TearDown() override { platform::SetCurrent(previous_); }
  CountingFiles files_{posixhost::HostPlatform().files};
  platform::Platform platform_{};
  platform::Platform* previous_ = nullptr;
};

TEST_F(Bzip2LentMemory, StreamsInTurnShareTheCallersMemory) {
  const std::string data = SampleBytes(1300 * 1000, 7);
  std::string damaged = Compressed(data, 2);
  damaged[damaged.size() / 2] ^= 0x10;
  const size_t size = bz2dec::StreamDecoder::MemoryFor(5);
  ASSERT_GT(bz2dec::StreamDecoder::MemoryFor(9), size);
  ASSERT_GT(size, bz2dec::StreamDecoder::MemoryFor(4));
  void* lent = std::malloc(size);
  ASSERT_NE(lent, nullptr);
  std::memset(lent, 0xA5, size);  // whatever an earlier user left there

  struct Case {
    const char* what;
    std::string stream;
    int result;
    bool ownMemory;  // the stream's digit needs more than is lent
    int buffers;     // decode calls before it is left unfinished (0: to its end)
  };
  const Case cases[] = {
      {"several blocks at -1", Compressed(data, 1), bz2dec::STREAM_END, false, 0},
      {"blocks of the lent size", Compressed(data, 5), bz2dec::STREAM_END, false, 0},
      {"larger blocks", Compressed(data, 9), bz2dec::STREAM_END, true, 0},
      {"a damaged block", damaged, bz2dec::DATA_ERROR, false, 0},
      {"left in the middle", Compressed(data, 3), bz2dec::MORE_OUTPUT, false, 3},
      {"again after all that", Compressed(data, 5), bz2dec::STREAM_END, false, 0},
  };
  bz2dec::StreamDecoder decoder;  // one decoder for all, as a worker keeps it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int madeBefore = files_.made;
    Decoded d = Decode(decoder, c.stream, lent, size, 50000, c.buffers == 0 ? 1 << 30 : c.buffers);
    EXPECT_EQ(d.result, c.result);
    if (c.result == bz2dec::STREAM_END) {
      EXPECT_TRUE(d.bytes == data) << d.bytes.size() << " bytes";
    } else if (c.result == bz2dec::MORE_OUTPUT) {
      EXPECT_GT(d.bytes.size(), 0u);
      EXPECT_TRUE(data.compare(0, d.bytes.size(), d.bytes) == 0) << "not the data's first bytes";
    }
    EXPECT_EQ(files_.made - madeBefore, c.ownMemory ? 1 : 0);
    EXPECT_EQ(files_.freed.count(lent), 0u);
  }
  decoder.release();
  EXPECT_EQ(files_.freed.count(lent), 0u);
  std::free(lent);
}

}  // namespace
}  // namespace zptest
