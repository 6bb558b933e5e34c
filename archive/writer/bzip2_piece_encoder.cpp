// A libbz2 compressor with memory kept between pieces (see
// bzip2_piece_encoder.h). libbz2 asks for the same few areas at the same
// level every time; an area handed back is handed out again for a request
// of its size.
#include "archive/writer/bzip2_piece_encoder.h"

#include <bzlib.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace zpwriter {

PieceEncoder::~PieceEncoder() {
  for (Area& area : areas_) std::free(area.memory);
}

void* PieceEncoder::Allocate(void* self, int items, int size) {
  auto* encoder = static_cast<PieceEncoder*>(self);
  if (items < 0 || size < 0) return nullptr;
  size_t bytes = static_cast<size_t>(items) * static_cast<size_t>(size);
  for (Area& area : encoder->areas_)
    if (!area.used && area.size == bytes) {
      area.used = true;
      return area.memory;
    }
  void* memory = std::malloc(bytes > 0 ? bytes : 1);
  if (memory == nullptr) return nullptr;
  // Called from inside libbz2, which no exception may cross: a list that
  // cannot grow is the same lack as the area itself.
  try {
    encoder->areas_.push_back(Area{memory, bytes, true});
  } catch (const std::bad_alloc&) {
    std::free(memory);
    return nullptr;
  }
  return memory;
}

void PieceEncoder::Release(void* self, void* memory) {
  auto* encoder = static_cast<PieceEncoder*>(self);
  for (Area& area : encoder->areas_)
    if (area.memory == memory) area.used = false;
}

int PieceEncoder::compress(const uint8_t* data, size_t size, int level,
                           std::vector<uint8_t>* out) {
  if (method_ == Method::LIBBZ2) return compressLibbz2(data, size, level, out);
  // The stream's copy may find no memory, on a worker thread too, where
  // an exception would end the process.
  Bzip2BlockEncoder::Result result;
  try {
    result = blocks_.encode(data, size, level, out);
  } catch (const std::bad_alloc&) {
    return BZ_MEM_ERROR;
  }
  switch (result) {
    case Bzip2BlockEncoder::Result::ENCODED: return BZ_OK;
    case Bzip2BlockEncoder::Result::NO_MEMORY: return BZ_MEM_ERROR;
    case Bzip2BlockEncoder::Result::BAD_LEVEL:
    case Bzip2BlockEncoder::Result::TOO_LONG: break;
  }
  return BZ_PARAM_ERROR;
}

int PieceEncoder::compressLibbz2(const uint8_t* data, size_t size, int level,
                                 std::vector<uint8_t>* out) {
  out->clear();
  bz_stream stream{};
  stream.bzalloc = Allocate;
  stream.bzfree = Release;
  stream.opaque = this;
  int r = BZ2_bzCompressInit(&stream, level, 0, 0);
  if (r != BZ_OK) return r;
  // libbz2's bound for the stream of these data (1% more and 600 bytes),
  // but no more than a block's worth at a time: a piece of long runs can
  // be many times the block it makes, and its stream no longer than that.
  size_t room = std::min(size + size / 100 + 601, static_cast<size_t>(level) * 101000 + 1024);
  // A lack of memory is libbz2's own error here, on a worker thread too,
  // where an exception would end the process.
  try {
    if (scratch_.size() < room) scratch_.resize(room);
    stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
    stream.avail_in = static_cast<unsigned>(size);
    do {
      stream.next_out = reinterpret_cast<char*>(scratch_.data());
      stream.avail_out = static_cast<unsigned>(scratch_.size());
      r = BZ2_bzCompress(&stream, BZ_FINISH);
      out->insert(out->end(), scratch_.data(), scratch_.data() + (scratch_.size() - stream.avail_out));
    } while (r == BZ_FINISH_OK);
  } catch (const std::bad_alloc&) {
    r = BZ_MEM_ERROR;
  }
  BZ2_bzCompressEnd(&stream);
  return r == BZ_STREAM_END ? BZ_OK : r;
}

}  // namespace zpwriter
