// The parallel bzip2 encoder of the writer (see bzip2_splice.h). Each piece
// goes to libbz2 as its own stream; its one block lies between the stream
// header (32 bits) and the end marker, whose combined CRC is then the
// block's CRC. The blocks are copied bit for bit behind one header, in
// order, and closed by one end marker with the CRC of them all.
#include "archive/writer/bzip2_splice.h"

#include <bzlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <vector>

#include "archive/bzip2_bits.h"
#include "archive/writer/bzip2_piece_encoder.h"
#include "archive/writer/bzip2_runs.h"
#include "archive/worker_threads.h"

namespace zpwriter {
namespace {

// What a piece reads at first: a block's worth and a little.
size_t PieceBytes(int level) { return static_cast<size_t>(level) * 100000 + 64 * 1024; }

constexpr size_t READ_CHUNK = 1024 * 1024;
// Data of long runs fill a block from many times its size; a piece is cut
// at this length anyway, to keep the memory in flight bounded.
constexpr size_t LONGEST_PIECE = 16 * 1024 * 1024;

struct Piece;

// A piece's bytes, read straight into it: only the bytes past its cut are
// copied, to begin the next piece. Not cleared when made: of a small file
// only the pages that it fills are touched.
struct Bytes {
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0, capacity = 0;
};

// Pieces cut and read but not started yet, oldest first: the main thread
// puts them in; whichever thread is free first takes the next one out, a
// thread whose own piece has just finished or the main thread.
class ReadyPieces {
 public:
  explicit ReadyPieces(size_t capacity) : slots_(capacity) {}
  bool empty() const {
    return taken_.load(std::memory_order_acquire) == put_.load(std::memory_order_acquire);
  }
  // The main thread only; false when full.
  bool put(Piece* piece) {
    size_t at = put_.load(std::memory_order_relaxed);
    if (at - taken_.load(std::memory_order_acquire) >= slots_.size()) return false;
    slots_[at % slots_.size()].store(piece, std::memory_order_release);
    put_.store(at + 1, std::memory_order_release);
    return true;
  }
  // Any thread; null when there is none.
  Piece* take() {
    size_t at = taken_.load(std::memory_order_acquire);
    for (;;) {
      if (at == put_.load(std::memory_order_acquire)) return nullptr;
      // Read before the claim: a slot is only filled again once its piece
      // has been claimed, which makes this claim fail.
      Piece* piece = slots_[at % slots_.size()].load(std::memory_order_acquire);
      if (taken_.compare_exchange_weak(at, at + 1, std::memory_order_acq_rel,
                                       std::memory_order_acquire))
        return piece;
    }
  }

 private:
  std::vector<std::atomic<Piece*>> slots_;
  std::atomic<size_t> put_{0}, taken_{0};
};

// Where a piece stands. Queued: cut, in ReadyPieces or just taken out.
// Running: on a thread (its id may follow a little later). Stranded: taken
// by a thread that could start none for it; the main thread does it.
// Finished: compressed, and no thread touches it any more.
enum PieceState : int { QUEUED, RUNNING, STRANDED, FINISHED };

struct Piece {
  Bytes input;
  std::vector<uint8_t> output;      // the piece's own stream, exactly
  PieceEncoder* encoder = nullptr;  // held while it runs; a thread hands it on
  ReadyPieces* ready = nullptr;
  bool collected = false;  // its input and compressor taken back (main thread)
  int result = BZ_OK;
  int level = 9;
  std::atomic<TID> tid{0};
  std::atomic<int> state{QUEUED};
};

void Compress(uintptr_t param);

// Starts a thread for a piece that holds an encoder; false when none
// starts (the piece is then still to be done).
bool Launch(Piece* piece) {
  piece->state.store(RUNNING, std::memory_order_release);
  TID tid = 0;
  if (!workers::Start(&tid, Compress, reinterpret_cast<uintptr_t>(piece))) {
    piece->state.store(QUEUED, std::memory_order_release);
    return false;
  }
  // The piece may have finished already; its memory stays until the piece
  // that started it has finished too (see Splicer::retire).
  piece->tid.store(tid, std::memory_order_release);
  return true;
}

void Compress(uintptr_t param) {
  Piece* piece = reinterpret_cast<Piece*>(param);
  piece->result = piece->encoder->compress(piece->input.data.get(), piece->input.size, piece->level,
                                           &piece->output);
  // The next piece goes on at once, on a thread of its own with this
  // piece's compressor, without waiting for the main thread.
  if (piece->ready != nullptr) {
    if (Piece* next = piece->ready->take()) {
      next->encoder = piece->encoder;
      piece->encoder = nullptr;
      if (!Launch(next)) next->state.store(STRANDED, std::memory_order_release);
    }
  }
  piece->state.store(FINISHED, std::memory_order_release);
}

// The main thread reads, cuts and checksums the data and splices the
// finished pieces in order; the threads only compress. A piece is cut and
// read before a thread is free for it, so that a thread that finishes
// starts the next one itself; finished pieces behind a slow one wait with
// their small streams only (their input and compressor go back at once),
// so that the window of pieces can be wider than the threads without
// holding more memory. Pieces are freed in order, and a piece is started
// only by an older one or by the main thread: one that is freed has no
// thread left that could touch it.
class Splicer {
 public:
  Splicer(int level, int threads, SpliceTarget& target, std::string* error)
      : level_(level), threads_(threads), target_(target), error_(error),
        ready_(static_cast<size_t>(threads)) {}
  ~Splicer() {
    // Nothing new starts; what runs ends.
    while (Piece* piece = ready_.take()) piece->state.store(FINISHED, std::memory_order_release);
    for (auto& piece : pieces_) {
      int state;
      while ((state = piece->state.load(std::memory_order_acquire)) != FINISHED && state != STRANDED)
        if (state == RUNNING) waitFor(*piece);
    }
  }

  bool run(ByteSource* source);

 private:
  bool fail(const char* message) {
    if (error_ != nullptr && error_->empty()) *error_ = message;
    return false;
  }
  static void waitFor(Piece& piece) {
    TID tid = piece.tid.load(std::memory_order_acquire);
    if (tid != 0) workers::Wait(tid);
  }
  bool grow(Bytes* bytes, size_t capacity);
  bool fill(ByteSource* source, Bytes* bytes, size_t want);
  void countInputs();
  bool settle();
  void start(Piece* piece, bool here);
  void waitOldest();
  bool dispatch(Bytes input, bool last);
  bool retire();
  bool redoShortOfMemory(Piece* piece);
  void relieve();
  template <typename Allocation>
  bool withMemory(Allocation allocate);
  bool append(const uint8_t* src, uint64_t srcBit, uint64_t count);
  bool flush(bool all);

  const int level_;
  int threads_;  // lowered when memory or threads run short
  SpliceTarget& target_;
  std::string* error_;
  ReadyPieces ready_;
  std::deque<std::unique_ptr<Piece>> pieces_;
  std::vector<std::unique_ptr<PieceEncoder>> encoders_;
  std::vector<PieceEncoder*> idle_;            // encoders no piece holds
  std::vector<Bytes> buffers_;  // inputs to use again
  int busy_ = 0;  // pieces running or stranded, as settle() last saw them
  size_t counted_ = 0;  // the pieces in front whose bytes went to target_.took
  bool atEnd_ = false;
  std::vector<uint8_t> out_;  // spliced bits not emitted yet
  uint64_t outBits_ = 0;
  uint32_t combined_ = 0;
};

bool Splicer::append(const uint8_t* src, uint64_t srcBit, uint64_t count) {
  size_t need = static_cast<size_t>((outBits_ + count + 7) / 8) + 8;
  if (out_.size() < need && !withMemory([&] { out_.resize(need); })) return false;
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

bool Splicer::grow(Bytes* bytes, size_t capacity) {
  if (bytes->capacity >= capacity) return true;
  std::unique_ptr<uint8_t[]> data;
  if (!withMemory([&] { data.reset(new uint8_t[capacity]); })) return false;
  if (bytes->size > 0) std::memcpy(data.get(), bytes->data.get(), bytes->size);
  bytes->data = std::move(data);
  bytes->capacity = capacity;
  return true;
}

// Reads until `bytes` holds `want` bytes, or the end.
bool Splicer::fill(ByteSource* source, Bytes* bytes, size_t want) {
  if (atEnd_ || bytes->size >= want) return true;
  if (!grow(bytes, want)) return false;
  while (!atEnd_ && bytes->size < want) {
    size_t got = 0;
    if (!source->read(bytes->data.get() + bytes->size, want - bytes->size, &got))
      return fail("cannot read an entry's data");
    if (got == 0) atEnd_ = true;
    bytes->size += got;
  }
  return true;
}

// Hands the bytes of the pieces not counted yet to the target, in order.
// Called when the main thread would wait anyway: at the start every
// thread waits for the pieces in front of its own, not for a checksum.
void Splicer::countInputs() {
  for (; counted_ < pieces_.size(); ++counted_) {
    const Bytes& input = pieces_[counted_]->input;
    target_.took(input.data.get(), input.size);
  }
}

// Takes back the encoders and inputs of finished pieces, splices those
// at the front, and starts queued and stranded pieces while threads are
// free.
bool Splicer::settle() {
  const size_t keep = PieceBytes(level_);
  busy_ = 0;
  for (size_t k = 0; k < pieces_.size(); ++k) {
    Piece& piece = *pieces_[k];
    int state = piece.state.load(std::memory_order_acquire);
    if (state == RUNNING || state == STRANDED) ++busy_;
    if (state != FINISHED || piece.collected) continue;
    if (piece.encoder != nullptr) idle_.push_back(piece.encoder);
    piece.encoder = nullptr;
    if (piece.result != BZ_OK) {
      piece.collected = true;  // its input may be needed again
      continue;
    }
    // Its bytes must have been counted before they go; a piece of long
    // runs may be many blocks long, its buffer goes.
    if (k >= counted_) continue;
    piece.collected = true;
    if (piece.input.capacity <= keep && buffers_.size() < 2 * static_cast<size_t>(threads_) + 2)
      buffers_.push_back(std::move(piece.input));
    piece.input = Bytes();
  }
  // Only collected pieces: one that finished since would take its
  // compressor along, kept but never used again.
  while (!pieces_.empty() && pieces_.front()->collected)
    if (!retire()) return false;
  // A stranded piece holds the compressor of the thread that took it.
  for (auto& p : pieces_) {
    if (p->state.load(std::memory_order_acquire) != STRANDED) continue;
    --busy_;
    start(p.get(), false);
  }
  while (busy_ < threads_) {
    Piece* piece = ready_.take();
    if (piece == nullptr) break;
    start(piece, false);
  }
  return true;
}

// Starts a piece from the main thread, or does it here (here, or when no
// thread starts).
void Splicer::start(Piece* piece, bool here) {
  if (piece->encoder == nullptr) {
    if (idle_.empty()) {
      try {
        encoders_.push_back(std::make_unique<PieceEncoder>());
        idle_.push_back(encoders_.back().get());
      } catch (const std::bad_alloc&) {
        // No compressor more: the piece waits for one that a running piece
        // gives back, as a stranded piece does; with none running, the
        // lack is the run's.
        bool running = false;
        for (auto& p : pieces_)
          running = running || p->state.load(std::memory_order_acquire) == RUNNING;
        if (!running) throw;
        piece->state.store(STRANDED, std::memory_order_release);
        return;
      }
    }
    piece->encoder = idle_.back();
    idle_.pop_back();
  }
  ++busy_;
  if (!here && threads_ > 1) {
    if (Launch(piece)) return;
    // The system gives no thread more for now: one fewer from here on.
    threads_ = std::max(1, threads_ - 1);
  }
  piece->ready = nullptr;  // nothing else to pick up from here
  Compress(reinterpret_cast<uintptr_t>(piece));
  --busy_;
}

// Sleeps until the oldest running piece has ended, most likely the next.
void Splicer::waitOldest() {
  for (auto& piece : pieces_)
    if (piece->state.load(std::memory_order_acquire) == RUNNING) {
      waitFor(*piece);
      return;
    }
}

bool Splicer::dispatch(Bytes input, bool last) {
  const size_t window = 4 * static_cast<size_t>(threads_);
  std::unique_ptr<Piece> piece;
  if (!withMemory([&] { piece = std::make_unique<Piece>(); })) return false;
  piece->input = std::move(input);
  piece->level = level_;
  piece->ready = &ready_;
  for (;;) {
    if (!settle()) return false;
    if (pieces_.size() >= window) {
      countInputs();
      waitOldest();
      continue;
    }
    Piece* p = piece.get();
    if (busy_ < threads_ && ready_.empty()) {
      pieces_.push_back(std::move(piece));
      // A file of one piece is done here, with no thread to start.
      start(p, last && pieces_.size() == 1);
      return true;
    }
    if (ready_.put(p)) {
      pieces_.push_back(std::move(piece));
      return true;
    }
    countInputs();
    waitOldest();
  }
}

// A piece whose compressor found no memory is done again on the main
// thread, once the other pieces have ended and the compressors no piece
// holds are freed, and fewer threads go on from then.
bool Splicer::redoShortOfMemory(Piece* piece) {
  relieve();
  piece->result = BZ_OK;
  piece->state.store(QUEUED, std::memory_order_release);
  start(piece, true);
  // Collected before: the compressor goes back here.
  if (piece->encoder != nullptr) idle_.push_back(piece->encoder);
  piece->encoder = nullptr;
  return piece->result == BZ_OK;
}

// Memory ran short: half the threads from now on, and once no piece runs
// any more (the stranded ones done here, with the compressors they hold),
// the compressors and buffers that no piece needs are freed but one.
void Splicer::relieve() {
  threads_ = std::max(1, threads_ / 2);
  for (;;) {
    bool running = false;
    for (auto& p : pieces_)
      running = running || p->state.load(std::memory_order_acquire) == RUNNING;
    if (!running) break;
    waitOldest();
  }
  for (auto& p : pieces_)
    if (p->state.load(std::memory_order_acquire) == STRANDED) start(p.get(), true);
  for (auto& p : pieces_)
    if (p->state.load(std::memory_order_acquire) == FINISHED && p->encoder != nullptr) {
      idle_.push_back(p->encoder);
      p->encoder = nullptr;
    }
  PieceEncoder* kept = idle_.empty() ? nullptr : idle_.back();
  for (PieceEncoder* idle : idle_)
    for (auto& encoder : encoders_)
      if (encoder.get() == idle && idle != kept) encoder.reset();
  idle_.clear();
  if (kept != nullptr) idle_.push_back(kept);
  encoders_.erase(std::remove(encoders_.begin(), encoders_.end(), nullptr), encoders_.end());
  std::vector<Bytes>().swap(buffers_);
}

// Runs an allocation of the main thread; when it finds no memory, again
// once the threads have made room.
template <typename Allocation>
bool Splicer::withMemory(Allocation allocate) {
  try {
    allocate();
    return true;
  } catch (const std::bad_alloc&) {
  }
  relieve();
  try {
    allocate();
    return true;
  } catch (const std::bad_alloc&) {
    return fail("out of memory: the bzip2 compression found no memory even on one thread");
  }
}

bool Splicer::retire() {
  Piece& piece = *pieces_.front();
  if (piece.result == BZ_MEM_ERROR && !redoShortOfMemory(&piece))
    return fail("out of memory: the bzip2 compression found no memory even on one thread");
  if (piece.result != BZ_OK) return fail("bzip2 compression failed");
  const uint8_t* s = piece.output.data();
  uint64_t bits = static_cast<uint64_t>(piece.output.size()) * 8;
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
  if (counted_ == 0) countInputs();
  pieces_.pop_front();
  --counted_;
  return true;
}

bool Splicer::run(ByteSource* source) {
  const uint8_t header[4] = {'B', 'Z', 'h', static_cast<uint8_t>('0' + level_)};
  if (!append(header, 0, 32)) return false;
  atEnd_ = source == nullptr;
  // A block's worth and a little: where the cut falls short of the bytes
  // at hand it is final, however many more follow (see BlockInput), so a
  // piece needs one read. Data of runs go on by doubling a block and a
  // chunk, which keeps their long pieces the same.
  const size_t first = PieceBytes(level_);
  const size_t normal = static_cast<size_t>(level_) * 100000 + READ_CHUNK;
  size_t want = first;
  Bytes next;  // the next piece's bytes read so far
  for (;;) {
    if (!fill(source, &next, want)) return false;
    size_t size = next.size;
    if (size == 0) break;
    size_t take = BlockInput(next.data.get(), size, level_);
    if (take == size && !atEnd_ && want < LONGEST_PIECE) {
      want = 2 * std::max(want, normal);  // runs: the block takes more
      continue;
    }
    want = first;
    bool last = atEnd_ && take == size;
    Bytes input = std::move(next);
    next = Bytes();
    if (!buffers_.empty()) {
      next = std::move(buffers_.back());
      buffers_.pop_back();
    }
    // The bytes past the cut begin the next piece.
    next.size = 0;
    if (take < size) {
      if (!grow(&next, std::max(first, size - take))) return false;
      std::memcpy(next.data.get(), input.data.get() + take, size - take);
      next.size = size - take;
    }
    input.size = take;
    if (!dispatch(std::move(input), last)) return false;
  }
  for (;;) {
    if (!settle()) return false;
    if (pieces_.empty()) break;
    countInputs();
    waitOldest();
  }
  uint8_t end[10];
  bz2bits::PutBits(end, 0, bz2bits::END_MAGIC, 48);
  bz2bits::PutBits(end, 48, combined_, 32);
  return append(end, 0, bz2bits::END_BITS) && flush(true);
}

constexpr size_t STRETCH = FOURS_STRETCH;

// How many of the STRETCH bytes at p, where a run starts, hold only runs
// shorter than four and end where a run ends: they cost a byte per byte.
// Reads STRETCH + 3 bytes. Where a run of four starts, the bytes before it
// are such runs (a shorter run ending there would make it longer), so the
// byte-by-byte rule is needed for that run only, not for each byte up to it.
size_t PlainPrefix(const uint8_t* p) {
  uint64_t fours = FoursAt(p);
  if (fours != 0) return static_cast<size_t>(__builtin_ctzll(fours));
  if (p[STRETCH - 1] != p[STRETCH]) return STRETCH;
  // The last run goes on past the stretch: up to its start.
  size_t k = STRETCH - 1;
  while (k > 0 && p[k - 1] == p[k]) --k;
  return k;
}

}  // namespace

size_t BlockInput(const uint8_t* data, size_t size, int level) {
  // libbz2 closes a block once it holds 100000 * level - 19 bytes, and
  // adds the run in progress (at most five) behind that; staying below the
  // limit by that much keeps every piece to one block.
  const size_t room = static_cast<size_t>(level) * 100000 - 19 - 5;
  size_t used = 0, i = 0;
  while (i < size) {
    // Most of text is found at once; a run of four or more, or the room
    // running out, goes by the rule below.
    if (i + STRETCH + 3 <= size) {
      size_t plain = PlainPrefix(data + i);
      if (plain > 0 && used + plain <= room) {
        used += plain;
        i += plain;
        if (plain == STRETCH) continue;
      }
    }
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
