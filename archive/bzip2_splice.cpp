// The parallel bzip2 encoder of the writer (see bzip2_splice.h). Each piece
// goes to libbz2 as its own stream; its one block lies between the stream
// header (32 bits) and the end marker, whose combined CRC is then the
// block's CRC. The blocks are copied bit for bit behind one header, in
// order, and closed by one end marker with the CRC of them all.
#include "archive/bzip2_splice.h"

#include <bzlib.h>

#include <atomic>
#include <deque>
#include <memory>
#include <vector>

#include "archive/bzip2_bits.h"
#include "archive/worker_threads.h"

namespace zpwriter {
namespace {

constexpr size_t kReadChunk = 1024 * 1024;
// Data of long runs fill a block from many times its size; a piece is cut
// at this length anyway, to keep the memory in flight bounded.
constexpr size_t kLongestPiece = 16 * 1024 * 1024;

struct Piece {
  std::vector<uint8_t> input;
  std::vector<uint8_t> output;
  unsigned outputSize = 0;
  int result = BZ_OK;
  int level = 9;
  TID tid = 0;
  bool threaded = false;
  std::atomic<bool> finished{false};
};

void Compress(uintptr_t param) {
  Piece* piece = reinterpret_cast<Piece*>(param);
  // The documented worst case: 1% more plus 600 bytes.
  piece->output.resize(piece->input.size() + piece->input.size() / 100 + 601);
  piece->outputSize = static_cast<unsigned>(piece->output.size());
  piece->result = BZ2_bzBuffToBuffCompress(
      reinterpret_cast<char*>(piece->output.data()), &piece->outputSize,
      reinterpret_cast<char*>(piece->input.data()), static_cast<unsigned>(piece->input.size()),
      piece->level, 0, 0);
  piece->finished.store(true, std::memory_order_release);
}

class Splicer {
 public:
  Splicer(int level, int threads, SpliceTarget& target, std::string* error)
      : level_(level), threads_(threads), target_(target), error_(error) {}
  ~Splicer() {
    for (auto& piece : pieces_) wait(*piece);
  }

  bool run(ByteSource* source);

 private:
  bool fail(const char* message) {
    if (error_ != nullptr && error_->empty()) *error_ = message;
    return false;
  }
  void wait(Piece& piece) {
    if (!piece.threaded) return;
    workers::Wait(piece.tid);
    while (!piece.finished.load(std::memory_order_acquire)) {
    }
    piece.threaded = false;
  }
  int running() const {
    int n = 0;
    for (const auto& piece : pieces_)
      if (piece->threaded && !piece->finished.load(std::memory_order_acquire)) ++n;
    return n;
  }
  bool dispatch(std::vector<uint8_t> input, bool last);
  bool retire();
  bool append(const uint8_t* src, uint64_t srcBit, uint64_t count);
  bool flush(bool all);

  const int level_;
  const int threads_;
  SpliceTarget& target_;
  std::string* error_;
  std::deque<std::unique_ptr<Piece>> pieces_;
  std::vector<uint8_t> out_;  // spliced bits not emitted yet
  uint64_t outBits_ = 0;
  uint32_t combined_ = 0;
};

bool Splicer::append(const uint8_t* src, uint64_t srcBit, uint64_t count) {
  size_t need = static_cast<size_t>((outBits_ + count + 7) / 8) + 8;
  if (out_.size() < need) out_.resize(need);
  bz2bits::CopyBits(out_.data(), outBits_, src, srcBit, count);
  outBits_ += count;
  return flush(false);
}

// Emits the whole bytes (all: the last one too, padded with zero bits).
bool Splicer::flush(bool all) {
  size_t whole = static_cast<size_t>(all ? (outBits_ + 7) / 8 : outBits_ / 8);
  if (whole == 0) return true;
  if (!target_.emit(out_.data(), whole)) return false;
  if (!all && (outBits_ & 7) != 0) out_[0] = out_[whole];
  outBits_ -= all ? outBits_ : whole * 8;
  return true;
}

bool Splicer::dispatch(std::vector<uint8_t> input, bool last) {
  while (static_cast<int>(pieces_.size()) >= 2 * threads_ || running() >= threads_)
    if (!retire()) return false;
  pieces_.push_back(std::make_unique<Piece>());
  Piece* piece = pieces_.back().get();
  piece->input = std::move(input);
  piece->level = level_;
  // A file of one piece is done here, with no thread to start; so is every
  // piece when one thread is all there is.
  bool alone = (last && pieces_.size() == 1) || threads_ == 1;
  piece->threaded = !alone && workers::Start(&piece->tid, Compress, reinterpret_cast<uintptr_t>(piece));
  if (!piece->threaded) Compress(reinterpret_cast<uintptr_t>(piece));
  return true;
}

bool Splicer::retire() {
  Piece& piece = *pieces_.front();
  wait(piece);
  if (piece.result != BZ_OK) return fail("bzip2 compression failed");
  const uint8_t* s = piece.output.data();
  uint64_t bits = static_cast<uint64_t>(piece.outputSize) * 8;
  // The end marker sits in front of the CRC and up to seven zero bits.
  uint64_t end = 0;
  for (unsigned pad = 0; pad < 8 && end == 0; ++pad) {
    uint64_t at = bits - bz2bits::END_BITS - pad;
    if (bits >= bz2bits::HEADER_BITS + bz2bits::END_BITS + pad &&
        bz2bits::ReadBits(s, at, 48) == bz2bits::END_MAGIC)
      end = at;
  }
  uint64_t blockBits = end - bz2bits::HEADER_BITS;
  if (end == 0 || blockBits < 80 ||
      bz2bits::ReadBits(s, bz2bits::HEADER_BITS, 48) != bz2bits::BLOCK_MAGIC)
    return fail("bzip2 compression failed");
  uint32_t blockCrc = static_cast<uint32_t>(bz2bits::ReadBits(s, bz2bits::HEADER_BITS + 48, 32));
  // One block: the stream's combined CRC is that block's CRC.
  if (static_cast<uint32_t>(bz2bits::ReadBits(s, end + 48, 32)) != blockCrc)
    return fail("bzip2 compression made more than one block of a piece");
  combined_ = bz2bits::CombineCrc(combined_, blockCrc);
  if (!append(s, bz2bits::HEADER_BITS, blockBits)) return false;
  pieces_.pop_front();
  return true;
}

bool Splicer::run(ByteSource* source) {
  const uint8_t header[4] = {'B', 'Z', 'h', static_cast<uint8_t>('0' + level_)};
  if (!append(header, 0, 32)) return false;
  std::vector<uint8_t> pending;
  bool atEnd = source == nullptr;
  size_t want = static_cast<size_t>(level_) * 100000 + kReadChunk;
  for (;;) {
    // Enough data for a full piece, or the end.
    while (!atEnd && pending.size() < want) {
      size_t old = pending.size();
      pending.resize(old + kReadChunk);
      size_t got = 0;
      if (!source->read(pending.data() + old, kReadChunk, &got))
        return fail("cannot read an entry's data");
      pending.resize(old + got);
      if (got == 0) atEnd = true;
      target_.took(pending.data() + old, got);
    }
    if (pending.empty()) break;
    size_t take = BlockInput(pending.data(), pending.size(), level_);
    if (take == pending.size() && !atEnd && want < kLongestPiece) {
      want *= 2;  // runs: the block takes more
      continue;
    }
    want = static_cast<size_t>(level_) * 100000 + kReadChunk;
    bool last = atEnd && take == pending.size();
    std::vector<uint8_t> rest(pending.begin() + static_cast<std::ptrdiff_t>(take), pending.end());
    pending.resize(take);
    if (!dispatch(std::move(pending), last)) return false;
    pending = std::move(rest);
  }
  while (!pieces_.empty())
    if (!retire()) return false;
  uint8_t end[10];
  bz2bits::PutBits(end, 0, bz2bits::END_MAGIC, 48);
  bz2bits::PutBits(end, 48, combined_, 32);
  return append(end, 0, bz2bits::END_BITS) && flush(true);
}

}  // namespace

size_t BlockInput(const uint8_t* data, size_t size, int level) {
  // libbz2 closes a block once it holds 100000 * level - 19 bytes, and
  // adds the run in progress (at most five) behind that; staying below the
  // limit by that much keeps every piece to one block.
  const size_t room = static_cast<size_t>(level) * 100000 - 19 - 5;
  size_t used = 0, i = 0;
  while (i < size) {
    size_t run = 1;
    while (run < 255 && i + run < size && data[i + run] == data[i]) ++run;
    size_t cost = run < 4 ? run : 5;
    if (used + cost > room) break;
    used += cost;
    i += run;
  }
  return i;
}

bool Bzip2Spliced(ByteSource* source, int level, int threads, SpliceTarget& target,
                  std::string* error) {
  Splicer splicer(level, threads < 1 ? 1 : threads, target, error);
  return splicer.run(source);
}

}  // namespace zpwriter
